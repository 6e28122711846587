#pragma once
// Internal: vertex declarations. Each element feeds the vertex shader input of its usage at a fixed attribute
// location (see shader_prelude.cpp), so any shader can read any declaration.
#include "platform/d3d9/device_resource.h"

#include <epoxy/gl.h>

#include <optional>
#include <vector>

namespace platform::d3d9 {

struct VertexAttribute {
    GLuint location;
    GLint components; // GL_BGRA for D3DCOLOR
    GLenum type;
    GLboolean normalized;
    GLuint offset;
};

// The attribute of one element; nullopt for a stream, type, method or usage this layer does not read.
std::optional<VertexAttribute> attributeOf(const D3DVERTEXELEMENT9& element);

class VertexDeclaration final : public DeviceResource<IDirect3DVertexDeclaration9> {
public:
    VertexDeclaration(Device& device, std::vector<VertexAttribute> attributes);
    const std::vector<VertexAttribute>& attributes() const { return inputs; }

private:
    ~VertexDeclaration() override = default;
    std::vector<VertexAttribute> inputs;
};

} // namespace platform::d3d9
