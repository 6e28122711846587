#pragma once
#include "framework/Math/Vector3.h"

namespace Game {

// A transform stored row by row: element (r, c) at m[4r + c], used with row vectors (p' = p x M), the
// translation in row 3 (m[12], m[13], m[14]). Handed to shaders unchanged.
struct Matrix4 {
    static Matrix4 identity();

    // result := inner x outer: inner applied first (the view-projection is multiply(result, projection, view)).
    // result may be either operand.
    static void multiply(Matrix4& result, const Matrix4& outer, const Matrix4& inner);
    // m := m x n.
    static void multiplyInPlace(Matrix4& m, const Matrix4& n);
    static void transpose(Matrix4& result, const Matrix4& m);
    static float determinant(const Matrix4& m);
    // result := adjugate(m) / determinant(m); a singular matrix gives infinities or NaNs.
    static void inverse(const Matrix4& m, Matrix4& result);
    // A right-handed view matrix. An eye on the target leaves zero z and x axes instead of failing.
    static Matrix4 lookAt(const Vector3& eye, const Vector3& target, const Vector3& up);

    float m[16] = {};
};

} // namespace Game
