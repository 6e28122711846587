/*
 * Does the 4x4 matrix work for row vectors: products, transpose, determinant, inverse and the view
 * matrix. The determinant and the inverse both rest on cofactor, which puts the sign on the 3x3
 * minors. multiply, transpose and inverse fill a local matrix and store it last, so their result
 * may also be an input. lookAt builds its axes with the small vector helpers.
 */
#include "framework/Math/Matrix4.h"

#include <cmath>

namespace Game {
namespace {

float at(const Matrix4& m, int row, int column) {
    return m.m[4 * row + column];
}

// The determinant of the 3x3 minor left when the row and the column are struck out.
float minor(const Matrix4& m, int row, int column) {
    int rows[3], columns[3];
    // Collects the three kept indices in ascending order: striking out row 1 leaves rows 0, 2 and
    // 3. The order matters, because swapping two rows would flip the sign of the minor.
    for (int i = 0, r = 0, c = 0; i < 4; ++i) {
        if (i != row)
            rows[r++] = i;
        if (i != column)
            columns[c++] = i;
    }
    auto e = [&](int r, int c) { return at(m, rows[r], columns[c]); };
    return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

float cofactor(const Matrix4& m, int row, int column) {
    const float value = minor(m, row, column);
    // The signs alternate like a chessboard: the minor at (0, 1) is negated, the one at (1, 1) is
    // not.
    return (row + column) % 2 == 0 ? value : -value;
}

Vector3 minus(const Vector3& a, const Vector3& b) {
    return Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
}
// The order of the arguments counts: x cross y gives z, and y cross x gives -z.
Vector3 cross(const Vector3& a, const Vector3& b) {
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Scaled by 1/length when the length is not 0, else unchanged.
Vector3 normalised(const Vector3& v) {
    const float length = std::sqrt(dot(v, v));
    if (length == 0.0f)
        return v;
    const float inverse = 1.0f / length;
    return Vector3(v.x * inverse, v.y * inverse, v.z * inverse);
}

} // namespace

Matrix4 Matrix4::identity() {
    return Matrix4{{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}};
}

void Matrix4::multiply(Matrix4& result, const Matrix4& outer, const Matrix4& inner) {
    const float* a = inner.m;
    const float* b = outer.m;
    // Element (r, c) is row r of inner times column c of outer, which makes a row vector meet
    // inner first.
    const Matrix4 product{{
        a[0] * b[0] + a[1] * b[4] + a[2] * b[8] + a[3] * b[12],
        a[0] * b[1] + a[1] * b[5] + a[2] * b[9] + a[3] * b[13],
        a[0] * b[2] + a[1] * b[6] + a[2] * b[10] + a[3] * b[14],
        a[0] * b[3] + a[1] * b[7] + a[2] * b[11] + a[3] * b[15],
        a[4] * b[0] + a[5] * b[4] + a[6] * b[8] + a[7] * b[12],
        a[4] * b[1] + a[5] * b[5] + a[6] * b[9] + a[7] * b[13],
        a[4] * b[2] + a[5] * b[6] + a[6] * b[10] + a[7] * b[14],
        a[4] * b[3] + a[5] * b[7] + a[6] * b[11] + a[7] * b[15],
        a[8] * b[0] + a[9] * b[4] + a[10] * b[8] + a[11] * b[12],
        a[8] * b[1] + a[9] * b[5] + a[10] * b[9] + a[11] * b[13],
        a[8] * b[2] + a[9] * b[6] + a[10] * b[10] + a[11] * b[14],
        a[8] * b[3] + a[9] * b[7] + a[10] * b[11] + a[11] * b[15],
        a[12] * b[0] + a[13] * b[4] + a[14] * b[8] + a[15] * b[12],
        a[12] * b[1] + a[13] * b[5] + a[14] * b[9] + a[15] * b[13],
        a[12] * b[2] + a[13] * b[6] + a[14] * b[10] + a[15] * b[14],
        a[12] * b[3] + a[13] * b[7] + a[14] * b[11] + a[15] * b[15],
    }};
    result = product;
}

void Matrix4::multiplyInPlace(Matrix4& m, const Matrix4& n) {
    // m is operand and result at once, which multiply allows; n takes effect after m.
    multiply(m, n, m);
}

void Matrix4::transpose(Matrix4& result, const Matrix4& m) {
    Matrix4 transposed;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            transposed.m[4 * column + row] = m.m[4 * row + column];
    result = transposed;
}

float Matrix4::determinant(const Matrix4& m) {
    float sum = 0.0f;
    // Expands along row 0. A diagonal of 2, 3, 4, 1 leaves only the first term, 2 x 12 = 24.
    for (int column = 0; column < 4; ++column)
        sum += at(m, 0, column) * cofactor(m, 0, column);
    return sum;
}

void Matrix4::inverse(const Matrix4& m, Matrix4& result) {
    // Callers need an invertible matrix. For a diagonal of 2, 2, 2, 1 the determinant is 8 and the
    // first cofactor 4, so the first element becomes 4 / 8 = 0.5.
    const float scale = 1.0f / determinant(m);
    Matrix4 inverted;
    // The adjugate is the transposed matrix of cofactors.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            inverted.m[4 * column + row] = cofactor(m, row, column) * scale;
    result = inverted;
}

Matrix4 Matrix4::lookAt(const Vector3& eye, const Vector3& target, const Vector3& up) {
    // z points from the target back to the eye, so the view looks along -z. An eye at (0, 0, 5), a
    // target at the origin and up (0, 1, 0) give the world axes and a last row of (0, 0, -5, 1).
    const Vector3 z = normalised(minus(eye, target));
    // An up vector parallel to z gives a zero product here, and x and y then stay zero.
    const Vector3 xUnnormalised = cross(up, z);
    const Vector3 x = normalised(xUnnormalised);
    // The length of x does not affect the direction of this product, and normalised takes the
    // length out again.
    const Vector3 y = normalised(cross(z, xUnnormalised));
    // clang-format off
    return Matrix4{{
        x.x, y.x, z.x, 0.0f,
        x.y, y.y, z.y, 0.0f,
        x.z, y.z, z.z, 0.0f,
        -dot(x, eye), -dot(y, eye), -dot(z, eye), 1.0f,
    }};
    // clang-format on
}

} // namespace Game
