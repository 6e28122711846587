/*
 * Reads the framebuffer back as RGBA bytes, makes them opaque and saves them as a PNG. The
 * framebuffer path just fills a buffer and hands it to the in-memory path, which does the alpha
 * and file work.
 */
#include "platform/d3d9/screenshot.h"

#include <epoxy/gl.h>
#include <stb_image_write.h>

#include <cstdio>
#include <vector>

namespace platform::d3d9 {

bool writeScreenshot(const std::string& file, int width, int height) {
    if (width <= 0 || height <= 0)
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<unsigned char> pixels(rowBytes * static_cast<std::size_t>(height));
    // Rows must land unpadded, because the buffer has exactly rowBytes for each.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return writeScreenshotPixels(file, width, height, pixels);
}

// The caller provides at least width * height * 4 bytes, since the PNG writer reads height rows of
// rowBytes each.
bool writeScreenshotPixels(const std::string& file, int width, int height, std::vector<unsigned char>& pixels) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 255;
    // Written under another name first, so that a file of that name is always complete.
    const std::string partial = file + ".partial";
    const bool written =
        stbi_write_png(partial.c_str(), width, height, 4, pixels.data(), static_cast<int>(rowBytes)) != 0 &&
        std::rename(partial.c_str(), file.c_str()) == 0;
    if (!written) {
        std::remove(partial.c_str());
        std::fprintf(stderr, "KORVALDE_SCREENSHOT: cannot write %s\n", file.c_str());
    }
    return written;
}

} // namespace platform::d3d9
