#pragma once
// Thin wrappers on held handles, each one system call.
#include "platform/win32/types.h"

namespace Game {

void closeHandleIfSet(HANDLE handle);
void resetEvent(HANDLE event);
void setEvent(HANDLE event);
void waitForEvent(HANDLE event);

} // namespace Game
