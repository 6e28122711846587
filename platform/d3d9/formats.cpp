/*
 * Maps each Direct3D format on offer to its OpenGL storage, transfer layout and abilities through
 * one constant table. The block-compressed formats share the RGBA8 storage of A8R8G8B8 but can be
 * neither locked directly nor rendered to, and X8R8G8B8 differs from A8R8G8B8 only in being
 * opaque.
 */
#include "platform/d3d9/formats.h"

#include <array>

namespace platform::d3d9 {
namespace {

// Direct3D names channels from the most significant bit: A8R8G8B8 is B, G, R, A in memory, OpenGL's BGRA.
constexpr std::array formats{
    FormatInfo{D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, true, true, false, false, false},
    FormatInfo{D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, true, true, false, true, false},
    FormatInfo{D3DFMT_DXT1, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, false, false},
    FormatInfo{D3DFMT_DXT3, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, false, false},
    FormatInfo{D3DFMT_DXT5, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, false, false},
    FormatInfo{D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, 4, false, true, false, false, false},
    FormatInfo{D3DFMT_G32R32F, GL_RG32F, GL_RG, GL_FLOAT, 8, false, true, false, false, true},
    FormatInfo{D3DFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false, true, false, false, false},
    FormatInfo{D3DFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false, true, false, false, false},
    FormatInfo{D3DFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, false, true,
               false, false},
};

} // namespace

const FormatInfo* findFormat(D3DFORMAT format) {
    // The table is short enough for a linear search. The pointer returned refers to static data,
    // so callers may keep it.
    for (const FormatInfo& info : formats)
        if (info.format == format)
            return &info;
    return nullptr;
}

} // namespace platform::d3d9
