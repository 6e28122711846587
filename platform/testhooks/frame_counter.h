#pragma once
// Internal: the turns of the running message loop, counted from 1 from process start. Each call that asks the
// queue for a message begins a new frame.

namespace platform::testhooks {

// 0 before the first message-loop turn.
unsigned long currentFrame();
void advanceFrame();

} // namespace platform::testhooks
