/*
 * The window procedure of a push button, worked by mouse or space bar. Messages update a
 * ButtonState kept per window, a change of look asks for a repaint, and WM_PAINT draws from that
 * state. A click is reported to the parent on release, not on press, so it can still be called off
 * by moving away or losing the focus.
 */
#include "platform/win32/control_drawing.h"
#include "platform/win32/controls.h"
#include "platform/win32/keys.h"
#include "platform/win32/window_record.h"

#include <map>

namespace {

struct ButtonState {
    bool tracking = false; // pressed with the mouse, not yet released
    bool inside = false;   // the mouse is over it while tracking
    bool spaceDown = false;
};

// Entries appear with a window's first message and go at its WM_DESTROY.
std::map<HWND, ButtonState>& buttonStates() {
    static std::map<HWND, ButtonState> states;
    return states;
}

void paintButton(HWND window, const ButtonState& state) {
    platform::controls::ControlCanvas canvas(window, WM_CTLCOLORBTN);
    if (!canvas.ready())
        return;
    // A mouse press looks pushed only while the mouse is over the button; the space bar needs no
    // position.
    const bool pushed = (state.tracking && state.inside) || state.spaceDown;
    const RECT face{0, 0, window->clientWidth, window->clientHeight};
    canvas.bevel(face, pushed);
    // The pushed caption moves one pixel right and down along with the face: on an 80 x 24 button
    // its box goes from 0, 0, 80, 24 to 1, 1, 81, 25.
    const int shift = pushed ? 1 : 0;
    canvas.centredText(window->title, {face.left + shift, face.top + shift, face.right + shift, face.bottom + shift},
                       RGB(0, 0, 0));
}

LRESULT buttonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& states = buttonStates();
    // Handled before the lookup below, which would otherwise create an entry.
    if (message == WM_DESTROY) {
        states.erase(window);
        return 0;
    }
    ButtonState& state = states[window];
    // Read as signed, since a point left of or above the button is negative: 0xFFFF means -1, not
    // 65535.
    const int x = static_cast<SHORT>(LOWORD(static_cast<std::uintptr_t>(lParam)));
    const int y = static_cast<SHORT>(HIWORD(static_cast<std::uintptr_t>(lParam)));
    const bool inside = x >= 0 && y >= 0 && x < window->clientWidth && y < window->clientHeight;
    switch (message) {
    case WM_PAINT:
        paintButton(window, state);
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_LBUTTONDOWN:
        state.tracking = true;
        state.inside = inside;
        SetFocus(window);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_MOUSEMOVE:
        if (state.tracking && state.inside != inside) {
            state.inside = inside;
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_LBUTTONUP:
        if (!state.tracking)
            return 0;
        state.tracking = false;
        // The state is settled before the parent hears of the click, and nothing touches it
        // afterwards, since the parent may destroy the button in reply.
        InvalidateRect(window, nullptr, TRUE);
        if (inside)
            platform::controls::notifyParent(window, BN_CLICKED);
        return 0;
    case WM_KEYDOWN:
        // A held key repeats WM_KEYDOWN; only the first one changes anything.
        if (wParam == VK_SPACE && !state.spaceDown) {
            state.spaceDown = true;
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE && state.spaceDown) {
            state.spaceDown = false;
            InvalidateRect(window, nullptr, TRUE);
            platform::controls::notifyParent(window, BN_CLICKED);
        }
        return 0;
    case WM_KILLFOCUS:
        // Forgetting the key here means that its release, should it still arrive, is no click.
        state.spaceDown = false;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace

namespace platform::controls {

WNDPROC buttonWindowProcedure() {
    return &buttonProcedure;
}

} // namespace platform::controls
