#pragma once

#include "Common/Base/Math/Matrix/hkRotation.h"

class hkMatrix4;
class hkQsTransform;

// A rigid transform: a point p maps to R p + t. The w of the translation has no meaning for the
// transform; operations that write it say so.
class alignas(16) hkTransform {
public:
    hkTransform() = default;
    constexpr hkTransform(const hkRotation& r, const hkVector4& t) : m_rotation(r), m_translation(t) {}

    hkRotation& getRotation() { return m_rotation; }
    const hkRotation& getRotation() const { return m_rotation; }
    hkVector4& getTranslation() { return m_translation; }
    const hkVector4& getTranslation() const { return m_translation; }
    void setIdentity() { *this = getIdentity(); }

    // The rotation passes hkMatrix3::isOk and the translation isOk3.
    hkBool isOk() const;
    // Rotations approximately equal and each of the translation's x, y, z within epsilon (<=).
    hkBool isApproximatelyEqual(const hkTransform& t, hkReal epsilon) const;
    // this = inverse(t); translation w = 0.
    void setInverse(const hkTransform& t);
    // this = a b: R = a.R b.R, t = a.R b.t + a.t (w = 0 + a.t.w).
    void setMul(const hkTransform& a, const hkTransform& b);
    // this = this b
    void setMulEq(const hkTransform& b);
    // this = inverse(a) b; translation w = 0.
    void setMulInverseMul(const hkTransform& a, const hkTransform& b);
    // this = a inverse(b)
    void setMulMulInverse(const hkTransform& a, const hkTransform& b);
    // this = M(a) b, with a written as a matrix including its scale: the rotation part then carries a's scale.
    void setMulQs(const hkQsTransform& a, const hkTransform& b);
    // Sixteen floats, column by column: the rotation columns with w = 0, then the translation with w = 1.
    void get4x4(hkReal* out) const;
    void copyToMatrix4(hkMatrix4& out) const;

    // The identity; its sixteen floats form the 4x4 identity.
    static const hkTransform& getIdentity();

    hkRotation m_rotation;
    hkVector4 m_translation;
};

static_assert(sizeof(hkTransform) == 64 && alignof(hkTransform) == 16);

namespace hkTransformConstants {
inline constexpr hkTransform identity(hkRotation(hkVector4(1.0f, 0.0f, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f, 0.0f),
                                                 hkVector4(0.0f, 0.0f, 1.0f, 0.0f)),
                                      hkVector4(0.0f, 0.0f, 0.0f, 1.0f));
}

inline const hkTransform& hkTransform::getIdentity() {
    return hkTransformConstants::identity;
}

// Inline for the same reason as hkMatrix3::setMul.
inline void hkTransform::setMul(const hkTransform& a, const hkTransform& b) {
    const __m128 rotated = hkVector4::maskW(hkMatrix3Columns::mulColumns(a.m_rotation, b.m_translation.m_quad));
    const __m128 translation = _mm_add_ps(rotated, a.m_translation.m_quad);
    m_rotation.setMul(a.m_rotation, b.m_rotation);
    m_translation.m_quad = translation;
}

inline void hkVector4::setTransformedPos(const hkTransform& t, const hkVector4& v) {
    const __m128 rotated = hkMatrix3Columns::mulColumns(t.m_rotation, v.m_quad);
    m_quad = maskW(_mm_add_ps(rotated, t.m_translation.m_quad));
}

inline void hkVector4::setTransformedInversePos(const hkTransform& t, const hkVector4& v) {
    m_quad = hkMatrix3Columns::mulTransposed(t.m_rotation, _mm_sub_ps(v.m_quad, t.m_translation.m_quad));
}
