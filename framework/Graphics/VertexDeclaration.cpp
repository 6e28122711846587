/*
 * Turns a list of element kinds and types into a Direct3D vertex declaration that copies share by
 * reference count. The constructor checks its inputs, lets buildElements lay out the elements and
 * the stride, then takes a reference on the device and creates the declaration. Copying adds
 * references to both objects, and the destructor gives them back.
 */
#include "framework/Graphics/VertexDeclaration.h"
#include "framework/Graphics/Display.h"

#include <array>
#include <vector>

namespace Game {
namespace {

// Indexed by VertexElementKind, so its order must follow that enum; the two tables below follow
// VertexElementType in the same way.
constexpr std::array<BYTE, 6> usageOfKind{D3DDECLUSAGE_POSITION, D3DDECLUSAGE_COLOR,    D3DDECLUSAGE_TEXCOORD,
                                          D3DDECLUSAGE_NORMAL,   D3DDECLUSAGE_BINORMAL, D3DDECLUSAGE_TANGENT};
constexpr std::array<BYTE, 5> typeOfType{D3DDECLTYPE_FLOAT1, D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3,
                                         D3DDECLTYPE_FLOAT4, D3DDECLTYPE_D3DCOLOR};
constexpr std::array<int, 5> bytesOfType{4, 8, 12, 16, 4};

} // namespace

bool VertexDeclaration::buildElements(std::uint8_t count, const std::uint8_t* kinds, const std::uint8_t* types,
                                      D3DVERTEXELEMENT9* elements, int& stride) {
    stride = 0;
    // The next usage index of each kind: two texture coordinates get 0 and 1.
    std::array<BYTE, usageOfKind.size()> seen{};
    for (std::uint8_t i = 0; i < count; ++i) {
        if (kinds[i] >= usageOfKind.size() || types[i] >= typeOfType.size())
            return false;
        elements[i] = {0, static_cast<WORD>(stride), typeOfType[types[i]], D3DDECLMETHOD_DEFAULT, usageOfKind[kinds[i]],
                       seen[kinds[i]]++};
        // A Float3 position followed by a D3DColor gives offsets 0 and 12 and a stride of 16.
        stride += bytesOfType[types[i]];
    }
    elements[count] = D3DDECL_END();
    return true;
}

VertexDeclaration::VertexDeclaration(Display* display, std::uint8_t count, const std::uint8_t* kinds,
                                     const std::uint8_t* types) {
    if (!display || !display->getDevice() || !kinds || !types)
        return;
    std::vector<D3DVERTEXELEMENT9> elements(static_cast<std::size_t>(count) + 1);
    int size = 0;
    if (!buildElements(count, kinds, types, elements.data(), size))
        return;
    stride = size;
    device = display->getDevice();
    device->AddRef();
    valid = SUCCEEDED(device->CreateVertexDeclaration(elements.data(), &declaration));
    if (!valid)
        declaration = nullptr;
}

// The members start at their null defaults, so the assignment finds nothing to release.
VertexDeclaration::VertexDeclaration(const VertexDeclaration& other) { *this = other; }

VertexDeclaration& VertexDeclaration::operator=(const VertexDeclaration& other) {
    // New references are taken before the old ones are released, so self-assignment cannot destroy
    // the objects midway.
    if (other.declaration)
        other.declaration->AddRef();
    if (other.device)
        other.device->AddRef();
    if (declaration)
        declaration->Release();
    if (device)
        device->Release();
    declaration = other.declaration;
    device = other.device;
    stride = other.stride;
    valid = declaration && device;
    return *this;
}

VertexDeclaration::~VertexDeclaration() {
    if (declaration)
        declaration->Release();
    if (device)
        device->Release();
}

} // namespace Game
