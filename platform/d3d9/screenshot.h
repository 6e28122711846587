#pragma once
// Internal: writes the bound read framebuffer's colour attachment, whose rows are stored top first, to a PNG file.
#include <string>
#include <vector>

namespace platform::d3d9 {

// The back buffer has no alpha channel (X8R8G8B8): every pixel is written opaque. The file appears complete or
// not at all. False when it cannot be written.
bool writeScreenshot(const std::string& file, int width, int height);
// The same for pixels in memory: R, G, B, A bytes, rows top first (alpha is overwritten).
bool writeScreenshotPixels(const std::string& file, int width, int height, std::vector<unsigned char>& pixels);

} // namespace platform::d3d9
