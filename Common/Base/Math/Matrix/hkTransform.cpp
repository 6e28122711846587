/*
 * Inverts, composes, compares and exports rigid transforms. Inverses take the transposed rotation,
 * which is only right for an orthonormal one; a result of setMulQs that carries scale does not
 * qualify. Products use the inline setMul, except setMulInverseMul, which works on columns
 * directly, and setMulQs, which multiplies 4x4 matrices.
 */
#include "Common/Base/Math/Matrix/hkTransform.h"

#include "Common/Base/Math/Matrix/hkMatrix4.h"
#include "Common/Base/Math/QsTransform/hkQsTransform.h"

hkBool hkTransform::isOk() const {
    return m_rotation.isOk() && m_translation.isOk3();
}

hkBool hkTransform::isApproximatelyEqual(const hkTransform& t, hkReal epsilon) const {
    if (!m_rotation.isApproximatelyEqual(t.m_rotation, epsilon)) {
        return false;
    }
    for (int i = 0; i < 3; i++) {
        if (!(std::fabs(m_translation(i) - t.m_translation(i)) <= epsilon)) {
            return false;
        }
    }
    return true;
}

void hkTransform::setInverse(const hkTransform& t) {
    // inverse(t) maps p to R^T p - R^T t. This product is taken before the rotation is written,
    // because t may be this transform.
    const __m128 rotated = hkMatrix3Columns::mulTransposed(t.m_rotation, t.m_translation.m_quad);
    m_rotation.setTranspose(t.m_rotation);
    // The negation would leave -0 in w.
    m_translation.m_quad = hkVector4::maskW(_mm_xor_ps(rotated, _mm_set1_ps(-0.0f)));
}

void hkTransform::setMulEq(const hkTransform& b) {
    // The left operand needs its own copy, since setMul writes this object's rotation from a's.
    const hkTransform a = *this;
    setMul(a, b);
}

void hkTransform::setMulInverseMul(const hkTransform& a, const hkTransform& b) {
    // A's rotation transposed once for the translation and all three columns; each is summed as
    // setTransformedInversePos and setTransposeMul sum it. Everything is read before this (maybe a or b) is written.
    __m128 r0 = a.m_rotation.getColumn(0).m_quad;
    __m128 r1 = a.m_rotation.getColumn(1).m_quad;
    __m128 r2 = a.m_rotation.getColumn(2).m_quad;
    __m128 r3 = _mm_setzero_ps();
    // Turns a's columns into the columns of its transpose, so byTranspose(v) sums r0 v.x + r1 v.y
    // + r2 v.z.
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    const auto byTranspose = [&](__m128 v) {
        const __m128 xy = _mm_add_ps(_mm_mul_ps(r0, hkVector4::lane<0>(v)), _mm_mul_ps(r1, hkVector4::lane<1>(v)));
        return hkVector4::maskW(_mm_add_ps(xy, _mm_mul_ps(r2, hkVector4::lane<2>(v))));
    };
    // With a a quarter turn about z, a.t = (1, 0, 0) and b.t = (3, 0, 0), the difference (2, 0, 0)
    // becomes (0, -2, 0).
    const __m128 translation = byTranspose(_mm_sub_ps(b.m_translation.m_quad, a.m_translation.m_quad));
    const __m128 c0 = byTranspose(b.m_rotation.getColumn(0).m_quad);
    const __m128 c1 = byTranspose(b.m_rotation.getColumn(1).m_quad);
    const __m128 c2 = byTranspose(b.m_rotation.getColumn(2).m_quad);
    m_rotation.getColumn(0).m_quad = c0;
    m_rotation.getColumn(1).m_quad = c1;
    m_rotation.getColumn(2).m_quad = c2;
    m_translation.m_quad = translation;
}

void hkTransform::setMulMulInverse(const hkTransform& a, const hkTransform& b) {
    hkTransform bInverse;
    bInverse.setInverse(b);
    setMul(a, bInverse);
}

void hkTransform::setMulQs(const hkQsTransform& a, const hkTransform& b) {
    hkMatrix4 ma;
    a.copyToMatrix4(ma);
    hkMatrix4 mb;
    mb.setTransform(b);
    hkMatrix4 product;
    product.setMul(ma, mb);
    // Both factors are affine, so the product's columns 0 to 2 have w = 0 and its translation has
    // w = 1.
    for (int i = 0; i < 3; i++) {
        m_rotation.m_col[i] = product.m_col[i];
    }
    m_translation = product.m_col[3];
}

void hkTransform::get4x4(hkReal* out) const {
    hkMatrix4 m;
    m.setTransform(*this);
    m.getColumnMajor(out);
}

void hkTransform::copyToMatrix4(hkMatrix4& out) const {
    out.setTransform(*this);
}
