#include "platform/testhooks/frame_counter.h"

#include <atomic>

namespace platform::testhooks {
namespace {
// Read by the timing thread through the fixed clock, advanced by the main thread.
std::atomic<unsigned long> frame{0};
} // namespace

unsigned long currentFrame() {
    return frame.load();
}
void advanceFrame() {
    ++frame;
}

} // namespace platform::testhooks
