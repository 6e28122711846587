// Shader containers: the reader and the constant table take only containers whose size and contents agree.
#include "platform/d3d9/shader_container.h"
#include "platform/d3dx9.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto container = platform::d3d9::parseShaderContainer(data, size);
    if (!container)
        return 0;
    // An accepted container writes back to the same bytes, and its table finds every constant.
    if (platform::d3d9::writeShaderContainer(*container) != std::vector<unsigned char>(data, data + size))
        __builtin_trap();
    std::vector<DWORD> aligned((size + 3) / 4);
    std::memcpy(aligned.data(), data, size);
    ID3DXConstantTable* table = nullptr;
    if (D3DXGetShaderConstantTable(aligned.data(), &table) != D3D_OK)
        __builtin_trap();
    for (const auto& constant : container->constants)
        if (!table->GetConstantByName(nullptr, constant.name.c_str()))
            __builtin_trap();
    table->Release();
    return 0;
}
