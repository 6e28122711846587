/*
 * Decodes a DXT level into 32-bit texels, one 4 x 4 block at a time. Colours come from a
 * four-entry palette built from two stored endpoints; DXT3 and DXT5 blocks carry their alpha in a
 * separate first half, which is merged in afterwards. Each block is decoded whole and then copied
 * to its place in the image. The input must hold every block of the level, since byteAt does not
 * check its index.
 */
#include "platform/d3dx9/dxt.h"

#include <array>
#include <cstdint>

namespace platform::d3dx9 {
namespace {

using Texel = std::array<unsigned char, 4>; // B, G, R, A

// The cast keeps a byte such as 0xFF at 255; where char is signed it would otherwise turn negative
// and spoil the shifts and comparisons.
unsigned byteAt(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

std::uint64_t littleEndian(std::string_view bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | byteAt(bytes, at + static_cast<std::size_t>(i));
    return value;
}

// Copies each channel's top bits into its empty low bits, so that the largest value reaches 255: a
// 5-bit 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
Texel fromRgb565(unsigned colour) {
    const unsigned r = (colour >> 11) & 31, g = (colour >> 5) & 63, b = colour & 31;
    return {static_cast<unsigned char>(b << 3 | b >> 2), static_cast<unsigned char>(g << 2 | g >> 4),
            static_cast<unsigned char>(r << 3 | r >> 2), 255};
}

// The mean is rounded down: 255 and 0 with weights 2 and 1 give 510 / 3 = 170.
Texel mix(const Texel& a, const Texel& b, unsigned weightA, unsigned weightB) {
    Texel out{};
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<unsigned char>((a[i] * weightA + b[i] * weightB) / (weightA + weightB));
    out[3] = 255;
    return out;
}

// The colour half of a block; DXT1 alone has the three-colour mode with transparent black.
std::array<Texel, 16> colourBlock(std::string_view block, bool allowThreeColour) {
    const auto c0 = static_cast<unsigned>(littleEndian(block, 0, 2));
    const auto c1 = static_cast<unsigned>(littleEndian(block, 2, 2));
    std::array<Texel, 4> palette{fromRgb565(c0), fromRgb565(c1), {}, {}};
    // The stored order of the endpoints selects the mode, so the raw 16-bit values are compared.
    // Equal endpoints fall into the three-colour mode when it is allowed.
    if (c0 > c1 || !allowThreeColour) {
        palette[2] = mix(palette[0], palette[1], 2, 1);
        palette[3] = mix(palette[0], palette[1], 1, 2);
    } else {
        palette[2] = mix(palette[0], palette[1], 1, 1);
        palette[3] = {0, 0, 0, 0};
    }
    // Two bits per texel, lowest bits first: a low byte of 0xE4 gives the top row the entries 0,
    // 1, 2, 3.
    const auto indices = static_cast<std::uint32_t>(littleEndian(block, 4, 4));
    std::array<Texel, 16> texels{};
    for (int i = 0; i < 16; ++i)
        texels[i] = palette[(indices >> (2 * i)) & 3];
    return texels;
}

std::array<unsigned char, 16> explicitAlpha(std::string_view block) {
    const std::uint64_t bits = littleEndian(block, 0, 8);
    std::array<unsigned char, 16> alpha{};
    // Multiplying by 17 spreads 0 to 15 evenly over 0 to 255: 8 becomes 136.
    for (int i = 0; i < 16; ++i)
        alpha[i] = static_cast<unsigned char>(((bits >> (4 * i)) & 15) * 17);
    return alpha;
}

std::array<unsigned char, 16> interpolatedAlpha(std::string_view block) {
    const unsigned a0 = byteAt(block, 0), a1 = byteAt(block, 1);
    std::array<unsigned, 8> palette{a0, a1};
    // Here too the endpoint order selects the mode: six steps between the endpoints, or four steps
    // plus exact 0 and 255. With 70 and 0 the first step is (6 * 70 + 0) / 7 = 60.
    if (a0 > a1) {
        for (unsigned i = 1; i <= 6; ++i)
            palette[1 + i] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (unsigned i = 1; i <= 4; ++i)
            palette[1 + i] = ((5 - i) * a0 + i * a1) / 5;
        palette[6] = 0;
        palette[7] = 255;
    }
    // Sixteen 3-bit indices fill exactly the six bytes after the endpoints.
    const std::uint64_t indices = littleEndian(block, 2, 6);
    std::array<unsigned char, 16> alpha{};
    for (int i = 0; i < 16; ++i)
        alpha[i] = static_cast<unsigned char>(palette[(indices >> (3 * i)) & 7]);
    return alpha;
}

} // namespace

std::vector<unsigned char> decodeDxt(D3DFORMAT format, std::string_view blocks, UINT width, UINT height) {
    const std::size_t blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
    const UINT blocksWide = (width + 3) / 4, blocksHigh = (height + 3) / 4;
    std::vector<unsigned char> texels(static_cast<std::size_t>(width) * height * 4);
    for (UINT by = 0; by < blocksHigh; ++by)
        for (UINT bx = 0; bx < blocksWide; ++bx) {
            const std::string_view block =
                blocks.substr((static_cast<std::size_t>(by) * blocksWide + bx) * blockBytes, blockBytes);
            std::array<Texel, 16> decoded;
            if (format == D3DFMT_DXT1) {
                decoded = colourBlock(block, true);
            } else {
                // The colour half starts at byte 8. It leaves alpha at 255, which the loop below
                // replaces.
                decoded = colourBlock(block.substr(8), false);
                const auto alpha = format == D3DFMT_DXT3 ? explicitAlpha(block) : interpolatedAlpha(block);
                for (int i = 0; i < 16; ++i)
                    decoded[i][3] = alpha[i];
            }
            // Blocks of an edge level smaller than 4 texels hold texels outside the level: those are dropped.
            for (UINT y = 0; y < 4 && by * 4 + y < height; ++y)
                for (UINT x = 0; x < 4 && bx * 4 + x < width; ++x) {
                    // In a level 6 texels wide, the block at bx 1, by 1 starts at byte (4 * 6 + 4)
                    // * 4 = 112.
                    const std::size_t at = ((static_cast<std::size_t>(by) * 4 + y) * width + bx * 4 + x) * 4;
                    const Texel& texel = decoded[y * 4 + x];
                    std::copy(texel.begin(), texel.end(), texels.begin() + static_cast<std::ptrdiff_t>(at));
                }
        }
    return texels;
}

} // namespace platform::d3dx9
