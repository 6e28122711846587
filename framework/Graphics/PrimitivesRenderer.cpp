/*
 * Draws single quads from vertices built on the stack, without a vertex buffer. The constructor
 * gathers the shaders, their constants and the vertex declarations, and sets ready only when all
 * of them work; otherwise it gives everything back. Each draw checks ready, builds four vertices,
 * binds its shader pair and declaration, sets the constants and issues a strip of two triangles.
 */
#include "framework/Graphics/PrimitivesRenderer.h"
#include "framework/Graphics/Display.h"

namespace Game {
namespace {

template <class T>
void destroy(T*& owned) {
    delete owned;
    owned = nullptr;
}

} // namespace

PrimitivesRenderer::PrimitivesRenderer(VertexShaderManager* vertexShaders, Display* display,
                                       PixelShaderManager* pixelShaders) {
    // The members keep their null defaults on this path, which releaseAll accepts when the
    // destructor runs.
    if (!display || !display->getDevice() || !vertexShaders || !pixelShaders)
        return;
    device = display->getDevice();
    // The renderer's own reference keeps the device alive even if the display goes first;
    // releaseAll gives it back.
    device->AddRef();
    window = display->getWindow();
    coloredVertexShader = new VertexShaderHandle(vertexShaders->getShader("Shaders\\colored.vsh.bin"));
    texturedVertexShader = new VertexShaderHandle(vertexShaders->getShader("Shaders\\textured.vsh.bin"));
    coloredPixelShader = new PixelShaderHandle(pixelShaders->getShader("Shaders\\colored.psh.bin"));
    texturedPixelShader = new PixelShaderHandle(pixelShaders->getShader("Shaders\\textured.psh.bin"));
    // Constants are looked up by name in a shader, so the shader handles have to be made first.
    coloredTransform = new ShaderConstant(ShaderConstant::fromVertexShader(*coloredVertexShader, "Transform"));
    texturedTransform = new ShaderConstant(ShaderConstant::fromVertexShader(*texturedVertexShader, "Transform"));
    textureSampler = new ShaderConstant(ShaderConstant::fromPixelShader(*texturedPixelShader, "Texture"));
    // Kinds and types are parallel lists in the field order of ColoredVertex: 16 bytes of position
    // and 4 of colour make its 20 bytes. A change to the struct has to be repeated here.
    const std::uint8_t coloredKinds[] = {VertexPosition, VertexColor};
    const std::uint8_t coloredTypes[] = {VertexFloat4, VertexD3DColor};
    coloredDeclaration = new VertexDeclaration(display, 2, coloredKinds, coloredTypes);
    // The same rule for TexturedVertex: 16 + 4 + 8 = 28 bytes.
    const std::uint8_t texturedKinds[] = {VertexPosition, VertexColor, VertexTexCoord};
    const std::uint8_t texturedTypes[] = {VertexFloat4, VertexD3DColor, VertexFloat2};
    texturedDeclaration = new VertexDeclaration(display, 3, texturedKinds, texturedTypes);
    ready = coloredVertexShader->isLoaded() && texturedVertexShader->isLoaded() && coloredPixelShader->isLoaded() &&
            texturedPixelShader->isLoaded() && coloredDeclaration->valid && texturedDeclaration->valid &&
            coloredTransform->isValid() && texturedTransform->isValid() && textureSampler->isValid();
    if (!ready)
        releaseAll();
}

PrimitivesRenderer::~PrimitivesRenderer() { releaseAll(); }

// Runs after a failed construction and again from the destructor. Each pointer is nulled once
// released, so the second run finds nothing to do.
void PrimitivesRenderer::releaseAll() {
    if (device)
        device->Release();
    device = nullptr;
    destroy(coloredVertexShader);
    destroy(texturedVertexShader);
    destroy(coloredPixelShader);
    destroy(texturedPixelShader);
    destroy(coloredDeclaration);
    destroy(texturedDeclaration);
    destroy(coloredTransform);
    destroy(texturedTransform);
    destroy(textureSampler);
    ready = false;
}

void PrimitivesRenderer::drawColoredQuad(const Matrix4& transform, std::uint32_t color, const Vector3 corners[4]) {
    if (!ready)
        return;
    ColoredVertex vertices[4];
    for (int i = 0; i < 4; ++i)
        vertices[i] = {corners[i].x, corners[i].y, corners[i].z, 1.0f, color};
    bindVertexShader(*coloredVertexShader);
    bindPixelShader(*coloredPixelShader);
    device->SetVertexDeclaration(coloredDeclaration->declaration);
    coloredTransform->setMatrix(transform);
    // DrawPrimitiveUP has finished with the vertices when it returns, so a local array is enough.
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(ColoredVertex));
}

void PrimitivesRenderer::drawTexturedQuad(const Matrix4& transform, std::uint32_t color, const TextureHandle& texture,
                                          const TexturedCorner corners[4]) {
    if (!ready || !texture.isLoaded())
        return;
    TexturedVertex vertices[4];
    // Turns corners listed around the quad into strip order, giving the triangles c0, c3, c1 and
    // c3, c1, c2 that share the diagonal c1 to c3. Unsorted corners would give c0, c1, c2 and c1,
    // c2, c3, which overlap and leave part of the quad empty.
    constexpr int stripOrder[4] = {0, 3, 1, 2};
    for (int i = 0; i < 4; ++i) {
        const TexturedCorner& corner = corners[stripOrder[i]];
        vertices[i] = {corner.position.x, corner.position.y, corner.position.z, 1.0f, color, corner.texCoord.x,
                       corner.texCoord.y};
    }
    bindVertexShader(*texturedVertexShader);
    bindPixelShader(*texturedPixelShader);
    device->SetVertexDeclaration(texturedDeclaration->declaration);
    texturedTransform->setMatrix(transform);
    textureSampler->setTexture(texture);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(TexturedVertex));
}

} // namespace Game
