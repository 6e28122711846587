#pragma once
// Test-only: a stand-in for SDL's first display, in process, for the display-mode list, the desktop window's
// rectangle and the desktop size that GetDeviceCaps reports.
#include <optional>
#include <vector>

namespace platform::testhooks {

struct TestDisplayMode {
    unsigned width = 0;  // (pixels)
    unsigned height = 0; // (pixels)
    unsigned bitsPerPixel = 32;
    unsigned refreshRate = 60; // (Hz)
};

struct TestDisplay {
    TestDisplayMode desktop;            // a 0 x 0 desktop makes GetWindowRect of the desktop window fail
    std::vector<TestDisplayMode> modes; // handed out as listed
};

// Nullopt goes back to SDL's display.
void setTestDisplay(std::optional<TestDisplay> display);
const std::optional<TestDisplay>& testDisplay();

} // namespace platform::testhooks
