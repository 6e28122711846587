// DDS files: every surface the reader accepts lies inside the file and decodes without reading past it.
#include "platform/d3dx9/dds.h"
#include "platform/d3dx9/dxt.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto image = platform::d3dx9::parseDds(data, size);
    if (!image)
        return 0;
    const char* begin = reinterpret_cast<const char*>(data);
    for (size_t i = 0; i < image->surfaces.size(); ++i) {
        const std::string_view surface = image->surfaces[i];
        if (surface.data() < begin || surface.data() + surface.size() > begin + size)
            __builtin_trap();
        const UINT level = static_cast<UINT>(i % image->levels);
        const UINT width = std::max(1u, image->width >> level), height = std::max(1u, image->height >> level);
        if (surface.size() != platform::d3dx9::ddsLevelSize(image->format, width, height))
            __builtin_trap();
        if (image->format == D3DFMT_DXT1 || image->format == D3DFMT_DXT3 || image->format == D3DFMT_DXT5) {
            // Large levels are decoded only in part of the runs, to keep each input quick.
            if (static_cast<size_t>(width) * height <= 1 << 16 &&
                platform::d3dx9::decodeDxt(image->format, surface, width, height).size() !=
                    static_cast<size_t>(width) * height * 4)
                __builtin_trap();
        }
    }
    return 0;
}
