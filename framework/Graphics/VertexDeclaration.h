#pragma once
// A vertex layout on stream 0, built from a short list of element kinds and types.
#include "platform/d3d9.h"

#include <cstdint>

namespace Game {

class Display;

// Input codes of the element kinds and types.
enum VertexElementKind : std::uint8_t {
    VertexPosition = 0,
    VertexColor = 1,
    VertexTexCoord = 2,
    VertexNormal = 3,
    VertexBinormal = 4,
    VertexTangent = 5,
};

enum VertexElementType : std::uint8_t {
    VertexFloat1 = 0,
    VertexFloat2 = 1,
    VertexFloat3 = 2,
    VertexFloat4 = 3,
    VertexD3DColor = 4,
};

// A plain record copied by value; each copy holds its own references on the declaration and the device.
class VertexDeclaration {
public:
    // Invalid: both pointers null, stride 0.
    VertexDeclaration() = default;
    // Elements packed in order, each usage index counting the earlier elements of its kind. Without a display,
    // a device or the arrays, or with a kind or type outside the tables, the record stays invalid.
    VertexDeclaration(Display* display, std::uint8_t count, const std::uint8_t* kinds, const std::uint8_t* types);
    VertexDeclaration(const VertexDeclaration& other);
    VertexDeclaration& operator=(const VertexDeclaration& other);
    ~VertexDeclaration();

    // Fills count + 1 elements (the end marker last) and the stride; false when a kind or type is outside
    // the tables.
    static bool buildElements(std::uint8_t count, const std::uint8_t* kinds, const std::uint8_t* types,
                              D3DVERTEXELEMENT9* elements, int& stride);

    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DDevice9* device = nullptr;
    bool valid = false;
    std::int32_t stride = 0; // bytes
};

} // namespace Game
