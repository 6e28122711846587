#pragma once
// Internal: KORVALDE_FIXED_CLOCK=1 ties time to the message loop. The performance counter (frequency 60,000,000)
// reads 1,000,000 per frame begun, GetTickCount floor(frame * 1000 / 60), Sleep returns at once and GetMessageA
// does not wait for input. Time then passes only when a loop turn begins, so a script's frames mean the same game
// updates in every run. The variable is read at each use, so a test may set it before it starts the loop.
#include <cstdint>

namespace platform::testhooks {

constexpr std::int64_t fixedClockFrequency = 60000000;  // counts per second
constexpr std::int64_t fixedClockFrameCounts = 1000000; // counts per frame: 1/60 s

bool fixedClock();
// The counter and the tick count of the fixed clock at the current frame.
std::int64_t fixedClockCounter();
std::uint32_t fixedClockTicks();

} // namespace platform::testhooks
