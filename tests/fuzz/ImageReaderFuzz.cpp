// Image files (PNG, BMP, TGA): an accepted image has the texels its edges promise, within the largest edge,
// and no more texels than its file can hold (one bit per texel, deflated at deflate's best ratio).
#include "platform/d3dx9/image_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr unsigned largest = 2048;
    const auto image = platform::d3dx9::decodeImageFile(data, size, largest);
    if (!image)
        return 0;
    const std::uint64_t texels = static_cast<std::uint64_t>(image->width) * image->height;
    if (image->width == 0 || image->height == 0 || image->width > largest || image->height > largest ||
        image->texels.size() != texels * 4 || texels > std::uint64_t{8} * 1032 * size)
        __builtin_trap();
    return 0;
}
