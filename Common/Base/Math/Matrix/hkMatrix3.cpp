/*
 * Implements the 3x3 matrix operations that are not inline, working on whole columns where it can.
 * Products with a transpose build that transpose in a temporary and then use setMul. Both inverses
 * start from the cofactor columns, which are cross products of the matrix's own columns: the
 * general one checks the determinant and transposes them, the symmetric one clamps the determinant
 * and uses them as they are.
 */
#include "Common/Base/Math/Matrix/hkMatrix3.h"

#include "Common/Base/Math/Matrix/hkTransform.h"

namespace {
// The columns of the cofactor matrix: cof(r, c) is lane r of column c.
void cofactorColumns(const hkMatrix3& m, hkVector4 cofactors[3]) {
    cofactors[0].setCross(m.m_col[1], m.m_col[2]);
    cofactors[1].setCross(m.m_col[2], m.m_col[0]);
    cofactors[2].setCross(m.m_col[0], m.m_col[1]);
}

void transposeColumns(const hkVector4 in[3], hkVector4 out[3]) {
    // All input is loaded before anything is stored, so in and out may be the same array, as in
    // transpose(). The zero fourth register gives each output column w = 0.
    __m128 r0 = in[0].m_quad;
    __m128 r1 = in[1].m_quad;
    __m128 r2 = in[2].m_quad;
    __m128 r3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    out[0].m_quad = r0;
    out[1].m_quad = r1;
    out[2].m_quad = r2;
}
} // namespace

const hkMatrix3& hkMatrix3::getIdentity() {
    return hkTransform::getIdentity().getRotation();
}

void hkMatrix3::setIdentity() {
    *this = getIdentity();
}

void hkMatrix3::setZero() {
    for (hkVector4& c : m_col) {
        c.setZero4();
    }
}

hkBool hkMatrix3::isOk() const {
    return m_col[0].isOk3() && m_col[1].isOk3() && m_col[2].isOk3();
}

void hkMatrix3::transpose() {
    transposeColumns(m_col, m_col);
}

void hkMatrix3::setTranspose(const hkMatrix3& m) {
    transposeColumns(m.m_col, m_col);
}

void hkMatrix3::mul(const hkMatrix3& b) {
    const hkMatrix3 a = *this;
    setMul(a, b);
}

void hkMatrix3::setMulByTranspose(const hkMatrix3& a, const hkMatrix3& b) {
    hkMatrix3 bt;
    bt.setTranspose(b);
    setMul(a, bt);
}

void hkMatrix3::setTransposeMul(const hkMatrix3& a, const hkMatrix3& b) {
    hkMatrix3 at;
    at.setTranspose(a);
    setMul(at, b);
}

void hkMatrix3::changeBasis(const hkRotation& r) {
    hkMatrix3 rm;
    rm.setMul(r, *this);
    setMulByTranspose(rm, r);
}

void hkMatrix3::add(const hkMatrix3& m) {
    for (int i = 0; i < 3; i++) {
        m_col[i].add4(m.m_col[i]);
    }
}

void hkMatrix3::sub(const hkMatrix3& m) {
    for (int i = 0; i < 3; i++) {
        m_col[i].sub4(m.m_col[i]);
    }
}

void hkMatrix3::mulScalar(hkReal s) {
    for (hkVector4& c : m_col) {
        c.mul4(s);
    }
}

void hkMatrix3::setMulScalar(hkReal s, const hkMatrix3& m) {
    for (int i = 0; i < 3; i++) {
        m_col[i].setMul4(s, m.m_col[i]);
    }
}

void hkMatrix3::addMul(hkReal s, const hkMatrix3& m) {
    for (int i = 0; i < 3; i++) {
        m_col[i].addMul4(s, m.m_col[i]);
    }
}

hkReal hkMatrix3::getDeterminant() const {
    hkVector4 c;
    c.setCross(m_col[1], m_col[2]);
    return m_col[0].dot3(c);
}

// Column i is v crossed with axis i: v = (0, 0, 1) gives the columns (0, 1, 0), (-1, 0, 0) and
// zero. v must not be column 0 or 1 of this matrix, since those are overwritten while v is still
// being read.
void hkMatrix3::setCrossSkewSymmetric(const hkVector4& v) {
    m_col[0].set(0.0f, v(2), -v(1), 0.0f);
    m_col[1].set(-v(2), 0.0f, v(0), 0.0f);
    m_col[2].set(v(1), -v(0), 0.0f, 0.0f);
}

hkBool hkMatrix3::isApproximatelyEqual(const hkMatrix3& m, hkReal epsilon) const {
    for (int c = 0; c < 3; c++) {
        for (int r = 0; r < 3; r++) {
            // Written as a negated <= so that a NaN difference counts as unequal.
            if (!(std::fabs((*this)(r, c) - m(r, c)) <= epsilon)) {
                return false;
            }
        }
    }
    return true;
}

hkBool hkMatrix3::isSymmetric(hkReal epsilon) const {
    hkMatrix3 t;
    t.setTranspose(*this);
    return isApproximatelyEqual(t, epsilon);
}

hkResult hkMatrix3::invert(hkReal epsilon) {
    hkVector4 cofactors[3];
    cofactorColumns(*this, cofactors);
    // Expansion along column 0: m(0,0) cof(0,0) + m(1,0) cof(1,0) + m(2,0) cof(2,0).
    const hkReal det = m_col[0].dot3(cofactors[0]);
    // The determinant grows with the cube of the matrix's scale, hence the cubed epsilon: 0.001
    // asks for more than 1e-9, which 0.01 times the identity (1e-6) meets.
    if (!(std::fabs(det) > epsilon * epsilon * epsilon)) {
        return HK_FAILURE;
    }
    const hkReal inverseDet = 1.0f / det;
    // First write to the matrix; the cofactors are already held apart, and transposed they form
    // the adjugate.
    transposeColumns(cofactors, m_col);
    for (hkVector4& c : m_col) {
        c.m_quad = hkVector4::maskW(_mm_mul_ps(c.m_quad, _mm_set1_ps(inverseDet)));
    }
    return HK_SUCCESS;
}

void hkMatrix3::invertSymmetric() {
    hkVector4 cofactors[3];
    cofactorColumns(*this, cofactors);
    hkReal det = m_col[0].dot3(cofactors[0]);
    const hkReal smallest = 1.6940659e-21f; // 2^-69
    // A zero matrix comes out as zero: its cofactors are 0 and the divisor is 2^-69 instead of 0.
    if (det < smallest) {
        det = smallest;
    }
    // For a symmetric matrix the cofactor matrix equals its transpose, the adjugate.
    hkVector4 d;
    d.setAll(det);
    for (int i = 0; i < 3; i++) {
        m_col[i].setDiv4(cofactors[i], d);
        m_col[i].m_quad = hkVector4::maskW(m_col[i].m_quad);
    }
}

void hkMatrix3Multiply(hkMatrix3& out, const hkMatrix3& a, const hkMatrix3& b) {
    out.setMul(a, b);
}
