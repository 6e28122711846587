/*
 * Builds DDS files in memory as byte vectors and puts finished bytes on disk. Plain and cube
 * textures take the same path: the header is derived from the first face's largest level and level
 * count, then the levels follow face by face, either as raw texels or compressed in 4 x 4 blocks.
 * The chain that the writers expect is made beforehand by halving a picture down to 1 x 1. Nothing
 * is kept between calls.
 */
#include "content/tools/DdsWriter.h"

#include <stb_dxt.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace content {
namespace {

// The low byte goes first whatever the host's byte order: 124 becomes 7C 00 00 00.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// stb_dxt takes R, G, B, A texels.
void encodeDxt(std::vector<std::uint8_t>& out, const DdsLevel& level, bool withAlpha) {
    // Rounding up keeps partial blocks: a 6 x 6 level takes 2 x 2 blocks, and a 1 x 1 level still
    // takes a whole one.
    for (unsigned by = 0; by < (level.height + 3) / 4; ++by)
        for (unsigned bx = 0; bx < (level.width + 3) / 4; ++bx) {
            std::array<std::uint8_t, 64> block{};
            for (unsigned y = 0; y < 4; ++y)
                for (unsigned x = 0; x < 4; ++x) {
                    // Texels past the edge repeat the last one inside.
                    const unsigned sx = std::min(bx * 4 + x, level.width - 1);
                    const unsigned sy = std::min(by * 4 + y, level.height - 1);
                    const std::uint8_t* texel = &level.texels[(static_cast<std::size_t>(sy) * level.width + sx) * 4];
                    std::uint8_t* rgba = &block[(y * 4 + x) * 4];
                    // Levels hold B, G, R, A, so red and blue change places here.
                    rgba[0] = texel[2];
                    rgba[1] = texel[1];
                    rgba[2] = texel[0];
                    rgba[3] = texel[3];
                }
            std::array<std::uint8_t, 16> encoded{};
            stb_compress_dxt_block(encoded.data(), block.data(), withAlpha ? 1 : 0, STB_DXT_HIGHQUAL);
            // A DXT5 block is 16 bytes and a DXT1 block 8; the unused half of the buffer must not
            // reach the file.
            out.insert(out.end(), encoded.begin(), encoded.begin() + (withAlpha ? 16 : 8));
        }
}

// The faces and the first face's levels must not be empty. The header describes the first face
// alone, so the others need the same sizes and level count or a reader will cut the data in the
// wrong places.
std::vector<std::uint8_t> writeSurfaces(DdsFormat format, const std::vector<std::vector<DdsLevel>>& faces, bool cube) {
    const std::vector<DdsLevel>& levels = faces.front();
    const DdsLevel& top = levels.front();
    const bool compressed = format == DdsFormat::dxt1 || format == DdsFormat::dxt5;
    std::vector<std::uint8_t> out{'D', 'D', 'S', ' '};
    // The header's size without the four magic bytes: 31 words, the zero fillers included.
    // Dropping one would shift all the texel data.
    putU32(out, 124);
    // Caps, height, width, pixel format, and the level count when there is more than one level.
    putU32(out, 0x1007 | (levels.size() > 1 ? 0x20000u : 0u));
    putU32(out, top.height);
    putU32(out, top.width);
    putU32(out, 0); // pitch or linear size, not read
    putU32(out, 0); // depth
    putU32(out, static_cast<std::uint32_t>(levels.size()));
    for (int i = 0; i < 11; ++i)
        putU32(out, 0);
    // The pixel format's own size, eight words with this one, so both branches below must add
    // exactly seven.
    putU32(out, 32);
    if (compressed) {
        putU32(out, 0x4); // four-character code
        out.insert(out.end(), {'D', 'X', 'T', static_cast<std::uint8_t>(format == DdsFormat::dxt1 ? '1' : '5')});
        for (int i = 0; i < 5; ++i)
            putU32(out, 0);
    } else {
        putU32(out, format == DdsFormat::argb ? 0x41 : 0x40); // RGB, with alpha pixels for ARGB
        putU32(out, 0);
        putU32(out, 32);
        // Masks over a little-endian word: 0xFF0000 is the third byte, which is where B, G, R, A
        // texels keep red.
        putU32(out, 0xFF0000);
        putU32(out, 0xFF00);
        putU32(out, 0xFF);
        putU32(out, format == DdsFormat::argb ? 0xFF000000u : 0u);
    }
    // Texture, complex with mipmaps or faces; a cube map with all six faces.
    putU32(out, 0x1000 | (levels.size() > 1 ? 0x400008u : 0u) | (cube ? 0x8u : 0u));
    putU32(out, cube ? 0xFE00u : 0u);
    for (int i = 0; i < 3; ++i)
        putU32(out, 0);
    // A face's whole chain comes before the next face, as DDS lays out cube maps.
    for (const std::vector<DdsLevel>& face : faces)
        for (const DdsLevel& level : face) {
            if (compressed)
                encodeDxt(out, level, format == DdsFormat::dxt5);
            else
                out.insert(out.end(), level.texels.begin(), level.texels.end());
        }
    return out;
}

} // namespace

std::vector<std::uint8_t> writeDds(DdsFormat format, const std::vector<DdsLevel>& levels) {
    return writeSurfaces(format, {levels}, false);
}

std::vector<std::uint8_t> writeCubeDds(DdsFormat format, const std::array<std::vector<DdsLevel>, 6>& faces) {
    return writeSurfaces(format, std::vector<std::vector<DdsLevel>>(faces.begin(), faces.end()), true);
}

std::vector<DdsLevel> withLevels(DdsLevel top) {
    std::vector<DdsLevel> levels{std::move(top)};
    // Runs until both sides are 1, so an 8 x 2 level is followed by 4 x 1, 2 x 1 and 1 x 1.
    while (levels.back().width > 1 || levels.back().height > 1) {
        // This reference is good only until the push_back below, which may move the vector's
        // storage.
        const DdsLevel& above = levels.back();
        DdsLevel next{std::max(1u, above.width / 2), std::max(1u, above.height / 2), {}};
        next.texels.resize(static_cast<std::size_t>(next.width) * next.height * 4);
        for (unsigned y = 0; y < next.height; ++y)
            for (unsigned x = 0; x < next.width; ++x)
                for (unsigned c = 0; c < 4; ++c) {
                    unsigned sum = 0;
                    for (unsigned dy = 0; dy < 2; ++dy)
                        for (unsigned dx = 0; dx < 2; ++dx) {
                            // The clamp matters once a side is down to 1: from 4 x 1 to 2 x 1 both
                            // rows read row 0, so the sum still has four samples.
                            const unsigned sx = std::min(x * 2 + dx, above.width - 1);
                            const unsigned sy = std::min(y * 2 + dy, above.height - 1);
                            sum += above.texels[(static_cast<std::size_t>(sy) * above.width + sx) * 4 + c];
                        }
                    // Adding 2 rounds to the nearest: 255, 255, 0 and 0 sum to 510 and give 128.
                    next.texels[(static_cast<std::size_t>(y) * next.width + x) * 4 + c] =
                        static_cast<std::uint8_t>((sum + 2) / 4);
                }
        levels.push_back(std::move(next));
    }
    return levels;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write, and a failed close counts as a failure because
    // buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && written;
}

std::array<float, 3> cubeTexelDirection(unsigned face, unsigned x, unsigned y, unsigned edge) {
    // Texel centre in [-1, 1], turned into the face's direction.
    const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(edge) * 2.0f - 1.0f;
    const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(edge) * 2.0f - 1.0f;
    // One row for each face, with v growing downwards. The top left texel of a +X face of edge 2
    // has u = v = -0.5 and looks along (1, 0.5, 0.5). One component is always 1 or -1, so the
    // length below is never zero.
    const float directions[6][3] = {{1.0f, -v, -u}, {-1.0f, -v, u}, {u, 1.0f, v},
                                    {u, -1.0f, -v}, {u, -v, 1.0f},  {-u, -v, -1.0f}};
    const float* d = directions[face % 6];
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return {d[0] / length, d[1] / length, d[2] / length};
}

} // namespace content
