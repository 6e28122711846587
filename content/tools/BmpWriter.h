#pragma once
// Uncompressed 24-bit BMP files for the pictures the platform's GDI layer loads.
#include <cstdint>
#include <vector>

namespace content {

// width x height pixels of R, G, B bytes, rows top first.
struct RgbImage {
    unsigned width;
    unsigned height;
    std::vector<std::uint8_t> pixels;
};

// A BITMAPFILEHEADER and BITMAPINFOHEADER, then the rows bottom first, each padded to four bytes.
std::vector<std::uint8_t> writeBmp(const RgbImage& image);

} // namespace content
