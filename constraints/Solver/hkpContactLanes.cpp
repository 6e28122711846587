#include "constraints/Solver/hkpContactLanes.h"

namespace {

// Four lanes of a vector, one field a register.
struct LaneVector {
    __m128 x, y, z, w;
};

// One body per lane: velocities and inverse masses (x, y, z: inertia; w: mass).
struct LaneBody {
    LaneVector linear;
    LaneVector angular;
    LaneVector invMasses;
};

// A row of the linear shape per lane: direction and rhs, angular part A and its w, angular part B and its w.
struct LaneRow {
    LaneVector linear;
    LaneVector angularA;
    LaneVector angularB;
};

[[gnu::always_inline]] inline LaneVector laneTranspose(__m128 q0, __m128 q1, __m128 q2, __m128 q3) {
    _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
    return {q0, q1, q2, q3};
}

// The quad at `offset` floats of each lane's record.
[[gnu::always_inline]] inline LaneVector laneLoad(const hkUint8* const (&records)[4], int offset) {
    return laneTranspose(_mm_load_ps(reinterpret_cast<const hkReal*>(records[0]) + offset),
                         _mm_load_ps(reinterpret_cast<const hkReal*>(records[1]) + offset),
                         _mm_load_ps(reinterpret_cast<const hkReal*>(records[2]) + offset),
                         _mm_load_ps(reinterpret_cast<const hkReal*>(records[3]) + offset));
}

[[gnu::always_inline]] inline LaneRow laneRow(const hkUint8* const (&records)[4], int offset) {
    return {laneLoad(records, offset), laneLoad(records, offset + 4), laneLoad(records, offset + 8)};
}

[[gnu::always_inline]] inline bool laneIsUnmoved(const hkpVelocityAccumulator* body) {
    return body->type == hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED;
}

// A fixed or keyframed record counts as one of no inverse masses, as the walk's copy of it does.
[[gnu::always_inline]] inline LaneBody laneGather(const hkpVelocityAccumulator* const (&bodies)[4]) {
    __m128 masses[4];
    for (int k = 0; k < 4; ++k)
        masses[k] = laneIsUnmoved(bodies[k]) ? _mm_setzero_ps() : bodies[k]->invMasses.m_quad;
    return {laneTranspose(bodies[0]->linearVelocity.m_quad, bodies[1]->linearVelocity.m_quad,
                          bodies[2]->linearVelocity.m_quad, bodies[3]->linearVelocity.m_quad),
            laneTranspose(bodies[0]->angularVelocity.m_quad, bodies[1]->angularVelocity.m_quad,
                          bodies[2]->angularVelocity.m_quad, bodies[3]->angularVelocity.m_quad),
            laneTranspose(masses[0], masses[1], masses[2], masses[3])};
}

[[gnu::always_inline]] inline void laneScatter(const LaneBody& body, hkpVelocityAccumulator* const (&bodies)[4]) {
    __m128 l0 = body.linear.x, l1 = body.linear.y, l2 = body.linear.z, l3 = body.linear.w;
    __m128 a0 = body.angular.x, a1 = body.angular.y, a2 = body.angular.z, a3 = body.angular.w;
    _MM_TRANSPOSE4_PS(l0, l1, l2, l3);
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    const __m128 linear[4] = {l0, l1, l2, l3};
    const __m128 angular[4] = {a0, a1, a2, a3};
    for (int k = 0; k < 4; ++k) {
        if (laneIsUnmoved(bodies[k]))
            continue;
        bodies[k]->linearVelocity.m_quad = linear[k];
        bodies[k]->angularVelocity.m_quad = angular[k];
    }
}

[[gnu::always_inline]] inline __m128 laneSelect(__m128 mask, __m128 ifSet, __m128 otherwise) {
    return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, otherwise));
}

[[gnu::always_inline]] inline __m128 laneNegate(__m128 v) {
    return _mm_xor_ps(v, _mm_set1_ps(-0.0f));
}

// sum3's order: (x + y) + z.
[[gnu::always_inline]] inline __m128 laneSum3(__m128 x, __m128 y, __m128 z) {
    return _mm_add_ps(_mm_add_ps(x, y), z);
}

// The rules' relative velocity: per axis (direction (vA - vB) + angularA wA) + angularB wB, then summed.
[[gnu::always_inline]] inline __m128 laneRowVelocity(const LaneRow& r, const LaneBody& a, const LaneBody& b) {
    const auto axis = [](__m128 lin, __m128 angA, __m128 angB, __m128 vA, __m128 vB, __m128 wA, __m128 wB) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(lin, _mm_sub_ps(vA, vB)), _mm_mul_ps(angA, wA)), _mm_mul_ps(angB, wB));
    };
    return laneSum3(axis(r.linear.x, r.angularA.x, r.angularB.x, a.linear.x, b.linear.x, a.angular.x, b.angular.x),
                    axis(r.linear.y, r.angularA.y, r.angularB.y, a.linear.y, b.linear.y, a.angular.y, b.angular.y),
                    axis(r.linear.z, r.angularA.z, r.angularB.z, a.linear.z, b.linear.z, a.angular.z, b.angular.z));
}

[[gnu::always_inline]] inline __m128 laneAngularVelocity(const LaneVector& angA, const LaneVector& angB,
                                                         const LaneBody& a, const LaneBody& b) {
    return laneSum3(_mm_add_ps(_mm_mul_ps(angA.x, a.angular.x), _mm_mul_ps(angB.x, b.angular.x)),
                    _mm_add_ps(_mm_mul_ps(angA.y, a.angular.y), _mm_mul_ps(angB.y, b.angular.y)),
                    _mm_add_ps(_mm_mul_ps(angA.z, a.angular.z), _mm_mul_ps(angB.z, b.angular.z)));
}

// The lanes of `mask` take `changed`; MASKED false: every lane does.
template <bool MASKED> [[gnu::always_inline]] inline __m128 laneKeep(__m128 mask, __m128 changed, __m128 v) {
    if constexpr (MASKED)
        return laneSelect(mask, changed, v);
    else
        return changed;
}

// v + s x in the lanes of `mask`; the rules' masked w lanes add s times +0 (a NaN where s is not finite).
template <bool MASKED>
[[gnu::always_inline]] inline void laneAdd(LaneVector& v, __m128 s, const LaneVector& x, __m128 mask) {
    v.x = laneKeep<MASKED>(mask, _mm_add_ps(v.x, _mm_mul_ps(s, x.x)), v.x);
    v.y = laneKeep<MASKED>(mask, _mm_add_ps(v.y, _mm_mul_ps(s, x.y)), v.y);
    v.z = laneKeep<MASKED>(mask, _mm_add_ps(v.z, _mm_mul_ps(s, x.z)), v.z);
    v.w = laneKeep<MASKED>(mask, _mm_add_ps(v.w, _mm_mul_ps(s, _mm_setzero_ps())), v.w);
}

template <bool MASKED>
[[gnu::always_inline]] inline void laneSubtract(LaneVector& v, __m128 s, const LaneVector& x, __m128 mask) {
    v.x = laneKeep<MASKED>(mask, _mm_sub_ps(v.x, _mm_mul_ps(s, x.x)), v.x);
    v.y = laneKeep<MASKED>(mask, _mm_sub_ps(v.y, _mm_mul_ps(s, x.y)), v.y);
    v.z = laneKeep<MASKED>(mask, _mm_sub_ps(v.z, _mm_mul_ps(s, x.z)), v.z);
    v.w = laneKeep<MASKED>(mask, _mm_sub_ps(v.w, _mm_mul_ps(s, _mm_setzero_ps())), v.w);
}

// hkpSolverRules::applyAngular: each body turns by impulse times (its inverse inertia times its angular part).
template <bool MASKED>
[[gnu::always_inline]] inline void laneApplyAngular(__m128 impulse, const LaneVector& angA, const LaneVector& angB,
                                                    LaneBody& a, LaneBody& b, __m128 mask) {
    const auto turn = [&](LaneVector& w, const LaneVector& inertia, const LaneVector& ang) {
        w.x = laneKeep<MASKED>(mask, _mm_add_ps(w.x, _mm_mul_ps(impulse, _mm_mul_ps(inertia.x, ang.x))), w.x);
        w.y = laneKeep<MASKED>(mask, _mm_add_ps(w.y, _mm_mul_ps(impulse, _mm_mul_ps(inertia.y, ang.y))), w.y);
        w.z = laneKeep<MASKED>(mask, _mm_add_ps(w.z, _mm_mul_ps(impulse, _mm_mul_ps(inertia.z, ang.z))), w.z);
        w.w = laneKeep<MASKED>(mask, _mm_add_ps(w.w, _mm_mul_ps(impulse, _mm_setzero_ps())), w.w);
    };
    turn(a.angular, a.invMasses, angA);
    turn(b.angular, b.invMasses, angB);
}

// hkpSolverRules::applyRow in the lanes of `mask`.
template <bool MASKED>
[[gnu::always_inline]] inline void laneApplyRow(__m128 impulse, const LaneRow& r, LaneBody& a, LaneBody& b,
                                                __m128 mask) {
    laneAdd<MASKED>(a.linear, _mm_mul_ps(impulse, a.invMasses.w), r.linear, mask);
    laneSubtract<MASKED>(b.linear, _mm_mul_ps(impulse, b.invMasses.w), r.linear, mask);
    laneApplyAngular<MASKED>(impulse, r.angularA, r.angularB, a, b, mask);
}

// The lanes' temporaries at index i: gathered before a record, written back after it.
struct LaneTemps {
    hkReal* (&t)[4];
    __m128 load(int i) const { return _mm_setr_ps(t[0][i], t[1][i], t[2][i], t[3][i]); }
    void store(int i, __m128 v) const {
        alignas(16) hkReal lanes[4];
        _mm_store_ps(lanes, v);
        for (int k = 0; k < 4; ++k)
            t[k][i] = lanes[k];
    }
};

[[gnu::always_inline]] inline void lanePoint(const hkUint8* const (&records)[4], LaneBody& a, LaneBody& b,
                                             const LaneTemps& t) {
    const LaneRow r = laneRow(records, 0);
    const __m128 t0 = t.load(0);
    __m128 impulse = _mm_mul_ps(_mm_sub_ps(r.linear.w, laneRowVelocity(r, a, b)), r.angularA.w);
    impulse = _mm_max_ps(impulse, laneNegate(t0));
    laneApplyRow<false>(impulse, r, a, b, __m128{});
    t.store(0, _mm_add_ps(t0, impulse));
}

// hkpSolverRules::solveContactPointPair: the block solution where it pushes both points, else point 1 alone where
// that pushes, else point 0 alone, clamped.
[[gnu::always_inline]] inline void lanePair(const hkUint8* const (&records)[4], LaneBody& a, LaneBody& b,
                                            const LaneTemps& t) {
    const LaneRow r0 = laneRow(records, 0);
    const LaneRow r1 = laneRow(records, 12);
    const __m128 m01 = laneLoad(records, 24).x;
    const __m128 gap0 = _mm_sub_ps(r0.linear.w, laneRowVelocity(r0, a, b));
    const __m128 gap1 = _mm_sub_ps(r1.linear.w, laneRowVelocity(r1, a, b));
    const __m128 block0 = _mm_add_ps(_mm_mul_ps(r0.angularB.w, gap0), _mm_mul_ps(m01, gap1));
    const __m128 block1 = _mm_add_ps(_mm_mul_ps(m01, gap0), _mm_mul_ps(r1.angularB.w, gap1));
    const __m128 t0 = t.load(0);
    const __m128 t1 = t.load(1);
    const __m128 push0 = _mm_cmpgt_ps(block0, laneNegate(t0));
    const __m128 block = _mm_and_ps(push0, _mm_cmpgt_ps(block1, laneNegate(t1)));
    const __m128 alone1 = _mm_mul_ps(r1.angularA.w, gap1);
    const __m128 only1 = _mm_andnot_ps(push0, _mm_cmpgt_ps(alone1, laneNegate(t1)));
    const __m128 only0 = _mm_andnot_ps(_mm_or_ps(block, only1), _mm_castsi128_ps(_mm_set1_epi32(-1)));
    const __m128 alone0 = _mm_max_ps(_mm_mul_ps(r0.angularA.w, gap0), laneNegate(t0));
    const __m128 impulse0 = laneSelect(block, block0, alone0);
    const __m128 impulse1 = laneSelect(block, block1, alone1);
    const __m128 apply0 = _mm_or_ps(block, only0);
    const __m128 apply1 = _mm_or_ps(block, only1);
    laneApplyRow<true>(impulse0, r0, a, b, apply0);
    laneApplyRow<true>(impulse1, r1, a, b, apply1);
    t.store(0, laneSelect(apply0, _mm_add_ps(t0, impulse0), t0));
    t.store(1, laneSelect(apply1, _mm_add_ps(t1, impulse1), t1));
}

// hkpSolverRules::frictionImpulses for the tangent rows at 0 and 12.
[[gnu::always_inline]] inline void laneFrictionImpulses(const LaneRow& r0, const LaneRow& r1, __m128 m01,
                                                        const LaneBody& a, const LaneBody& b, __m128& impulse0,
                                                        __m128& impulse1) {
    const __m128 gap0 = _mm_sub_ps(r0.linear.w, laneRowVelocity(r0, a, b));
    const __m128 gap1 = _mm_sub_ps(r1.linear.w, laneRowVelocity(r1, a, b));
    impulse0 = _mm_add_ps(_mm_mul_ps(r0.angularB.w, gap0), _mm_mul_ps(m01, gap1));
    impulse1 = _mm_add_ps(_mm_mul_ps(m01, gap0), _mm_mul_ps(r1.angularB.w, gap1));
}

[[gnu::always_inline]] inline void laneApplyFriction(const LaneRow& r0, const LaneRow& r1, __m128 impulse0,
                                                     __m128 impulse1, LaneBody& a, LaneBody& b, const LaneTemps& t) {
    laneApplyRow<false>(impulse0, r0, a, b, __m128{});
    t.store(0, _mm_add_ps(t.load(0), impulse0));
    laneApplyRow<false>(impulse1, r1, a, b, __m128{});
    t.store(1, _mm_add_ps(t.load(1), impulse1));
}

[[gnu::always_inline]] inline void laneFriction2d(const hkUint8* const (&records)[4], LaneBody& a, LaneBody& b,
                                                  const LaneTemps& t) {
    const LaneRow r0 = laneRow(records, 0);
    const LaneRow r1 = laneRow(records, 12);
    const LaneVector tail = laneLoad(records, 24);
    __m128 impulse0, impulse1;
    laneFrictionImpulses(r0, r1, tail.x, a, b, impulse0, impulse1);
    const __m128 lengthSquared = _mm_add_ps(_mm_mul_ps(impulse0, impulse0), _mm_mul_ps(impulse1, impulse1));
    const __m128 maxSquared = _mm_mul_ps(tail.y, tail.y);
    const __m128 over = _mm_cmpgt_ps(lengthSquared, maxSquared);
    const __m128 scale = _mm_sqrt_ps(_mm_div_ps(maxSquared, lengthSquared));
    impulse0 = laneSelect(over, _mm_mul_ps(impulse0, scale), impulse0);
    impulse1 = laneSelect(over, _mm_mul_ps(impulse1, scale), impulse1);
    t.store(2, laneSelect(over, scale, _mm_set1_ps(1.0f)));
    laneApplyFriction(r0, r1, impulse0, impulse1, a, b, t);
}

[[gnu::always_inline]] inline void laneFriction3d(const hkUint8* const (&records)[4], LaneBody& a, LaneBody& b,
                                                  const LaneTemps& t) {
    const LaneRow r0 = laneRow(records, 0);
    const LaneRow r1 = laneRow(records, 12);
    const LaneVector twistA = laneLoad(records, 24);
    const LaneVector twistB = laneLoad(records, 28);
    const LaneVector tail = laneLoad(records, 32); // m01, max impulse, radius
    __m128 impulse0, impulse1;
    laneFrictionImpulses(r0, r1, tail.x, a, b, impulse0, impulse1);
    __m128 impulse2 = _mm_mul_ps(twistA.w, _mm_sub_ps(twistB.w, laneAngularVelocity(twistA, twistB, a, b)));
    const __m128 lengthSquared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(impulse0, impulse0), _mm_mul_ps(impulse1, impulse1)),
                                            _mm_mul_ps(impulse2, impulse2));
    const __m128 over = _mm_cmpgt_ps(lengthSquared, _mm_mul_ps(tail.y, tail.y));
    const __m128 scale = _mm_div_ps(tail.y, _mm_sqrt_ps(lengthSquared));
    impulse0 = laneSelect(over, _mm_mul_ps(impulse0, scale), impulse0);
    impulse1 = laneSelect(over, _mm_mul_ps(impulse1, scale), impulse1);
    impulse2 = laneSelect(over, _mm_mul_ps(impulse2, scale), impulse2);
    t.store(3, laneSelect(over, scale, _mm_set1_ps(1.0f)));
    laneApplyFriction(r0, r1, impulse0, impulse1, a, b, t);
    const __m128 torque = _mm_mul_ps(tail.z, impulse2);
    laneApplyAngular<false>(torque, twistA, twistB, a, b, __m128{});
    t.store(2, _mm_add_ps(t.load(2), torque));
}

} // namespace

void hkpSolveContactLanes(const hkpContactLaneConstraint (&lanes)[4], hkUint32 sequence) {
    hkpVelocityAccumulator* const bodiesA[4] = {lanes[0].a, lanes[1].a, lanes[2].a, lanes[3].a};
    hkpVelocityAccumulator* const bodiesB[4] = {lanes[0].b, lanes[1].b, lanes[2].b, lanes[3].b};
    LaneBody a = laneGather(bodiesA);
    LaneBody b = laneGather(bodiesB);
    const hkUint8* records[4] = {lanes[0].records, lanes[1].records, lanes[2].records, lanes[3].records};
    hkReal* temps[4] = {lanes[0].temps, lanes[1].temps, lanes[2].temps, lanes[3].temps};
    const LaneTemps t{temps};
    for (; sequence != 0; sequence >>= HK_CONTACT_LANE_RECORD_BITS) {
        int size = 0;
        int numTemps = 0;
        switch (hkpContactLaneRecord(sequence & ((1u << HK_CONTACT_LANE_RECORD_BITS) - 1))) {
        case hkpContactLaneRecord::POINT:
            lanePoint(records, a, b, t);
            size = 48;
            numTemps = 1;
            break;
        case hkpContactLaneRecord::PAIR:
            lanePair(records, a, b, t);
            size = 112;
            numTemps = 2;
            break;
        case hkpContactLaneRecord::FRICTION_2D:
            laneFriction2d(records, a, b, t);
            size = 112;
            numTemps = 3;
            break;
        case hkpContactLaneRecord::FRICTION_3D:
            laneFriction3d(records, a, b, t);
            size = 144;
            numTemps = 4;
            break;
        }
        for (int k = 0; k < 4; ++k) {
            records[k] += size;
            temps[k] += numTemps;
        }
    }
    laneScatter(a, bodiesA);
    laneScatter(b, bodiesB);
}
