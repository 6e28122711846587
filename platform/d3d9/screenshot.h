#pragma once
// Internal: writes the bound read framebuffer's colour attachment to a PNG file, top row first.
#include <string>

namespace platform::d3d9 {

// The back buffer has no alpha channel (X8R8G8B8): every pixel is written opaque. False when it cannot be written.
bool writeScreenshot(const std::string& file, int width, int height);

} // namespace platform::d3d9
