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

constexpr hkReal ROUTINE_EPSILON = 1.1920929e-07f;
constexpr hkReal ROUTINE_HALF_PI = 1.5707964f;

const hkVector4& routineColumn(const hkTransform& frame, int i) {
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

} // namespace

void hkpBuildBridgeAtomRecords(const hkpBridgeConstraintAtom& atom, const hkpSolverStepInput& input, hkUint8*& cursor) {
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
    d.setSub4(frameA.getTranslation(), frameB.getTranslation());
    hkReal length = d.length3();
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
    const int free = atom.freeRotationAxis;
    hkVector4 negated;
    negated.setNeg4(routineColumn(frameB, free + 1));
    hkpBuildAngularRow({routineColumn(frameA, free), routineColumn(frameB, free + 2), routineColumn(frameB, free + 1)},
                       input, cursor);
    hkpBuildAngularRow({routineColumn(frameA, free), negated, routineColumn(frameB, free + 2)}, input, cursor);
}

void hkpBuildAngAtomRecords(const hkpAngConstraintAtom& atom, const hkpSolverStepInput& input,
                            const hkTransform& frameA, const hkTransform& frameB, hkUint8*& cursor) {
    for (int i = atom.firstConstrainedAxis; i < atom.firstConstrainedAxis + atom.numConstrainedAxes; ++i)
        hkpBuildAngularRow({routineColumn(frameA, i + 1), routineColumn(frameA, i), routineColumn(frameB, i + 2)},
                           input, cursor);
}

void hkpBuildAngFrictionAtomRecords(const hkpAngFrictionConstraintAtom& atom, hkUint8*& cursor,
                                    const hkTransform& frame, const hkpSolverStepInput& input) {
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
    twist.setAdd4(routineColumn(frameA, atom.twistAxis), routineColumn(frameB, atom.twistAxis));
    const hkReal length = twist.length3();
    hkReal halfLength = 0.0f;
    if (length > 1e-16f) {
        halfLength = 0.5f * length;
        twist.mul4(1.0f / length);
    } else {
        twist = routineColumn(frameB, atom.twistAxis);
    }
    hkVector4 u, v;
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
    if (w.lengthSquared3() < ROUTINE_EPSILON)
        return 1;
    const hkReal sine = w.length3();
    const hkReal theta = hkAtan2Approx(sine, twist.dot3(ref));
    const bool perpendicular = atom.angleMeasurementMode == hkpConeLimitConstraintAtom::ZERO_WHEN_VECTORS_PERPENDICULAR;
    const hkReal angle = perpendicular ? ROUTINE_HALF_PI - theta : theta;
    hkVector4 axis;
    axis.setMul4((perpendicular ? 1.0f : -1.0f) / sine, w);
    routineFillLimit(axis, angle, atom.minAngle, atom.maxAngle, atom.angularLimitsTauFactor * input.tau, out);
    return 0;
}

int hkpMeasureConeLimit(const hkpConeLimitConstraintAtom& atom, const hkpSolverStepInput& input,
                        const hkTransform& frameA, const hkTransform& frameB, hkpConstraintLimitParameters& out,
                        hkpKeepConeAngleOffset) {
    if (hkpMeasureConeLimit(atom, input, frameA, frameB, out))
        return 1;
    if (atom.memOffsetToAngleOffset > 1) {
        // A kept offset lets the limit give way a little at first and then close in, instead of snapping.
        auto* offsetWord = reinterpret_cast<hkReal*>(reinterpret_cast<hkUint8*>(input.constraintRuntime) +
                                                     atom.memOffsetToAngleOffset);
        const hkReal offset = *offsetWord;
        const hkReal dt = input.frameDeltaTime;
        const hkReal iota = -input.constraintRuntime->internalSolverData;
        const hkReal angle = out.currentAngle;
        const hkReal m = std::fmax(0.05f * offset, 0.5f * dt);
        hkReal nextOffset = offset - m;
        hkReal nextAngle = angle - offset + m;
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
    const hkReal tau = params.tau;
    hkpStoreVector3(out.row.angularA, angularA);
    out.row.invEffMass = tau / d;
    hkpStoreVector3(out.row.angularB, angularB);
    out.row.rhs = -params.currentAngle * invDt;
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
    crossB.setCross(u, leverB);
    angularA.setRotatedDir(bodyA.worldToLocal, crossA);
    angularB.setRotatedDir(bodyB.worldToLocal, crossB);
    hkReal angularTerms = 0.0f;
    for (int k = 0; k < 3; ++k)
        angularTerms += angularA(k) * angularA(k) * bodyA.invMasses(k) + angularB(k) * angularB(k) * bodyB.invMasses(k);
    const hkReal d = angularTerms + leverage * leverage * bodyB.invMasses(3) + bodyA.invMasses(3) + ROUTINE_EPSILON;
    auto& out = *reinterpret_cast<hkpJacobianPulleyRow*>(cursor);
    hkpStoreVector3(out.directionA, dA);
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
    const hkpPulleyPivots pivots = {frameA.getTranslation(), frameB.getTranslation(), atom.fixedPivotAinWorld,
                                    atom.fixedPivotBinWorld, atom.ropeLength,         atom.leverageOnBodyB};
    hkpBuildPulleyAtomRecords(pivots, input, cursor);
}
