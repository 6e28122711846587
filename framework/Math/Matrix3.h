#pragma once
#include "framework/Math/Vector3.h"
#include "framework/Math/Vector4.h"

namespace Game {

// A rotation stored row by row: element (r, c) at m[3r + c], used with row vectors.
struct Matrix3 {
    // result := inner x outer: inner applied first. result may be either operand.
    static void multiply(Matrix3& result, const Matrix3& outer, const Matrix3& inner);
    // The axis is normalised when its length is not 0; angle in radians.
    static Matrix3 fromAxisAngle(const Vector3& axis, float angle);
    // The quaternion (x, y, z, w) as given, not normalised. For one axis and angle this is the transpose of
    // fromAxisAngle: it rotates a row vector the way fromAxisAngle rotates a column vector.
    static Matrix3 fromQuaternion(const Vector4& q);

    float m[9] = {};
};

bool isFiniteMatrix3x3(const Matrix3& matrix);

} // namespace Game
