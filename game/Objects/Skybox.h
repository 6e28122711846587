#pragma once
// The sky: a cube-mapped cube around the camera that turns with the view but never moves with it, drawn in the
// opaque pass and the depth pass in its id order. Its scale sets the cube's reach, 8 x scale from the camera.
#include "framework/Graphics/VertexDeclaration.h"
#include "framework/Resources/ShaderConstant.h"
#include "framework/Resources/ShaderManager.h"
#include "framework/Resources/TextureManager.h"
#include "game/Scene/GameObjectBase.h"

#include <array>
#include <cstdint>

namespace Game {

class Skybox : public GameObjectBase {
public:
    static XmlSerializeable* create() { return new Skybox(); }

    // Builds the cube, loads both shaders and the declaration; not ready until an element with "texture" is read.
    Skybox();
    ~Skybox() override;

    const char* getTypeName() const override { return "Skybox"; }
    // The common attributes, then "texture": the name the cube map was loaded under.
    void writeXml(TiXmlElement& element) const override;
    // "texture" present loads the cube map again through the manager, also under an unchanged name.
    void readXml(const TiXmlElement& element) override;
    void render(Camera3D* camera) override;
    // Sets only the shader's "Transform"; the bias stays at 0 and no texture is bound.
    void renderDepth(Camera3D* camera, GameSceneShader_Depth* shader) override;

    // Scale x transpose(orientation) x projection: the camera's position takes no part.
    Matrix4 getSkyMatrix(const Camera3D& camera) const;

    struct Vertex {
        float x, y, z, w; // (-8 or 8, ...), w = 1
        float u, v, s;    // the direction into the cube map: the position / 8
        float r, g, b, a;
    };
    static_assert(sizeof(Vertex) == 44);

    std::array<Vertex, 8> vertices{};
    std::array<std::uint32_t, 36> indices{};
    CubeTextureHandle cubeTexture;
    PixelShaderHandle pixelShader;
    VertexShaderHandle vertexShader;
    VertexDeclaration vertexDeclaration;
    ShaderConstant transform; // "Transform" of the vertex shader
    bool ready = false;

private:
    void computeReady();
    void drawCube() const;
};

} // namespace Game
