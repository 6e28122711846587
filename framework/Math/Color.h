#pragma once
#include <cstdint>

namespace Game {

// A colour with components nominally in [0, 1].
struct Color {
    Color() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
    Color(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}

    // Each component clamped to [0, 1] (NaN counts as 0), times 255 truncated, packed as 0xAARRGGBB.
    std::uint32_t toArgb() const;

    float r, g, b, a;
};

} // namespace Game
