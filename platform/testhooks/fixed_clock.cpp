#include "platform/testhooks/fixed_clock.h"
#include "platform/testhooks/frame_counter.h"

#include <cstdlib>
#include <cstring>

namespace platform::testhooks {

bool fixedClock() {
    const char* value = std::getenv("KORVALDE_FIXED_CLOCK");
    return value && std::strcmp(value, "1") == 0;
}

std::int64_t fixedClockCounter() {
    return static_cast<std::int64_t>(currentFrame()) * fixedClockFrameCounts;
}

std::uint32_t fixedClockTicks() {
    // In 64 bits: frame * 1000 leaves 32 bits after about 50 days of frames, and the tick count wraps as on Windows.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(currentFrame()) * 1000u / 60u);
}

} // namespace platform::testhooks
