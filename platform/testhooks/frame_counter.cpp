#include "platform/testhooks/frame_counter.h"

namespace platform::testhooks {
namespace {
unsigned long frame = 0;
}

unsigned long currentFrame() { return frame; }
void advanceFrame() { ++frame; }

} // namespace platform::testhooks
