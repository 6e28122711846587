#pragma once
// Internal: the process's one queue of posted messages, shared by the window layer, SDL event translation and
// the injected test input. Windows gives each thread a queue of its own; here the launcher and the game make
// their windows and run their loops on the main thread, so one queue is all they meet. Windows and messages
// are used from that thread only.
#include "platform/win32/messages.h"

namespace platform {

// Calls the window procedure at once; 0 for windows that are not alive.
LRESULT sendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Appends to the queue; false for windows that are not alive.
bool postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Drops every queued message of a window that is being destroyed.
void discardMessagesFor(HWND window);

} // namespace platform
