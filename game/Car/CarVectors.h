#pragma once
// Conversions between the engine's four-float vectors and the game's, and the car's axes, for the vehicle model.
#include "Common/Base/Math/Vector/hkVector4.h"
#include "framework/Math/Vector3.h"
#include "game/Objects/ObjectMath.h"

namespace Game {

inline float dotCarVectors(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vector3 carVectorOf(const hkVector4& v) {
    return Vector3(v(0), v(1), v(2));
}
inline hkVector4 engineVectorOf(const Vector3& v) {
    return hkVector4(v.x, v.y, v.z, 0.0f);
}

} // namespace Game
