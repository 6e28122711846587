/*
 * Splits a DDS file held in memory into its surfaces without copying any texels. The parser checks
 * the header, derives the format and the number of levels, then steps through the bytes after the
 * header, taking each surface's length from its format and edges. The resulting views point into
 * the caller's buffer, which must outlive them. Bytes after the last surface are ignored.
 */
#include "platform/d3dx9/dds.h"
#include "platform/byte_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace platform::d3dx9 {
namespace {

constexpr std::size_t headerSize = 128; // magic and header
constexpr DWORD mipMapCountFlag = 0x20000;
constexpr DWORD alphaPixelsFlag = 0x1;
constexpr DWORD fourCcFlag = 0x4;
constexpr DWORD rgbFlag = 0x40;
constexpr DWORD cubeMapCaps = 0x200;
constexpr DWORD allFacesCaps = 0xFC00;
constexpr DWORD volumeCaps = 0x200000;

std::optional<D3DFORMAT> formatOf(DWORD flags, DWORD fourCc, DWORD bits, DWORD red, DWORD green, DWORD blue,
                                  DWORD alpha) {
    // A four-character code takes precedence: when its flag is set, the bit count and the masks
    // are not looked at.
    if (flags & fourCcFlag) {
        for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5})
            if (fourCc == static_cast<DWORD>(format))
                return format;
        return std::nullopt;
    }
    if (!(flags & rgbFlag) || bits != 32 || red != 0xFF0000 || green != 0xFF00 || blue != 0xFF)
        return std::nullopt;
    // Without the flag or with another alpha mask the top byte counts as unused, and the file is
    // still accepted.
    if ((flags & alphaPixelsFlag) && alpha == 0xFF000000u)
        return D3DFMT_A8R8G8B8;
    return D3DFMT_X8R8G8B8;
}

// An edge stops at 1 while the other goes on shrinking: 16 x 4 at level 3 is 2 x 1.
UINT levelEdge(UINT edge, UINT level) {
    return std::max(1u, edge >> level);
}

} // namespace

std::size_t ddsLevelSize(D3DFORMAT format, UINT width, UINT height) {
    // Compressed levels are stored in whole 4 x 4 blocks, so edges round up: 5 x 5 in DXT1 is 2 *
    // 2 * 8 = 32 bytes.
    const auto blocks = [](UINT edge) { return static_cast<std::size_t>(std::max(1u, (edge + 3) / 4)); };
    switch (format) {
    case D3DFMT_DXT1:
        return blocks(width) * blocks(height) * 8;
    case D3DFMT_DXT3:
    case D3DFMT_DXT5:
        return blocks(width) * blocks(height) * 16;
    default:
        return static_cast<std::size_t>(width) * height * 4;
    }
}

bool isDds(const unsigned char* data, std::size_t size) {
    return size >= 4 && std::memcmp(data, "DDS ", 4) == 0;
}

std::optional<DdsImage> parseDds(const unsigned char* data, std::size_t size) {
    if (!isDds(data, size) || size < headerSize)
        return std::nullopt;
    // The header: 31 words after the magic, the pixel format from word 18 on.
    std::array<DWORD, 31> header{};
    ByteReader reader(data + 4, headerSize - 4);
    for (DWORD& word : header)
        word = reader.u32();
    const DWORD headerBytes = header[0], flags = header[1], height = header[2], width = header[3];
    const DWORD mipMaps = header[6];
    const DWORD formatBytes = header[18], formatFlags = header[19], fourCc = header[20], bits = header[21];
    const DWORD caps2 = header[27];
    if (headerBytes != 124 || formatBytes != 32 || width == 0 || height == 0 || width > largestDdsEdge ||
        height > largestDdsEdge || (caps2 & volumeCaps))
        return std::nullopt;
    const std::optional<D3DFORMAT> format =
        formatOf(formatFlags, fourCc, bits, header[22], header[23], header[24], header[25]);
    if (!format)
        return std::nullopt;
    const bool cube = (caps2 & cubeMapCaps) != 0;
    // All six faces are required because surfaces carry no face number: with one absent, those
    // after it would be taken for the wrong faces.
    if (cube && ((caps2 & allFacesCaps) != allFacesCaps || width != height))
        return std::nullopt;
    // Counts the halvings of the larger edge down to 1: 256 x 64 has 9 levels. The edge limit of
    // 16384 keeps this at 15 or fewer, so the shifts in levelEdge stay in range.
    UINT fullChain = 1;
    for (UINT edge = std::max(width, height); edge > 1; edge >>= 1)
        ++fullChain;
    const UINT levels = (flags & mipMapCountFlag) && mipMaps > 0 ? mipMaps : 1;
    if (levels > fullChain)
        return std::nullopt;

    DdsImage image{*format, width, height, levels, cube, {}};
    ByteReader body(data + headerSize, size - headerSize);
    for (int face = 0; face < (cube ? 6 : 1); ++face)
        for (UINT level = 0; level < levels; ++level) {
            const std::string_view surface =
                body.view(ddsLevelSize(*format, levelEdge(width, level), levelEdge(height, level)));
            if (body.failed())
                return std::nullopt;
            image.surfaces.push_back(surface);
        }
    return image;
}

} // namespace platform::d3dx9
