/*
 * Solves four contact constraints with the same record sequence at once, one per SSE lane, keeping
 * the rounding order of the one-at-a-time rules. hkpWriteContactLaneBlock first transposes the
 * bodies' inverse masses and the four record streams into a block, and hkpGatherContactLaneTemps
 * does the same for the temporaries. hkpSolveContactLanes then loads the velocities into a
 * LaneBodies, lets each record in the sequence read and change that shared state, and stores the
 * velocities once at the end. The block is only read while solving, so it can serve several
 * passes, while the temporaries carry over until hkpScatterContactLaneTemps returns them. Lanes
 * don't see each other's changes, so a moving body may appear only once in a group.
 */
#include "constraints/Solver/hkpContactLanes.h"

namespace {

// Four lanes of a vector, one field a register.
struct LaneVector {
    // Each register holds one field for all four constraints: lane k of x is constraint k's x.
    __m128 x, y, z, w;
};

// A block: inverse masses of A and B, inverse inertias of A (x, y, z) and of B, then the records' quads.
constexpr int LANE_MASS_A = 0;
constexpr int LANE_MASS_B = 1;
constexpr int LANE_INERTIA_A = 2;
// Must stay three after LANE_INERTIA_A, because hkpWriteContactLaneBlock fills both bodies'
// inertias with one loop over six consecutive entries.
constexpr int LANE_INERTIA_B = 5;
// Two mass entries and two times three inertia entries come first, so the records begin at 2 + 3 +
// 3 = 8.
constexpr int LANE_RECORDS = 8;

// The bodies of a group while a pass solves it. A velocity's w lane changes only by the zeros each impulse adds to
// it (impulse times a row's masked w), so those are summed apart and added once: a sum of signed zeros (and NaNs)
// gives the same bits in any grouping, and -0 adds nothing.
struct LaneBodies {
    // The w lanes stay as gathered until laneScatter; the apply functions change only x, y and z.
    LaneVector linearA, angularA, linearB, angularB;
    __m128 massA, massB;
    LaneVector inertiaA, inertiaB;
    // A and B need separate linear sums because A adds its zeros and B subtracts them: an impulse
    // of -2 gives A a -0 and B a +0. Both bodies add the same impulse times zero to their angular
    // velocity, so one sum serves both.
    __m128 zerosLinearA, zerosLinearB, zerosAngular;
};

// Turns one vector per constraint into one register per field. The macro overwrites its arguments,
// which are copies here, so the caller's values survive.
[[gnu::always_inline]] inline LaneVector laneTranspose(__m128 q0, __m128 q1, __m128 q2, __m128 q3) {
    _MM_TRANSPOSE4_PS(q0, q1, q2, q3);
    return {q0, q1, q2, q3};
}

[[gnu::always_inline]] inline LaneVector laneQuad(const hkVector4* block, int quad) {
    // One 16-byte quad of a record takes four vectors in the block, one per field. Quad 3, for
    // example, is at block[20] to block[23].
    const hkVector4* q = block + LANE_RECORDS + 4 * quad;
    return {q[0].m_quad, q[1].m_quad, q[2].m_quad, q[3].m_quad};
}

// A row of the linear shape per lane: direction and rhs, angular part A and its w, angular part B and its w.
struct LaneRow {
    // linear.w is the target the row's velocity is compared with. angularA.w is the factor for
    // solving the row alone, and angularB.w is its diagonal entry in the two-row solution;
    // lanePoint doesn't use the latter.
    LaneVector linear;
    LaneVector angularA;
    LaneVector angularB;
};

[[gnu::always_inline]] inline LaneRow laneRow(const hkVector4* block, int quad) {
    return {laneQuad(block, quad), laneQuad(block, quad + 1), laneQuad(block, quad + 2)};
}

[[gnu::always_inline]] inline __m128 laneMinusZero() {
    // Serves both as the sign bit for laneNegate and as the start of a sum of zeros: adding -0
    // leaves every value as it is, while adding +0 would turn a -0 into +0.
    return _mm_set1_ps(-0.0f);
}

[[gnu::always_inline]] inline __m128 laneSelect(__m128 mask, __m128 ifSet, __m128 otherwise) {
    // The mask must be all ones or all zeros in each lane, as the SSE comparisons give it, since
    // the choice is made bit by bit.
    return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, otherwise));
}

[[gnu::always_inline]] inline __m128 laneNegate(__m128 v) {
    // Flips the sign bit, so +0 becomes -0. Computing 0 - v would give +0 there and lose the sign
    // that the masked updates depend on.
    return _mm_xor_ps(v, laneMinusZero());
}

// sum3's order: (x + y) + z.
[[gnu::always_inline]] inline __m128 laneSum3(__m128 x, __m128 y, __m128 z) {
    // Float addition isn't associative, so another grouping could change the last bits of the
    // result.
    return _mm_add_ps(_mm_add_ps(x, y), z);
}

// The rules' relative velocity: per axis (direction (vA - vB) + angularA wA) + angularB wB, then summed.
[[gnu::always_inline]] inline __m128 laneRowVelocity(const LaneRow& r, const LaneBodies& s) {
    // The linear and angular terms are added within an axis before the axes are summed. Splitting
    // this into three dot products would be equal in exact arithmetic but could round differently.
    const auto axis = [](__m128 lin, __m128 angA, __m128 angB, __m128 vA, __m128 vB, __m128 wA, __m128 wB) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(lin, _mm_sub_ps(vA, vB)), _mm_mul_ps(angA, wA)), _mm_mul_ps(angB, wB));
    };
    return laneSum3(axis(r.linear.x, r.angularA.x, r.angularB.x, s.linearA.x, s.linearB.x, s.angularA.x, s.angularB.x),
                    axis(r.linear.y, r.angularA.y, r.angularB.y, s.linearA.y, s.linearB.y, s.angularA.y, s.angularB.y),
                    axis(r.linear.z, r.angularA.z, r.angularB.z, s.linearA.z, s.linearB.z, s.angularA.z, s.angularB.z));
}

// The same per-axis grouping for a row without a linear part; laneFriction3d uses it for the
// twist.
[[gnu::always_inline]] inline __m128 laneAngularVelocity(const LaneVector& angA, const LaneVector& angB,
                                                         const LaneBodies& s) {
    return laneSum3(_mm_add_ps(_mm_mul_ps(angA.x, s.angularA.x), _mm_mul_ps(angB.x, s.angularB.x)),
                    _mm_add_ps(_mm_mul_ps(angA.y, s.angularA.y), _mm_mul_ps(angB.y, s.angularB.y)),
                    _mm_add_ps(_mm_mul_ps(angA.z, s.angularA.z), _mm_mul_ps(angB.z, s.angularB.z)));
}

// v + s x. MASKED: only in the lanes of `mask`; the caller hands -s, and v - (-s x), which IEEE defines as v + s x,
// becomes v - (+0) elsewhere, which leaves every v as it is (a -0 too).
template <bool MASKED> [[gnu::always_inline]] inline __m128 laneAdd(__m128 v, __m128 s, __m128 x, __m128 mask) {
    // The subtraction matters in the lanes left out: -0 - (+0) stays -0, whereas -0 + (+0) would
    // become +0.
    if constexpr (MASKED)
        return _mm_sub_ps(v, _mm_and_ps(mask, _mm_mul_ps(s, x)));
    else
        return _mm_add_ps(v, _mm_mul_ps(s, x));
}

// v - s x, in the lanes of `mask` when MASKED.
template <bool MASKED> [[gnu::always_inline]] inline __m128 laneSubtract(__m128 v, __m128 s, __m128 x, __m128 mask) {
    // Takes s with its own sign in both variants, unlike laneAdd, because the operation is already
    // a subtraction.
    if constexpr (MASKED)
        return _mm_sub_ps(v, _mm_and_ps(mask, _mm_mul_ps(s, x)));
    else
        return _mm_sub_ps(v, _mm_mul_ps(s, x));
}

// hkpSolverRules::applyAngular: each body turns by impulse times (its inverse inertia times its angular part).
template <bool MASKED>
[[gnu::always_inline]] inline void laneApplyAngular(__m128 impulse, const LaneVector& angA, const LaneVector& angB,
                                                    LaneBodies& s, __m128 mask) {
    // Negates the impulse itself for laneAdd's masked form, so callers pass it with its ordinary
    // sign in both variants.
    const __m128 l = MASKED ? laneNegate(impulse) : impulse;
    // Inverse inertia times angular part is formed first and then scaled by the impulse;
    // multiplying in another order could round differently.
    s.angularA.x = laneAdd<MASKED>(s.angularA.x, l, _mm_mul_ps(s.inertiaA.x, angA.x), mask);
    s.angularA.y = laneAdd<MASKED>(s.angularA.y, l, _mm_mul_ps(s.inertiaA.y, angA.y), mask);
    s.angularA.z = laneAdd<MASKED>(s.angularA.z, l, _mm_mul_ps(s.inertiaA.z, angA.z), mask);
    s.angularB.x = laneAdd<MASKED>(s.angularB.x, l, _mm_mul_ps(s.inertiaB.x, angB.x), mask);
    s.angularB.y = laneAdd<MASKED>(s.angularB.y, l, _mm_mul_ps(s.inertiaB.y, angB.y), mask);
    s.angularB.z = laneAdd<MASKED>(s.angularB.z, l, _mm_mul_ps(s.inertiaB.z, angB.z), mask);
    s.zerosAngular = laneAdd<MASKED>(s.zerosAngular, l, _mm_setzero_ps(), mask);
}

// hkpSolverRules::applyRow, in the lanes of `mask` when MASKED.
template <bool MASKED>
[[gnu::always_inline]] inline void laneApplyRow(__m128 impulse, const LaneRow& r, LaneBodies& s, __m128 mask) {
    // Only A's factor is negated when masked, because A goes through laneAdd and B through
    // laneSubtract. The impulse itself stays unnegated for laneApplyAngular, which does its own
    // negation.
    __m128 sA = _mm_mul_ps(impulse, s.massA);
    if constexpr (MASKED)
        sA = laneNegate(sA);
    const __m128 sB = _mm_mul_ps(impulse, s.massB);
    s.linearA.x = laneAdd<MASKED>(s.linearA.x, sA, r.linear.x, mask);
    s.linearA.y = laneAdd<MASKED>(s.linearA.y, sA, r.linear.y, mask);
    s.linearA.z = laneAdd<MASKED>(s.linearA.z, sA, r.linear.z, mask);
    s.zerosLinearA = laneAdd<MASKED>(s.zerosLinearA, sA, _mm_setzero_ps(), mask);
    s.linearB.x = laneSubtract<MASKED>(s.linearB.x, sB, r.linear.x, mask);
    s.linearB.y = laneSubtract<MASKED>(s.linearB.y, sB, r.linear.y, mask);
    s.linearB.z = laneSubtract<MASKED>(s.linearB.z, sB, r.linear.z, mask);
    s.zerosLinearB = laneSubtract<MASKED>(s.zerosLinearB, sB, _mm_setzero_ps(), mask);
    laneApplyAngular<MASKED>(impulse, r.angularA, r.angularB, s, mask);
}

// For impulses that act in all four lanes. The zero mask is never read, since the unmasked
// variants ignore it.
[[gnu::always_inline]] inline void laneApplyRow(__m128 impulse, const LaneRow& r, LaneBodies& s) {
    laneApplyRow<false>(impulse, r, s, __m128{});
}

[[gnu::always_inline]] inline void lanePoint(const hkVector4* block, LaneBodies& s, __m128* t) {
    const LaneRow r = laneRow(block, 0);
    // The gap between target and current relative velocity, scaled to the impulse that would close
    // it.
    __m128 impulse = _mm_mul_ps(_mm_sub_ps(r.linear.w, laneRowVelocity(r, s)), r.angularA.w);
    // Keeps the running total from going below zero: with a total of 2, an impulse of -5 is cut to
    // -2 and the total ends at 0. The operand order counts, since _mm_max_ps returns its second
    // operand when either is NaN.
    impulse = _mm_max_ps(impulse, laneNegate(t[0]));
    laneApplyRow(impulse, r, s);
    t[0] = _mm_add_ps(t[0], impulse);
}

// hkpSolverRules::solveContactPointPair: the block solution where it pushes both points, else point 1 alone where
// that pushes, else point 0 alone, clamped.
[[gnu::always_inline]] inline void lanePair(const hkVector4* block, LaneBodies& s, __m128* t) {
    const LaneRow r0 = laneRow(block, 0);
    const LaneRow r1 = laneRow(block, 3);
    // The off-diagonal entry of the symmetric 2x2 matrix, whose diagonal is in the two rows'
    // angularB.w.
    const __m128 m01 = laneQuad(block, 6).x;
    // Both gaps are taken before either impulse is applied, since the block solution assumes the
    // same starting velocities for both points.
    const __m128 gap0 = _mm_sub_ps(r0.linear.w, laneRowVelocity(r0, s));
    const __m128 gap1 = _mm_sub_ps(r1.linear.w, laneRowVelocity(r1, s));
    const __m128 block0 = _mm_add_ps(_mm_mul_ps(r0.angularB.w, gap0), _mm_mul_ps(m01, gap1));
    const __m128 block1 = _mm_add_ps(_mm_mul_ps(m01, gap0), _mm_mul_ps(r1.angularB.w, gap1));
    // An impulse pushes when the new total would be above zero, so it is compared with the negated
    // total. The test is strict: a total of exactly zero does not count as pushing.
    const __m128 push0 = _mm_cmpgt_ps(block0, laneNegate(t[0]));
    const __m128 both = _mm_and_ps(push0, _mm_cmpgt_ps(block1, laneNegate(t[1])));
    const __m128 alone1 = _mm_mul_ps(r1.angularA.w, gap1);
    // Point 1 alone is tried only where the block solution fails to push point 0. With totals of 1
    // and 1, block0 = -2 and alone1 = 2, point 1 gets 2, point 0 gets nothing and the totals
    // become 1 and 3.
    const __m128 only1 = _mm_andnot_ps(push0, _mm_cmpgt_ps(alone1, laneNegate(t[1])));
    // Computed for all lanes and picked wherever the block solution isn't used. The clamp makes it
    // usable as the last resort when nothing pushes, where it at most takes back point 0's total.
    const __m128 alone0 = _mm_max_ps(_mm_mul_ps(r0.angularA.w, gap0), laneNegate(t[0]));
    const __m128 impulse0 = laneSelect(both, block0, alone0);
    const __m128 impulse1 = laneSelect(both, block1, alone1);
    const __m128 apply1 = _mm_or_ps(both, only1);
    // Everything but the only1 lanes: point 0 takes part in the block solution and in the last
    // case alike, even when its impulse is zero.
    const __m128 apply0 = _mm_xor_ps(only1, _mm_castsi128_ps(_mm_set1_epi32(-1)));
    const int applied0 = _mm_movemask_ps(apply0);
    const int applied1 = _mm_movemask_ps(apply1);
    // Lanes may have chosen different cases. The masked variant runs only for a mixed result, and
    // a point that no lane applies is skipped.
    if (applied0 == 15)
        laneApplyRow(impulse0, r0, s);
    else if (applied0 != 0)
        laneApplyRow<true>(impulse0, r0, s, apply0);
    if (applied1 == 15)
        laneApplyRow(impulse1, r1, s);
    else if (applied1 != 0)
        laneApplyRow<true>(impulse1, r1, s, apply1);
    // Unapplied lanes subtract +0 and keep their total bit for bit; the others subtract the
    // negated impulse, which adds it.
    t[0] = _mm_sub_ps(t[0], _mm_and_ps(apply0, laneNegate(impulse0)));
    t[1] = _mm_sub_ps(t[1], _mm_and_ps(apply1, laneNegate(impulse1)));
}

// hkpSolverRules::frictionImpulses for the tangent rows at quads 0 and 3.
[[gnu::always_inline]] inline void laneFrictionImpulses(const LaneRow& r0, const LaneRow& r1, __m128 m01,
                                                        const LaneBodies& s, __m128& impulse0, __m128& impulse1) {
    // Both gaps come from the velocities before friction acts, so neither tangent's impulse sees
    // the other's effect except through m01.
    const __m128 gap0 = _mm_sub_ps(r0.linear.w, laneRowVelocity(r0, s));
    const __m128 gap1 = _mm_sub_ps(r1.linear.w, laneRowVelocity(r1, s));
    impulse0 = _mm_add_ps(_mm_mul_ps(r0.angularB.w, gap0), _mm_mul_ps(m01, gap1));
    impulse1 = _mm_add_ps(_mm_mul_ps(m01, gap0), _mm_mul_ps(r1.angularB.w, gap1));
}

// Applies impulses that are already limited. Only t[0] and t[1] are touched here; the callers
// store their scale, and in 3D the torque, in the later temporaries.
[[gnu::always_inline]] inline void laneApplyFriction(const LaneRow& r0, const LaneRow& r1, __m128 impulse0,
                                                     __m128 impulse1, LaneBodies& s, __m128* t) {
    laneApplyRow(impulse0, r0, s);
    t[0] = _mm_add_ps(t[0], impulse0);
    laneApplyRow(impulse1, r1, s);
    t[1] = _mm_add_ps(t[1], impulse1);
}

[[gnu::always_inline]] inline void laneFriction2d(const hkVector4* block, LaneBodies& s, __m128* t) {
    const LaneRow r0 = laneRow(block, 0);
    const LaneRow r1 = laneRow(block, 3);
    const LaneVector tail = laneQuad(block, 6);
    __m128 impulse0, impulse1;
    laneFrictionImpulses(r0, r1, tail.x, s, impulse0, impulse1);
    // The limit applies to the length of this call's two impulses together, so scaling shortens
    // them without turning their direction. The running totals in t aren't part of the test.
    const __m128 lengthSquared = _mm_add_ps(_mm_mul_ps(impulse0, impulse0), _mm_mul_ps(impulse1, impulse1));
    const __m128 maxSquared = _mm_mul_ps(tail.y, tail.y);
    const __m128 over = _mm_cmpgt_ps(lengthSquared, maxSquared);
    // Skips the division and square root when no lane is over its limit.
    if (_mm_movemask_ps(over) != 0) {
        // Impulses 3 and 4 with a limit of 2.5 give 25 > 6.25, a scale of sqrt(6.25 / 25) = 0.5
        // and impulses 1.5 and 2. A lane with zero length may divide by zero here, but it isn't
        // over the limit, so the selects drop its result.
        const __m128 scale = _mm_sqrt_ps(_mm_div_ps(maxSquared, lengthSquared));
        impulse0 = laneSelect(over, _mm_mul_ps(impulse0, scale), impulse0);
        impulse1 = laneSelect(over, _mm_mul_ps(impulse1, scale), impulse1);
        // Records how far the impulse was cut, with 1 for lanes within the limit, and is
        // overwritten on each call rather than summed.
        t[2] = laneSelect(over, scale, _mm_set1_ps(1.0f));
    } else {
        t[2] = _mm_set1_ps(1.0f);
    }
    laneApplyFriction(r0, r1, impulse0, impulse1, s, t);
}

[[gnu::always_inline]] inline void laneFriction3d(const hkVector4* block, LaneBodies& s, __m128* t) {
    const LaneRow r0 = laneRow(block, 0);
    const LaneRow r1 = laneRow(block, 3);
    const LaneVector twistA = laneQuad(block, 6);
    const LaneVector twistB = laneQuad(block, 7);
    const LaneVector tail = laneQuad(block, 8); // m01, max impulse, radius
    __m128 impulse0, impulse1;
    laneFrictionImpulses(r0, r1, tail.x, s, impulse0, impulse1);
    // The twist quads carry their own scalars: twistA.w is the factor and twistB.w the target
    // velocity. Like the tangents, the twist is measured before any impulse of this record is
    // applied.
    __m128 impulse2 = _mm_mul_ps(twistA.w, _mm_sub_ps(twistB.w, laneAngularVelocity(twistA, twistB, s)));
    const __m128 lengthSquared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(impulse0, impulse0), _mm_mul_ps(impulse1, impulse1)),
                                            _mm_mul_ps(impulse2, impulse2));
    const __m128 over = _mm_cmpgt_ps(lengthSquared, _mm_mul_ps(tail.y, tail.y));
    if (_mm_movemask_ps(over) != 0) {
        // Limit over length, not the square root of a quotient as in laneFriction2d; the two can
        // round differently, so they aren't interchangeable. Impulses 2, 3 and 6 have length 7,
        // and a limit of 3.5 halves all three.
        const __m128 scale = _mm_div_ps(tail.y, _mm_sqrt_ps(lengthSquared));
        impulse0 = laneSelect(over, _mm_mul_ps(impulse0, scale), impulse0);
        impulse1 = laneSelect(over, _mm_mul_ps(impulse1, scale), impulse1);
        impulse2 = laneSelect(over, _mm_mul_ps(impulse2, scale), impulse2);
        t[3] = laneSelect(over, scale, _mm_set1_ps(1.0f));
    } else {
        t[3] = _mm_set1_ps(1.0f);
    }
    laneApplyFriction(r0, r1, impulse0, impulse1, s, t);
    // impulse2 shares the limit with the tangent impulses, so it becomes a torque only after
    // scaling, by a factor of the radius. t[2] sums this torque, not impulse2.
    const __m128 torque = _mm_mul_ps(tail.z, impulse2);
    laneApplyAngular<false>(torque, twistA, twistB, s, __m128{});
    t[2] = _mm_add_ps(t[2], torque);
}

// Reads one velocity field, chosen by member pointer, from four bodies; body k ends up in lane k.
[[gnu::always_inline]] inline LaneVector laneGather(const hkpVelocityAccumulator* const (&bodies)[4],
                                                    hkVector4 hkpVelocityAccumulator::*field) {
    return laneTranspose((bodies[0]->*field).m_quad, (bodies[1]->*field).m_quad, (bodies[2]->*field).m_quad,
                         (bodies[3]->*field).m_quad);
}

// The w lane takes the impulses' zeros, the x, y and z lanes are as solved.
[[gnu::always_inline]] inline void laneScatter(LaneVector v, __m128 zeros, hkpVelocityAccumulator* const (&bodies)[4],
                                               hkVector4 hkpVelocityAccumulator::*field) {
    // One addition at the end stands in for the zero that each impulse would have added to w.
    v.w = _mm_add_ps(v.w, zeros);
    _MM_TRANSPOSE4_PS(v.x, v.y, v.z, v.w);
    (bodies[0]->*field).m_quad = v.x;
    (bodies[1]->*field).m_quad = v.y;
    (bodies[2]->*field).m_quad = v.z;
    (bodies[3]->*field).m_quad = v.w;
}

hkpContactLaneRecord laneFirstRecord(hkUint32 sequence) {
    // The lowest bits hold the next record, and callers shift them out once it is done. With 3
    // bits a record the mask is 7.
    return hkpContactLaneRecord(sequence & ((1u << HK_CONTACT_LANE_RECORD_BITS) - 1));
}

} // namespace

// Size of one constraint's record in the stream, always whole 16-byte quads: a point is one row of
// three, a pair or 2D friction two rows and a tail quad, and 3D friction two rows, two twist quads
// and a tail.
int hkpContactLaneRecordBytes(hkpContactLaneRecord record) {
    switch (record) {
    case hkpContactLaneRecord::POINT:
        return 48;
    case hkpContactLaneRecord::PAIR:
    case hkpContactLaneRecord::FRICTION_2D:
        return 112;
    case hkpContactLaneRecord::FRICTION_3D:
        return 144;
    }
    return 0;
}

// Must match the t[] entries the solve functions use, because hkpSolveContactLanes advances by
// this count: one total per point, and for friction two tangent totals, the torque total in 3D,
// and the scale.
int hkpContactLaneRecordTemps(hkpContactLaneRecord record) {
    switch (record) {
    case hkpContactLaneRecord::POINT:
        return 1;
    case hkpContactLaneRecord::PAIR:
        return 2;
    case hkpContactLaneRecord::FRICTION_2D:
        return 3;
    case hkpContactLaneRecord::FRICTION_3D:
        return 4;
    }
    return 0;
}

// Counted in hkVector4s. A pair followed by 2D friction has 224 bytes, or 14 quads, and needs 8 +
// 4 * 14 = 64.
int hkpContactLaneBlockQuads(hkUint32 sequence) {
    int bytes = 0;
    // Stops once the remaining bits are zero, so an empty sequence yields only the mass and
    // inertia entries.
    for (; sequence != 0; sequence >>= HK_CONTACT_LANE_RECORD_BITS)
        bytes += hkpContactLaneRecordBytes(laneFirstRecord(sequence));
    return LANE_RECORDS + 4 * (bytes / 16);
}

int hkpContactLaneTempQuads(hkUint32 sequence) {
    int temps = 0;
    for (; sequence != 0; sequence >>= HK_CONTACT_LANE_RECORD_BITS)
        temps += hkpContactLaneRecordTemps(laneFirstRecord(sequence));
    return temps;
}

void hkpWriteContactLaneBlock(const hkUint8* const (&records)[4], const hkpVelocityAccumulator* const (&bodiesA)[4],
                              const hkpVelocityAccumulator* const (&bodiesB)[4], hkUint32 sequence, hkVector4* block) {
    const auto masses = [](const hkpVelocityAccumulator* const (&bodies)[4]) {
        __m128 m[4];
        for (int k = 0; k < 4; ++k) {
            // A fixed or keyframed body gets zero inverse mass and inertia, so finite impulses
            // don't change its lane's velocity. Its velocity is still gathered and counts in the
            // relative velocity.
            const bool unmoved = bodies[k]->type == hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED;
            m[k] = unmoved ? _mm_setzero_ps() : bodies[k]->invMasses.m_quad;
        }
        return laneTranspose(m[0], m[1], m[2], m[3]);
    };
    const LaneVector a = masses(bodiesA);
    const LaneVector b = masses(bodiesB);
    // invMasses holds the inverse inertia in x, y and z and the inverse mass in w, so after the
    // transpose w is the mass entry.
    block[LANE_MASS_A].m_quad = a.w;
    block[LANE_MASS_B].m_quad = b.w;
    const __m128 inertias[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
    for (int i = 0; i < 6; ++i)
        block[LANE_INERTIA_A + i].m_quad = inertias[i];
    const int numQuads = (hkpContactLaneBlockQuads(sequence) - LANE_RECORDS) / 4;
    for (int q = 0; q < numQuads; ++q) {
        // Quads are copied without regard to record boundaries, which works because all four
        // constraints share one sequence. The aligned load needs each record stream to start on a
        // 16-byte boundary.
        const LaneVector v = laneTranspose(_mm_load_ps(reinterpret_cast<const hkReal*>(records[0]) + 4 * q),
                                           _mm_load_ps(reinterpret_cast<const hkReal*>(records[1]) + 4 * q),
                                           _mm_load_ps(reinterpret_cast<const hkReal*>(records[2]) + 4 * q),
                                           _mm_load_ps(reinterpret_cast<const hkReal*>(records[3]) + 4 * q));
        hkVector4* out = block + LANE_RECORDS + 4 * q;
        out[0].m_quad = v.x;
        out[1].m_quad = v.y;
        out[2].m_quad = v.z;
        out[3].m_quad = v.w;
    }
}

void hkpGatherContactLaneTemps(const hkReal* const (&temps)[4], int numTemps, hkVector4* laneTemps) {
    for (int i = 0; i < numTemps; ++i)
        laneTemps[i].m_quad = _mm_setr_ps(temps[0][i], temps[1][i], temps[2][i], temps[3][i]);
}

void hkpScatterContactLaneTemps(const hkVector4* laneTemps, int numTemps, hkReal* const (&temps)[4]) {
    for (int i = 0; i < numTemps; ++i) {
        // _mm_store_ps needs the 16-byte alignment.
        alignas(16) hkReal lanes[4];
        _mm_store_ps(lanes, laneTemps[i].m_quad);
        for (int k = 0; k < 4; ++k)
            temps[k][i] = lanes[k];
    }
}

void hkpSolveContactLanes(const hkpContactLaneBodies& bodies, hkUint32 sequence, const hkVector4* block,
                          hkVector4* laneTemps) {
    LaneBodies s;
    s.linearA = laneGather(bodies.readA, &hkpVelocityAccumulator::linearVelocity);
    s.angularA = laneGather(bodies.readA, &hkpVelocityAccumulator::angularVelocity);
    s.linearB = laneGather(bodies.readB, &hkpVelocityAccumulator::linearVelocity);
    s.angularB = laneGather(bodies.readB, &hkpVelocityAccumulator::angularVelocity);
    // Must be read before the loop, which moves `block` forward. laneQuad adds LANE_RECORDS
    // itself, so the moved pointer no longer leads to the masses.
    s.massA = block[LANE_MASS_A].m_quad;
    s.massB = block[LANE_MASS_B].m_quad;
    s.inertiaA = {block[LANE_INERTIA_A].m_quad, block[LANE_INERTIA_A + 1].m_quad, block[LANE_INERTIA_A + 2].m_quad,
                  _mm_setzero_ps()};
    s.inertiaB = {block[LANE_INERTIA_B].m_quad, block[LANE_INERTIA_B + 1].m_quad, block[LANE_INERTIA_B + 2].m_quad,
                  _mm_setzero_ps()};
    // Starts from -0, so a velocity w of -0 survives unless an impulse really contributes a +0.
    s.zerosLinearA = laneMinusZero();
    s.zerosLinearB = laneMinusZero();
    s.zerosAngular = laneMinusZero();
    __m128* t = reinterpret_cast<__m128*>(laneTemps);
    // Records run in stream order, each seeing the velocities its predecessors left in `s`.
    for (; sequence != 0; sequence >>= HK_CONTACT_LANE_RECORD_BITS) {
        const hkpContactLaneRecord record = laneFirstRecord(sequence);
        switch (record) {
        case hkpContactLaneRecord::POINT:
            lanePoint(block, s, t);
            break;
        case hkpContactLaneRecord::PAIR:
            lanePair(block, s, t);
            break;
        case hkpContactLaneRecord::FRICTION_2D:
            laneFriction2d(block, s, t);
            break;
        case hkpContactLaneRecord::FRICTION_3D:
            laneFriction3d(block, s, t);
            break;
        }
        // Four vectors per 16-byte quad: after a point of 48 bytes, `block` moves by 12 vectors
        // and `t` by one.
        block += 4 * (hkpContactLaneRecordBytes(record) / 16);
        t += hkpContactLaneRecordTemps(record);
    }
    // Results go to the write pointers, which may differ from the read ones: a fixed or keyframed
    // body's lane can be sent to a throw-away record, so that the shared body isn't written.
    laneScatter(s.linearA, s.zerosLinearA, bodies.writeA, &hkpVelocityAccumulator::linearVelocity);
    laneScatter(s.angularA, s.zerosAngular, bodies.writeA, &hkpVelocityAccumulator::angularVelocity);
    laneScatter(s.linearB, s.zerosLinearB, bodies.writeB, &hkpVelocityAccumulator::linearVelocity);
    laneScatter(s.angularB, s.zerosAngular, bodies.writeB, &hkpVelocityAccumulator::angularVelocity);
}
