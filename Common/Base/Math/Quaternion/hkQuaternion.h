#pragma once

#include "Common/Base/Math/Vector/hkVector4.h"

class hkRotation;

// A rotation quaternion: vector part x, y, z and scalar part w. q rotates v into q v q^-1, and the
// product q1 q2 rotates first by q2, then by q1.
class alignas(16) hkQuaternion {
public:
    hkQuaternion() = default;
    constexpr hkQuaternion(hkReal x, hkReal y, hkReal z, hkReal w) : m_vec(x, y, z, w) {}

    void set(hkReal x, hkReal y, hkReal z, hkReal w) { m_vec.set(x, y, z, w); }
    void setIdentity() { m_vec.set(0.0f, 0.0f, 0.0f, 1.0f); }
    hkReal& operator()(int i) { return m_vec(i); }
    hkReal operator()(int i) const { return m_vec(i); }
    hkReal getReal() const { return m_vec(3); }

    // this = q1 q2; all inputs are read before the result is written.
    void setMul(const hkQuaternion& q1, const hkQuaternion& q2) {
        const __m128 a = q1.m_vec.m_quad;
        const __m128 b = q2.m_vec.m_quad;
        hkVector4 cross;
        cross.setCross(q1.m_vec, q2.m_vec);
        const __m128 xyz = _mm_add_ps(
            _mm_add_ps(_mm_mul_ps(hkVector4::lane<3>(a), b), _mm_mul_ps(hkVector4::lane<3>(b), a)), cross.m_quad);
        const hkReal w = q1.getReal() * q2.getReal() - q1.m_vec.dot3(q2.m_vec);
        m_vec.m_quad = xyz;
        m_vec(3) = w;
    }

    // this = q conjugate(r): xyz = r.w q.xyz - q.w r.xyz + r.xyz x q.xyz, w = q.w r.w + q.xyz . r.xyz.
    void setMulInverse(const hkQuaternion& q, const hkQuaternion& r) {
        const __m128 a = q.m_vec.m_quad;
        const __m128 b = r.m_vec.m_quad;
        hkVector4 cross;
        cross.setCross(r.m_vec, q.m_vec);
        const __m128 xyz = _mm_add_ps(
            _mm_sub_ps(_mm_mul_ps(hkVector4::lane<3>(b), a), _mm_mul_ps(hkVector4::lane<3>(a), b)), cross.m_quad);
        const hkReal w = q.getReal() * r.getReal() + q.m_vec.dot3(r.m_vec);
        m_vec.m_quad = xyz;
        m_vec(3) = w;
    }

    // (-x, -y, -z, w)
    void setConjugate(const hkQuaternion& q) {
        m_vec.m_quad = _mm_xor_ps(q.m_vec.m_quad, _mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, INT32_MIN, INT32_MIN, 0)));
    }

    // All four components times 1 / sqrt(x^2 + y^2 + z^2 + w^2); a squared length of exactly 0 gives (0, 0, 0, 0).
    void normalize() {
        const hkReal lengthSquared = m_vec.lengthSquared4();
        if (lengthSquared == 0.0f) {
            m_vec.setZero4();
            return;
        }
        m_vec.mul4(1.0f / std::sqrt(lengthSquared));
    }

    // xyz = axis sin(angle / 2), w = cos(angle / 2); the axis is of unit length, its w ignored.
    void setAxisAngle(const hkVector4& axis, hkReal angle);
    // The rotation angle in [0, pi] (radians).
    hkReal getAngle() const;
    // All four components finite and the squared length within 0.001 of 1.
    hkBool isOk() const;
    // The quaternion of a rotation matrix, not normalized afterwards.
    void setFromRotation(const hkRotation& r);
    void setFromRotationAndNormalize(const hkRotation& r);
    // Spherical interpolation from q0 (t = 0) to q1 (t = 1) along the shorter arc.
    void setSlerp(const hkQuaternion& q0, const hkQuaternion& q1, hkReal t);
    // Splits this rotation into a swing (restOut) that carries the unit axis where this rotation carries it,
    // and a signed twist angle about the axis (radians): this = restOut * twist(axis, angleOut).
    void decomposeAboutAxis(const hkVector4& axis, hkQuaternion& restOut, hkReal& angleOut) const;

    static const hkQuaternion& getIdentity();

    hkVector4 m_vec;
};

static_assert(sizeof(hkQuaternion) == 16 && alignof(hkQuaternion) == 16);

namespace hkQuaternionConstants {
inline constexpr hkQuaternion identity(0.0f, 0.0f, 0.0f, 1.0f);
}

inline const hkQuaternion& hkQuaternion::getIdentity() {
    return hkQuaternionConstants::identity;
}

// The unit rotation axis of q, turned so that the rotation about it is positive: all four components
// times 1 / length(q.xyz) (0 for a zero length), all four negated when q.w < 0.
void hkQuaternionGetSignedAxis(const hkQuaternion& q, hkVector4& axisOut);

namespace hkQuaternionRotate {
// 2 ((q.w^2 - 0.5) v + (q.xyz . v) q.xyz + sign q.w (q.xyz x v)) over all four lanes; sign is +1 or -1.
inline __m128 rotate(const hkQuaternion& q, const hkVector4& v, hkReal sign) {
    const __m128 qw = hkVector4::lane<3>(q.m_vec.m_quad);
    const __m128 a = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(qw, qw), _mm_set1_ps(0.5f)), v.m_quad);
    const __m128 b = _mm_mul_ps(hkVector4::dot3Splat(q.m_vec.m_quad, v.m_quad), q.m_vec.m_quad);
    hkVector4 cross;
    cross.setCross(q.m_vec, v);
    const __m128 c = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(sign), qw), cross.m_quad);
    return _mm_mul_ps(_mm_set1_ps(2.0f), _mm_add_ps(_mm_add_ps(a, b), c));
}
} // namespace hkQuaternionRotate

inline void hkVector4::setRotatedDir(const hkQuaternion& q, const hkVector4& v) {
    m_quad = maskW(hkQuaternionRotate::rotate(q, v, 1.0f));
}

inline void hkVector4::setRotatedInverseDir(const hkQuaternion& q, const hkVector4& v) {
    m_quad = maskW(hkQuaternionRotate::rotate(q, v, -1.0f));
}
