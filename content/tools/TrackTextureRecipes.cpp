#include "content/tools/TrackTextureRecipes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace content {
namespace {

constexpr unsigned trackTextureSize = 256;

std::uint8_t trackChannel(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value * 255.0f), 0L, 255L));
}

// A repeatable grain in [0, 1): a hash of the texel's position wrapped to the tile, so edges meet.
float trackGrain(unsigned x, unsigned y) {
    std::uint32_t h = (x % trackTextureSize) * 73856093u ^ (y % trackTextureSize) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xFFFFu) / 65536.0f;
}

// Grain smoothed over a 3 x 3 neighbourhood, wrapping at the tile's edges.
float trackSmoothGrain(unsigned x, unsigned y) {
    float sum = 0.0f;
    for (unsigned dy = 0; dy < 3; ++dy)
        for (unsigned dx = 0; dx < 3; ++dx)
            sum += trackGrain(x + trackTextureSize - 1 + dx, y + trackTextureSize - 1 + dy);
    return sum / 9.0f;
}

// How much of the texel a road line covers: edge lines at u 0.06 and 0.94, a dash at the centre every half tile,
// one of them across the tile's edge so that the edge falls inside a dash, not at its end.
float roadPaint(unsigned x, unsigned y) {
    const float u = (static_cast<float>(x) + 0.5f) / trackTextureSize;
    const float v = (static_cast<float>(y) + 0.5f) / trackTextureSize;
    const bool edge = std::fabs(u - 0.06f) < 0.018f || std::fabs(u - 0.94f) < 0.018f;
    const bool dash = std::fabs(u - 0.5f) < 0.012f && std::fmod(v + 0.125f, 0.5f) < 0.25f;
    return edge || dash ? 1.0f : 0.0f;
}

// The band of the rail, v (0 at the top row) measured from the foot: 1 inside, 0 outside.
float railBand(unsigned y) {
    const float up = 1.0f - (static_cast<float>(y) + 0.5f) / trackTextureSize;
    return up > 0.5f && up < 0.92f ? 1.0f : 0.0f;
}

bool railPost(unsigned x) {
    const float u = (static_cast<float>(x) + 0.5f) / trackTextureSize;
    return std::fabs(std::fmod(u, 0.5f) - 0.25f) < 0.03f;
}

using TrackTexel = void (*)(unsigned x, unsigned y, float rgba[4]);

DdsLevel drawTrackTexture(TrackTexel texel) {
    DdsLevel level{trackTextureSize, trackTextureSize,
                   std::vector<std::uint8_t>(trackTextureSize * trackTextureSize * 4)};
    for (unsigned y = 0; y < trackTextureSize; ++y)
        for (unsigned x = 0; x < trackTextureSize; ++x) {
            float rgba[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            texel(x, y, rgba);
            std::uint8_t* out = level.texels.data() + (static_cast<std::size_t>(y) * trackTextureSize + x) * 4;
            out[0] = trackChannel(rgba[2]);
            out[1] = trackChannel(rgba[1]);
            out[2] = trackChannel(rgba[0]);
            out[3] = trackChannel(rgba[3]);
        }
    return level;
}

// A normal (x, y, z) stored as colour: each component from [-1, 1] to [0, 1].
void storeNormal(float x, float y, float z, float rgba[4]) {
    const float length = std::sqrt(x * x + y * y + z * z);
    rgba[0] = 0.5f + 0.5f * x / length;
    rgba[1] = 0.5f + 0.5f * y / length;
    rgba[2] = 0.5f + 0.5f * z / length;
}

} // namespace

DdsLevel drawRoadDiffuse() {
    return drawTrackTexture([](unsigned x, unsigned y, float rgba[4]) {
        const float asphalt = 0.26f + 0.12f * trackSmoothGrain(x, y) + 0.05f * trackGrain(x, y);
        const float paint = roadPaint(x, y);
        for (int c = 0; c < 3; ++c)
            rgba[c] = asphalt * (1.0f - paint) + 0.92f * paint;
    });
}

DdsLevel drawRoadNormal() {
    return drawTrackTexture([](unsigned x, unsigned y, float rgba[4]) {
        const float flat = 1.0f - roadPaint(x, y);
        const float slopeU = trackSmoothGrain(x + 1, y) - trackSmoothGrain(x + trackTextureSize - 1, y);
        const float slopeV = trackSmoothGrain(x, y + 1) - trackSmoothGrain(x, y + trackTextureSize - 1);
        storeNormal(-2.0f * slopeU * flat, -2.0f * slopeV * flat, 1.0f, rgba);
    });
}

DdsLevel drawRoadSpecular() {
    return drawTrackTexture([](unsigned x, unsigned y, float rgba[4]) {
        const float gloss = 0.12f + 0.08f * trackGrain(x, y) + 0.45f * roadPaint(x, y);
        rgba[0] = rgba[1] = rgba[2] = gloss;
    });
}

DdsLevel drawRailDiffuse() {
    return drawTrackTexture([](unsigned x, unsigned y, float rgba[4]) {
        const float band = railBand(y);
        const float post = railPost(x) ? 1.0f : 0.0f;
        const float steel = 0.62f + 0.08f * trackSmoothGrain(x, y);
        const float shade = band > 0.0f ? steel : (post > 0.0f ? 0.3f : 0.12f);
        rgba[0] = shade;
        rgba[1] = shade;
        rgba[2] = shade * 1.05f;
    });
}

DdsLevel drawRailNormal() {
    return drawTrackTexture([](unsigned x, unsigned y, float rgba[4]) {
        (void)x;
        // Two ridges across the band: the normal tilts up and down along v.
        const float up = 1.0f - (static_cast<float>(y) + 0.5f) / trackTextureSize;
        const float ridge = railBand(y) * std::sin((up - 0.5f) / 0.42f * 4.0f * 3.14159265f);
        storeNormal(0.0f, 0.6f * ridge, 1.0f, rgba);
    });
}

DdsLevel drawRailSpecular() {
    return drawTrackTexture([](unsigned x, unsigned y, float rgba[4]) {
        const float gloss = railBand(y) > 0.0f ? 0.8f : (railPost(x) ? 0.3f : 0.05f);
        rgba[0] = rgba[1] = rgba[2] = gloss;
    });
}

DdsLevel drawTestLightMap() {
    constexpr unsigned size = 64;
    DdsLevel level{size, size, std::vector<std::uint8_t>(size * size * 4)};
    const float patches[3][3] = {{0.3f, 0.3f, 0.12f}, {0.7f, 0.55f, 0.1f}, {0.45f, 0.8f, 0.15f}};
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / size, v = (static_cast<float>(y) + 0.5f) / size;
            float light = 1.0f;
            for (const auto& patch : patches) {
                const float du = u - patch[0], dv = v - patch[1];
                light -= 0.5f * std::exp(-(du * du + dv * dv) / (patch[2] * patch[2]));
            }
            std::uint8_t* out = level.texels.data() + (static_cast<std::size_t>(y) * size + x) * 4;
            out[0] = out[1] = out[2] = trackChannel(light);
            out[3] = 255;
        }
    return level;
}

} // namespace content
