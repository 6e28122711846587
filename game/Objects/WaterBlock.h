#pragma once
// A flat, animated, alpha-blended water surface: the unit square of the object's x-z plane placed by its world
// matrix, drawn with a diffuse map, a normal map and a distortion that scroll along a flow direction, a cube map
// for reflections, specular light and the level's first light map. It owns no GPU buffer: its six vertices are
// drawn from memory in the colour pass and the depth pass.
#include "framework/Graphics/VertexDeclaration.h"
#include "framework/Resources/ShaderConstant.h"
#include "framework/Resources/ShaderManager.h"
#include "framework/Resources/TextureManager.h"
#include "game/Scene/GameObjectBase.h"

#include <array>

namespace Game {

struct WaterVertex {
    float x, y, z, w; // POSITION
    float u, v;       // TEXCOORD
    float nx, ny, nz; // NORMAL
};
static_assert(sizeof(WaterVertex) == 36, "the vertex layout is a format");

class WaterBlock : public GameObjectBase {
public:
    // The twenty-six constants: the first seven of the vertex shader, the rest of the pixel shader.
    enum Constant {
        cameraTransform,
        worldTransform,
        lightMapPos,
        lightMapAxisX,
        lightMapAxisZ,
        lightMapScaleX,
        lightMapScaleZ,
        cameraPosition,
        lightPosition,
        texLightMap,
        texCube,
        texDiffuse,
        texNormal,
        diffuseScaleConstant,
        normalScaleConstant,
        distortionScaleConstant,
        diffuseOffsetConstant,
        normalOffsetConstant,
        distortionOffsetConstant,
        diffuseMixConstant,
        specularMixConstant,
        cubeMixConstant,
        distortionStrengthConstant,
        specularExponentConstant,
        opacityConstant,
        opacitySpreadConstant,
        constantCount
    };
    static const char* const constantNames[constantCount];
    // The square, two triangles: (0,0,0) (1,0,0) (1,0,1), (1,0,1) (0,0,1) (0,0,0), normals up.
    static const std::array<WaterVertex, 6> vertices;
    // The depth pass pushes the surface this far back (units), so the outline pass draws no edge across it.
    static constexpr float depthPassBias = 200.0f;

    static XmlSerializeable* create() { return new WaterBlock(); }

    // Asks for both shaders and makes the declaration; the constants are looked up only when both loaded.
    WaterBlock();
    ~WaterBlock() override;

    const char* getTypeName() const override { return "WaterBlock"; }
    // The common attributes, the three maps by their resource names, then the sixteen floats ("%f").
    void writeXml(TiXmlElement& element) const override;
    // A map present under a name other than its handle's is loaded again; an absent or malformed float keeps
    // its value. Readiness is tested afterwards.
    void readXml(const TiXmlElement& element) override;
    // Culling off and blending on while the surface draws; both set back afterwards.
    void render(Camera3D* camera) override;
    // The depth of the surface with the shader's bias at depthPassBias, then back at 0; the cull mode is left.
    void renderDepth(Camera3D* camera, GameSceneShader_Depth* shader) override;
    // Scrolls the three offsets whether the block is ready or not. timeStep (s).
    void update(float timeStep) override;
    void checkReady();

    struct ScrollOffset {
        float u = 0.0f; // (-1, 1)
        float v = 0.0f; // (-1, 1)
    };

    bool ready = false;
    PixelShaderHandle pixelShader;
    VertexShaderHandle vertexShader;
    VertexDeclaration vertexDeclaration;
    TextureHandle diffuseMap;
    TextureHandle normalMap;
    CubeTextureHandle cubeMap;
    float diffuseScale = 1.0f; // texture repeats across the square
    float normalScale = 1.0f;
    float distortionScale = 1.0f;
    float diffuseSpeed = 0.05f; // (texture widths per 1/60 s)
    float normalSpeed = 0.02f;
    float distortionSpeed = 0.05f;
    float distortionStrength = 0.1f; // (texture widths)
    float specularExponent = 50.0f;
    float flowDirectionX = 1.0f;
    float flowDirectionY = 1.0f;
    float diffuseMix = 0.25f;
    float specularMix = 0.25f;
    float cubeMix = 0.75f;
    float opacity = 0.75f;
    float opacitySpread = 5.0f;
    float depthShaderBias = 10.0f; // kept with the level file; drawing does not use it
    ScrollOffset diffuseOffset;
    ScrollOffset normalOffset;
    ScrollOffset distortionOffset;
    ShaderConstant constants[constantCount];

private:
    void drawSurface() const;
};

} // namespace Game
