#pragma once

#include "Common/Base/Math/Vector/hkVector4.h"

class hkRotation;

// A 3x3 matrix stored as three columns; element (r, c) is float 4c + r. Matrices multiply column
// vectors (M v). The w of each column is not part of the matrix, and every operation that produces a
// matrix writes 0 there unless it says it works over all twelve floats.
class alignas(16) hkMatrix3 {
public:
    hkMatrix3() = default;
    constexpr hkMatrix3(const hkVector4& c0, const hkVector4& c1, const hkVector4& c2) : m_col{c0, c1, c2} {}

    hkReal& operator()(int row, int column) { return m_col[column](row); }
    hkReal operator()(int row, int column) const { return m_col[column](row); }
    hkVector4& getColumn(int i) { return m_col[i]; }
    const hkVector4& getColumn(int i) const { return m_col[i]; }
    void setCols(const hkVector4& c0, const hkVector4& c1, const hkVector4& c2) {
        m_col[0] = c0;
        m_col[1] = c1;
        m_col[2] = c2;
    }
    void setIdentity();
    void setZero();

    // Every column passes isOk3.
    hkBool isOk() const;
    void transpose();
    void setTranspose(const hkMatrix3& m);
    // this = a b
    void setMul(const hkMatrix3& a, const hkMatrix3& b);
    // this = this b, through a temporary
    void mul(const hkMatrix3& b);
    // this = a transpose(b)
    void setMulByTranspose(const hkMatrix3& a, const hkMatrix3& b);
    // this = transpose(a) b
    void setTransposeMul(const hkMatrix3& a, const hkMatrix3& b);
    // this = r this transpose(r)
    void changeBasis(const hkRotation& r);
    // Element-wise over all twelve floats.
    void add(const hkMatrix3& m);
    void sub(const hkMatrix3& m);
    void mulScalar(hkReal s);
    void setMulScalar(hkReal s, const hkMatrix3& m);
    void addMul(hkReal s, const hkMatrix3& m);
    // col0 . (col1 x col2)
    hkReal getDeterminant() const;
    // this x = v x x
    void setCrossSkewSymmetric(const hkVector4& v);
    // Each of the nine elements within epsilon (<=) of m's.
    hkBool isApproximatelyEqual(const hkMatrix3& m, hkReal epsilon) const;
    hkBool isSymmetric(hkReal epsilon) const;
    // Inverse in place; fails, leaving the matrix unchanged, unless abs(det) > epsilon^3 (a NaN
    // determinant fails too).
    hkResult invert(hkReal epsilon);
    // Inverse of a symmetric matrix; determinants below 2^-69 (negative ones included) are replaced by
    // 2^-69, so it never fails.
    void invertSymmetric();
    // Jacobi eigen-decomposition of a symmetric matrix: eigenvector i is column i of eigenvectors, its
    // eigenvalue lane i of eigenvalues (w = 0). Fails, writing nothing, when the matrix is not symmetric
    // within epsilon; fails with the outputs written when maxIter rotations do not bring the off-diagonal
    // norm to epsilon times the Frobenius norm.
    hkResult diagonalizeSymmetric(hkRotation& eigenvectors, hkVector4& eigenvalues, int maxIter, hkReal epsilon) const;

    static const hkMatrix3& getIdentity();

    hkVector4 m_col[3];
};

static_assert(sizeof(hkMatrix3) == 48 && alignof(hkMatrix3) == 16);

// out = a b
void hkMatrix3Multiply(hkMatrix3& out, const hkMatrix3& a, const hkMatrix3& b);

namespace hkMatrix3Columns {
// ((c0 v.x + c1 v.y) + c2 v.z) over four lanes.
inline __m128 mulColumns(const hkMatrix3& m, __m128 v) {
    const __m128 xy = _mm_add_ps(_mm_mul_ps(m.m_col[0].m_quad, hkVector4::lane<0>(v)),
                                 _mm_mul_ps(m.m_col[1].m_quad, hkVector4::lane<1>(v)));
    return _mm_add_ps(xy, _mm_mul_ps(m.m_col[2].m_quad, hkVector4::lane<2>(v)));
}

// (c0 . v, c1 . v, c2 . v, 0): transpose(M) v.
inline __m128 mulTransposed(const hkMatrix3& m, __m128 v) {
    __m128 r0 = m.m_col[0].m_quad;
    __m128 r1 = m.m_col[1].m_quad;
    __m128 r2 = m.m_col[2].m_quad;
    __m128 r3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    const __m128 xy = _mm_add_ps(_mm_mul_ps(r0, hkVector4::lane<0>(v)), _mm_mul_ps(r1, hkVector4::lane<1>(v)));
    return hkVector4::maskW(_mm_add_ps(xy, _mm_mul_ps(r2, hkVector4::lane<2>(v))));
}
} // namespace hkMatrix3Columns

// Inline: joint rows and shape transforms multiply matrices in their innermost loops.
inline void hkMatrix3::setMul(const hkMatrix3& a, const hkMatrix3& b) {
    const __m128 c0 = hkMatrix3Columns::mulColumns(a, b.m_col[0].m_quad);
    const __m128 c1 = hkMatrix3Columns::mulColumns(a, b.m_col[1].m_quad);
    const __m128 c2 = hkMatrix3Columns::mulColumns(a, b.m_col[2].m_quad);
    m_col[0].m_quad = hkVector4::maskW(c0);
    m_col[1].m_quad = hkVector4::maskW(c1);
    m_col[2].m_quad = hkVector4::maskW(c2);
}

inline void hkVector4::setRotatedDir(const hkMatrix3& m, const hkVector4& v) {
    m_quad = maskW(hkMatrix3Columns::mulColumns(m, v.m_quad));
}

inline void hkVector4::setRotatedByTranspose(const hkMatrix3& r, const hkVector4& v) {
    m_quad = hkMatrix3Columns::mulTransposed(r, v.m_quad);
}

inline void hkVector4::setMulMatrix3(hkVector4& out, const hkMatrix3& m, const hkVector4& v) {
    out.setRotatedDir(m, v);
}
