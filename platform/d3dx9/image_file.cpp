#include "platform/d3dx9/image_file.h"

#include <stb_image.h>

#include <climits>
#include <memory>
#include <utility>

namespace platform::d3dx9 {

std::optional<DecodedImage> decodeImageFile(const unsigned char* data, std::size_t size, unsigned largest) {
    if (size == 0 || size > INT_MAX)
        return std::nullopt;
    const auto length = static_cast<int>(size);
    int width = 0, height = 0, channels = 0;
    // The size is checked before decoding, so that a header claiming a huge image allocates nothing.
    if (!stbi_info_from_memory(data, length, &width, &height, &channels) || width <= 0 || height <= 0 ||
        static_cast<unsigned>(width) > largest || static_cast<unsigned>(height) > largest)
        return std::nullopt;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, length, &width, &height, &channels, 4),
                                                     stbi_image_free);
    if (!pixels)
        return std::nullopt;
    DecodedImage image{static_cast<unsigned>(width), static_cast<unsigned>(height), channels == 2 || channels == 4,
                       std::vector<unsigned char>(pixels.get(), pixels.get() + static_cast<std::size_t>(width) * height * 4)};
    for (std::size_t i = 0; i < image.texels.size(); i += 4)
        std::swap(image.texels[i], image.texels[i + 2]); // R, G, B, A to B, G, R, A
    return image;
}

} // namespace platform::d3dx9
