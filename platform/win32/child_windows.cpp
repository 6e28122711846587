/*
 * Decides which window inside a top-level window gets a mouse event, and moves the keyboard focus.
 * A mouse event goes to the capturing window, else to the one where the press began, else to the
 * topmost one under the point. The capture and the press are remembered here as plain pointers, so
 * forgetMouseTarget must be called before a window's record goes away.
 */
#include "platform/win32/controls.h"
#include "platform/win32/input_messages.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/window_record.h"

namespace {

HWND mouseCapture = nullptr;
HWND pressedWindow = nullptr;

// Right and bottom edges are outside, so windows that touch never both claim a point.
bool contains(const RECT& rect, int x, int y) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// The topmost visible descendant under a client point of the window, or the window itself.
HWND hitTest(HWND window, int x, int y) {
    // Walked from the back because later children lie on top. A child's rectangle is relative to
    // its parent, so for a child at 30, 20 the point 35, 27 becomes 5, 7 one level down.
    for (auto child = window->children.rbegin(); child != window->children.rend(); ++child) {
        const HWND each = *child;
        if (each->visible && contains(each->windowRect, x, y))
            return hitTest(each, x - each->windowRect.left, y - each->windowRect.top);
    }
    return window;
}

} // namespace

namespace platform {

void setMouseCapture(HWND window) {
    mouseCapture = window;
}

void forgetMouseTarget(HWND window) {
    if (mouseCapture == window)
        mouseCapture = nullptr;
    if (pressedWindow == window)
        pressedWindow = nullptr;
}

HWND routeMouse(HWND topLevel, int& x, int& y, bool buttonDown, bool buttonUp) {
    if (!liveWindow(topLevel))
        return topLevel;
    HWND target = nullptr;
    if (mouseCapture && topLevelOf(mouseCapture) == topLevel)
        target = mouseCapture;
    else if (pressedWindow && topLevelOf(pressedWindow) == topLevel)
        target = pressedWindow;
    else
        target = hitTest(topLevel, x, y);
    // A second button pressed during a drag does not change the holder.
    if (buttonDown && !pressedWindow)
        pressedWindow = target;
    // Cleared only after the target is chosen, so the release still reaches the window that got
    // the press.
    if (buttonUp)
        pressedWindow = nullptr;
    const POINT offset = clientOffsetInTopLevel(target);
    x -= offset.x;
    y -= offset.y;
    return target;
}

} // namespace platform

HWND SetFocus(HWND window) {
    HWND__* record = platform::liveWindow(window);
    const HWND previous = platform::keyboardFocus();
    if (!record)
        return nullptr;
    const HWND top = platform::topLevelOf(window);
    if (GetForegroundWindow() != top)
        platform::activateWindow(top);
    // Activating may itself have moved the focus, or may not have succeeded, so both are looked at
    // again before the focus is moved.
    const HWND focused = platform::keyboardFocus();
    if (focused == window || GetForegroundWindow() != top)
        return previous;
    platform::moveKeyboardFocus(window);
    return previous;
}
