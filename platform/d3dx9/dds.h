#pragma once
// Internal: DDS files as D3DX reads them here: 2D textures and complete cube maps, uncompressed 32-bit
// ARGB/XRGB or DXT1/3/5, with or without levels.
#include "platform/d3d9.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::d3dx9 {

struct DdsImage {
    D3DFORMAT format;
    UINT width;
    UINT height;
    UINT levels;
    bool cube;
    // Face by face (one face unless cube), each face level by level; views into the file's bytes.
    std::vector<std::string_view> surfaces;
};

constexpr UINT largestDdsEdge = 16384;

bool isDds(const unsigned char* data, std::size_t size);
// Nullopt for anything malformed, truncated or of a kind not read here.
std::optional<DdsImage> parseDds(const unsigned char* data, std::size_t size);
// Bytes of one level of the format as a DDS file stores it.
std::size_t ddsLevelSize(D3DFORMAT format, UINT width, UINT height);

} // namespace platform::d3dx9
