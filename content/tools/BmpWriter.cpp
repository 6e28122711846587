/*
 * Serialises an RGB image into one in-memory BMP byte vector, headers first and then the pixel
 * rows, appending strictly in file order.
 */
#include "content/tools/BmpWriter.h"

namespace content {

namespace {

void putBmpLittleEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size) {
    // Shifting sends the low byte first whatever the host's byte order: 24 with size 2 gives 0x18,
    // 0x00.
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

std::vector<std::uint8_t> writeBmp(const RgbImage& image) {
    // Rounds up to a multiple of four: width 5 needs 15 bytes, and 18 / 4 * 4 gives 16.
    const std::uint32_t rowBytes = (image.width * 3 + 3) / 4 * 4;
    const std::uint32_t pixelBytes = rowBytes * image.height;
    constexpr std::uint32_t headerBytes = 14 + 40;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(headerBytes + pixelBytes);
    bytes.push_back('B');
    bytes.push_back('M');
    putBmpLittleEndian(bytes, headerBytes + pixelBytes, 4);
    putBmpLittleEndian(bytes, 0, 4); // reserved
    putBmpLittleEndian(bytes, headerBytes, 4);
    putBmpLittleEndian(bytes, 40, 4);
    putBmpLittleEndian(bytes, image.width, 4);
    putBmpLittleEndian(bytes, image.height, 4); // positive: bottom row first
    putBmpLittleEndian(bytes, 1, 2);            // planes
    putBmpLittleEndian(bytes, 24, 2);
    putBmpLittleEndian(bytes, 0, 4); // BI_RGB
    putBmpLittleEndian(bytes, pixelBytes, 4);
    putBmpLittleEndian(bytes, 2835, 4); // 72 dots an inch
    putBmpLittleEndian(bytes, 2835, 4);
    putBmpLittleEndian(bytes, 0, 4);
    putBmpLittleEndian(bytes, 0, 4);
    // The test compares before it decrements, so the unsigned row runs from height - 1 to 0 and a
    // zero height skips the loop.
    for (unsigned row = image.height; row-- > 0;) {
        const std::uint8_t* source = image.pixels.data() + static_cast<std::size_t>(row) * image.width * 3;
        for (unsigned x = 0; x < image.width; ++x, source += 3) {
            // BMP stores blue first, so R, G, B is reversed.
            bytes.push_back(source[2]);
            bytes.push_back(source[1]);
            bytes.push_back(source[0]);
        }
        bytes.resize(bytes.size() + (rowBytes - image.width * 3), 0);
    }
    return bytes;
}

} // namespace content
