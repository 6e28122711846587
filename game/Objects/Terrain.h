#pragma once
// The landscape around the track: a regular grid whose heights come from a height-map image, shaded by four
// diffuse layers weighted per vertex by four blend-map images, two normal maps, a detail map and the level's
// light map. Built once on the processor from the images, the position and the scale; drawn with one indexed
// draw per pass. No physics body.
#include "framework/Graphics/VertexDeclaration.h"
#include "framework/Resources/ShaderConstant.h"
#include "framework/Resources/ShaderManager.h"
#include "framework/Resources/TextureManager.h"
#include "game/Scene/GameObjectBase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct IDirect3DTexture9;

namespace Game {

class IndexBuffer;
class VertexBuffer;

// TANGENT carries the surface normal, NORMAL the direction of increasing u and BINORMAL that of increasing v, as
// on the road; COLOR the four layer weights.
struct TerrainVertex {
    Vector3 position;
    Vector3 surfaceNormal; // declared TANGENT
    Vector3 uDirection;    // declared NORMAL
    Vector3 vDirection;    // declared BINORMAL
    float u = 0.0f;
    float v = 0.0f;
    float weights[4] = {0.0f, 0.0f, 0.0f, 1.0f}; // declared COLOR
};
static_assert(sizeof(TerrainVertex) == 72, "the vertex layout is a format");

// An image's texels, 4 bytes each in the order blue, green, red, alpha, rows top first, tightly packed; empty
// (0 x 0) when the image could not be read.
struct TerrainImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> texels;
};

class Terrain : public GameObjectBase {
public:
    enum Constant {
        texDiffuse1,
        texDiffuse2,
        texDiffuse3,
        texDiffuse4,
        texNormal1,
        texNormal2,
        texDetail,
        texLightMap,
        detailScaleConstant,
        detailRangeConstant,
        lightPosition,
        lightColor,
        sceneAmbient,
        lightMapPos,
        lightMapAxisX,
        lightMapAxisZ,
        lightMapScaleX,
        lightMapScaleZ,
        cameraTransform,
        constantCount
    };
    static const char* const constantNames[constantCount];
    enum Texture { diffuse1, diffuse2, diffuse3, diffuse4, normal1, normal2, detail, textureCount };
    static const char* const textureAttributes[textureCount];
    // Larger images are refused before a texel is copied: beyond this the grid's buffers would pass the 32-bit
    // sizes of the device's buffers and draw, and a level could ask for gigabytes.
    static constexpr std::uint32_t largestImageEdge = 1024;

    static XmlSerializeable* create() { return new Terrain(); }

    Terrain();
    ~Terrain() override;

    const char* getTypeName() const override { return "Terrain"; }
    void writeXml(TiXmlElement& element) const override;
    // Builds the grid when it was never built or an image name, "diffuse_scale" or "blend_bias" changed; the
    // terrain needs no manager for it.
    void readXml(const TiXmlElement& element) override;
    void render(Camera3D* camera) override;
    void renderDepth(Camera3D* camera, GameSceneShader_Depth* shader) override;

    // Reads the five images and builds the grid and its buffers; without them (or of unequal sizes, or a height
    // map one texel wide or high) no grid.
    void rebuild();
    // The grid from images already read; false, with no grid, when they do not fit together.
    bool buildGrid(const TerrainImage& heightMap, const TerrainImage* const blendMaps[4]);
    void checkReady();
    // The triangle list of a grid, two triangles per cell in row-major order, padded with zeros to six entries
    // per vertex.
    static std::vector<std::uint32_t> gridIndices(std::uint32_t columns, std::uint32_t rows);

    // The file through the device as a managed texture of 32-bit texels; empty unless the source is A8R8G8B8,
    // no larger than the largest edge, and whole in the texture's level 0.
    static TerrainImage readImageTexels(const std::string& file);
    // The source's width x height texels out of the texture's level 0, locked read-only; empty when level 0 is
    // smaller than the source (the device clamped it) or the lock fails.
    static TerrainImage texelsOfTexture(IDirect3DTexture9* texture, std::uint32_t sourceWidth,
                                        std::uint32_t sourceHeight);

    bool ready = false;
    VertexBuffer* vertexBuffer = nullptr; // counted; null without a grid
    IndexBuffer* indexBuffer = nullptr;   // counted
    VertexDeclaration vertexDeclaration;
    std::uint32_t width = 0;  // columns
    std::uint32_t height = 0; // rows
    // Vertex (r, k) at k + width * r; present only once the grid is built.
    std::unique_ptr<TerrainVertex[]> vertices;
    float diffuseScale = 0.0625f;
    float blendBias = 4.0f;
    float detailRange = 32.0f;
    float detailScale = 4.0f;
    VertexShaderHandle vertexShader;
    PixelShaderHandle pixelShader;
    std::string lightMapObjectName;
    TextureHandle textures[textureCount];
    std::string blendMapFiles[4];
    std::string heightMapFile;
    ShaderConstant constants[constantCount];

private:
    void freeGrid();
    // Stream 0, the declaration and the index buffer; false, with nothing bound, when not ready or without a device.
    bool bindGrid() const;
    // The indexed draw of the whole grid, then stream 0 and the index buffer let go.
    void drawGrid() const;
};

} // namespace Game
