/*
 * Gathers in the constructor what drawing coloured primitives needs, and records once whether the
 * shaders, declaration and constant are all usable.
 */
#include "framework/Graphics/BufferedPrimitiveRenderer.h"
#include "framework/Graphics/Display.h"

namespace Game {
namespace {

// Three floats and a packed colour: 12 + 4 bytes, in this order.
constexpr std::uint8_t kinds[] = {VertexPosition, VertexColor};
constexpr std::uint8_t types[] = {VertexFloat3, VertexD3DColor};

} // namespace

BufferedPrimitiveRenderer::BufferedPrimitiveRenderer(VertexShaderManager* vertexShaders, Display* display,
                                                     PixelShaderManager* pixelShaders)
    : pixelShader(pixelShaders ? pixelShaders->getShader("Shaders\\Colored.psh.bin") : PixelShaderHandle()),
      vertexShader(vertexShaders ? vertexShaders->getShader("Shaders\\Colored.vsh.bin") : VertexShaderHandle()),
      declaration(display, 2, kinds, types) {
    // The constant is looked up in the shader, so the shader must be loaded first; if it is not,
    // ready ends up false.
    if (vertexShader.isLoaded())
        transform = ShaderConstant::fromVertexShader(vertexShader, "Transform");
    if (display && display->getDevice()) {
        device = display->getDevice();
        device->AddRef();
    }
    ready = declaration.valid && vertexShader.isLoaded() && pixelShader.isLoaded() && transform.isValid();
}

BufferedPrimitiveRenderer::~BufferedPrimitiveRenderer() {
    if (device)
        device->Release();
}

} // namespace Game
