/*
 * Forwards each call to one Win32 function and drops its result. Only closing tests for null, and
 * waiting has no timeout.
 */
#include "framework/Timing/SyncWrappers.h"
#include "platform/win32/kernel.h"

namespace Game {

void closeHandleIfSet(HANDLE handle) {
    if (handle)
        CloseHandle(handle);
}

void resetEvent(HANDLE event) { ResetEvent(event); }
void setEvent(HANDLE event) { SetEvent(event); }
void waitForEvent(HANDLE event) { WaitForSingleObject(event, INFINITE); }

} // namespace Game
