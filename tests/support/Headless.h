#pragma once
// Test helper: windows, pads and sound without a display or sound card. A driver chosen by the caller's
// environment (an X server under xvfb-run, say) is kept.
#include <cstdlib>

namespace testing_support {

inline void useHeadlessDrivers() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
}

} // namespace testing_support
