/*
 * Turns device input into messages posted to windows. Key and button events first update the
 * device key state and only then build their message, so the button flags, which are read back
 * from that state, already include the change. Mouse moves and buttons pass through routeMouse,
 * which picks the receiving window and converts the point.
 */
#include "platform/win32/input_messages.h"
#include "platform/win32/keyboard_state.h"
#include "platform/win32/keys.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/window_record.h"

namespace platform {
namespace {

WPARAM mouseButtonFlags() {
    WPARAM flags = 0;
    if (GetAsyncKeyState(VK_LBUTTON) & 0x8000)
        flags |= MK_LBUTTON;
    if (GetAsyncKeyState(VK_RBUTTON) & 0x8000)
        flags |= MK_RBUTTON;
    if (GetAsyncKeyState(VK_MBUTTON) & 0x8000)
        flags |= MK_MBUTTON;
    return flags;
}

} // namespace

// The device state changes even when no window has the focus; only the message depends on it.
void deliverKey(int virtualKey, bool down, bool repeat) {
    setDeviceKey(virtualKey, down);
    if (const HWND focus = keyboardFocus())
        postMessage(focus, down ? WM_KEYDOWN : WM_KEYUP, keyMessageWParam(virtualKey),
                    keyMessageLParam(virtualKey, down, repeat));
}

void deliverMouseMove(HWND window, int x, int y) {
    // routeMouse rewrites x and y, so it must run before MAKELPARAM packs them.
    const HWND target = routeMouse(window, x, y, false, false);
    postMessage(target, WM_MOUSEMOVE, mouseButtonFlags(), MAKELPARAM(x, y));
}

void deliverMouseButton(HWND window, MouseButton button, bool down, int x, int y) {
    // The three tables are indexed by MouseButton, so their order must match left, right, middle.
    static constexpr int keys[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    static constexpr UINT downMessages[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static constexpr UINT upMessages[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
    const auto index = static_cast<std::size_t>(button);
    // Set before mouseButtonFlags runs: a left press carries MK_LBUTTON, its release does not.
    setDeviceKey(keys[index], down);
    const HWND target = routeMouse(window, x, y, down, !down);
    postMessage(target, down ? downMessages[index] : upMessages[index], mouseButtonFlags(), MAKELPARAM(x, y));
}

void deliverMouseWheel(HWND window, int delta) {
    // The wheel message goes to the window with the focus and carries the cursor in desktop coordinates.
    const HWND focus = GetForegroundWindow() ? GetForegroundWindow() : window;
    RECT frame{};
    GetWindowRect(focus, &frame);
    postMessage(focus, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(mouseButtonFlags()), delta),
                MAKELPARAM(frame.left, frame.top));
}

} // namespace platform
