/*
 * Keeps one error code per thread, so a failure on one thread never overwrites another's.
 */
#include "platform/win32/types.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }
