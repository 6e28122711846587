/*
 * Draws the faces of the reflection cube map and the two tiling water maps, colour and normals.
 * Each drawing function computes its colours from 0 to 1 and hands them to one shared texel
 * writer, which converts them to bytes. The water maps build on sines with whole periods across
 * the tile, and the normal map takes its slopes from the ripple height function.
 */
#include "content/tools/WaterTextureRecipes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace content {
namespace {

constexpr unsigned waterTextureSize = 256;
constexpr float waterTwoPi = 6.28318530718f;

// Takes 0 to 1 and rounds halves up, so 0.5 gives 127.5 and is stored as 128.
std::uint8_t waterChannel(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value * 255.0f), 0L, 255L));
}

// Colours come in as red, green, blue but are stored blue first. The row length is taken from the
// level, so this serves cube faces of any edge; x and y must lie inside the level.
void putWaterTexel(DdsLevel& level, unsigned x, unsigned y, float r, float g, float b) {
    std::uint8_t* texel = level.texels.data() + (static_cast<std::size_t>(y) * level.width + x) * 4;
    texel[0] = waterChannel(b);
    texel[1] = waterChannel(g);
    texel[2] = waterChannel(r);
    texel[3] = 255;
}

// Ripple height at (u, v) in tile units: waves of whole periods across the tile, so opposite edges meet.
float rippleHeight(float u, float v) {
    // The factors on u and v must stay whole numbers for the tile to repeat. The amplitudes add up
    // to 1, so the height stays within -1 to 1.
    return 0.5f * std::sin(waterTwoPi * (3.0f * u + 2.0f * v)) + 0.3f * std::sin(waterTwoPi * (5.0f * v - 2.0f * u)) +
           0.2f * std::sin(waterTwoPi * (7.0f * u + 6.0f * v));
}

} // namespace

DdsLevel drawReflectionFace(unsigned face, unsigned edge) {
    DdsLevel level{edge, edge, std::vector<std::uint8_t>(static_cast<std::size_t>(edge) * edge * 4)};
    for (unsigned y = 0; y < edge; ++y)
        for (unsigned x = 0; x < edge; ++x) {
            const float dy = cubeTexelDirection(face, x, y, edge)[1];
            float r, g, b;
            if (dy >= 0.0f) {
                // The square root brings the blue in fast: at dy = 0.25 the blend is already half
                // way, and red is 0.535.
                const float up = std::sqrt(dy);
                r = 0.82f + (0.25f - 0.82f) * up;
                g = 0.88f + (0.45f - 0.88f) * up;
                b = 0.95f + (0.85f - 0.95f) * up;
            } else {
                // A short haze below the horizon, then the ground, darker straight down.
                const float down = std::min(1.0f, -dy * 5.0f);
                r = 0.55f + (0.22f - 0.55f) * down;
                g = 0.58f + (0.26f - 0.58f) * down;
                b = 0.60f + (0.22f - 0.60f) * down;
            }
            putWaterTexel(level, x, y, r, g, b);
        }
    return level;
}

DdsLevel drawWaterDiffuse() {
    DdsLevel level{waterTextureSize, waterTextureSize,
                   std::vector<std::uint8_t>(waterTextureSize * waterTextureSize * 4)};
    for (unsigned y = 0; y < waterTextureSize; ++y)
        for (unsigned x = 0; x < waterTextureSize; ++x) {
            const float u = static_cast<float>(x) / waterTextureSize;
            const float v = static_cast<float>(y) / waterTextureSize;
            // Each sine's phase is bent by up to 0.3 of a period along the other axis, which curls
            // the pattern. The bend itself has period 1, so the edges still meet. The result stays
            // within 0 to 1.
            const float swirl = 0.5f + 0.5f * std::sin(waterTwoPi * (2.0f * u + std::sin(waterTwoPi * v) * 0.3f)) *
                                           std::sin(waterTwoPi * (3.0f * v + std::sin(waterTwoPi * u) * 0.3f));
            putWaterTexel(level, x, y, 0.05f + 0.15f * swirl, 0.30f + 0.25f * swirl, 0.35f + 0.25f * swirl);
        }
    return level;
}

DdsLevel drawWaterNormal() {
    DdsLevel level{waterTextureSize, waterTextureSize,
                   std::vector<std::uint8_t>(waterTextureSize * waterTextureSize * 4)};
    const float step = 1.0f / waterTextureSize;
    for (unsigned y = 0; y < waterTextureSize; ++y)
        for (unsigned x = 0; x < waterTextureSize; ++x) {
            const float u = static_cast<float>(x) * step;
            const float v = static_cast<float>(y) * step;
            // Central differences over one texel; the slope scale keeps the ripples gentle.
            const float du = (rippleHeight(u + step, v) - rippleHeight(u - step, v)) * 0.5f / step * 0.004f;
            // At the tile's border the samples fall just outside 0 to 1, which needs no wrapping
            // because the height is periodic.
            const float dv = (rippleHeight(u, v + step) - rippleHeight(u, v - step)) * 0.5f / step * 0.004f;
            const float length = std::sqrt(du * du + dv * dv + 1.0f);
            // Stores the unit vector of (-du, -dv, 1), which leans away from the rising side,
            // moved from -1..1 to 0..1. Flat water would give 128, 128, 255; the texel at (0, 0),
            // with slopes of about 0.058 and 0.093, gives 120, 116, 254.
            putWaterTexel(level, x, y, 0.5f - 0.5f * du / length, 0.5f - 0.5f * dv / length, 0.5f + 0.5f / length);
        }
    return level;
}

} // namespace content
