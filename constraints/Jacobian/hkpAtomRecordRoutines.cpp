/*
 * Turns the atoms of a constraint into the Jacobian records that the solver reads. The set-local
 * routines fill the world frames A and B from the body transforms; the row routines then take
 * pivots and axes from these frames, write their records at the cursor and move it on. Angular
 * limits take two steps: a measure routine fills the limit parameters, and hkpWriteAngLimitRecord
 * turns them into a row. Step data, both bodies' accumulators and the constraint's runtime come in
 * through the solver step input.
 */
#include "constraints/Jacobian/hkpAtomRecordRoutines.h"

#include "Common/Base/Math/Functions/hkFloatFunctions.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Jacobian/hkpConstraintRowBuilders.h"
#include "constraints/Jacobian/hkpJacobianRecordWriters.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <cmath>

namespace {

// Compared with a squared length this means a length of about 0.00035; added to a denominator it
// keeps the quotient finite when the inverse masses are 0.
constexpr hkReal ROUTINE_EPSILON = 1.1920929e-07f;
constexpr hkReal ROUTINE_HALF_PI = 1.5707964f;

const hkVector4& routineColumn(const hkTransform& frame, int i) {
    // The wrap lets callers ask for the axes after a given one: axis 2 plus 1 is 3 and gives
    // column 0. The result refers into the frame, which has to outlive it.
    return frame.getRotation().getColumn(i % 3);
}

hkVector4 routineUnitOr(const hkVector4& v, const hkVector4& fallback) {
    if (v.lengthSquared3() > ROUTINE_EPSILON) {
        hkVector4 unit;
        unit.setMul4(1.0f / v.length3(), v);
        return unit;
    }
    return fallback;
}

void routineFillLimit(const hkVector4& axis, hkReal angle, hkReal minAngle, hkReal maxAngle, hkReal tau,
                      hkpConstraintLimitParameters& out) {
    out.axis = axis;
    out.minAngle = minAngle;
    out.maxAngle = maxAngle;
    out.currentAngle = angle;
    out.tau = tau;
}

// Two angular rows as hkpBuildAngularRow writes them for axes axis0 and axis1 and errors v0 . v2 (error0, error1),
// worked out side by side: lanes 0 and 1 hold body A's parts of rows 0 and 1, lanes 2 and 3 body B's, each lane with
// that builder's operations and operand order, so both rows have the bits of rows built one at a time.
void routineBuildAngularRowPair(const hkVector4& axis0, const hkVector4& axis1, hkReal error0, hkReal error1,
                                const hkpSolverStepInput& input, hkUint8*& cursor) {
    const hkpVelocityAccumulator& a = *input.accumulatorA;
    const hkpVelocityAccumulator& b = *input.accumulatorB;
    const __m128 signBit = _mm_set1_ps(-0.0f);
    // Component c of the axes: (axis0, axis1, -axis0, -axis1), body B's rows turning the other way.
    const __m128 lo = _mm_unpacklo_ps(axis0.m_quad, axis1.m_quad);
    const __m128 hi = _mm_unpackhi_ps(axis0.m_quad, axis1.m_quad);
    const __m128 loNegated = _mm_xor_ps(lo, signBit);
    const __m128 axes[3] = {_mm_movelh_ps(lo, loNegated), _mm_movehl_ps(loNegated, lo),
                            _mm_movelh_ps(hi, _mm_xor_ps(hi, signBit))};
    // Row r of each body's worldToLocal column j, as (A, A, B, B), times component j of the axes, summed over j.
    const hkRotation& rotationA = a.worldToLocal;
    const hkRotation& rotationB = b.worldToLocal;
    // Each xy value holds x and y of one column for both bodies, as (A.x, B.x, A.y, B.y); the zw
    // ones hold z and w the same way.
    const __m128 xy0 = _mm_unpacklo_ps(rotationA.getColumn(0).m_quad, rotationB.getColumn(0).m_quad);
    const __m128 xy1 = _mm_unpacklo_ps(rotationA.getColumn(1).m_quad, rotationB.getColumn(1).m_quad);
    const __m128 xy2 = _mm_unpacklo_ps(rotationA.getColumn(2).m_quad, rotationB.getColumn(2).m_quad);
    const __m128 zw0 = _mm_unpackhi_ps(rotationA.getColumn(0).m_quad, rotationB.getColumn(0).m_quad);
    const __m128 zw1 = _mm_unpackhi_ps(rotationA.getColumn(1).m_quad, rotationB.getColumn(1).m_quad);
    const __m128 zw2 = _mm_unpackhi_ps(rotationA.getColumn(2).m_quad, rotationB.getColumn(2).m_quad);
    const auto rotated = [&axes](__m128 c0, __m128 c1, __m128 c2) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, axes[0]), _mm_mul_ps(c1, axes[1])), _mm_mul_ps(c2, axes[2]));
    };
    // LOW spreads lanes 0 and 1 to (0, 0, 1, 1) and HIGH lanes 2 and 3 to (2, 2, 3, 3), which
    // turns the (A, B) pairs into the (A, A, B, B) order of the axes.
    constexpr int LOW = _MM_SHUFFLE(1, 1, 0, 0);
    constexpr int HIGH = _MM_SHUFFLE(3, 3, 2, 2);
    const __m128 angular[3] = {
        rotated(_mm_shuffle_ps(xy0, xy0, LOW), _mm_shuffle_ps(xy1, xy1, LOW), _mm_shuffle_ps(xy2, xy2, LOW)),
        rotated(_mm_shuffle_ps(xy0, xy0, HIGH), _mm_shuffle_ps(xy1, xy1, HIGH), _mm_shuffle_ps(xy2, xy2, HIGH)),
        rotated(_mm_shuffle_ps(zw0, zw0, LOW), _mm_shuffle_ps(zw1, zw1, LOW), _mm_shuffle_ps(zw2, zw2, LOW))};
    // The inverse inertias are used per body axis, which is why the axes were turned into local
    // space first. Each lane of sums adds up the squared local components times these.
    const __m128 masses = _mm_unpacklo_ps(a.invMasses.m_quad, b.invMasses.m_quad);
    const __m128 massesZ = _mm_unpackhi_ps(a.invMasses.m_quad, b.invMasses.m_quad);
    const __m128 sums =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(angular[0], angular[0]), _mm_shuffle_ps(masses, masses, LOW)),
                              _mm_mul_ps(_mm_mul_ps(angular[1], angular[1]), _mm_shuffle_ps(masses, masses, HIGH))),
                   _mm_mul_ps(_mm_mul_ps(angular[2], angular[2]), _mm_shuffle_ps(massesZ, massesZ, LOW)));
    // Lanes 0 and 1: body A's sum plus body B's, then the epsilon.
    const __m128 d = _mm_add_ps(_mm_add_ps(sums, _mm_movehl_ps(sums, sums)), _mm_set1_ps(ROUTINE_EPSILON));
    // Two bodies with zero inverse inertia leave only the epsilon in d, so the quotient is large
    // but finite. Lanes 2 and 3 belong to no row and are dropped below.
    const __m128 invEffMass = _mm_div_ps(_mm_set1_ps(input.dampingFactor), d);
    const hkReal ecf = input.errorCorrectionFactor;
    const __m128 rhs = _mm_setr_ps(-error0 * ecf, -error1 * ecf, 0.0f, 0.0f);
    // After the transpose: row 0's A half, row 1's A half, row 0's B half, row 1's B half; the last lanes take
    // (invEffMass 0, invEffMass 1, rhs 0, rhs 1).
    __m128 halves[4] = {angular[0], angular[1], angular[2], _mm_shuffle_ps(invEffMass, rhs, _MM_SHUFFLE(1, 0, 1, 0))};
    _MM_TRANSPOSE4_PS(halves[0], halves[1], halves[2], halves[3]);
    for (int i = 0; i < 2; ++i) {
        auto* row = reinterpret_cast<hkReal*>(cursor);
        // A row is eight floats: body A's local axis, the inverse effective mass, body B's local
        // axis and the right side. Row i takes halves i and i + 2.
        _mm_storeu_ps(row, halves[i]);
        _mm_storeu_ps(row + 4, halves[i + 2]);
        hkpTagJacobianRecord(cursor, hkpJacobianRecord::JACOBIAN_ANGULAR);
        cursor += sizeof(hkpJacobianAngularRow);
    }
}

} // namespace

void hkpBuildBridgeAtomRecords(const hkpBridgeConstraintAtom& atom, const hkpSolverStepInput& input, hkUint8*& cursor) {
    // The header record goes in even when the bridge has no build function; any rows after it come
    // from that function.
    hkpDropHeaderRecord(input, cursor);
    if (atom.buildJacobianFunc)
        atom.buildJacobianFunc(atom.constraintData, input, cursor);
}

void hkpSetLocalTransformOneSide(const hkTransform& bodyTransform, const hkTransform& localTransform,
                                 hkTransform& frameOut) {
    frameOut.setMul(bodyTransform, localTransform);
}

void hkpBuildSetLocalTransforms(const hkpSetLocalTransformsConstraintAtom& atom, const hkpSolverStepInput& input,
                                hkTransform& frameA, hkTransform& frameB) {
    hkpSetLocalTransformOneSide(*input.transformA, atom.transformA, frameA);
    hkpSetLocalTransformOneSide(*input.transformB, atom.transformB, frameB);
}

void hkpBuildSetLocalTranslations(const hkpSetLocalTranslationsConstraintAtom& atom, const hkpSolverStepInput& input,
                                  hkTransform& frameA, hkTransform& frameB) {
    // Writes the origins alone. The rotations of both frames stay as they were, so rows that need
    // axes depend on something else having set them, such as hkpBuildSetLocalRotations.
    frameA.getTranslation().setTransformedPos(*input.transformA, atom.translationA);
    frameB.getTranslation().setTransformedPos(*input.transformB, atom.translationB);
}

void hkpBuildSetLocalRotations(const hkpSetLocalRotationsConstraintAtom& atom, const hkpSolverStepInput& input,
                               hkTransform& frameA, hkTransform& frameB) {
    frameA.getRotation().setMul(input.transformA->getRotation(), atom.rotationA);
    frameB.getRotation().setMul(input.transformB->getRotation(), atom.rotationB);
}

void hkpBuildStiffSpringAtomRecords(const hkTransform& frameA, const hkTransform& frameB,
                                    const hkpStiffSpringConstraintAtom& atom, const hkpSolverStepInput& input,
                                    hkUint8*& cursor) {
    hkVector4 d;
    // Points from B's pivot to A's. With the pivots 3 apart and a rest length of 2, the row gets
    // the unit vector along this line and 2 - 3 = -1.
    d.setSub4(frameA.getTranslation(), frameB.getTranslation());
    hkReal length = d.length3();
    // Pivots that coincide give no direction, so the x axis is used, and length is set to 0 to
    // make the error exactly the rest length.
    hkVector4 direction(1.0f, 0.0f, 0.0f, 0.0f);
    if (length > ROUTINE_EPSILON) {
        hkVector4 divisor;
        divisor.setAll(length);
        direction.setDiv4(d, divisor);
    } else {
        length = 0.0f;
    }
    hkpBuildStiffSpringRow({frameA.getTranslation(), frameB.getTranslation(), direction}, input, cursor,
                           atom.length - length);
}

void hkpBuildLinAtomRecords(const hkTransform& frameA, const hkTransform& frameB, const hkpLinConstraintAtom& atom,
                            const hkpSolverStepInput& input, hkUint8*& cursor) {
    hkpBuildLinearRow({frameA.getTranslation(), frameB.getTranslation(), routineColumn(frameB, atom.axisIndex)}, input,
                      cursor);
}

void hkpBuildLinSoftAtomRecords(const hkTransform& frameA, const hkTransform& frameB,
                                const hkpLinSoftConstraintAtom& atom, const hkpSolverStepInput& input,
                                hkUint8*& cursor) {
    hkpBuildSoftLinearRow({{frameA.getTranslation(), frameB.getTranslation(), routineColumn(frameB, atom.axisIndex)},
                           atom.tau,
                           atom.damping},
                          input, cursor);
}

void hkpBuildLinLimitAtomRecords(const hkTransform& frameA, const hkTransform& frameB,
                                 const hkpLinLimitConstraintAtom& atom, const hkpSolverStepInput& input,
                                 hkUint8*& cursor) {
    hkpBuildLinearLimitRow(
        {{frameA.getTranslation(), frameB.getTranslation(), routineColumn(frameB, atom.axisIndex)}, atom.min, atom.max},
        input, cursor);
}

void hkpBuildLinFrictionAtomRecords(const hkpLinFrictionConstraintAtom& atom, const hkTransform& frameA,
                                    const hkTransform& frameB, const hkpSolverStepInput& input, hkUint8*& cursor) {
    // Without friction a skip record goes in for the one row left out, so the atom leaves a record
    // in either case.
    if (atom.isEnabled && atom.maxFrictionForce > 0.0f)
        hkpBuildLinearFrictionRow(
            {{frameA.getTranslation(), frameB.getTranslation(), routineColumn(frameB, atom.frictionAxis)},
             atom.maxFrictionForce,
             input.constraintRuntime},
            input, cursor);
    else
        hkpWriteSkipRecord(cursor, 1);
}

void hkpBuild2dAngAtomRecords(const hkp2dAngConstraintAtom& atom, const hkpSolverStepInput& input,
                              const hkTransform& frameA, const hkTransform& frameB, hkUint8*& cursor) {
    // Row 0 turns about B_(free+2) with error A_free . B_(free+1), row 1 about -B_(free+1) with error
    // A_free . B_(free+2); both are built side by side as routineBuildAngularRowPair does.
    const int free = atom.freeRotationAxis;
    // For free axis 2, b1 is B's column 0 and b2 is B's column 1. Both errors are 0 when A's free
    // axis is at right angles to these two, that is, parallel to B's free axis.
    const hkVector4& freeA = routineColumn(frameA, free);
    const hkVector4& b1 = routineColumn(frameB, free + 1);
    const hkVector4& b2 = routineColumn(frameB, free + 2);
    hkVector4 negated;
    // The minus makes the two rows alike: near the aligned position, turning A a little about
    // either row's axis raises that row's error by the same angle.
    negated.setNeg4(b1);
    const hkReal error0 = freeA.dot3(b1);
    const hkReal error1 = freeA.dot3(b2);
    routineBuildAngularRowPair(b2, negated, error0, error1, input, cursor);
}

void hkpBuildAngAtomRecords(const hkpAngConstraintAtom& atom, const hkpSolverStepInput& input,
                            const hkTransform& frameA, const hkTransform& frameB, hkUint8*& cursor) {
    // For i = 2 the row takes A's columns 0 and 2 and B's column 1; A's column 0 and B's column 1
    // are perpendicular when the frames line up. A count of 0 writes nothing.
    for (int i = atom.firstConstrainedAxis; i < atom.firstConstrainedAxis + atom.numConstrainedAxes; ++i)
        hkpBuildAngularRow({routineColumn(frameA, i + 1), routineColumn(frameA, i), routineColumn(frameB, i + 2)},
                           input, cursor);
}

void hkpBuildAngFrictionAtomRecords(const hkpAngFrictionConstraintAtom& atom, hkUint8*& cursor,
                                    const hkTransform& frame, const hkpSolverStepInput& input) {
    // The skip record stands for as many rows as there are friction axes. Live rows get a pointer
    // to the first column and a count, so the wrap in routineColumn applies to the first axis
    // alone.
    if (!atom.isEnabled || atom.maxFrictionTorque == 0.0f)
        hkpWriteSkipRecord(cursor, atom.numFrictionAxes);
    else
        hkpBuildAngularFrictionRows({&routineColumn(frame, atom.firstFrictionAxis), input.constraintRuntime,
                                     atom.maxFrictionTorque, atom.numFrictionAxes},
                                    input, cursor);
}

int hkpMeasureAngLimit(const hkpAngLimitConstraintAtom& atom, const hkpSolverStepInput& input,
                       const hkTransform& frameA, const hkTransform& frameB, hkpConstraintLimitParameters& out) {
    if (!atom.isEnabled)
        return 1;
    // The runtime keeps the angle with its sign flipped, hence the minus; an enabled atom
    // therefore needs a runtime. A disabled one has already returned 1 with out unfilled.
    const hkReal angle =
        hkpAngleNearestTo(hkpAngleAboutFrameAxis(frameA.getRotation(), frameB.getRotation(), atom.limitAxis),
                          -input.constraintRuntime->internalSolverData);
    routineFillLimit(routineColumn(frameA, atom.limitAxis), angle, atom.minAngle, atom.maxAngle,
                     atom.angularLimitsTauFactor * input.tau, out);
    return 0;
}

void hkpMeasureTwistLimit(const hkpTwistLimitConstraintAtom& atom, const hkpSolverStepInput& input,
                          const hkTransform& frameA, const hkTransform& frameB, hkpConstraintLimitParameters& out) {
    hkVector4 twist;
    // The axis is the mean of both bodies' twist axes. Half the sum's length is the cosine of half
    // the angle between them, and tau is scaled with its square: axes 90 degrees apart give 0.707
    // and half the strength.
    twist.setAdd4(routineColumn(frameA, atom.twistAxis), routineColumn(frameB, atom.twistAxis));
    const hkReal length = twist.length3();
    hkReal halfLength = 0.0f;
    if (length > 1e-16f) {
        halfLength = 0.5f * length;
        twist.mul4(1.0f / length);
    } else {
        // Opposite axes cancel out. B's axis keeps the cross products below defined, while
        // halfLength 0 makes tau 0.
        twist = routineColumn(frameB, atom.twistAxis);
    }
    hkVector4 u, v;
    // v is the part of B's reference axis across the twist axis, and u is v turned by 90 degrees
    // about it. Both have the same length, so the arc tangent needs no normalising.
    u.setCross(twist, routineColumn(frameB, atom.refAxis));
    v.setCross(u, twist);
    const hkVector4& ref = routineColumn(frameA, atom.refAxis);
    const hkReal angle = hkAtan2Approx(ref.dot3(u), ref.dot3(v));
    routineFillLimit(twist, angle, atom.minAngle, atom.maxAngle,
                     atom.angularLimitsTauFactor * input.tau * halfLength * halfLength, out);
}

int hkpMeasureConeLimit(const hkpConeLimitConstraintAtom& atom, const hkpSolverStepInput& input,
                        const hkTransform& frameA, const hkTransform& frameB, hkpConstraintLimitParameters& out) {
    const hkVector4& twist = routineColumn(frameA, atom.twistAxisInA);
    const hkVector4& ref = routineColumn(frameB, atom.refAxisInB);
    hkVector4 w;
    w.setCross(twist, ref);
    // Nearly parallel vectors leave no axis to turn about, whether they point the same way or
    // opposite ways. The caller gets 1 and out unfilled.
    if (w.lengthSquared3() < ROUTINE_EPSILON)
        return 1;
    const hkReal sine = w.length3();
    // The sine is positive here, so theta lies between 0 and pi. Vectors 60 degrees apart give
    // 1.047, or 1.571 - 1.047 = 0.524 in the perpendicular mode.
    const hkReal theta = hkAtan2Approx(sine, twist.dot3(ref));
    const bool perpendicular = atom.angleMeasurementMode == hkpConeLimitConstraintAtom::ZERO_WHEN_VECTORS_PERPENDICULAR;
    const hkReal angle = perpendicular ? ROUTINE_HALF_PI - theta : theta;
    hkVector4 axis;
    // Dividing by the sine makes w a unit vector. Turning A about w brings its axis closer to B's,
    // which lowers theta but raises the perpendicular form, so the sign follows the mode.
    axis.setMul4((perpendicular ? 1.0f : -1.0f) / sine, w);
    routineFillLimit(axis, angle, atom.minAngle, atom.maxAngle, atom.angularLimitsTauFactor * input.tau, out);
    return 0;
}

int hkpMeasureConeLimit(const hkpConeLimitConstraintAtom& atom, const hkpSolverStepInput& input,
                        const hkTransform& frameA, const hkTransform& frameB, hkpConstraintLimitParameters& out,
                        hkpKeepConeAngleOffset) {
    if (hkpMeasureConeLimit(atom, input, frameA, frameB, out))
        return 1;
    // A value of 1 or less means that no offset is kept; larger ones are bytes from the start of
    // the runtime block.
    if (atom.memOffsetToAngleOffset > 1) {
        // A kept offset lets the limit give way a little at first and then close in, instead of snapping.
        auto* offsetWord = reinterpret_cast<hkReal*>(reinterpret_cast<hkUint8*>(input.constraintRuntime) +
                                                     atom.memOffsetToAngleOffset);
        const hkReal offset = *offsetWord;
        const hkReal dt = input.frameDeltaTime;
        const hkReal iota = -input.constraintRuntime->internalSolverData;
        const hkReal angle = out.currentAngle;
        // It closes by a twentieth a frame of the span the rows correct over: the short frames after a long one
        // carry the long one's span, and a twentieth of each of them would close it many times as fast.
        const hkReal m = std::fmax(0.05f * offset * input.summedMoveCorrectionShare(), 0.5f * dt);
        // The first part of m shrinks with the offset, so the floor of half a dt is what lets it
        // run out. For offset 0.2, dt 1/60 and a share of 1, m is 0.01: the offset becomes 0.19
        // and the angle reads 0.19 less than measured.
        hkReal nextOffset = offset - m;
        hkReal nextAngle = angle - offset + m;
        // When the measured angle less the offset lies past the last angle by more than m and a
        // quarter dt, the offset grows so that the reported angle is the last one plus m. Going on
        // with angle 1.0 and iota 0.7: q is -0.1, the offset becomes 0.29 and the angle 0.71. An
        // iota of 0 is not taken as a last angle.
        const hkReal q = iota - angle + offset;
        if (m + dt / 4.0f < -q && iota != 0.0f) {
            nextOffset = nextOffset - q;
            nextAngle = nextAngle + q;
        }
        *offsetWord = std::fmax(nextOffset, ROUTINE_EPSILON);
        out.currentAngle = nextAngle;
    }
    return 0;
}

void hkpWriteAngLimitRecord(const hkpConstraintLimitParameters& params, const hkpSolverStepInput& input,
                            hkUint8*& cursor) {
    hkVector4 angularA, angularB;
    const hkReal d = hkpComputeAngularRowTerms(params.axis, input, angularA, angularB);
    auto& out = *reinterpret_cast<hkpJacobianAngularLimitRow*>(cursor);
    const hkReal invDt = input.subStepInvDeltaTime;
    hkpStoreVector3(out.row.angularA, angularA);
    out.row.invEffMass = params.tau / d;
    hkpStoreVector3(out.row.angularB, angularB);
    out.row.rhs = -params.currentAngle * invDt;
    // The depth past the limit, and the steps' move against it, are corrected over the span the other rows carry
    // on: a long frame leaves the bodies deeper past the limit than a short one, and the short frame after it would
    // turn that depth into a velocity as many times larger, which the bodies keep.
    const hkReal tau = params.tau * input.summedMoveCorrectionShare();
    // With a params.tau of 0.8, a share of 0.5 and an inverse step of 60, tau is 0.4: a minimum of
    // -0.5 gives 12 and a maximum of 1 gives -24. rhs holds no tau, so tauFactor goes along.
    out.lowerLimitTerm = -params.minAngle * invDt * tau;
    out.upperLimitTerm = -params.maxAngle * invDt * tau;
    out.tauFactor = tau;
    hkpTagJacobianRecord(cursor, hkpJacobianRecord::JACOBIAN_ANGULAR_LIMIT);
    cursor += sizeof(hkpJacobianAngularLimitRow);
}

void hkpBuildPulleyAtomRecords(const hkpPulleyPivots& pivots, const hkpSolverStepInput& input, hkUint8*& cursor) {
    const hkpVelocityAccumulator& bodyA = *input.accumulatorA;
    const hkpVelocityAccumulator& bodyB = *input.accumulatorB;
    hkVector4 towardsA, fromB;
    // A's vector runs towards its fixed pivot and B's away from its own, so B's part of the row
    // acts with the opposite sign.
    towardsA.setSub4(pivots.fixedPivotAinWorld, pivots.pivotA);
    fromB.setSub4(pivots.pivotB, pivots.fixedPivotBinWorld);
    const hkVector4 dA = routineUnitOr(towardsA, hkVector4(1.0f, 0.0f, 0.0f, 0.0f));
    const hkVector4 dB = routineUnitOr(fromB, hkVector4(-1.0f, 0.0f, 0.0f, 0.0f));
    hkVector4 leverA, leverB, u;
    leverA.setSub4(pivots.pivotA, bodyA.centerOfMass);
    leverB.setSub4(pivots.pivotB, bodyB.centerOfMass);
    const hkReal leverage = pivots.leverageOnBodyB;
    u.setMul4(leverage, dB);
    hkVector4 crossA, crossB, angularA, angularB;
    crossA.setCross(leverA, dA);
    // The factors are swapped against crossA because B is driven along -u, and leverB x -u equals
    // u x leverB. u already holds the leverage, which so enters the angular part too.
    crossB.setCross(u, leverB);
    angularA.setRotatedDir(bodyA.worldToLocal, crossA);
    angularB.setRotatedDir(bodyB.worldToLocal, crossB);
    hkReal angularTerms = 0.0f;
    for (int k = 0; k < 3; ++k)
        angularTerms += angularA(k) * angularA(k) * bodyA.invMasses(k) + angularB(k) * angularB(k) * bodyB.invMasses(k);
    // Component 3 of invMasses is the inverse mass, the first three the inverse inertias. The
    // leverage counts squared: at 2, B's inverse mass weighs four times.
    const hkReal d = angularTerms + leverage * leverage * bodyB.invMasses(3) + bodyA.invMasses(3) + ROUTINE_EPSILON;
    auto& out = *reinterpret_cast<hkpJacobianPulleyRow*>(cursor);
    hkpStoreVector3(out.directionA, dA);
    // Rope parts of 2 and 1.5 with leverage 2 and a ropeLength of 4 give 2 + 3 - 4 = 1, times the
    // inverse step. Slack makes it negative.
    out.rhs = (towardsA.length3() + leverage * fromB.length3() - pivots.ropeLength) * input.subStepInvDeltaTime;
    for (int k = 0; k < 4; ++k)
        out.directionB[k] = u(k);
    hkpStoreVector3(out.angularA, angularA);
    out.invEffMass = input.dampingFactor / d;
    hkpStoreVector3(out.angularB, angularB);
    out.unused = d;
    hkpTagJacobianRecord(cursor, hkpJacobianRecord::JACOBIAN_PULLEY);
    cursor += sizeof(hkpJacobianPulleyRow);
}

void hkpBuildPulleyAtomRecords(const hkTransform& frameA, const hkTransform& frameB,
                               const hkpPulleyConstraintAtom& atom, const hkpSolverStepInput& input, hkUint8*& cursor) {
    // The frames supply the moving pivots, while the fixed ones are already in world space. The
    // list follows the field order of hkpPulleyPivots.
    const hkpPulleyPivots pivots = {frameA.getTranslation(), frameB.getTranslation(), atom.fixedPivotAinWorld,
                                    atom.fixedPivotBinWorld, atom.ropeLength,         atom.leverageOnBodyB};
    hkpBuildPulleyAtomRecords(pivots, input, cursor);
}
