#pragma once
// Internal: GetTickCount held at a value of the test's choosing, for tests of times measured in its milliseconds
// (lap times, blinking texts), which real time cannot make exact.
#include "platform/win32/types.h"

#include <optional>

namespace platform::testhooks {

// GetTickCount returns the pinned value, on every thread, until it is unpinned.
void pinTickCount(DWORD ticks);
void unpinTickCount();
std::optional<DWORD> pinnedTickCount();

} // namespace platform::testhooks
