#pragma once
// Single screen-space quads, filled with one colour or textured, with the renderer's own shaders.
#include "framework/Core/ObjectBase.h"
#include "framework/Graphics/VertexDeclaration.h"
#include "framework/Math/Matrix4.h"
#include "framework/Math/Vector2.h"
#include "framework/Math/Vector3.h"
#include "framework/Resources/ShaderConstant.h"

#include <cstdint>

namespace Game {

class Display;
class Window;

struct ColoredVertex {
    float x, y, z, w;
    std::uint32_t color; // 0xAARRGGBB
};
static_assert(sizeof(ColoredVertex) == 20);

struct TexturedVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    std::uint32_t color = 0;
    float u = 0.0f, v = 0.0f;
};
static_assert(sizeof(TexturedVertex) == 28);

struct TexturedCorner {
    Vector3 position;
    Vector2 texCoord;
};

class PrimitivesRenderer : public ObjectBase {
public:
    // Not ready, and empty, without a display, a device or either manager; not ready when a shader, a
    // declaration or a constant fails, in which case it holds nothing either.
    PrimitivesRenderer(VertexShaderManager* vertexShaders, Display* display, PixelShaderManager* pixelShaders);
    ~PrimitivesRenderer() override;
    PrimitivesRenderer(const PrimitivesRenderer&) = delete;
    PrimitivesRenderer& operator=(const PrimitivesRenderer&) = delete;

    const char* getTypeName() const override { return "PrimitivesRenderer"; }

    // A strip in the order given: two adjacent corners, then the two opposite ones.
    void drawColoredQuad(const Matrix4& transform, std::uint32_t color, const Vector3 corners[4]);
    // Corners around the quad, drawn as the strip c0, c3, c1, c2. Nothing for an unloaded texture.
    void drawTexturedQuad(const Matrix4& transform, std::uint32_t color, const TextureHandle& texture,
                          const TexturedCorner corners[4]);

    bool isReady() const { return ready; }

    IDirect3DDevice9* device = nullptr;
    Window* window = nullptr;
    VertexShaderHandle* coloredVertexShader = nullptr;
    VertexShaderHandle* texturedVertexShader = nullptr;
    PixelShaderHandle* coloredPixelShader = nullptr;
    PixelShaderHandle* texturedPixelShader = nullptr;
    VertexDeclaration* coloredDeclaration = nullptr;
    VertexDeclaration* texturedDeclaration = nullptr;
    ShaderConstant* coloredTransform = nullptr;
    ShaderConstant* texturedTransform = nullptr;
    ShaderConstant* textureSampler = nullptr;
    bool ready = false;

private:
    void releaseAll();
};

} // namespace Game
