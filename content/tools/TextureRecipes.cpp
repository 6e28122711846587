/*
 * Pairs each texture file with the function that draws it and draws two of the images itself: the
 * menu background and the faces of the sky cube map. Callers take one of the two constant tables
 * and call the function pointer of an entry, with a face and an edge length for cube maps. Both
 * images drawn here are computed texel by texel from position or direction alone, so repeated runs
 * give the same picture. Colours are mixed as floats on a 0 to 255 scale, then rounded and stored
 * in the order blue, green, red, alpha.
 */
#include "content/tools/TextureRecipes.h"

#include "content/tools/HudTextureRecipes.h"
#include "content/tools/TerrainTextureRecipes.h"
#include "content/tools/TrackTextureRecipes.h"
#include "content/tools/WaterTextureRecipes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace content {
namespace {

constexpr float twoPi = 6.28318530718f;

// Takes values already on the 0 to 255 scale. Clamping comes before the narrowing cast, since a
// value such as 268 would otherwise wrap round to 12 and leave a dark speck in a bright area.
std::uint8_t channel(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

DdsLevel drawMenuBackground() {
    constexpr unsigned size = 256;
    // Whole periods across the tile in both directions, so that opposite edges meet.
    constexpr float period = 64.0f; // (texels)
    DdsLevel level{size, size, std::vector<std::uint8_t>(size * size * 4)};
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            // The tile holds 256 / 64 = 4 periods, so a texel at x = 256 would equal the one at x
            // = 0. A new size or period must keep this ratio whole, or a seam shows.
            const float u = static_cast<float>(x) / period;
            const float v = static_cast<float>(y) / period;
            // The two diagonal waves swing the value between 0 and 1. At x = 16, y = 0 both sines
            // are 1, so t is 1 and the texel gets blue 100, green 56, red 38.
            const float diamonds = 0.5f + 0.25f * std::sin(twoPi * (u + v)) + 0.25f * std::sin(twoPi * (u - v));
            // Four times the lattice's frequency, so it repeats every 16 texels and still fits the
            // tile. It can push the sum up to 0.04 out of range, hence the clamp below.
            const float grain = 0.04f * std::sin(twoPi * 4.0f * u) * std::sin(twoPi * 4.0f * v);
            const float t = std::clamp(diamonds + grain, 0.0f, 1.0f);
            std::uint8_t* texel = level.texels.data() + (static_cast<std::size_t>(y) * size + x) * 4;
            texel[0] = channel(52.0f + 48.0f * t); // blue
            texel[1] = channel(30.0f + 26.0f * t); // green
            texel[2] = channel(20.0f + 18.0f * t); // red
            texel[3] = 255;
        }
    return level;
}

const std::vector<TextureRecipe>& textureRecipes() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::vector<TextureRecipe> recipes = {
        {"Menu/Bg.dds", DdsFormat::xrgb, &drawMenuBackground},
        {"Track/RoadDiffuse.dds", DdsFormat::xrgb, &drawRoadDiffuse},
        {"Track/RoadNormal.dds", DdsFormat::xrgb, &drawRoadNormal},
        {"Track/RoadSpecular.dds", DdsFormat::xrgb, &drawRoadSpecular},
        {"Track/RailDiffuse.dds", DdsFormat::xrgb, &drawRailDiffuse},
        {"Track/RailNormal.dds", DdsFormat::xrgb, &drawRailNormal},
        {"Track/RailSpecular.dds", DdsFormat::xrgb, &drawRailSpecular},
        {"Track/TestLightMap.dds", DdsFormat::xrgb, &drawTestLightMap},
        {"Water/WaterDiffuse.dds", DdsFormat::xrgb, &drawWaterDiffuse},
        {"Water/WaterNormal.dds", DdsFormat::xrgb, &drawWaterNormal},
        {"hud/rpm.dds", DdsFormat::argb, &drawRpmDial},
        {"hud/kmh.dds", DdsFormat::argb, &drawSpeedDial},
        {"hud/needle.dds", DdsFormat::argb, &drawHudNeedle},
        {"Terrain/Grass.dds", DdsFormat::xrgb, &drawTerrainGrass},
        {"Terrain/Dirt.dds", DdsFormat::xrgb, &drawTerrainDirt},
        {"Terrain/Rock.dds", DdsFormat::xrgb, &drawTerrainRock},
        {"Terrain/Gravel.dds", DdsFormat::xrgb, &drawTerrainGravel},
        {"Terrain/NormalCoarse.dds", DdsFormat::xrgb, &drawTerrainNormalCoarse},
        {"Terrain/NormalFine.dds", DdsFormat::xrgb, &drawTerrainNormalFine},
        {"Terrain/Detail.dds", DdsFormat::xrgb, &drawTerrainDetail},
        {"Terrain/TestHeight.dds", DdsFormat::argb, &drawTerrainTestHeight},
        {"Terrain/TestBlend1.dds", DdsFormat::argb, &drawTerrainTestBlend1},
        {"Terrain/TestBlend2.dds", DdsFormat::argb, &drawTerrainTestBlend2},
        {"Terrain/TestBlend3.dds", DdsFormat::argb, &drawTerrainTestBlend3},
        {"Terrain/TestBlend4.dds", DdsFormat::argb, &drawTerrainTestBlend4},
        {"Terrain/TestStripeLightMap.dds", DdsFormat::xrgb, &drawTerrainTestStripeLightMap},
    };
    return recipes;
}

const std::vector<CubeTextureRecipe>& cubeTextureRecipes() {
    static const std::vector<CubeTextureRecipe> recipes = {
        {"Sky.dds", DdsFormat::xrgb, 128, &drawSkyFace},
        {"Reflection.dds", DdsFormat::xrgb, 64, &drawReflectionFace},
    };
    return recipes;
}

namespace {

// Smooth value noise on a lattice, for the clouds.
float skyLatticeValue(int x, int y) {
    // The arithmetic is unsigned because cells left of or before the origin have negative
    // coordinates and the products overflow; unsigned values wrap in a defined way, where signed
    // overflow would be undefined.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFFu) / 65535.0f;
}

// Blends the hash values of the four lattice points around (x, y), first along x on both rows,
// then along y. The result stays within 0 to 1, like the lattice values.
float skyNoise(float x, float y) {
    // Floor, not a plain cast, because the cast rounds towards zero: -0.3 must fall in cell -1
    // with fraction 0.7, not in cell 0 with a negative fraction.
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    // The fade curve has zero slope at both ends, so no creases show along cell borders. A
    // fraction of 0.25 becomes 0.0625 * 2.5 = 0.156.
    const float tx = (x - fx) * (x - fx) * (3.0f - 2.0f * (x - fx));
    const float ty = (y - fy) * (y - fy) * (3.0f - 2.0f * (y - fy));
    const float top = skyLatticeValue(ix, iy) + (skyLatticeValue(ix + 1, iy) - skyLatticeValue(ix, iy)) * tx;
    const float bottom =
        skyLatticeValue(ix, iy + 1) + (skyLatticeValue(ix + 1, iy + 1) - skyLatticeValue(ix, iy + 1)) * tx;
    return top + (bottom - top) * ty;
}

} // namespace

// The colour depends only on the direction a texel looks in, not on the face, so the gradient,
// clouds and glow carry on from one face to the next.
DdsLevel drawSkyFace(unsigned face, unsigned edge) {
    DdsLevel level{edge, edge, std::vector<std::uint8_t>(static_cast<std::size_t>(edge) * edge * 4)};
    const float sun[3] = {0.48f, 0.6f, 0.64f}; // unit length
    for (unsigned y = 0; y < edge; ++y)
        for (unsigned x = 0; x < edge; ++x) {
            const std::array<float, 3> d = cubeTexelDirection(face, x, y, edge);
            const float dx = d[0], dy = d[1], dz = d[2];
            float r, g, b;
            if (dy >= 0.0f) {
                // The branch keeps dy from being negative, which a fractional power needs. An
                // exponent below 1 makes the blue come in quickly above the horizon.
                const float up = std::pow(dy, 0.6f);
                r = 190.0f + (40.0f - 190.0f) * up;
                g = 210.0f + (90.0f - 210.0f) * up;
                b = 230.0f + (200.0f - 230.0f) * up;
                // Clouds on a plane above the viewer, fading towards the horizon.
                const float px = dx / (dy + 0.08f) * 2.0f;
                // The added 0.08 keeps the division finite at dy = 0 and limits how far the cloud
                // pattern is squeezed there.
                const float pz = dz / (dy + 0.08f) * 2.0f;
                // The weights add up to 1, so n stays within 0 to 1.
                const float n = 0.6f * skyNoise(px, pz) + 0.3f * skyNoise(px * 2.3f, pz * 2.3f) +
                                0.1f * skyNoise(px * 5.1f, pz * 5.1f);
                // Noise up to 0.5 leaves clear sky and full cover starts at about 0.83. The second
                // factor is 0 at the horizon and reaches 1 at dy = 1/6.
                const float cloud = std::clamp((n - 0.5f) * 3.0f, 0.0f, 1.0f) * std::min(1.0f, dy * 6.0f);
                r += (245.0f - r) * cloud;
                g += (245.0f - g) * cloud;
                b += (250.0f - b) * cloud;
            } else {
                // Starts from the same 190, 210, 230 as the cloudless horizon above, so the halves
                // join without a line; the full grey is reached at dy = -0.25.
                const float down = std::min(1.0f, -dy * 4.0f);
                r = 190.0f + (110.0f - 190.0f) * down;
                g = 210.0f + (112.0f - 210.0f) * down;
                b = 230.0f + (118.0f - 230.0f) * down;
            }
            // Directions away from the sun must be cut to 0: the even powers below would turn a
            // negative value positive and light a second sun opposite.
            const float facing = std::max(0.0f, dx * sun[0] + dy * sun[1] + dz * sun[2]);
            // The high power makes the small disc, the low one the wide halo. Their sum reaches
            // 1.25 facing the sun, which overshoots the target colour, and channel cuts the
            // excess.
            const float glow = std::pow(facing, 64.0f) + 0.25f * std::pow(facing, 8.0f);
            std::uint8_t* texel = level.texels.data() + (static_cast<std::size_t>(y) * edge + x) * 4;
            texel[0] = channel(b + (255.0f - b) * glow);
            texel[1] = channel(g + (245.0f - g) * glow);
            texel[2] = channel(r + (230.0f - r) * glow);
            texel[3] = 255;
        }
    return level;
}

} // namespace content
