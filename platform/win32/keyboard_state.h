#pragma once
// Internal: the two keyboard states, the device's (GetAsyncKeyState) and the one that follows the messages
// taken from the process's queue (GetKeyboardState).
#include "platform/win32/messages.h"

namespace platform {

// A key or mouse button changed on the device, when its event arrives. Shared modifier codes (VK_SHIFT)
// stand for their left key.
void setDeviceKey(int virtualKey, bool down);
// The wParam and lParam of WM_KEYDOWN or WM_KEYUP: as on Windows, modifier keys arrive as their shared code
// (VK_SHIFT), the right-hand ones with the extended-key bit.
WPARAM keyMessageWParam(int virtualKey);
LPARAM keyMessageLParam(int virtualKey, bool down, bool repeat);
// A key or mouse-button message was taken from the queue: the message state follows it.
void noteInputMessageTaken(const MSG& message);
// The virtual-key code of an SDL scancode, or 0 for keys Windows has no code for.
int virtualKeyOfScancode(int scancode);

} // namespace platform
