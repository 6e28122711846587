/*
 * Turns container code into OpenGL shader objects and deletes them along with their Direct3D
 * wrappers. compileShader returns a bare name, with 0 for failure; once a Shader holds that name,
 * its destructor deletes it, provided the device link can still be activated.
 */
#include "platform/d3d9/shaders.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/shader_prelude.h"

#include <cstdio>
#include <string>

namespace platform::d3d9 {

GLuint compileShader(const void* function, ShaderKind kind) {
    const std::optional<ShaderContainer> container = parseShaderFunction(function);
    if (!container || container->kind != kind)
        return 0;
    const std::string source =
        kind == ShaderKind::vertex ? vertexShaderSource(container->body) : pixelShaderSource(container->body);
    const GLuint shader = glCreateShader(kind == ShaderKind::vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled)
        return shader;
    std::string log(4096, '\0');
    GLsizei length = 0;
    glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), &length, log.data());
    // The reported length leaves out the terminating NUL, so this trims the buffer to the text. A
    // log of more than 4095 characters is cut.
    log.resize(static_cast<std::size_t>(length));
    std::fprintf(stderr, "%s shader does not compile:\n%s\n", kind == ShaderKind::vertex ? "Vertex" : "Pixel",
                 log.c_str());
    glDeleteShader(shader);
    return 0;
}

template <class Interface>
Shader<Interface>::~Shader() {
    if (this->link.activate()) {
        // The pipeline forgets the name first: once deleted, OpenGL may give the same name to a
        // new shader.
        this->link.device.pipeline().forgetShader(name);
        glDeleteShader(name);
    }
}

template class Shader<IDirect3DVertexShader9>;
template class Shader<IDirect3DPixelShader9>;

} // namespace platform::d3d9
