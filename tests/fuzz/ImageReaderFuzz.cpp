// Image files (PNG, BMP, TGA): an accepted image has the texels its edges promise, within the largest edge,
// and no more texels than its file can hold (one bit per texel, deflated at deflate's best ratio). The same bytes
// as a BMP file for LoadImageA: a bitmap exactly when the file is a BMP the reader accepts, of the same size.
#include "platform/d3dx9/image_file.h"
#include "platform/win32.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// One file per process, removed when it ends.
struct ImageFuzzBmpFile {
    std::string name = "/tmp/korvalde-fuzz-image-" + std::to_string(::getpid()) + ".bmp";
    ~ImageFuzzBmpFile() { std::remove(name.c_str()); }
};

const std::string& imageFuzzBmpFile() {
    static const ImageFuzzBmpFile file;
    return file.name;
}

void checkLoadImage(const uint8_t* data, size_t size, bool readerTakesIt, unsigned width, unsigned height) {
    std::FILE* stream = std::fopen(imageFuzzBmpFile().c_str(), "wb");
    if (!stream)
        return;
    const bool written = std::fwrite(data, 1, size, stream) == size;
    if (std::fclose(stream) != 0 || !written)
        return;
    HANDLE bitmap = LoadImageA(nullptr, imageFuzzBmpFile().c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    const bool isBmp = size >= 2 && data[0] == 'B' && data[1] == 'M';
    if ((bitmap != nullptr) != (isBmp && readerTakesIt))
        __builtin_trap();
    if (!bitmap)
        return;
    BITMAP description{};
    if (GetObjectA(bitmap, sizeof description, &description) != static_cast<int>(sizeof description) ||
        description.bmWidth != static_cast<LONG>(width) || description.bmHeight != static_cast<LONG>(height))
        __builtin_trap();
    DeleteObject(bitmap);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr unsigned largest = 2048;
    const auto image = platform::d3dx9::decodeImageFile(data, size, largest);
    if (image) {
        const std::uint64_t texels = static_cast<std::uint64_t>(image->width) * image->height;
        if (image->width == 0 || image->height == 0 || image->width > largest || image->height > largest ||
            image->texels.size() != texels * 4 || texels > std::uint64_t{8} * 1032 * size)
            __builtin_trap();
    }
    // LoadImageA allows larger edges; only files within both limits are compared.
    if (!image && size >= 2 && data[0] == 'B' && data[1] == 'M' && platform::d3dx9::decodeImageFile(data, size, 16384))
        return 0;
    checkLoadImage(data, size, image.has_value(), image ? image->width : 0, image ? image->height : 0);
    return 0;
}
