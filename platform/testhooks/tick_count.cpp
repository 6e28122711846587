#include "platform/testhooks/tick_count.h"

#include <atomic>
#include <cstdint>

namespace platform::testhooks {
namespace {
// -1: not pinned; any other value is a tick count.
std::atomic<std::int64_t> pinnedTicks{-1};
} // namespace

void pinTickCount(DWORD ticks) {
    pinnedTicks.store(ticks);
}

void unpinTickCount() {
    pinnedTicks.store(-1);
}

std::optional<DWORD> pinnedTickCount() {
    const std::int64_t ticks = pinnedTicks.load();
    if (ticks < 0)
        return std::nullopt;
    return static_cast<DWORD>(ticks);
}

} // namespace platform::testhooks
