/*
 * Implements 4x4 matrices stored as four columns: products, transposes, inversion by cofactors,
 * and conversion from transforms and to and from float arrays. The products and the inversion
 * gather their results in locals before they overwrite the matrix. The two products with an
 * inverse share a fixed determinant limit and write nothing when b cannot be inverted. Row-major
 * arrays are handled as column-major ones plus a transpose.
 */
#include "Common/Base/Math/Matrix/hkMatrix4.h"

#include "Common/Base/Math/Matrix/hkTransform.h"

#include <cstring>

namespace {
// Determinant of the 3x3 matrix left when one row and one column are removed.
hkReal minorDeterminant(const hkMatrix4& m, int skipRow, int skipColumn) {
    int rows[3];
    int columns[3];
    // Collects the three kept indices in ascending order: skipRow = 1 gives rows 0, 2, 3.
    for (int i = 0, r = 0, c = 0; i < 4; i++) {
        if (i != skipRow) {
            rows[r++] = i;
        }
        if (i != skipColumn) {
            columns[c++] = i;
        }
    }
    const auto e = [&](int r, int c) { return m(rows[r], columns[c]); };
    return e(0, 0) * (e(1, 1) * e(2, 2) - e(2, 1) * e(1, 2)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(2, 0) * e(1, 2)) +
           e(0, 2) * (e(1, 0) * e(2, 1) - e(2, 0) * e(1, 1));
}

constexpr hkReal inversionEpsilon = 1.1920929e-7f;
} // namespace

void hkMatrix4::setCols(const hkVector4& c0, const hkVector4& c1, const hkVector4& c2, const hkVector4& c3) {
    m_col[0] = c0;
    m_col[1] = c1;
    m_col[2] = c2;
    m_col[3] = c3;
}

void hkMatrix4::setIdentity() {
    setTransform(hkTransform::getIdentity());
}

void hkMatrix4::setZero() {
    for (hkVector4& c : m_col) {
        c.setZero4();
    }
}

hkBool hkMatrix4::isOk() const {
    return m_col[0].isOk4() && m_col[1].isOk4() && m_col[2].isOk4() && m_col[3].isOk4();
}

void hkMatrix4::transpose() {
    _MM_TRANSPOSE4_PS(m_col[0].m_quad, m_col[1].m_quad, m_col[2].m_quad, m_col[3].m_quad);
}

void hkMatrix4::setTranspose(const hkMatrix4& m) {
    *this = m;
    // Works in place on the copy, so m may be this matrix.
    transpose();
}

void hkMatrix4::add(const hkMatrix4& m) {
    for (int i = 0; i < 4; i++) {
        m_col[i].add4(m.m_col[i]);
    }
}

void hkMatrix4::sub(const hkMatrix4& m) {
    for (int i = 0; i < 4; i++) {
        m_col[i].sub4(m.m_col[i]);
    }
}

void hkMatrix4::mulScalar(hkReal s) {
    for (hkVector4& c : m_col) {
        c.mul4(s);
    }
}

void hkMatrix4::setMulScalar(hkReal s, const hkMatrix4& m) {
    for (int i = 0; i < 4; i++) {
        m_col[i].setMul4(s, m.m_col[i]);
    }
}

void hkMatrix4::setMul(const hkMatrix4& a, const hkMatrix4& b) {
    hkVector4 result[4];
    for (int j = 0; j < 4; j++) {
        const __m128 bj = b.m_col[j].m_quad;
        __m128 c = _mm_add_ps(_mm_mul_ps(a.m_col[0].m_quad, hkVector4::lane<0>(bj)),
                              _mm_mul_ps(a.m_col[1].m_quad, hkVector4::lane<1>(bj)));
        c = _mm_add_ps(c, _mm_mul_ps(a.m_col[2].m_quad, hkVector4::lane<2>(bj)));
        result[j].m_quad = _mm_add_ps(c, _mm_mul_ps(a.m_col[3].m_quad, hkVector4::lane<3>(bj)));
    }
    // Stored only now, because a or b may be this matrix.
    setCols(result[0], result[1], result[2], result[3]);
}

void hkMatrix4::mul(const hkMatrix4& m) {
    const hkMatrix4 a = *this;
    setMul(a, m);
}

hkBool hkMatrix4::isApproximatelyEqual(const hkMatrix4& m, hkReal epsilon) const {
    for (int c = 0; c < 4; c++) {
        for (int r = 0; r < 4; r++) {
            if (!(std::fabs((*this)(r, c) - m(r, c)) <= epsilon)) {
                return false;
            }
        }
    }
    return true;
}

hkResult hkMatrix4::invert(hkReal epsilon) {
    hkReal cofactor[4][4]; // [row][column]
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            const hkReal minor = minorDeterminant(*this, r, c);
            cofactor[r][c] = ((r + c) & 1) ? -minor : minor;
        }
    }
    // Expansion down column 0, using the signed cofactors from above.
    const hkReal det = (*this)(0, 0) * cofactor[0][0] + (*this)(1, 0) * cofactor[1][0] +
                       (*this)(2, 0) * cofactor[2][0] + (*this)(3, 0) * cofactor[3][0];
    // A NaN determinant also fails here, and the matrix has not been touched yet.
    if (!(std::fabs(det) > epsilon)) {
        return HK_FAILURE;
    }
    const hkReal inverseDet = 1.0f / det;
    // The swapped indices transpose the cofactors into the adjugate. This overwrites the elements,
    // so all sixteen cofactors have to be ready before it starts.
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            (*this)(r, c) = cofactor[c][r] * inverseDet;
        }
    }
    return HK_SUCCESS;
}

// On failure this matrix holds a copy of m, not its former value.
hkResult hkMatrix4::setInverse(const hkMatrix4& m, hkReal epsilon) {
    *this = m;
    return invert(epsilon);
}

hkResult hkMatrix4::setMulInverse(const hkMatrix4& a, const hkMatrix4& b) {
    hkMatrix4 bInverse;
    if (bInverse.setInverse(b, inversionEpsilon) != HK_SUCCESS) {
        return HK_FAILURE;
    }
    setMul(a, bInverse);
    return HK_SUCCESS;
}

hkResult hkMatrix4::setMulInverseAffine(const hkMatrix4& a, const hkMatrix4& b) {
    hkMatrix4 bInverse;
    if (bInverse.setInverse(b, inversionEpsilon) != HK_SUCCESS) {
        return HK_FAILURE;
    }
    // Takes the fourth row of the inverse as (0, 0, 0, 1), which holds when b's fourth row is the
    // same. The fourth column of a then contributes only to the last column of the result,
    // unscaled.
    hkVector4 result[4];
    for (int j = 0; j < 4; j++) {
        const __m128 bj = bInverse.m_col[j].m_quad;
        const __m128 c = _mm_add_ps(_mm_mul_ps(a.m_col[0].m_quad, hkVector4::lane<0>(bj)),
                                    _mm_mul_ps(a.m_col[1].m_quad, hkVector4::lane<1>(bj)));
        result[j].m_quad = _mm_add_ps(c, _mm_mul_ps(a.m_col[2].m_quad, hkVector4::lane<2>(bj)));
    }
    result[3].add4(a.m_col[3]);
    setCols(result[0], result[1], result[2], result[3]);
    return HK_SUCCESS;
}

// The corner element (3, 3) takes no part in the test.
hkBool hkMatrix4::isAffineTransformation() const {
    return m_col[0](3) == 0.0f && m_col[1](3) == 0.0f && m_col[2](3) == 0.0f;
}

void hkMatrix4::resetFourthRow() {
    m_col[0](3) = 0.0f;
    m_col[1](3) = 0.0f;
    m_col[2](3) = 0.0f;
    m_col[3](3) = 1.0f;
}

void hkMatrix4::setTransform(const hkTransform& t) {
    for (int i = 0; i < 3; i++) {
        // The w lanes of the rotation's columns are not part of it and are cleared here; the
        // translation's w is replaced by 1 below, which makes the fourth row (0, 0, 0, 1).
        m_col[i].m_quad = hkVector4::maskW(t.m_rotation.m_col[i].m_quad);
    }
    m_col[3] = t.m_translation;
    m_col[3](3) = 1.0f;
}

void hkMatrix4::getColumnMajor(hkReal* out) const {
    for (int i = 0; i < 4; i++) {
        // Unaligned stores: out needs room for 16 floats but no 16-byte alignment.
        _mm_storeu_ps(out + 4 * i, m_col[i].m_quad);
    }
}

void hkMatrix4::setColumnMajor(const hkReal* in) {
    for (int i = 0; i < 4; i++) {
        m_col[i].m_quad = _mm_loadu_ps(in + 4 * i);
    }
}

void hkMatrix4::getRowMajor(hkReal* out) const {
    hkMatrix4 t;
    // The columns of the transpose are the rows of this matrix.
    t.setTranspose(*this);
    t.getColumnMajor(out);
}

void hkMatrix4::setRowMajor(const hkReal* in) {
    setColumnMajor(in);
    transpose();
}

void hkCopy64Bytes(void* destination, const void* source) {
    // The two blocks must not overlap, as memcpy requires; 64 bytes are sixteen floats, or four
    // columns.
    std::memcpy(destination, source, 64);
}
