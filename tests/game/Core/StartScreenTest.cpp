#include "game/Core/StartScreen.h"
#include "platform/testhooks/tick_count.h"

#include <gtest/gtest.h>

namespace {

// The prompt brightens from 0.25 to full in 750 ms, stays full for 500 ms and fades back over a 2-second cycle.
TEST(StartScreenTest, BlinkAlphaFollowsTheTickCountOverItsTwoSecondCycle) {
    struct Case {
        DWORD ticks; // (ms)
        float alpha;
    };
    const Case cases[] = {{0, 0.25f},     {500, 0.75f},   {750, 1.0f},  {1000, 1.0f}, {1250, 1.0f},
                          {1500, 0.75f},  {1999, 0.251f}, {2000, 0.25f}, {2750, 1.0f}, {0xFFFFFFFFu, 0.955f}};
    for (const Case& each : cases) {
        platform::testhooks::pinTickCount(each.ticks);
        EXPECT_NEAR(Game::StartScreen::blinkAlpha(), each.alpha, 1e-5f) << each.ticks;
    }
    platform::testhooks::unpinTickCount();
}

} // namespace
