#include "content/tools/TextureRecipes.h"

#include "content/tools/TrackTextureRecipes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace content {
namespace {

constexpr float twoPi = 6.28318530718f;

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
            const float u = static_cast<float>(x) / period;
            const float v = static_cast<float>(y) / period;
            const float diamonds = 0.5f + 0.25f * std::sin(twoPi * (u + v)) + 0.25f * std::sin(twoPi * (u - v));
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
    static const std::vector<TextureRecipe> recipes = {
        {"Menu/Bg.dds", DdsFormat::xrgb, &drawMenuBackground},
        {"Track/RoadDiffuse.dds", DdsFormat::xrgb, &drawRoadDiffuse},
        {"Track/RoadNormal.dds", DdsFormat::xrgb, &drawRoadNormal},
        {"Track/RoadSpecular.dds", DdsFormat::xrgb, &drawRoadSpecular},
        {"Track/RailDiffuse.dds", DdsFormat::xrgb, &drawRailDiffuse},
        {"Track/RailNormal.dds", DdsFormat::xrgb, &drawRailNormal},
        {"Track/RailSpecular.dds", DdsFormat::xrgb, &drawRailSpecular},
        {"Track/TestLightMap.dds", DdsFormat::xrgb, &drawTestLightMap},
    };
    return recipes;
}

} // namespace content
