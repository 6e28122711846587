#pragma once

#include "Common/Base/Math/Quaternion/hkQuaternion.h"

class hkTransform;
class hkMatrix4;

// A transform of translation, rotation and scale: a point p maps to t + rotate(q, s p), where s p
// multiplies component by component.
class alignas(16) hkQsTransform {
public:
    hkQsTransform() = default;
    constexpr hkQsTransform(const hkVector4& translation, const hkQuaternion& rotation, const hkVector4& scale)
        : m_translation(translation), m_rotation(rotation), m_scale(scale) {}

    void setIdentity() { *this = getIdentity(); }

    // Rotation from the matrix (not normalized), translation all four floats, scale (1, 1, 1, 1).
    void setFromTransformNoScale(const hkTransform& t);
    // The scale is dropped.
    void copyToTransformNoScale(hkTransform& t) const;
    // Columns of R diag(scale) with w = 0, then (t.x, t.y, t.z, 1).
    void copyToMatrix4(hkMatrix4& m) const;
    // Translation x, y, z, the rotation's four components and scale x, y, z are finite.
    hkBool isOk() const;
    // Translation and scale x, y, z within epsilon (<=); the rotations compared after turning this one
    // to the same hemisphere as q's, all four components within epsilon.
    hkBool isApproximatelyEqual(const hkQsTransform& q, hkReal epsilon) const;
    // Decomposes the matrix (translation w = 1, scale w = 0) and returns true when it has no skew.
    // A matrix that cannot be decomposed (singular, or a zero scale) leaves this unchanged and returns false.
    hkBool setFromMatrix4(const hkMatrix4& m);

    // Divides translation and scale (all four floats) of each transform by its weight and normalizes its
    // rotation; groups of four first, then the remainder one by one. A rotation of zero length stays zero.
    static void normalizeWeightedBatch(hkQsTransform* transforms, const hkReal* weights, int n);

    // Translation (0, 0, 0, 0), rotation (0, 0, 0, 1), scale (1, 1, 1, 0).
    static const hkQsTransform& getIdentity();

    hkVector4 m_translation;
    hkQuaternion m_rotation;
    hkVector4 m_scale;
};

static_assert(sizeof(hkQsTransform) == 48 && alignof(hkQsTransform) == 16);

namespace hkQsTransformConstants {
inline constexpr hkQsTransform identity(hkVector4(0.0f, 0.0f, 0.0f, 0.0f), hkQuaternion(0.0f, 0.0f, 0.0f, 1.0f),
                                        hkVector4(1.0f, 1.0f, 1.0f, 0.0f));
}

inline const hkQsTransform& hkQsTransform::getIdentity() {
    return hkQsTransformConstants::identity;
}

inline void hkVector4::setTransformedPosQs(const hkQsTransform& q, const hkVector4& v) {
    const hkVector4 scaled(_mm_mul_ps(q.m_scale.m_quad, v.m_quad));
    m_quad = _mm_add_ps(q.m_translation.m_quad, hkQuaternionRotate::rotate(q.m_rotation, scaled, 1.0f));
}

inline void hkVector4::setTransformedInversePosQs(const hkQsTransform& q, const hkVector4& v) {
    const hkVector4 local(_mm_sub_ps(v.m_quad, q.m_translation.m_quad));
    m_quad = maskW(_mm_div_ps(hkQuaternionRotate::rotate(q.m_rotation, local, -1.0f), q.m_scale.m_quad));
}
