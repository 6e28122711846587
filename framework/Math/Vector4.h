#pragma once

namespace Game {

// Four floats; also a quaternion (x, y, z, w).
struct Vector4 {
    Vector4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    Vector4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}

    bool isFinite() const;

    float x, y, z, w;
};

} // namespace Game
