#pragma once
// Internal: vertex and pixel shaders, each the compiled GLSL body of a shader container. The device links
// them in pairs when it draws.
#include "platform/d3d9/device_resource.h"
#include "platform/d3d9/shader_container.h"

#include <epoxy/gl.h>

namespace platform::d3d9 {

class CompiledShader {
public:
    GLuint glName() const { return name; }

protected:
    explicit CompiledShader(GLuint name) : name(name) {}
    ~CompiledShader() = default;

    GLuint name;
};

// Compiles the body of a container of the kind with its prelude; 0 when the code is not such a container or
// does not compile (the compiler's log goes to standard error).
GLuint compileShader(const void* function, ShaderKind kind);

template <class Interface>
class Shader final : public DeviceResource<Interface>, public CompiledShader {
public:
    // Shaders live outside the pools: a Reset keeps them.
    Shader(Device& device, GLuint name) : DeviceResource<Interface>(device, D3DPOOL_MANAGED), CompiledShader(name) {}

private:
    ~Shader() override;
};

using VertexShader = Shader<IDirect3DVertexShader9>;
using PixelShader = Shader<IDirect3DPixelShader9>;

} // namespace platform::d3d9
