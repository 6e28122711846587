#pragma once
// Internal: decoding of DXT1, DXT3 and DXT5 blocks into 32-bit texels, B, G, R, A bytes, rows top first.
#include "platform/d3d9.h"

#include <string_view>
#include <vector>

namespace platform::d3dx9 {

// The blocks must be exactly those of a width x height level of the format.
std::vector<unsigned char> decodeDxt(D3DFORMAT format, std::string_view blocks, UINT width, UINT height);

} // namespace platform::d3dx9
