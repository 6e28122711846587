#pragma once
// The solve rule of each row and modifier record: straight-line single-precision arithmetic on one record, the two
// body records of the last header and the record's temporaries. Shared by the stream walk's run loops and its
// one-record dispatch, so both give the same bits.
#include "Dynamics/World/hkpSolverInfo.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <cmath>
#include <cstring>

// The state a pass hands to the rules: the solver step and whether this is the step's first pass (1.0) or not (0.0).
struct hkpSolverIterationState {
    hkInt32 stepIndex;
    hkReal firstIterationFactor;
};

namespace hkpSolverRules {

struct Context {
    const hkpSolverInfo* info;
    hkpSolverIterationState state;
};

using Body = hkpVelocityAccumulator;

inline __m128 load(const hkReal* f) {
    return _mm_load_ps(f);
}

// x + y + z of a vector.
inline hkReal sum3(__m128 v) {
    return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(v, hkVector4::lane<1>(v)), hkVector4::lane<2>(v)));
}

// The row's relative velocity for given linear and angular velocities of both bodies; the rows' w lanes hold other
// fields and are not summed.
inline hkReal relativeVelocity(__m128 lin, __m128 angA, __m128 angB, __m128 vA, __m128 vB, __m128 wA, __m128 wB) {
    const __m128 l = _mm_mul_ps(lin, _mm_sub_ps(vA, vB));
    return sum3(_mm_add_ps(_mm_add_ps(l, _mm_mul_ps(angA, wA)), _mm_mul_ps(angB, wB)));
}

inline hkReal angularVelocity(__m128 angA, __m128 angB, __m128 wA, __m128 wB) {
    return sum3(_mm_add_ps(_mm_mul_ps(angA, wA), _mm_mul_ps(angB, wB)));
}

inline hkReal rowVelocity(const hkReal* row, const Body& a, const Body& b) {
    return relativeVelocity(load(row), load(row + 4), load(row + 8), a.linearVelocity.m_quad, b.linearVelocity.m_quad,
                            a.angularVelocity.m_quad, b.angularVelocity.m_quad);
}

// rowVelocity of two rows at once: each row's x, y and z terms are summed in sum3's order, one row a lane.
inline void rowVelocities(const hkReal* row0, const hkReal* row1, const Body& a, const Body& b, hkReal& velocity0,
                          hkReal& velocity1) {
    const __m128 dv = _mm_sub_ps(a.linearVelocity.m_quad, b.linearVelocity.m_quad);
    const __m128 wA = a.angularVelocity.m_quad;
    const __m128 wB = b.angularVelocity.m_quad;
    const __m128 terms0 =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(load(row0), dv), _mm_mul_ps(load(row0 + 4), wA)), _mm_mul_ps(load(row0 + 8), wB));
    const __m128 terms1 =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(load(row1), dv), _mm_mul_ps(load(row1 + 4), wA)), _mm_mul_ps(load(row1 + 8), wB));
    const __m128 xy = _mm_unpacklo_ps(terms0, terms1);
    const __m128 sums = _mm_add_ps(_mm_add_ps(xy, _mm_movehl_ps(xy, xy)), _mm_unpackhi_ps(terms0, terms1));
    velocity0 = _mm_cvtss_f32(sums);
    velocity1 = _mm_cvtss_f32(hkVector4::lane<1>(sums));
}

inline hkReal rowSumVelocity(const hkReal* row, const Body& a, const Body& b) {
    return relativeVelocity(load(row), load(row + 4), load(row + 8), a.getSumLinearVelocity().m_quad,
                            b.getSumLinearVelocity().m_quad, a.getSumAngularVelocity().m_quad,
                            b.getSumAngularVelocity().m_quad);
}

inline hkReal rowSplitVelocity(const hkReal* row, const Body& a, const Body& b) {
    return relativeVelocity(load(row), load(row + 4), load(row + 8),
                            _mm_sub_ps(a.linearVelocity.m_quad, a.getSumLinearVelocity().m_quad),
                            _mm_sub_ps(b.linearVelocity.m_quad, b.getSumLinearVelocity().m_quad),
                            _mm_sub_ps(a.angularVelocity.m_quad, a.getSumAngularVelocity().m_quad),
                            _mm_sub_ps(b.angularVelocity.m_quad, b.getSumAngularVelocity().m_quad));
}

// Angular rows: angular part A at 0, angular part B at 4.
inline hkReal angularRowVelocity(const hkReal* row, const Body& a, const Body& b) {
    return angularVelocity(load(row), load(row + 4), a.angularVelocity.m_quad, b.angularVelocity.m_quad);
}

inline hkReal angularRowSumVelocity(const hkReal* row, const Body& a, const Body& b) {
    return angularVelocity(load(row), load(row + 4), a.getSumAngularVelocity().m_quad,
                           b.getSumAngularVelocity().m_quad);
}

inline hkReal angularRowSplitVelocity(const hkReal* row, const Body& a, const Body& b) {
    return angularVelocity(load(row), load(row + 4),
                           _mm_sub_ps(a.angularVelocity.m_quad, a.getSumAngularVelocity().m_quad),
                           _mm_sub_ps(b.angularVelocity.m_quad, b.getSumAngularVelocity().m_quad));
}

// The angular part of an impulse: body B's part is added too, its Jacobian carries the sign.
inline void applyAngular(hkReal impulse, __m128 angA, __m128 angB, Body& a, Body& b) {
    const __m128 l = _mm_set1_ps(impulse);
    a.angularVelocity.m_quad =
        _mm_add_ps(a.angularVelocity.m_quad, _mm_mul_ps(l, hkVector4::maskW(_mm_mul_ps(a.invMasses.m_quad, angA))));
    b.angularVelocity.m_quad =
        _mm_add_ps(b.angularVelocity.m_quad, _mm_mul_ps(l, hkVector4::maskW(_mm_mul_ps(b.invMasses.m_quad, angB))));
}

inline hkReal invMass(const Body& body) {
    return _mm_cvtss_f32(hkVector4::lane<3>(body.invMasses.m_quad));
}

// Applies an impulse along a row of the linear shape (direction at 0, angular parts at 4 and 8).
inline void applyRow(hkReal impulse, const hkReal* row, Body& a, Body& b) {
    const __m128 lin = hkVector4::maskW(load(row));
    a.linearVelocity.m_quad = _mm_add_ps(a.linearVelocity.m_quad, _mm_mul_ps(_mm_set1_ps(impulse * invMass(a)), lin));
    b.linearVelocity.m_quad = _mm_sub_ps(b.linearVelocity.m_quad, _mm_mul_ps(_mm_set1_ps(impulse * invMass(b)), lin));
    applyAngular(impulse, load(row + 4), load(row + 8), a, b);
}

inline void applyAngularRow(hkReal impulse, const hkReal* row, Body& a, Body& b) {
    applyAngular(impulse, load(row), load(row + 4), a, b);
}

inline hkReal maxOf(hkReal a, hkReal b) {
    return a > b ? a : b;
}
inline hkReal minOf(hkReal a, hkReal b) {
    return a < b ? a : b;
}

// Linear row fields: rhs 3, invEffMass 7, the 12th float 11, type-specific fields from 12.
inline void solveLinear(const hkReal* r, Body& a, Body& b, hkReal* t, const Context&) {
    const hkReal impulse = (r[3] - rowVelocity(r, a, b)) * r[7];
    applyRow(impulse, r, a, b);
    t[0] += impulse;
}

inline void solveLinearMaxImpulse(const hkReal* r, Body& a, Body& b, hkReal* t, const Context&) {
    const hkReal maxImpulse = r[11];
    hkReal impulse = (r[3] - rowVelocity(r, a, b)) * r[7];
    impulse = maxOf(impulse, -maxImpulse - t[0]);
    impulse = minOf(impulse, maxImpulse - t[0]);
    applyRow(impulse, r, a, b);
    t[0] += impulse;
}

inline void solveLinearSoft(const hkReal* r, Body& a, Body& b, hkReal* t, const Context& c) {
    const hkReal tauFactor = r[12];
    const hkReal dampingFactor = r[13];
    const hkReal dampingOverTau = c.info->dampingOverTauVector(0);
    const hkReal impulse = (tauFactor * r[3] - (tauFactor * dampingOverTau * rowSumVelocity(r, a, b) +
                                                dampingFactor * rowSplitVelocity(r, a, b))) *
                           r[7];
    applyRow(impulse, r, a, b);
    t[0] += impulse;
}

inline void solveLinearLimit(const hkReal* r, Body& a, Body& b, hkReal* t, const Context&) {
    const hkReal gap = r[3] - rowVelocity(r, a, b);
    const hkReal acc0 = t[0];
    const hkReal lower = (gap - r[12]) * r[7];
    if (lower > -acc0) {
        applyRow(lower, r, a, b);
        t[0] += lower;
    }
    const hkReal upper = (gap - r[13]) * r[7];
    if (upper < -acc0) {
        applyRow(upper, r, a, b);
        t[0] += upper;
    }
}

// Bounds one pass's impulse by maxImpulse in magnitude; returns the scale it took.
inline hkReal limitImpulse(hkReal& impulse, hkReal maxImpulse) {
    const hkReal magnitude = std::fabs(impulse);
    if (magnitude <= maxImpulse)
        return 1.0f;
    const hkReal scale = maxImpulse / magnitude;
    impulse *= scale;
    return scale;
}

inline void solveLinearFriction(const hkReal* r, Body& a, Body& b, hkReal* t, const Context&) {
    hkReal impulse = (r[3] - rowVelocity(r, a, b)) * r[7];
    t[1] = limitImpulse(impulse, r[12]);
    applyRow(impulse, r, a, b);
    t[0] += impulse;
}

// Motor bounds, tested upper first; returns the scale.
inline hkReal boundMotorImpulse(hkReal& impulse, hkReal maxImpulse, hkReal minImpulse) {
    if (impulse > maxImpulse) {
        const hkReal scale = maxImpulse / impulse;
        impulse = maxImpulse;
        return scale;
    }
    if (impulse < minImpulse) {
        const hkReal scale = minImpulse / impulse;
        impulse = minImpulse;
        return scale;
    }
    return 1.0f;
}

// A spring-damper row's walk (feedback m[5] above 0): t[2] keeps the row's accumulated impulse at the step's start,
// so the step's own impulse L = t[0] - t[2] is taken back by its feedback share and bounded as a whole; the walks
// then converge on the implicit step of the spring and damper instead of pushing afresh each time.
// The step's first walk only starts the row: at the spring's own pull on the step's start error, h k e =
// tau e / (w feedback), known before any walk, and at the damper's impulse of the step before (the step's impulse
// less the pull it started with, kept in t[1]; for the solve's first step m[6], carried over from the last solve).
// Every spring then carries its load before any row corrects it, so a few walks over springs sharing bodies neither
// leave them short of their loads (a chain of strong dampers would sink on past its rest) nor let the first damper
// walked take the others' loads (its body would creep at their rate); the rows that hold the bodies see the pull of
// this step, not the last one's, which would lag a swing and feed it. The walks after it (the first of them a walk
// of the spring-damper rows alone, hkpWalkJacobianStream) converge on the same step.
inline hkReal motorStepImpulse(const hkReal* m, hkReal error, hkReal splitVelocity, hkReal invEffMass, hkReal* t,
                               const Context& c) {
    if (c.state.firstIterationFactor != 0.0f) {
        const hkReal damper = c.state.stepIndex == 0 ? m[6] : t[0] - t[2] - t[1];
        const hkReal pull = m[3] * error * invEffMass / m[5];
        hkReal start = pull + damper;
        boundMotorImpulse(start, m[0], m[1]);
        t[2] = t[0];
        t[1] = pull;
        return start;
    }
    const hkReal stepImpulse = t[0] - t[2];
    const hkReal total = stepImpulse + ((m[3] * error - m[4] * splitVelocity) * invEffMass - m[5] * stepImpulse);
    hkReal bounded = total;
    boundMotorImpulse(bounded, m[0], m[1]);
    return bounded - stepImpulse;
}

// Motor fields from `m`: maxImpulse, minImpulse, targetIncrement, tauFactor, dampingFactor, stepImpulseFeedback,
// warmStartImpulse; temporaries acc, scale, target offset (a spring-damper row's: acc, its step's pull, its impulse
// at the step's start). The offset grows once per solver step, on its first pass.
inline hkReal motorImpulse(const hkReal* m, hkReal rhs, hkReal sumVelocity, hkReal splitVelocity, hkReal invEffMass,
                           hkReal* t, const Context& c) {
    const hkReal dampingOverTau = c.info->dampingOverTauVector(0);
    if (m[5] > 0.0f)
        return motorStepImpulse(m, rhs - dampingOverTau * sumVelocity, splitVelocity, invEffMass, t, c);
    t[2] += m[2] * c.state.firstIterationFactor;
    const hkReal tauFactor = m[3];
    hkReal impulse =
        (tauFactor * (rhs + t[2]) - (tauFactor * dampingOverTau * sumVelocity + m[4] * splitVelocity)) * invEffMass;
    t[1] = boundMotorImpulse(impulse, m[0], m[1]);
    return impulse;
}

inline void solveLinearMotor(const hkReal* r, Body& a, Body& b, hkReal* t, const Context& c) {
    const hkReal impulse = motorImpulse(r + 12, r[3], rowSumVelocity(r, a, b), rowSplitVelocity(r, a, b), r[7], t, c);
    applyRow(impulse, r, a, b);
    t[0] += impulse;
}

// Pulley: direction A at 0, rhs 3, direction B at 4, angular parts at 8 and 12, invEffMass 11.
inline void solvePulley(const hkReal* r, Body& a, Body& b, hkReal* t, const Context&) {
    const __m128 linA = hkVector4::maskW(load(r));
    const __m128 linB = hkVector4::maskW(load(r + 4));
    const __m128 angA = load(r + 8);
    const __m128 angB = load(r + 12);
    const hkReal velocity = sum3(
        _mm_add_ps(_mm_sub_ps(_mm_mul_ps(linA, a.linearVelocity.m_quad), _mm_mul_ps(linB, b.linearVelocity.m_quad)),
                   _mm_add_ps(_mm_mul_ps(angA, a.angularVelocity.m_quad), _mm_mul_ps(angB, b.angularVelocity.m_quad))));
    const hkReal impulse = (r[3] - velocity) * r[11];
    a.linearVelocity.m_quad = _mm_add_ps(a.linearVelocity.m_quad, _mm_mul_ps(_mm_set1_ps(impulse * invMass(a)), linA));
    b.linearVelocity.m_quad = _mm_sub_ps(b.linearVelocity.m_quad, _mm_mul_ps(_mm_set1_ps(impulse * invMass(b)), linB));
    applyAngular(impulse, angA, angB, a, b);
    t[0] += impulse;
}

// Angular row fields: invEffMass 3, rhs 7, type-specific fields from 8.
inline void solveAngular(const hkReal* r, Body& a, Body& b, hkReal* t, const Context&) {
    const hkReal impulse = (r[7] - angularRowVelocity(r, a, b)) * r[3];
    applyAngularRow(impulse, r, a, b);
    t[0] += impulse;
}

inline void solveAngularLimit(const hkReal* r, Body& a, Body& b, hkReal* t, const Context& c) {
    const hkReal tauFactor = r[10];
    const hkReal dampingOverTau = c.info->dampingOverTauVector(0);
    const hkReal gap = tauFactor * r[7] - (tauFactor * dampingOverTau * angularRowSumVelocity(r, a, b) +
                                           c.info->damping * angularRowSplitVelocity(r, a, b));
    const hkReal lower = (gap - r[8]) * r[3];
    if (lower > -t[0]) {
        applyAngularRow(lower, r, a, b);
        t[0] += lower;
        return;
    }
    const hkReal upper = (gap - r[9]) * r[3];
    if (upper < -t[0]) {
        applyAngularRow(upper, r, a, b);
        t[0] += upper;
    }
}

inline void solveAngularFriction(const hkReal* r, Body& a, Body& b, hkReal* t, const Context&) {
    hkReal impulse = (r[7] - angularRowVelocity(r, a, b)) * r[3];
    t[1] = limitImpulse(impulse, r[8]);
    applyAngularRow(impulse, r, a, b);
    t[0] += impulse;
}

inline void solveAngularMotor(const hkReal* r, Body& a, Body& b, hkReal* t, const Context& c) {
    const hkReal impulse =
        motorImpulse(r + 8, r[7], angularRowSumVelocity(r, a, b), angularRowSplitVelocity(r, a, b), r[3], t, c);
    applyAngularRow(impulse, r, a, b);
    t[0] += impulse;
}

// Contact points push only: the accumulated impulse never drops below 0.
inline void solveContactPoint(const hkReal* r, Body& a, Body& b, hkReal* t, const Context&) {
    hkReal impulse = (r[3] - rowVelocity(r, a, b)) * r[7];
    impulse = maxOf(impulse, -t[0]);
    applyRow(impulse, r, a, b);
    t[0] += impulse;
}

inline void solveContactPointMaxImpulse(const hkReal* r, Body& a, Body& b, hkReal* t, const Context&) {
    hkReal impulse = (r[3] - rowVelocity(r, a, b)) * r[7];
    impulse = maxOf(impulse, -t[0]);
    impulse = minOf(impulse, r[11] - t[0]);
    applyRow(impulse, r, a, b);
    t[0] += impulse;
}

// Two points solved together through the record's 2x2 inverse (M00 at 11, M11 at 23, M01 at 24); where the block
// solution would pull a point, the other one (or point 0 clamped) is solved alone.
[[gnu::always_inline]] inline void solveContactPointPair(const hkReal* r, Body& a, Body& b, hkReal* t, const Context&) {
    const hkReal* r1 = r + 12;
    hkReal velocity0, velocity1;
    rowVelocities(r, r1, a, b, velocity0, velocity1);
    const hkReal gap0 = r[3] - velocity0;
    const hkReal gap1 = r1[3] - velocity1;
    const hkReal impulse0 = r[11] * gap0 + r[24] * gap1;
    const hkReal impulse1 = r[24] * gap0 + r1[11] * gap1;
    if (impulse0 > -t[0]) {
        if (impulse1 > -t[1]) {
            applyRow(impulse0, r, a, b);
            applyRow(impulse1, r1, a, b);
            t[0] += impulse0;
            t[1] += impulse1;
            return;
        }
    } else {
        const hkReal alone1 = r1[7] * gap1;
        if (alone1 > -t[1]) {
            applyRow(alone1, r1, a, b);
            t[1] += alone1;
            return;
        }
    }
    const hkReal alone0 = maxOf(r[7] * gap0, -t[0]);
    applyRow(alone0, r, a, b);
    t[0] += alone0;
}

// The two tangent rows of friction 2D and 3D: row 0 at 0 (M00 at 11), row 1 at 12 (M11 at 23), M01 at `m01`.
inline void frictionImpulses(const hkReal* r, hkReal m01, const Body& a, const Body& b, hkReal& impulse0,
                             hkReal& impulse1) {
    hkReal velocity0, velocity1;
    rowVelocities(r, r + 12, a, b, velocity0, velocity1);
    const hkReal gap0 = r[3] - velocity0;
    const hkReal gap1 = r[15] - velocity1;
    impulse0 = r[11] * gap0 + m01 * gap1;
    impulse1 = m01 * gap0 + r[23] * gap1;
}

// Row 0's impulse first, then row 1's, each into its accumulated impulse.
inline void applyFrictionImpulses(const hkReal* r, hkReal impulse0, hkReal impulse1, Body& a, Body& b, hkReal* t) {
    applyRow(impulse0, r, a, b);
    t[0] += impulse0;
    applyRow(impulse1, r + 12, a, b);
    t[1] += impulse1;
}

// Bounds one pass's friction impulse to a circle of radius maxImpulse.
[[gnu::always_inline]] inline void solveFriction2d(const hkReal* r, Body& a, Body& b, hkReal* t, const Context&) {
    hkReal impulse0, impulse1;
    frictionImpulses(r, r[24], a, b, impulse0, impulse1);
    const hkReal maxImpulse = r[25];
    const hkReal lengthSquared = impulse0 * impulse0 + impulse1 * impulse1;
    const hkReal maxSquared = maxImpulse * maxImpulse;
    hkReal scale = 1.0f;
    if (lengthSquared > maxSquared) {
        scale = std::sqrt(maxSquared / lengthSquared);
        impulse0 *= scale;
        impulse1 *= scale;
    }
    t[2] = scale;
    applyFrictionImpulses(r, impulse0, impulse1, a, b, t);
}

// The twist row (angular shape at 24) counts in units of a linear impulse for the bound; the radius makes it the
// angular impulse applied.
[[gnu::always_inline]] inline void solveFriction3d(const hkReal* r, Body& a, Body& b, hkReal* t, const Context&) {
    hkReal impulse0, impulse1;
    frictionImpulses(r, r[32], a, b, impulse0, impulse1);
    const hkReal* twist = r + 24;
    hkReal impulse2 = twist[3] * (twist[7] - angularRowVelocity(twist, a, b));
    const hkReal maxImpulse = r[33];
    const hkReal lengthSquared = impulse0 * impulse0 + impulse1 * impulse1 + impulse2 * impulse2;
    hkReal scale = 1.0f;
    if (lengthSquared > maxImpulse * maxImpulse) {
        scale = maxImpulse / std::sqrt(lengthSquared);
        impulse0 *= scale;
        impulse1 *= scale;
        impulse2 *= scale;
    }
    t[3] = scale;
    applyFrictionImpulses(r, impulse0, impulse1, a, b, t);
    const hkReal torque = r[34] * impulse2;
    applyAngularRow(torque, twist, a, b);
    t[2] += torque;
}

// Row 1 sees what row 0 did.
inline void solveAngularFrictionPair(const hkReal* r, Body& a, Body& b, hkReal* t, const Context&) {
    for (int k = 0; k < 2; ++k) {
        const hkReal* row = r + 8 * k;
        hkReal impulse = (row[7] - angularRowVelocity(row, a, b)) * row[3];
        t[2 + k] = limitImpulse(impulse, r[16]);
        applyAngularRow(impulse, row, a, b);
        t[k] += impulse;
    }
}

inline void solveMassChanger(const hkReal* r, Body& a, Body& b, hkReal*, const Context&) {
    a.invMasses.m_quad = load(r);
    b.invMasses.m_quad = load(r + 4);
}

// The surface velocity goes in once per pass and, weighted by the steps done, into the running sum as well.
inline void solveMovingSurface(const hkReal* r, Body& a, Body& b, hkReal*, const Context& c) {
    hkInt32 selector;
    std::memcpy(&selector, r + 4, sizeof(selector));
    Body& body = selector == 0 ? a : b;
    const __m128 delta = load(r);
    const hkReal weight = c.info->tauOverDampingVector(0) * hkReal(c.state.stepIndex);
    const __m128 weighted = _mm_mul_ps(_mm_set1_ps(weight), delta);
    body.linearVelocity.m_quad = _mm_add_ps(body.linearVelocity.m_quad, delta);
    body.linearVelocity.m_quad = _mm_add_ps(body.linearVelocity.m_quad, weighted);
    body.getSumLinearVelocity().m_quad = _mm_add_ps(body.getSumLinearVelocity().m_quad, weighted);
}

inline __m128 mulMatrix3(const hkReal* m, const hkVector4& v) {
    const hkMatrix3 matrix(hkVector4(load(m)), hkVector4(load(m + 4)), hkVector4(load(m + 8)));
    hkVector4 out;
    hkVector4::setMulMatrix3(out, matrix, v);
    return out.m_quad;
}

inline void solveCenterOfMassChanger(const hkReal* r, Body& a, Body& b, hkReal*, const Context&) {
    const __m128 turnA = mulMatrix3(r, a.angularVelocity);
    const __m128 turnB = mulMatrix3(r + 12, b.angularVelocity);
    const __m128 sumTurnA = mulMatrix3(r, a.getSumAngularVelocity());
    const __m128 sumTurnB = mulMatrix3(r + 12, b.getSumAngularVelocity());
    a.linearVelocity.m_quad = _mm_add_ps(a.linearVelocity.m_quad, turnA);
    a.getSumLinearVelocity().m_quad = _mm_add_ps(a.getSumLinearVelocity().m_quad, sumTurnA);
    b.linearVelocity.m_quad = _mm_add_ps(b.linearVelocity.m_quad, turnB);
    b.getSumLinearVelocity().m_quad = _mm_add_ps(b.getSumLinearVelocity().m_quad, sumTurnB);
}

} // namespace hkpSolverRules
