#pragma once
// Small vector helpers the level objects share: single precision, component by component, in the order written.
#include "framework/Math/Matrix3.h"
#include "framework/Math/Vector3.h"

#include <cmath>

namespace Game {

inline Vector3 addVectors(const Vector3& a, const Vector3& b) {
    return Vector3(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline Vector3 subtractVectors(const Vector3& a, const Vector3& b) {
    return Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline Vector3 scaleVector(const Vector3& v, float s) {
    return Vector3(v.x * s, v.y * s, v.z * s);
}
inline Vector3 crossVectors(const Vector3& a, const Vector3& b) {
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float vectorLength(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
// A vector of length 0 comes back unchanged rather than as NaNs.
inline Vector3 normaliseVector(const Vector3& v) {
    const float length = vectorLength(v);
    return length > 0.0f ? scaleVector(v, 1.0f / length) : v;
}
inline Vector3 matrixRow(const Matrix3& m, int row) {
    return Vector3(m.m[3 * row], m.m[3 * row + 1], m.m[3 * row + 2]);
}
inline Matrix3 matrixFromRows(const Vector3& r0, const Vector3& r1, const Vector3& r2) {
    return Matrix3{{r0.x, r0.y, r0.z, r1.x, r1.y, r1.z, r2.x, r2.y, r2.z}};
}

} // namespace Game
