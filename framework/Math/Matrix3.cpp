/*
 * Builds 3x3 rotations from an axis and angle or from a quaternion, composes them, and tests them
 * for NaN and infinity.
 */
#include "framework/Math/Matrix3.h"

#include "framework/Math/FloatBits.h"

#include <cmath>

namespace Game {

void Matrix3::multiply(Matrix3& result, const Matrix3& outer, const Matrix3& inner) {
    const float* a = inner.m;
    const float* b = outer.m;
    // Built apart from result, which may be an operand and would otherwise be overwritten while it
    // is still being read.
    const Matrix3 product{{
        a[0] * b[0] + a[1] * b[3] + a[2] * b[6],
        a[0] * b[1] + a[1] * b[4] + a[2] * b[7],
        a[0] * b[2] + a[1] * b[5] + a[2] * b[8],
        a[3] * b[0] + a[4] * b[3] + a[5] * b[6],
        a[3] * b[1] + a[4] * b[4] + a[5] * b[7],
        a[3] * b[2] + a[4] * b[5] + a[5] * b[8],
        a[6] * b[0] + a[7] * b[3] + a[8] * b[6],
        a[6] * b[1] + a[7] * b[4] + a[8] * b[7],
        a[6] * b[2] + a[7] * b[5] + a[8] * b[8],
    }};
    result = product;
}

Matrix3 Matrix3::fromAxisAngle(const Vector3& axis, float angle) {
    Vector3 a = axis;
    const float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    // The test avoids a division by zero. A zero axis stays zero, and the matrix becomes
    // cos(angle) times the identity.
    if (length != 0.0f) {
        const float inverse = 1.0f / length;
        a = Vector3(a.x * inverse, a.y * inverse, a.z * inverse);
    }
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    // A quarter turn about z (c = 0, s = 1) gives the rows (0, -1, 0), (1, 0, 0), (0, 0, 1).
    return Matrix3{{
        a.x * a.x * t + c,
        a.x * a.y * t - s * a.z,
        s * a.y + a.x * a.z * t,
        s * a.z + a.x * a.y * t,
        a.y * a.y * t + c,
        a.y * a.z * t - s * a.x,
        a.x * a.z * t - s * a.y,
        s * a.x + a.y * a.z * t,
        a.z * a.z * t + c,
    }};
}

Matrix3 Matrix3::fromQuaternion(const Vector4& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // The formula expects unit length. The same quarter turn, about (0, 0, 0.707, 0.707), gives a
    // first row of (0, 1, 0).
    return Matrix3{{
        1.0f - 2.0f * y * y - 2.0f * z * z,
        2.0f * w * z + 2.0f * x * y,
        2.0f * x * z - 2.0f * w * y,
        2.0f * x * y - 2.0f * w * z,
        1.0f - 2.0f * x * x - 2.0f * z * z,
        2.0f * w * x + 2.0f * y * z,
        2.0f * x * z + 2.0f * w * y,
        2.0f * y * z - 2.0f * w * x,
        1.0f - 2.0f * x * x - 2.0f * y * y,
    }};
}

bool isFiniteMatrix3x3(const Matrix3& matrix) {
    for (const float value : matrix.m)
        if (!isFiniteFloat(value))
            return false;
    return true;
}

} // namespace Game
