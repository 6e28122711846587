#pragma once
// Static scenery: a model from a mesh file, lit per pixel by the scene's light, opaque or alpha-blended. Textured
// subsets draw with the textured pixel shader; subsets whose texture is missing or failed draw with the shaded one
// in their material's colour. An alpha-blended object leaves the subsets whose texture has alpha to the
// transparent passes.
#include "framework/Resources/MeshManager.h"
#include "framework/Resources/ShaderConstant.h"
#include "framework/Resources/ShaderManager.h"
#include "game/Scene/GameObjectBase.h"

namespace Game {

class DecorObject : public GameObjectBase {
public:
    // The four constants each pixel shader has, in this order.
    enum PixelConstant { lightPositionConstant, lightColorConstant, diffuseColorConstant, sceneAmbientConstant };

    static XmlSerializeable* create() { return new DecorObject(); }

    // Loads the three shaders; the constants are looked up only when all three loaded.
    DecorObject();
    ~DecorObject() override;

    const char* getTypeName() const override { return "DecorObject"; }
    // The common attributes, "alphaBlend", then "model": the name the mesh was loaded under.
    void writeXml(TiXmlElement& element) const override;
    // A "model" equal to the loaded mesh's name keeps the mesh; readiness and the subset kinds follow.
    void readXml(const TiXmlElement& element) override;
    void render(Camera3D* camera) override;
    void renderTransparent(Camera3D* camera) override;
    // Both depth slots push the object 500 units back while they draw and leave the bias at 0.
    void renderDepth(Camera3D* camera, GameSceneShader_Depth* shader) override;
    void renderDepthTransparent(Camera3D* camera, GameSceneShader_DepthTransparent* shader) override;

    bool alphaBlend = false;
    bool hasUntexturedSubsets = false;
    bool hasTexturedSubsets = false;
    MeshHandle mesh;
    VertexShaderHandle vertexShader;
    PixelShaderHandle texturedPixelShader;
    PixelShaderHandle shadedPixelShader;
    bool ready = false;
    ShaderConstant transform; // "Transform" of the vertex shader
    ShaderConstant texturedConstants[4];
    ShaderConstant shadedConstants[4];

private:
    void computeReady();
    // Declaration, vertex buffer and index buffer of the mesh; false with nothing bound when there is no device.
    bool bindMesh() const;
    void unbindMesh() const;
    void drawRange(const MeshSubsetRange& range) const;
    // The scene's light and ambient on one pixel shader's constants.
    static void setSceneLight(const ShaderConstant* constants);
    void setAlphaStates(bool on) const;
    const MeshMaterial& materialOf(const MeshSubsetRange& range) const;
};

} // namespace Game
