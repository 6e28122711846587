#pragma once
// What the road segment and the guard rail share: a strip of two vertices per sample swept along spline chains,
// drawn with the track shaders from static buffers, with its textures, its light map found by name, and the
// readiness test that decides whether it draws.
#include "framework/Graphics/VertexDeclaration.h"
#include "framework/Resources/ShaderConstant.h"
#include "framework/Resources/ShaderManager.h"
#include "framework/Resources/TextureManager.h"
#include "game/Scene/GameObjectBase.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class hkpRigidBody;

namespace Game {

class IndexBuffer;
class VertexBuffer;

// The track vertex. TANGENT carries the surface normal, NORMAL the direction of increasing u and BINORMAL the
// direction of increasing v; the track shaders read them so.
struct TrackVertex {
    Vector3 position;
    Vector3 surfaceNormal; // declared TANGENT
    Vector3 uDirection;    // declared NORMAL
    Vector3 vDirection;    // declared BINORMAL
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(TrackVertex) == 56, "the vertex layout is a format");

class TrackMeshObject : public GameObjectBase {
public:
    // The thirteen constants: the first seven of the vertex shader, the rest of the pixel shader.
    enum Constant {
        cameraTransform,
        lightPosition,
        lightMapPos,
        lightMapAxisX,
        lightMapAxisZ,
        lightMapScaleX,
        lightMapScaleZ,
        texDiffuseSampler,
        texNormalSampler,
        texSpecularSampler,
        lightColor,
        sceneAmbient,
        texLightMap,
        constantCount
    };
    static const char* const constantNames[constantCount];
    // More samples than this build nothing: the sizes would not fit the 32-bit counts of the buffers and the
    // draw, and a level file could otherwise ask for gigabytes.
    static constexpr std::uint32_t maxSamples = 65536;

    // Makes the declaration and asks for the shaders; the constants are looked up only when both loaded.
    TrackMeshObject();
    ~TrackMeshObject() override;

    bool coversGround() const override { return true; }
    void render(Camera3D* camera) override;
    // Depth of both faces; the road moves the depth shader's bias while it draws, the rail leaves it.
    void renderDepth(Camera3D* camera, GameSceneShader_Depth* shader) override;
    void onAddedToManager() override { rebuild(); }
    // The body leaves the world before the arrays its mesh reads are freed.
    void onRemovedFromManager() override {
        removeBody();
        freeMesh();
    }

    // The only way to build geometry; nothing while the object is unmanaged.
    virtual void rebuild() = 0;
    // Takes the body out of the physics scene's world and lets it go.
    void removeBody();
    // Frees the arrays and the buffers; not ready afterwards.
    void freeMesh();
    void checkReady();

    std::vector<Vector3> positions;       // 2n + 2, in vertex order
    std::vector<std::uint32_t> indices;   // 6n, a triangle list
    hkpRigidBody* body = nullptr;         // one reference; a fixed mesh over positions and indices, in the world
    VertexBuffer* vertexBuffer = nullptr; // counted; null without a mesh
    IndexBuffer* indexBuffer = nullptr;   // counted
    TextureHandle texDiffuse;
    TextureHandle texNormal;
    TextureHandle texSpecular;
    VertexDeclaration vertexDeclaration;
    VertexShaderHandle vertexShader;
    PixelShaderHandle pixelShader;
    std::uint32_t numSamples = 64; // sample intervals along the span
    std::int32_t textureRepeats = 1;
    std::string lightMapObjectName;
    bool ready = false;
    ShaderConstant constants[constantCount];
    // The vertices as drawn, kept from the last build beside the buffers so that a lost device's buffers and
    // callers that inspect the mesh see the same data.
    std::vector<TrackVertex> vertices;

protected:
    // The bias the depth pass gives this object's draw (units away from the camera), or a negative value to leave
    // the shader's bias as it is.
    virtual float depthBias() const = 0;
    // The triangles (2j+1, 2j+2, 2j), (2j+1, 2j+3, 2j+2) per interval, or reversed in winding.
    void buildStripIndices(std::size_t intervals, bool reversed);
    // Fills the vertex and index buffers from vertices and indices when the game has a display.
    void uploadMesh();
    // A fixed body whose MOPP-treed mesh reads positions and indices in place (they must outlive it), its shapes'
    // user data this object, added to the physics scene's world. Nothing when an edge of the strip is shorter
    // than 1e-5 (shortestEdge, units) or there is no physics scene.
    void createCollisionBody(float shortestEdge, float friction, float restitution);
    // The running length along every second position starting at first, and its total.
    static std::vector<float> edgeLengths(const std::vector<Vector3>& points, std::size_t first);
    // The samples' parameters, t = i * (1 / n) in single precision.
    static float sampleParameter(std::size_t i, std::uint32_t n) { return static_cast<float>(i) * (1.0f / n); }
    // "numSamples" and "textureRepeats"; true when either was read and differs.
    bool readSampling(const TiXmlElement& element);
    // The three textures, each reloaded when its name differs from the handle's resource name.
    void readTextures(const TiXmlElement& element);
    void writeSampling(TiXmlElement& element) const;
    void writeTextures(TiXmlElement& element) const;
    // Culling off (both faces show), then the shaders when asked, the declaration and the buffers; false, with
    // nothing set, when the object is not ready or there is no device.
    bool beginStrip(bool withShaders) const;
    // Draws the indexed strip with the current bindings, then culls counter-clockwise again.
    void drawStrip() const;
};

} // namespace Game
