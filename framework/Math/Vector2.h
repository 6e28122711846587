#pragma once

namespace Game {

// A point or size in a plane: screen overlays, texture coordinates.
struct Vector2 {
    Vector2() : x(0.0f), y(0.0f) {}
    Vector2(float x, float y) : x(x), y(y) {}

    float x, y;
};

} // namespace Game
