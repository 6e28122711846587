#pragma once
// Internal: image files (BMP, TGA and PNG; no other kind) decoded into 32-bit texels,
// B, G, R, A bytes, rows top first.
#include <cstddef>
#include <optional>
#include <vector>

namespace platform::d3dx9 {

struct DecodedImage {
    unsigned width;
    unsigned height;
    bool hasAlpha;
    std::vector<unsigned char> texels;
};

// Nullopt for a file of another kind, malformed, shorter than its header says, or larger than largest on either
// edge; the edges are checked on the header, before any texel is decoded.
std::optional<DecodedImage> decodeImageFile(const unsigned char* data, std::size_t size, unsigned largest);

} // namespace platform::d3dx9
