/*
 * Translates Direct3D vertex elements into OpenGL attribute parameters and keeps the resulting
 * list as a device resource.
 */
#include "platform/d3d9/vertex_declaration.h"
#include "platform/d3d9/shader_prelude.h"

namespace platform::d3d9 {

std::optional<VertexAttribute> attributeOf(const D3DVERTEXELEMENT9& element) {
    if (element.Stream != 0 || element.Method != D3DDECLMETHOD_DEFAULT)
        return std::nullopt;
    const std::optional<GLuint> location = attributeLocation(element.Usage, element.UsageIndex);
    if (!location)
        return std::nullopt;
    switch (element.Type) {
    case D3DDECLTYPE_FLOAT1:
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_FLOAT3:
    case D3DDECLTYPE_FLOAT4:
        // The FLOAT types are numbered in sequence, so the distance from FLOAT1 plus one is the
        // component count: FLOAT3 gives 2 - 0 + 1 = 3.
        return VertexAttribute{*location, element.Type - D3DDECLTYPE_FLOAT1 + 1, GL_FLOAT, GL_FALSE, element.Offset};
    // OpenGL takes GL_BGRA as a component count only for normalized data, so GL_TRUE is required
    // here; a byte of 255 reaches the shader as 1.0.
    case D3DDECLTYPE_D3DCOLOR:
        // 0xAARRGGBB in memory is B, G, R, A; OpenGL swizzles it to (r, g, b, a).
        return VertexAttribute{*location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, element.Offset};
    default:
        return std::nullopt;
    }
}

VertexDeclaration::VertexDeclaration(Device& device, std::vector<VertexAttribute> attributes)
    : DeviceResource(device, D3DPOOL_MANAGED), inputs(std::move(attributes)) {}

} // namespace platform::d3d9
