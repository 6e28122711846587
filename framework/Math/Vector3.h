#pragma once

namespace Game {

// A point or direction, used as a row vector: p' = p x M.
struct Vector3 {
    Vector3() : x(0.0f), y(0.0f), z(0.0f) {}
    Vector3(float x, float y, float z) : x(x), y(y), z(z) {}

    // No component is NaN or infinite (its exponent bits are not all set).
    bool isFinite() const;

    float x, y, z;
};

} // namespace Game
