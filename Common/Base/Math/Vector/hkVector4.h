#pragma once

#include "Common/Base/Types/hkBaseTypes.h"

#include <cmath>
#include <emmintrin.h>

class hkMatrix3;
class hkTransform;
class hkQsTransform;
class hkQuaternion;

// Four floats x, y, z, w in one SSE register. Every operation works lane by lane in the order its
// formula states and uses only correctly rounded instructions (no reciprocal estimates), so each
// result equals the same formula evaluated in plain float arithmetic, bit for bit.
//
// Operations that need a matrix, transform or quaternion are defined inline in that type's header.
class alignas(16) hkVector4 {
public:
    hkVector4() = default;
    constexpr hkVector4(hkReal x, hkReal y, hkReal z, hkReal w = 0.0f) : m_quad{x, y, z, w} {}
    explicit hkVector4(__m128 quad) : m_quad(quad) {}

    void set(hkReal x, hkReal y, hkReal z, hkReal w = 0.0f) { m_quad = _mm_setr_ps(x, y, z, w); }
    void setAll(hkReal a) { m_quad = _mm_set1_ps(a); }
    void setZero4() { m_quad = _mm_setzero_ps(); }

    // A lane's reference goes through a float pointer: __m128 is declared may-alias, and neither compiler hands
    // out a reference into a vector type itself portably.
    hkReal& operator()(int i) { return reinterpret_cast<hkReal*>(&m_quad)[i]; }
    hkReal operator()(int i) const { return m_quad[i]; }

    // Lane-wise arithmetic over all four components.
    void setAdd4(const hkVector4& a, const hkVector4& b) { m_quad = _mm_add_ps(a.m_quad, b.m_quad); }
    void setSub4(const hkVector4& a, const hkVector4& b) { m_quad = _mm_sub_ps(a.m_quad, b.m_quad); }
    void setMul4(const hkVector4& a, const hkVector4& b) { m_quad = _mm_mul_ps(a.m_quad, b.m_quad); }
    void setMul4(hkReal s, const hkVector4& a) { m_quad = _mm_mul_ps(_mm_set1_ps(s), a.m_quad); }
    void setDiv4(const hkVector4& a, const hkVector4& b) { m_quad = _mm_div_ps(a.m_quad, b.m_quad); }
    void setNeg4(const hkVector4& a) { m_quad = _mm_xor_ps(a.m_quad, _mm_set1_ps(-0.0f)); }
    void add4(const hkVector4& a) { m_quad = _mm_add_ps(m_quad, a.m_quad); }
    void sub4(const hkVector4& a) { m_quad = _mm_sub_ps(m_quad, a.m_quad); }
    void mul4(const hkVector4& a) { m_quad = _mm_mul_ps(m_quad, a.m_quad); }
    void mul4(hkReal s) { m_quad = _mm_mul_ps(m_quad, _mm_set1_ps(s)); }
    // this += s a (the product rounded first)
    void addMul4(hkReal s, const hkVector4& a) { m_quad = _mm_add_ps(m_quad, _mm_mul_ps(_mm_set1_ps(s), a.m_quad)); }
    // this += a b, lane by lane
    void addMul4(const hkVector4& a, const hkVector4& b) {
        m_quad = _mm_add_ps(m_quad, _mm_mul_ps(a.m_quad, b.m_quad));
    }
    // this = (1 - t) a + t b
    void setInterpolate4(const hkVector4& a, const hkVector4& b, hkReal t) {
        const __m128 oneMinusT = _mm_set1_ps(1.0f - t);
        m_quad = _mm_add_ps(_mm_mul_ps(oneMinusT, a.m_quad), _mm_mul_ps(_mm_set1_ps(t), b.m_quad));
    }

    // a x b in x, y, z; w = a.w b.w - a.w b.w (0 for finite inputs).
    void setCross(const hkVector4& a, const hkVector4& b) {
        const __m128 aYZX = _mm_shuffle_ps(a.m_quad, a.m_quad, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 bYZX = _mm_shuffle_ps(b.m_quad, b.m_quad, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 aZXY = _mm_shuffle_ps(a.m_quad, a.m_quad, _MM_SHUFFLE(3, 1, 0, 2));
        const __m128 bZXY = _mm_shuffle_ps(b.m_quad, b.m_quad, _MM_SHUFFLE(3, 1, 0, 2));
        m_quad = _mm_sub_ps(_mm_mul_ps(aYZX, bZXY), _mm_mul_ps(aZXY, bYZX));
    }

    // (x a.x + y a.y) + z a.z
    hkReal dot3(const hkVector4& a) const { return _mm_cvtss_f32(dot3Splat(m_quad, a.m_quad)); }
    // ((x a.x + y a.y) + z a.z) + w a.w
    hkReal dot4(const hkVector4& a) const {
        const __m128 p = _mm_mul_ps(m_quad, a.m_quad);
        __m128 s = _mm_add_ss(p, lane<1>(p));
        s = _mm_add_ss(s, lane<2>(p));
        return _mm_cvtss_f32(_mm_add_ss(s, lane<3>(p)));
    }
    hkReal lengthSquared3() const { return dot3(*this); }
    hkReal lengthSquared4() const { return dot4(*this); }
    hkReal length3() const { return _mm_cvtss_f32(_mm_sqrt_ss(dot3Splat(m_quad, m_quad))); }

    // All four lanes times 1 / sqrt(x^2 + y^2 + z^2); a zero squared length gives the zero vector.
    void normalize3() {
        const __m128 lengthSquared = dot3Splat(m_quad, m_quad);
        const __m128 inverseLength = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sqrt_ps(lengthSquared));
        const __m128 nonZero = _mm_cmpneq_ps(lengthSquared, _mm_setzero_ps());
        m_quad = _mm_and_ps(_mm_mul_ps(m_quad, inverseLength), nonZero);
    }

    // Finite: the exponent field is not all ones.
    hkBool isOk3() const { return (nonFiniteLanes() & 0x7) == 0; }
    hkBool isOk4() const { return nonFiniteLanes() == 0; }
    hkBool isNormalized3(hkReal epsilon) const { return isOk3() && std::fabs(lengthSquared3() - 1.0f) < epsilon; }
    hkBool isNormalized4(hkReal epsilon) const { return isOk4() && std::fabs(lengthSquared4() - 1.0f) < epsilon; }

    // A unit vector perpendicular to v: the component of smallest magnitude is zeroed, the other two
    // swapped with one sign changed, then normalized (zero for a zero v); w = 0.
    void setUnitPerpendicular(const hkVector4& v) {
        const hkReal ax = std::fabs(v(0));
        const hkReal ay = std::fabs(v(1));
        const hkReal az = std::fabs(v(2));
        const int a = ay < ax ? 1 : 0;
        const int b = 1 - a;
        const hkReal smaller = a == 0 ? ax : ay;
        hkReal r[3];
        if (smaller <= az) {
            r[b] = v(2);
            r[2] = -v(b);
            r[a] = 0.0f;
        } else {
            r[b] = v(a);
            r[a] = -v(b);
            r[2] = 0.0f;
        }
        set(r[0], r[1], r[2], 0.0f);
        normalize3();
    }

    // M v for a 3x3 matrix or rotation; w = 0.
    void setRotatedDir(const hkMatrix3& m, const hkVector4& v);
    // transpose(R) v: v expressed in R's frame (column i . v per lane); w = 0.
    void setRotatedByTranspose(const hkMatrix3& r, const hkVector4& v);
    static void setMulMatrix3(hkVector4& out, const hkMatrix3& m, const hkVector4& v);
    // T.R v + T.t; w = 0.
    void setTransformedPos(const hkTransform& t, const hkVector4& v);
    // transpose(T.R) (v - T.t); w = 0.
    void setTransformedInversePos(const hkTransform& t, const hkVector4& v);
    // Q.t + rotate(Q.q, Q.s v); the w lane carries the same arithmetic and has no meaning.
    void setTransformedPosQs(const hkQsTransform& q, const hkVector4& v);
    // rotate(conjugate(Q.q), v - Q.t) / Q.s, lane by lane; w = 0.
    void setTransformedInversePosQs(const hkQsTransform& q, const hkVector4& v);
    // rotate(q, v) = 2 ((q.w^2 - 0.5) v + (q.xyz . v) q.xyz + q.w (q.xyz x v)); w = 0.
    void setRotatedDir(const hkQuaternion& q, const hkVector4& v);
    // The same rotation by the conjugate of q; w = 0.
    void setRotatedInverseDir(const hkQuaternion& q, const hkVector4& v);

    static const hkVector4& getZero();

    // Helpers for the inline operations of the other math types.
    template <int I> static __m128 lane(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(I, I, I, I)); }
    // dot3 of a and b in every lane.
    static __m128 dot3Splat(__m128 a, __m128 b) {
        const __m128 p = _mm_mul_ps(a, b);
        const __m128 s = _mm_add_ss(_mm_add_ss(p, lane<1>(p)), lane<2>(p));
        return lane<0>(s);
    }
    // Clears the w lane.
    static __m128 maskW(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))); }

    __m128 m_quad;

private:
    int nonFiniteLanes() const {
        const __m128i exponentMask = _mm_set1_epi32(0x7F800000);
        const __m128i exponent = _mm_and_si128(_mm_castps_si128(m_quad), exponentMask);
        return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(exponent, exponentMask)));
    }
};

static_assert(sizeof(hkVector4) == 16 && alignof(hkVector4) == 16);

namespace hkVector4Constants {
inline constexpr hkVector4 zero(0.0f, 0.0f, 0.0f, 0.0f);
}

inline const hkVector4& hkVector4::getZero() {
    return hkVector4Constants::zero;
}
