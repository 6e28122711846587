#pragma once
// Internal: image files (BMP, TGA and PNG, and the other kinds stb_image reads) decoded into 32-bit texels,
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

// Nullopt for a file of no known kind, malformed, or larger than largest on either edge.
std::optional<DecodedImage> decodeImageFile(const unsigned char* data, std::size_t size, unsigned largest);

} // namespace platform::d3dx9
