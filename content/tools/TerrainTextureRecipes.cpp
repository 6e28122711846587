/*
 * Computes the terrain's tiling pictures and small test maps texel by texel, without input files.
 * Most recipes are a function of x and y that drawTerrainTexture calls for each texel; it writes
 * colour as fractions, which are turned into bytes there. The grain comes from hashed lattice
 * points, so each run gives the same result. Seamless edges rest on the noise wrapping at 256
 * texels, so recipes built on it have to be drawn at terrainTextureSize. The quadrant maps write
 * their bytes directly.
 */
#include "content/tools/TerrainTextureRecipes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace content {
namespace {

constexpr unsigned terrainTextureSize = 256;
constexpr unsigned terrainTestMapSize = 64;

// Clamping keeps a shade above 1 at 255 instead of wrapping to dark; 0.5 rounds to 128.
std::uint8_t terrainChannel(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value * 255.0f), 0L, 255L));
}

// A repeatable grain in [0, 1) at a period of `cell` texels, smoothly interpolated and wrapped to the tile, so
// that opposite edges meet.
float terrainHash(unsigned x, unsigned y, unsigned salt) {
    // The mixing relies on unsigned wrap-around. The low 16 bits give at most 65535 / 65536, so 1
    // is never reached.
    std::uint32_t h = x * 73856093u ^ y * 19349663u ^ salt * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xFFFFu) / 65536.0f;
}

float terrainNoise(unsigned x, unsigned y, unsigned cell, unsigned salt) {
    // cell has to divide 256, or the edges would not meet. With cell 32 there are 8 cells: x = 255
    // lies in cell 7, whose right neighbour 8 % 8 is cell 0.
    const unsigned cells = terrainTextureSize / cell;
    const float fx = static_cast<float>(x % terrainTextureSize) / cell, fy = static_cast<float>(y % terrainTextureSize) / cell;
    const unsigned x0 = static_cast<unsigned>(fx), y0 = static_cast<unsigned>(fy);
    const float tx = fx - x0, ty = fy - y0;
    // The curve has zero slope at 0 and 1, so neighbouring cells join without a crease.
    const float sx = tx * tx * (3.0f - 2.0f * tx), sy = ty * ty * (3.0f - 2.0f * ty);
    const auto at = [&](unsigned cx, unsigned cy) { return terrainHash(cx % cells, cy % cells, salt); };
    const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

// Several octaves of noise, in [0, 1).
float terrainFractal(unsigned x, unsigned y, unsigned salt) {
    // The weights sum to 1, which keeps the range. Three salts are used from the one given, so a
    // recipe's other salts must avoid them: rock has 21 for its veins and 23 to 25 here.
    return 0.5f * terrainNoise(x, y, 32, salt) + 0.3f * terrainNoise(x, y, 8, salt + 1) +
           0.2f * terrainNoise(x, y, 2, salt + 2);
}

using TerrainTexel = void (*)(unsigned x, unsigned y, float rgba[4]);

DdsLevel drawTerrainTexture(unsigned size, TerrainTexel texel) {
    DdsLevel level{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            float rgba[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            texel(x, y, rgba);
            std::uint8_t* out = level.texels.data() + (static_cast<std::size_t>(y) * size + x) * 4;
            // Bytes lie blue, green, red, alpha, the little-endian order of A8R8G8B8, hence the
            // swap.
            out[0] = terrainChannel(rgba[2]);
            out[1] = terrainChannel(rgba[1]);
            out[2] = terrainChannel(rgba[0]);
            out[3] = terrainChannel(rgba[3]);
        }
    return level;
}

void terrainShade(float r, float g, float b, float amount, float rgba[4]) {
    rgba[0] = r * amount;
    rgba[1] = g * amount;
    rgba[2] = b * amount;
}

// Normals from the slopes of a noise height field, stored as 0.5 + 0.5 * component.
void terrainNormalOf(unsigned x, unsigned y, unsigned salt, float strength, float rgba[4]) {
    const unsigned n = terrainTextureSize;
    // x + n - 1 is the left neighbour: at x = 0 it is 255, and at x = 255 the right one, 256,
    // wraps to 0 in the noise, so slopes carry on across the seam.
    const float dx = terrainFractal(x + 1, y, salt) - terrainFractal(x + n - 1, y, salt);
    const float dy = terrainFractal(x, y + 1, salt) - terrainFractal(x, y + n - 1, salt);
    // Height rising along x tilts the normal towards -x. With strength 6, dx = 0.1 and dy = 0, nx
    // is -0.6 and the length 1.166, so red is 0.243 and blue 0.929.
    const float nx = -strength * dx, ny = -strength * dy, nz = 1.0f;
    const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
    rgba[0] = 0.5f + 0.5f * nx / length;
    rgba[1] = 0.5f + 0.5f * ny / length;
    rgba[2] = 0.5f + 0.5f * nz / length;
}

// One quadrant of the test maps at full weight, the others at 0: quadrant 0 top-left, 1 top-right, 2 bottom-left,
// 3 bottom-right.
DdsLevel drawTerrainQuadrant(unsigned quadrant) {
    DdsLevel level{terrainTestMapSize, terrainTestMapSize,
                   std::vector<std::uint8_t>(terrainTestMapSize * terrainTestMapSize * 4)};
    for (unsigned y = 0; y < terrainTestMapSize; ++y)
        for (unsigned x = 0; x < terrainTestMapSize; ++x) {
            // The lower half adds 2 and the right half 1, so texel (40, 10) gives 1, top-right.
            const unsigned at = (y < terrainTestMapSize / 2 ? 0 : 2) + (x < terrainTestMapSize / 2 ? 0 : 1);
            std::uint8_t* out = level.texels.data() + (static_cast<std::size_t>(y) * terrainTestMapSize + x) * 4;
            out[2] = at == quadrant ? 255 : 0;
            out[3] = 255;
        }
    return level;
}

} // namespace

DdsLevel drawTerrainGrass() {
    return drawTerrainTexture(terrainTextureSize, [](unsigned x, unsigned y, float rgba[4]) {
        terrainShade(0.25f, 0.55f, 0.18f, 0.75f + 0.4f * terrainFractal(x, y, 1), rgba);
    });
}

DdsLevel drawTerrainDirt() {
    return drawTerrainTexture(terrainTextureSize, [](unsigned x, unsigned y, float rgba[4]) {
        terrainShade(0.5f, 0.34f, 0.2f, 0.7f + 0.5f * terrainFractal(x, y, 11), rgba);
    });
}

DdsLevel drawTerrainRock() {
    return drawTerrainTexture(terrainTextureSize, [](unsigned x, unsigned y, float rgba[4]) {
        // Noise between 0.46 and 0.54 traces thin contour lines, darkened to 0.6.
        const float veins = std::fabs(terrainNoise(x, y, 16, 21) - 0.5f) < 0.04f ? 0.6f : 1.0f;
        terrainShade(0.55f, 0.55f, 0.58f, (0.7f + 0.4f * terrainFractal(x, y, 23)) * veins, rgba);
    });
}

DdsLevel drawTerrainGravel() {
    return drawTerrainTexture(terrainTextureSize, [](unsigned x, unsigned y, float rgba[4]) {
        const float pebbles = terrainNoise(x, y, 4, 31);
        terrainShade(0.72f, 0.68f, 0.6f, 0.65f + 0.45f * pebbles, rgba);
    });
}

DdsLevel drawTerrainNormalCoarse() {
    return drawTerrainTexture(terrainTextureSize, [](unsigned x, unsigned y, float rgba[4]) {
        terrainNormalOf(x, y, 41, 6.0f, rgba);
    });
}

DdsLevel drawTerrainNormalFine() {
    return drawTerrainTexture(terrainTextureSize, [](unsigned x, unsigned y, float rgba[4]) {
        terrainNormalOf(x, y, 51, 12.0f, rgba);
    });
}

DdsLevel drawTerrainDetail() {
    return drawTerrainTexture(terrainTextureSize, [](unsigned x, unsigned y, float rgba[4]) {
        const float grey = 0.4f + 0.2f * terrainFractal(x, y, 61);
        rgba[0] = rgba[1] = rgba[2] = grey;
    });
}

DdsLevel drawTerrainTestHeight() {
    return drawTerrainTexture(terrainTestMapSize, [](unsigned x, unsigned y, float rgba[4]) {
        // The peak is texel (32, 32). At (48, 32) dx is 0.5, giving 40 * 0.75 = 30; corners would
        // go negative, which max holds at 0.
        const float half = terrainTestMapSize / 2.0f;
        const float dx = (static_cast<float>(x) - half) / half, dy = (static_cast<float>(y) - half) / half;
        // Red is the height; 40 steps at the top of the hill.
        rgba[0] = 40.0f / 255.0f * std::max(0.0f, 1.0f - (dx * dx + dy * dy));
    });
}

DdsLevel drawTerrainTestBlend1() {
    return drawTerrainQuadrant(0);
}
DdsLevel drawTerrainTestBlend2() {
    return drawTerrainQuadrant(1);
}
DdsLevel drawTerrainTestBlend3() {
    return drawTerrainQuadrant(2);
}
DdsLevel drawTerrainTestBlend4() {
    return drawTerrainQuadrant(3);
}

DdsLevel drawTerrainTestStripeLightMap() {
    return drawTerrainTexture(terrainTestMapSize, [](unsigned x, unsigned y, float rgba[4]) {
        (void)x;
        // Rows 28 to 35 of 64, four on either side of the middle; 0.2 is stored as 51.
        const bool stripe = y >= terrainTestMapSize * 7 / 16 && y < terrainTestMapSize * 9 / 16;
        rgba[0] = rgba[1] = rgba[2] = stripe ? 0.2f : 1.0f;
    });
}

} // namespace content
