/*
 * Describes the scenery models as lists of quads and their textures as functions of the texel
 * position. Each model function opens a subset on a builder, adds quads to it, opens the next one,
 * and finally has the collected lists turned into a mesh record with counts, ranges and bounds.
 * The tables at the end pair file names with the functions that produce them. A subset refers to
 * its texture by file name alone, so a name changed in one place must be changed in the other.
 */
#include "content/tools/ModelRecipes.h"
#include "content/tools/CarModelRecipes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace content {
namespace {

ModelPoint modelSubtract(ModelPoint a, ModelPoint b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

ModelPoint modelUnit(ModelPoint v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector comes back unchanged, which avoids dividing by zero for quads with coinciding
    // corners.
    return length > 0.0f ? ModelPoint{v[0] / length, v[1] / length, v[2] / length} : v;
}

ModelPoint modelCross(ModelPoint a, ModelPoint b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Values are stored R, G, B, A, so taking channel 3 first puts alpha in the top byte. Rounding
// recovers the exact bytes given to beginSubset: 0x6B is stored as 107 / 255 and comes back as
// 107.
std::uint32_t modelMaterialColour(const MeshMaterialRecord& material) {
    std::uint32_t argb = 0;
    for (int channel : {3, 0, 1, 2})
        argb = argb << 8 | static_cast<std::uint32_t>(std::lround(material.values[channel] * 255.0f));
    return argb;
}

// A box's four sides (no top or bottom) from the corner low to high.
void modelSides(ModelBuilder& builder, ModelPoint low, ModelPoint high, float uScale, float vScale) {
    const float x0 = low[0], y0 = low[1], z0 = low[2], x1 = high[0], y1 = high[1], z1 = high[2];
    // Every side runs its first edge horizontally and its last corner upwards so that the normal
    // points out of the box: here +x cross +y gives +z. This holds only while low is below high on
    // each axis.
    builder.addQuad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, uScale, vScale);
    builder.addQuad({x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, uScale, vScale);
    builder.addQuad({x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, uScale, vScale);
    builder.addQuad({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, uScale, vScale);
}

// A trunk of bark colour under two crossed foliage quads whose texture cuts the leaves' outline.
MeshRecord buildTree() {
    ModelBuilder builder;
    builder.beginSubset(0xFF6B4A2Bu, "");
    // The trunk has no top face; it ends at height 4, among foliage that starts at 2.
    modelSides(builder, {-0.4f, 0.0f, -0.4f}, {0.4f, 4.0f, 0.4f}, 1.0f, 1.0f);
    builder.beginSubset(0xFFFFFFFFu, "TreeFoliage.dds");
    // Two upright quads at right angles, both two-sided, so that the crown shows some width from
    // any side.
    builder.addQuad({-3.0f, 2.0f, 0.0f}, {3.0f, 2.0f, 0.0f}, {3.0f, 9.0f, 0.0f}, {-3.0f, 9.0f, 0.0f}, 1, 1, true);
    builder.addQuad({0.0f, 2.0f, 3.0f}, {0.0f, 2.0f, -3.0f}, {0.0f, 9.0f, -3.0f}, {0.0f, 9.0f, 3.0f}, 1, 1, true);
    return builder.finish();
}

// Brick walls under a flat, untextured roof.
MeshRecord buildBuilding() {
    ModelBuilder builder;
    builder.beginSubset(0xFFFFFFFFu, "BuildingWall.dds");
    // Three repeats across every wall, whatever its width: with four bricks to the tile a brick is
    // 1 unit long on the walls 12 wide and about 0.67 on those 8 wide.
    modelSides(builder, {-6.0f, 0.0f, -4.0f}, {6.0f, 6.0f, 4.0f}, 3.0f, 1.5f);
    builder.beginSubset(0xFF3A5C8Cu, "");
    // The roof overhangs the walls by 0.5 and faces up only.
    builder.addQuad({-6.5f, 6.0f, 4.5f}, {6.5f, 6.0f, 4.5f}, {6.5f, 6.0f, -4.5f}, {-6.5f, 6.0f, -4.5f});
    return builder.finish();
}

// Four blades around the z axis, in the x-y plane, meant to turn about z; a square hub in the middle.
MeshRecord buildWindmillBlades() {
    ModelBuilder builder;
    builder.beginSubset(0xFFFFFFFFu, "WindmillBlade.dds");
    // Each blade lists its two hub corners first and the tip corners last, so the bottom of the
    // texture lies at the root and all four front faces look along +z. The texture repeats four
    // times along the blade.
    builder.addQuad({-0.6f, 0.5f, 0.0f}, {0.6f, 0.5f, 0.0f}, {0.6f, 7.0f, 0.0f}, {-0.6f, 7.0f, 0.0f}, 1, 4, true);
    builder.addQuad({0.6f, -0.5f, 0.0f}, {-0.6f, -0.5f, 0.0f}, {-0.6f, -7.0f, 0.0f}, {0.6f, -7.0f, 0.0f}, 1, 4, true);
    builder.addQuad({0.5f, 0.6f, 0.0f}, {0.5f, -0.6f, 0.0f}, {7.0f, -0.6f, 0.0f}, {7.0f, 0.6f, 0.0f}, 1, 4, true);
    builder.addQuad({-0.5f, -0.6f, 0.0f}, {-0.5f, 0.6f, 0.0f}, {-7.0f, 0.6f, 0.0f}, {-7.0f, -0.6f, 0.0f}, 1, 4, true);
    builder.beginSubset(0xFF9A2A2Au, "");
    // Set 0.1 in front of the blades so that the surfaces don't share a plane. Its half width of
    // 0.7 covers the blade roots, which start at 0.5.
    builder.addQuad({-0.7f, -0.7f, 0.1f}, {0.7f, -0.7f, 0.1f}, {0.7f, 0.7f, 0.1f}, {-0.7f, 0.7f, 0.1f}, 1, 1, true);
    return builder.finish();
}

// A multiple of 32, the longest period in the wall and lattice patterns; another size must be one
// too, or the tiles will show a seam.
constexpr unsigned modelTextureSize = 128;

std::uint8_t modelByte(float value) {
    // Clamped before the cast, since a value over 255 would wrap round to a dark one. The long
    // bounds match the type lround returns, as clamp needs.
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// A texel hash in [0, 1), for leaf and brick grain.
float modelGrain(unsigned x, unsigned y) {
    // Unsigned arithmetic wraps by definition, so a texel gets the same grain on every run. Only
    // the low 16 bits are kept, and the largest result is 65535 / 65536, just below 1.
    std::uint32_t h = x * 73856093u ^ y * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xFFFFu) / 65536.0f;
}

// The callable returns R, G, B, A from 0 to 255, unlike materials, which use 0 to 1. The bytes are
// stored in the B, G, R, A order of DdsLevel.
template <class Texel> DdsLevel drawModelTexture(Texel texel) {
    DdsLevel level{modelTextureSize, modelTextureSize,
                   std::vector<std::uint8_t>(modelTextureSize * modelTextureSize * 4)};
    for (unsigned y = 0; y < modelTextureSize; ++y)
        for (unsigned x = 0; x < modelTextureSize; ++x) {
            const std::array<float, 4> rgba = texel(x, y);
            std::uint8_t* p = level.texels.data() + (y * modelTextureSize + x) * 4;
            p[0] = modelByte(rgba[2]);
            p[1] = modelByte(rgba[1]);
            p[2] = modelByte(rgba[0]);
            p[3] = modelByte(rgba[3]);
        }
    return level;
}

// A round crown of leaves: opaque inside a ragged circle, fully transparent outside and in small holes, so the
// sky shows through the cut-outs.
DdsLevel drawTreeFoliage() {
    return drawModelTexture([](unsigned x, unsigned y) -> std::array<float, 4> {
        const float u = (x + 0.5f) / modelTextureSize * 2.0f - 1.0f, v = (y + 0.5f) / modelTextureSize * 2.0f - 1.0f;
        // The outline swings between radius 0.65 and 0.95 in nine lobes, so the crown never
        // touches the picture's edge.
        const float ragged = 0.8f + 0.15f * std::sin(std::atan2(v, u) * 9.0f);
        // Dividing by 4 gives each 4 x 4 block one value, so holes are blocks and not single
        // texels; roughly 18 in 100 blocks fall under the threshold.
        const float grain = modelGrain(x / 4, y / 4);
        const bool leaf = std::sqrt(u * u + v * v) < ragged && grain > 0.18f;
        const float shade = 0.6f + 0.4f * modelGrain(x, y);
        // Transparent texels keep the leaf green too. The smaller levels average colour and alpha
        // separately, so black here would darken the crown's edges.
        return {40.0f * shade, 120.0f * shade, 35.0f * shade, leaf ? 255.0f : 0.0f};
    });
}

// Red bricks in running bond with light mortar: 8 courses and 4 bricks to the tile, so it repeats seamlessly.
DdsLevel drawBuildingWall() {
    return drawModelTexture([](unsigned x, unsigned y) -> std::array<float, 4> {
        const unsigned course = y / 16, offset = course % 2 ? 16 : 0;
        // Joints are two texels thick. In even courses the upright ones start at x = 0, 32, 64 and
        // 96, in odd courses at 16, 48, 80 and 112.
        const bool mortar = y % 16 < 2 || (x + offset) % 32 < 2;
        const float grain = 0.85f + 0.3f * modelGrain(x, y);
        return mortar ? std::array<float, 4>{200.0f, 195.0f, 185.0f, 255.0f}
                      : std::array<float, 4>{150.0f * grain, 60.0f * grain, 45.0f * grain, 255.0f};
    });
}

// Pale canvas over a wooden lattice.
DdsLevel drawWindmillBlade() {
    return drawModelTexture([](unsigned x, unsigned y) -> std::array<float, 4> {
        const bool lattice = x % 32 < 3 || y % 32 < 3;
        return lattice ? std::array<float, 4>{110.0f, 80.0f, 50.0f, 255.0f}
                       : std::array<float, 4>{235.0f, 228.0f, 210.0f, 255.0f};
    });
}

} // namespace

void ModelBuilder::beginSubset(std::uint32_t diffuse, const std::string& texture) {
    Subset subset{};
    // The shifts are 16, 8, 0 and 24 for R, G, B and A, so 0xFF6B4A2B becomes 107, 74, 43 and 255,
    // each over 255.
    for (int channel = 0; channel < 4; ++channel)
        subset.material.values[channel] =
            static_cast<float>(diffuse >> (channel == 3 ? 24 : 16 - 8 * channel) & 0xFF) / 255.0f;
    for (int i = 4; i < 17; ++i)
        subset.material.values[i] = 0.0f;
    subset.material.textureName = texture;
    // Only the start is noted; finish takes the end from the next subset's start. A subset
    // therefore can't be added to once another has begun.
    subset.startIndex = static_cast<std::uint32_t>(indices.size());
    subset.firstVertex = static_cast<std::uint32_t>(vertices.size());
    subsets.push_back(subset);
}

void ModelBuilder::addQuad(ModelPoint a, ModelPoint b, ModelPoint c, ModelPoint d, float uScale, float vScale,
                           bool twoSided) {
    // The corners go round the quad with b beside a and d above it. The tangent follows the
    // texture's u, the binormal points to the top of the image, and their cross product is the
    // front normal.
    const ModelPoint tangent = modelUnit(modelSubtract(b, a));
    const ModelPoint binormal = modelUnit(modelSubtract(d, a));
    const ModelPoint normal = modelUnit(modelCross(tangent, binormal));
    // Reads the last subset, so beginSubset must have been called before the first quad.
    const std::uint32_t colour = modelMaterialColour(subsets.back().material);
    const std::array<ModelPoint, 4> corners{a, b, c, d};
    // Image rows run top down while d lies above a: a and b take the bottom of the texture.
    const float us[4] = {0.0f, uScale, uScale, 0.0f}, vs[4] = {vScale, vScale, 0.0f, 0.0f};
    // The back gets four vertices of its own because its normal is reversed; shared vertices could
    // hold only one normal.
    for (int side = 0; side < (twoSided ? 2 : 1); ++side) {
        // Indices count from the start of the whole mesh, not of the subset: the second one-sided
        // quad of a mesh uses 4, 6, 5, 4, 7, 6.
        const auto first = static_cast<std::uint32_t>(vertices.size());
        const float sign = side ? -1.0f : 1.0f;
        for (int i = 0; i < 4; ++i)
            vertices.push_back({corners[i],
                                colour,
                                {us[i], vs[i]},
                                tangent,
                                binormal,
                                {normal[0] * sign, normal[1] * sign, normal[2] * sign}});
        // The display keeps triangles that turn clockwise on screen, so the front face is wound so.
        const std::uint32_t front[6] = {0, 2, 1, 0, 3, 2}, back[6] = {0, 1, 2, 0, 2, 3};
        for (std::uint32_t i : side ? back : front)
            indices.push_back(first + i);
    }
}

// Works on copies and leaves the builder as it was, so more quads may be added and finish called
// again.
MeshRecord ModelBuilder::finish() const {
    MeshRecord mesh{};
    mesh.subsetCount = static_cast<std::uint32_t>(subsets.size());
    mesh.triangleCount = static_cast<std::uint32_t>(indices.size() / 3);
    mesh.vertexCount = static_cast<std::uint32_t>(vertices.size());
    // A builder without vertices gets a box of zeros.
    ModelPoint low = vertices.empty() ? ModelPoint{} : vertices.front().position, high = low;
    for (const MeshVertex& vertex : vertices)
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], vertex.position[i]);
            high[i] = std::max(high[i], vertex.position[i]);
        }
    mesh.bounds = {0, 0, 0, low[0], low[1], low[2], high[0], high[1], high[2], 0};
    for (std::size_t i = 0; i < subsets.size(); ++i) {
        // The last subset runs to the end of the lists. For the tree, the trunk's four quads give
        // start 0, 8 triangles and 16 vertices from 0; the two double-sided foliage quads give
        // start 24, 8 triangles and 16 vertices from 16.
        const std::uint32_t endIndex =
            i + 1 < subsets.size() ? subsets[i + 1].startIndex : static_cast<std::uint32_t>(indices.size());
        const std::uint32_t endVertex =
            i + 1 < subsets.size() ? subsets[i + 1].firstVertex : static_cast<std::uint32_t>(vertices.size());
        mesh.materials.push_back(subsets[i].material);
        mesh.ranges.push_back({static_cast<std::uint32_t>(i), subsets[i].startIndex,
                               (endIndex - subsets[i].startIndex) / 3, subsets[i].firstVertex,
                               endVertex - subsets[i].firstVertex});
    }
    mesh.vertices = vertices;
    mesh.indices = indices;
    return mesh;
}

const std::vector<ModelRecipe>& modelRecipes() {
    // Built on the first call and kept for the whole run, so the returned reference stays good.
    static const std::vector<ModelRecipe> recipes = {
        {"Tree.x", &buildTree},
        {"Building.x", &buildBuilding},
        {"WindmillBlades.x", &buildWindmillBlades},
        {"CarBody.x", &buildCarBody},
        {"CarWheel.x", &buildCarWheel},
    };
    return recipes;
}

const std::vector<ModelTextureRecipe>& modelTextureRecipes() {
    // The foliage is the only entry stored with alpha, which its cut-outs need; the xrgb format
    // declares no alpha to readers.
    static const std::vector<ModelTextureRecipe> recipes = {
        {"TreeFoliage.dds", DdsFormat::argb, &drawTreeFoliage},
        {"BuildingWall.dds", DdsFormat::xrgb, &drawBuildingWall},
        {"WindmillBlade.dds", DdsFormat::xrgb, &drawWindmillBlade},
        {"CarLights.dds", DdsFormat::xrgb, &drawCarLights},
    };
    return recipes;
}

} // namespace content
