#pragma once
// Draws the scene's level objects once per frame in a fixed sequence of passes and adds the post effects the
// preferences choose: edge outlines, shadows and depth of field. The objects draw all geometry through their
// render slots; the renderer itself draws only a full-screen quad.
#include "framework/Graphics/VertexDeclaration.h"
#include "framework/Math/Matrix4.h"

#include <array>
#include <vector>

namespace Game {

class Camera3D;
class DepthBuffer;
class Display;
class GameObjectBase;
class GameScene;
class GameSceneShader_Base;
class GameSceneShader_Depth;
class GameSceneShader_DepthOfField;
class GameSceneShader_DepthTransparent;
class GameSceneShader_Edge;
class GameSceneShader_Shadow;
class MultiSampledRenderTarget;
class RenderTarget;
class RenderTargetBase;
class ShaderConstant;

// Owned outright by its scene, which outlives it. What it creates is fixed for its life: device loss is the
// display's to handle, which releases and recreates the targets and depth buffers.
class SceneRenderer {
public:
    // Reads the three effect settings once (missing counts as on), creates what they need and decides whether
    // the effects can run.
    explicit SceneRenderer(GameScene* scene);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Between BeginScene and EndScene, onto the back buffer. An effect frame ends on the back buffer and the
    // device's own depth-stencil surface with depth test on and linear filtering, as the heads-up display needs.
    void render();

    // One vertex of the full-screen quad.
    struct QuadVertex {
        float x, y, z, w;
        float u, v;
    };
    // Two triangles covering the screen, shifted half a pixel of the client size so texels meet pixels.
    static std::array<QuadVertex, 6> buildQuad(unsigned clientWidth, unsigned clientHeight);
    // The identity, with a depth scale that keeps the quad just in front of the near plane's clip.
    static Matrix4 quadMatrix();

    static inline SceneRenderer* instance = nullptr;

    GameScene* scene;
    bool ready = false;
    MultiSampledRenderTarget* colourTargetA = nullptr;
    MultiSampledRenderTarget* colourTargetB = nullptr;
    MultiSampledRenderTarget* depthTarget = nullptr;
    RenderTarget* shadowMap = nullptr;
    DepthBuffer* depthBuffer = nullptr;
    DepthBuffer* shadowDepthBuffer = nullptr;
    GameSceneShader_DepthOfField* depthOfFieldShader = nullptr;
    GameSceneShader_Depth* depthShader = nullptr;
    GameSceneShader_DepthTransparent* depthTransparentShader = nullptr;
    GameSceneShader_Edge* edgeShader = nullptr;
    GameSceneShader_Shadow* shadowShader = nullptr;
    VertexDeclaration quadDeclaration;
    Camera3D* lightCamera = nullptr;
    bool shadowsEnabled = true;
    bool edgeOutlinesEnabled = true;
    bool depthOfFieldEnabled = true;

private:
    using ObjectList = std::vector<GameObjectBase*>;

    void createTargetsAndShaders();
    void checkReady();

    void opaquePass(const ObjectList& objects) const;
    void transparentPass(const ObjectList& objects) const;
    void depthPass(const ObjectList& objects) const;
    void depthTransparentPass(const ObjectList& objects) const;
    void edgePass(RenderTargetBase* source) const;
    void depthOfFieldPass(RenderTargetBase* source) const;
    void shadowPass(RenderTargetBase* output, const ObjectList& objects) const;
    void fullScreenPass(const GameSceneShader_Base& shader, const ShaderConstant& depthTexture,
                        const ShaderConstant& screenTexture, RenderTargetBase* source,
                        const ShaderConstant& texcoordOffset, float offsetPixels) const;
    void drawQuad() const;

    void setLinearFiltering() const;
    void setPointFiltering() const;
    void setDepthTest(bool on) const;
    void setSamplerAddress(const ShaderConstant& sampler, DWORD mode) const;
    void clearToWhite() const;
    void clearToBlack() const;
    void clearDepth() const;

    Display* display = nullptr;
    IDirect3DDevice9* device = nullptr;
};

} // namespace Game
