#include "content/tools/CarModelRecipes.h"

#include <algorithm>
#include <cmath>

namespace content {
namespace {

constexpr float carWheelRadius = 2.1f;    // (units) half the wheel model's height
constexpr float carWheelHalfWidth = 0.8f; // (units)
constexpr int carWheelSides = 16;

// A closed box of six outward faces.
void carBox(ModelBuilder& builder, ModelPoint low, ModelPoint high) {
    const float x0 = low[0], y0 = low[1], z0 = low[2], x1 = high[0], y1 = high[1], z1 = high[2];
    builder.addQuad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1});
    builder.addQuad({x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1});
    builder.addQuad({x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0});
    builder.addQuad({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0});
    builder.addQuad({x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0});
    builder.addQuad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1});
}

// A point on the wheel's rim circle at side x, angle a around the x axis.
ModelPoint carRimPoint(float x, float angle, float radius) {
    return {x, radius * std::cos(angle), radius * std::sin(angle)};
}

std::uint8_t carLightByte(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

MeshRecord buildCarBody() {
    ModelBuilder builder;
    // Paint: the lower body, narrower than the track so that the wheels show beside it, the cabin's roof and the
    // door mirrors, whose tips are the box's sides. The box (x within 8, y from -3 to 5, z within 20.2) sizes
    // the chassis, so every part keeps inside it and something reaches each of its faces.
    builder.beginSubset(0xFFC81E23u, "");
    carBox(builder, {-6.0f, -2.0f, -20.0f}, {6.0f, 1.5f, 20.0f});
    builder.addQuad({-5.5f, 5.0f, 4.3f}, {5.5f, 5.0f, 4.3f}, {5.5f, 5.0f, -6.3f}, {-5.5f, 5.0f, -6.3f});
    for (float side : {-1.0f, 1.0f}) {
        const float inner = 5.6f * side, outer = 8.0f * side;
        carBox(builder, {std::min(inner, outer), 2.2f, 3.6f}, {std::max(inner, outer), 3.0f, 4.4f});
    }
    // The floor pan under the body reaches the box's bottom.
    builder.beginSubset(0xFF202020u, "");
    builder.addQuad({-4.0f, -3.0f, -12.0f}, {4.0f, -3.0f, -12.0f}, {4.0f, -3.0f, 12.0f}, {-4.0f, -3.0f, 12.0f});
    builder.addQuad({4.0f, -2.0f, 12.0f}, {-4.0f, -2.0f, 12.0f}, {-4.0f, -3.0f, 12.0f}, {4.0f, -3.0f, 12.0f});
    builder.addQuad({-4.0f, -2.0f, -12.0f}, {4.0f, -2.0f, -12.0f}, {4.0f, -3.0f, -12.0f}, {-4.0f, -3.0f, -12.0f});
    // Glass: windscreen, rear window and the side windows of the cabin.
    builder.beginSubset(0xC0203040u, "");
    builder.addQuad({-5.5f, 1.5f, 9.0f}, {5.5f, 1.5f, 9.0f}, {5.5f, 5.0f, 4.3f}, {-5.5f, 5.0f, 4.3f});
    builder.addQuad({5.5f, 1.5f, -11.0f}, {-5.5f, 1.5f, -11.0f}, {-5.5f, 5.0f, -6.3f}, {5.5f, 5.0f, -6.3f});
    builder.addQuad({5.5f, 1.5f, 9.0f}, {5.5f, 1.5f, -11.0f}, {5.5f, 5.0f, -6.3f}, {5.5f, 5.0f, 4.3f});
    builder.addQuad({-5.5f, 1.5f, -11.0f}, {-5.5f, 1.5f, 9.0f}, {-5.5f, 5.0f, 4.3f}, {-5.5f, 5.0f, -6.3f});
    // Lights: head lights just in front of the nose, tail lights just behind the tail.
    builder.beginSubset(0xFFFFFFFFu, "CarLights.dds");
    for (float x : {-5.5f, 2.5f}) {
        builder.addQuad({x, -0.5f, 20.2f}, {x + 3.0f, -0.5f, 20.2f}, {x + 3.0f, 0.8f, 20.2f}, {x, 0.8f, 20.2f});
        builder.addQuad({x + 3.0f, -0.5f, -20.2f}, {x, -0.5f, -20.2f}, {x, 0.8f, -20.2f}, {x + 3.0f, 0.8f, -20.2f});
    }
    return builder.finish();
}

MeshRecord buildCarWheel() {
    ModelBuilder builder;
    const float step = 6.2831855f / carWheelSides;
    const float x0 = -carWheelHalfWidth, x1 = carWheelHalfWidth;
    builder.beginSubset(0xFF1C1C1Cu, "");
    for (int i = 0; i < carWheelSides; ++i) {
        const float a = i * step, b = (i + 1) * step;
        builder.addQuad(carRimPoint(x1, a, carWheelRadius), carRimPoint(x0, a, carWheelRadius),
                        carRimPoint(x0, b, carWheelRadius), carRimPoint(x1, b, carWheelRadius));
    }
    // The rims: a tyre wall ring and a metal disc on each side, the disc closed by triangles to the hub.
    const float hub = 1.3f;
    for (float x : {x0, x1}) {
        const bool outward = x > 0.0f;
        builder.beginSubset(0xFF2A2A2Au, "");
        for (int i = 0; i < carWheelSides; ++i) {
            const float a = outward ? i * step : (i + 1) * step, b = outward ? (i + 1) * step : i * step;
            builder.addQuad(carRimPoint(x, a, carWheelRadius), carRimPoint(x, b, carWheelRadius),
                            carRimPoint(x, b, hub), carRimPoint(x, a, hub));
        }
        builder.beginSubset(0xFFC8C8D0u, "");
        for (int i = 0; i < carWheelSides; ++i) {
            const float a = outward ? i * step : (i + 1) * step, b = outward ? (i + 1) * step : i * step;
            builder.addQuad(carRimPoint(x, a, hub), carRimPoint(x, b, hub), {x, 0.0f, 0.0f}, {x, 0.0f, 0.0f});
        }
    }
    return builder.finish();
}

// Two warm lamps side by side on a dark housing.
DdsLevel drawCarLights() {
    constexpr unsigned size = 64;
    DdsLevel level{size, size, std::vector<std::uint8_t>(size * size * 4)};
    for (unsigned y = 0; y < size; ++y)
        for (unsigned x = 0; x < size; ++x) {
            const float u = (x % (size / 2) + 0.5f) / (size / 2) * 2.0f - 1.0f;
            const float v = (y + 0.5f) / size * 2.0f - 1.0f;
            const float glow = std::max(0.0f, 1.0f - std::sqrt(u * u + v * v));
            std::uint8_t* p = level.texels.data() + (y * size + x) * 4;
            p[0] = carLightByte(40.0f + 180.0f * glow); // blue
            p[1] = carLightByte(40.0f + 215.0f * glow); // green
            p[2] = carLightByte(50.0f + 205.0f * glow); // red
            p[3] = 255;
        }
    return level;
}

} // namespace content
