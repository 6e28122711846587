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
    const __m128 rotated = hkMatrix3Columns::mulTransposed(t.m_rotation, t.m_translation.m_quad);
    m_rotation.setTranspose(t.m_rotation);
    // The negation would leave -0 in w.
    m_translation.m_quad = hkVector4::maskW(_mm_xor_ps(rotated, _mm_set1_ps(-0.0f)));
}

void hkTransform::setMulEq(const hkTransform& b) {
    const hkTransform a = *this;
    setMul(a, b);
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
