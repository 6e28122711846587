#pragma once
// The two bodies of linear rows, read once from their records. The rows of one contact all join the same two
// bodies, and rows are written through float pointers the compiler cannot tell from the records, so a builder that
// reads the records through the build input reads them again for every row; a copy in locals is read once.
#include "Common/Base/Math/Matrix/hkMatrix3.h"
#include "Common/Base/Math/Vector/hkVector4.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

class hkpLinearRowBodies {
public:
    hkpLinearRowBodies(const hkpVelocityAccumulator& a, const hkpVelocityAccumulator& b)
        : m_centerA(a.centerOfMass.m_quad), m_centerB(b.centerOfMass.m_quad), m_invMassesA(a.invMasses.m_quad),
          m_invMassesB(b.invMasses.m_quad), m_invMassA(a.invMasses(3)), m_invMassB(b.invMasses(3)) {
        for (int k = 0; k < 3; ++k) {
            m_toLocalA[k] = a.worldToLocal.getColumn(k).m_quad;
            m_toLocalB[k] = b.worldToLocal.getColumn(k).m_quad;
        }
    }

    // Offsets 0 to 47 of a linear row along the unit `direction` with lever arms from the two centres of mass to
    // pivotA and pivotB (m): the direction, the angular parts R_A (rA x d) and R_B (d x rB) in the records' frames
    // (w lanes written, each then overwritten by the field that lives there) and D with both inverse masses and
    // 2^-23. Returns D; rhs, invEffMass and effMassDenominator are the caller's.
    hkReal fill(__m128 pivotA, __m128 pivotB, __m128 direction, hkpJacobianLinearRow& out) const {
        const __m128 crossA = cross(_mm_sub_ps(pivotA, m_centerA), direction);
        const __m128 crossB = cross(direction, _mm_sub_ps(pivotB, m_centerB));
        const __m128 angularA = hkVector4::maskW(rotate(m_toLocalA, crossA));
        const __m128 angularB = hkVector4::maskW(rotate(m_toLocalB, crossB));
        // Both bodies' inertia sums at once, each (x + y) + z of angular^2 invInertia.
        const __m128 termsA = _mm_mul_ps(_mm_mul_ps(angularA, angularA), m_invMassesA);
        const __m128 termsB = _mm_mul_ps(_mm_mul_ps(angularB, angularB), m_invMassesB);
        const __m128 xy = _mm_unpacklo_ps(termsA, termsB);
        const __m128 sums = _mm_add_ps(_mm_add_ps(xy, _mm_movehl_ps(xy, xy)), _mm_unpackhi_ps(termsA, termsB));
        const hkReal sumA = _mm_cvtss_f32(sums);
        const hkReal sumB = _mm_cvtss_f32(hkVector4::lane<1>(sums));
        _mm_store_ps(out.direction, direction);
        _mm_store_ps(out.angularA, angularA);
        _mm_store_ps(out.angularB, angularB);
        return sumA + sumB + m_invMassA + m_invMassB + EPSILON;
    }

    // Sum over x, y, z of (mA + mB) d1 d2 + IA a1 a2 + IB b1 b2: how two linear rows push each other. Each axis's
    // term takes a lane; the terms are summed x, y, z in turn, so the sum rounds as one axis at a time would.
    hkReal coupling(const hkpJacobianLinearRow& r1, const hkpJacobianLinearRow& r2) const {
        const __m128 invMassSum = _mm_set1_ps(m_invMassA + m_invMassB);
        const __m128 linear = _mm_mul_ps(_mm_mul_ps(invMassSum, _mm_load_ps(r1.direction)), _mm_load_ps(r2.direction));
        const __m128 turnA = _mm_mul_ps(_mm_mul_ps(m_invMassesA, _mm_load_ps(r1.angularA)), _mm_load_ps(r2.angularA));
        const __m128 turnB = _mm_mul_ps(_mm_mul_ps(m_invMassesB, _mm_load_ps(r1.angularB)), _mm_load_ps(r2.angularB));
        const __m128 terms = _mm_add_ps(_mm_add_ps(linear, turnA), turnB);
        // From 0, as a running sum starts: all three terms -0 sum to +0.
        return ((0.0f + _mm_cvtss_f32(terms)) + _mm_cvtss_f32(hkVector4::lane<1>(terms))) +
               _mm_cvtss_f32(hkVector4::lane<2>(terms));
    }

    // Added to every effective inverse mass, so that a row between two fixed bodies stays finite.
    static constexpr hkReal EPSILON = 1.1920929e-07f;

private:
    static __m128 cross(__m128 a, __m128 b) {
        hkVector4 c, va, vb;
        va.m_quad = a;
        vb.m_quad = b;
        c.setCross(va, vb);
        return c.m_quad;
    }
    // ((c0 v.x + c1 v.y) + c2 v.z)
    static __m128 rotate(const __m128* columns, __m128 v) {
        const __m128 xy =
            _mm_add_ps(_mm_mul_ps(columns[0], hkVector4::lane<0>(v)), _mm_mul_ps(columns[1], hkVector4::lane<1>(v)));
        return _mm_add_ps(xy, _mm_mul_ps(columns[2], hkVector4::lane<2>(v)));
    }

    __m128 m_centerA;
    __m128 m_centerB;
    __m128 m_toLocalA[3];
    __m128 m_toLocalB[3];
    __m128 m_invMassesA;
    __m128 m_invMassesB;
    hkReal m_invMassA;
    hkReal m_invMassB;
};
