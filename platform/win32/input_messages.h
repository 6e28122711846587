#pragma once
// Internal: device input, from SDL or from the test input script, becoming device state and queued messages.
#include "platform/win32/types.h"

namespace platform {

enum class MouseButton { left, right, middle };

// Keyboard input goes to the foreground window; without one it is dropped, as on Windows.
void deliverKey(int virtualKey, bool down, bool repeat);
// Mouse positions are client coordinates of the window and may lie outside it.
void deliverMouseMove(HWND window, int x, int y);
void deliverMouseButton(HWND window, MouseButton button, bool down, int x, int y);
// The window a mouse event at client point (x, y) of a top-level window goes to: the capturing window, the
// child pressed last while a button is held, or the topmost visible child under the point; (x, y) becomes a
// client point of that window.
HWND routeMouse(HWND topLevel, int& x, int& y, bool buttonDown, bool buttonUp);
// delta: multiples of WHEEL_DELTA per notch, positive away from the user.
void deliverMouseWheel(HWND window, int delta);

} // namespace platform
