/*
 * The base class holds the resources and builds them in a protected constructor, so only a derived
 * class can be created. The point and line classes add nothing but their type and its name.
 * Drawing code uses the public members directly and should ask isReady first.
 */
#pragma once
// The shader set for coloured points and lines: the coloured shaders, a position-and-colour declaration and
// the transform constant.
#include "framework/Core/ObjectBase.h"
#include "framework/Graphics/VertexDeclaration.h"
#include "framework/Resources/ShaderConstant.h"

namespace Game {

class Display;

class BufferedPrimitiveRenderer : public ObjectBase {
public:
    ~BufferedPrimitiveRenderer() override;
    // A copy would share the device pointer without a reference of its own, and both destructors
    // would release it.
    BufferedPrimitiveRenderer(const BufferedPrimitiveRenderer&) = delete;
    BufferedPrimitiveRenderer& operator=(const BufferedPrimitiveRenderer&) = delete;

    bool isReady() const { return ready; }

    PixelShaderHandle pixelShader;
    VertexShaderHandle vertexShader;
    VertexDeclaration declaration; // position FLOAT3, colour D3DCOLOR: stride 16
    ShaderConstant transform;
    // Set at the end of the constructor and not updated by this class afterwards.
    bool ready = false;
    // Counted; null without a display or without its device.
    IDirect3DDevice9* device = nullptr;

protected:
    BufferedPrimitiveRenderer(VertexShaderManager* vertexShaders, Display* display, PixelShaderManager* pixelShaders);
};

class BufferedPointRenderer : public BufferedPrimitiveRenderer {
public:
    BufferedPointRenderer(VertexShaderManager* vertexShaders, Display* display, PixelShaderManager* pixelShaders)
        : BufferedPrimitiveRenderer(vertexShaders, display, pixelShaders) {}
    const char* getTypeName() const override { return "BufferedPointRenderer"; }
};

class BufferedLineRenderer : public BufferedPrimitiveRenderer {
public:
    BufferedLineRenderer(VertexShaderManager* vertexShaders, Display* display, PixelShaderManager* pixelShaders)
        : BufferedPrimitiveRenderer(vertexShaders, display, pixelShaders) {}
    const char* getTypeName() const override { return "BufferedLineRenderer"; }
};

} // namespace Game
