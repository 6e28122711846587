#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"

#include "Common/Base/Math/Functions/hkFloatFunctions.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Jacobian/hkpBallSocketRowBuilders.h"
#include "constraints/Jacobian/hkpConstraintRowBuilders.h"
#include "constraints/Jacobian/hkpJacobianRecordWriters.h"
#include "constraints/Jacobian/hkpMotorRowBuilders.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <cmath>

namespace {

constexpr hkReal DISPATCHER_EPSILON = 1.1920929e-07f;
constexpr hkReal DISPATCHER_HALF_PI = 1.5707964f;

struct DispatcherFrames {
    hkTransform a;
    hkTransform b;

    const hkVector4& columnA(int i) const { return a.getRotation().getColumn(i % 3); }
    const hkVector4& columnB(int i) const { return b.getRotation().getColumn(i % 3); }
    const hkVector4& pivotA() const { return a.getTranslation(); }
    const hkVector4& pivotB() const { return b.getTranslation(); }
};

// Type 13: the limit's stiffness T scales its virtual mass and its bounds.
void dispatcherWriteAngularLimit(const hkVector4& axis, hkReal angle, hkReal minAngle, hkReal maxAngle, hkReal tau,
                                 const hkpSolverStepInput& input, hkUint8*& cursor) {
    hkVector4 angularA, angularB;
    const hkReal d = hkpComputeAngularRowTerms(axis, input, angularA, angularB);
    auto& out = *reinterpret_cast<hkpJacobianAngularLimitRow*>(cursor);
    const hkReal invDt = input.subStepInvDeltaTime;
    hkpStoreVector3(out.row.angularA, angularA);
    out.row.invEffMass = tau / d;
    hkpStoreVector3(out.row.angularB, angularB);
    out.row.rhs = -angle * invDt;
    out.lowerLimitTerm = -minAngle * invDt * tau;
    out.upperLimitTerm = -maxAngle * invDt * tau;
    out.tauFactor = tau;
    hkpTagJacobianRecord(cursor, hkpJacobianRecord::JACOBIAN_ANGULAR_LIMIT);
    cursor += sizeof(hkpJacobianAngularLimitRow);
}

void dispatcherAngularLimit(const hkpAngLimitConstraintAtom& atom, const DispatcherFrames& frames,
                            const hkpSolverStepInput& input, hkUint8*& cursor) {
    if (!atom.isEnabled) {
        hkpWriteSkipRecord(cursor, 1);
        return;
    }
    // The last solve's angle: the new one is taken within half a turn of it, so a limit beyond +-pi holds.
    const hkReal angle =
        hkpAngleNearestTo(hkpAngleAboutFrameAxis(frames.a.getRotation(), frames.b.getRotation(), atom.limitAxis),
                          -input.constraintRuntime->internalSolverData);
    dispatcherWriteAngularLimit(frames.columnA(atom.limitAxis), angle, atom.minAngle, atom.maxAngle,
                                atom.angularLimitsTauFactor * input.tau, input, cursor);
}

void dispatcherTwistLimit(const hkpTwistLimitConstraintAtom& atom, const DispatcherFrames& frames,
                          const hkpSolverStepInput& input, hkUint8*& cursor) {
    hkVector4 twist;
    twist.setAdd4(frames.columnA(atom.twistAxis), frames.columnB(atom.twistAxis));
    const hkReal length = twist.length3();
    hkReal halfLength = 0.0f;
    if (length > 1e-16f) {
        halfLength = 0.5f * length;
        twist.mul4(1.0f / length);
    } else {
        twist = frames.columnB(atom.twistAxis);
    }
    hkVector4 u, v;
    u.setCross(twist, frames.columnB(atom.refAxis));
    v.setCross(u, twist);
    const hkVector4& ref = frames.columnA(atom.refAxis);
    const hkReal angle = hkAtan2Approx(ref.dot3(u), ref.dot3(v));
    const hkReal tau = atom.angularLimitsTauFactor * input.tau * halfLength * halfLength;
    dispatcherWriteAngularLimit(twist, angle, atom.minAngle, atom.maxAngle, tau, input, cursor);
}

void dispatcherConeLimit(const hkpConeLimitConstraintAtom& atom, const DispatcherFrames& frames,
                         const hkpSolverStepInput& input, hkUint8*& cursor) {
    const hkVector4& twist = frames.columnA(atom.twistAxisInA);
    const hkVector4& ref = frames.columnB(atom.refAxisInB);
    hkVector4 w;
    w.setCross(twist, ref);
    if (w.lengthSquared3() < DISPATCHER_EPSILON) {
        // Parallel axes give no direction to push along.
        hkpWriteSkipRecord(cursor, 1);
        return;
    }
    const hkReal sine = w.length3();
    const hkReal theta = hkAtan2Approx(sine, twist.dot3(ref));
    const bool perpendicular = atom.angleMeasurementMode == hkpConeLimitConstraintAtom::ZERO_WHEN_VECTORS_PERPENDICULAR;
    hkReal angle = perpendicular ? DISPATCHER_HALF_PI - theta : theta;
    const hkReal sign = perpendicular ? 1.0f : -1.0f;
    hkVector4 axis;
    axis.setMul4(sign / sine, w);
    const hkReal tau = atom.angularLimitsTauFactor * input.tau;

    if (atom.memOffsetToAngleOffset > 1) {
        // A kept offset lets the limit give way a little at first and then close in, instead of snapping.
        auto* offsetWord = reinterpret_cast<hkReal*>(reinterpret_cast<hkUint8*>(input.constraintRuntime) +
                                                     atom.memOffsetToAngleOffset);
        const hkReal offset = *offsetWord;
        const hkReal dt = input.frameDeltaTime;
        const hkReal iota = -input.constraintRuntime->internalSolverData;
        const hkReal m = std::fmax(0.05f * offset, 0.5f * dt);
        hkReal nextOffset = offset - m;
        hkReal nextAngle = angle - offset + m;
        const hkReal q = iota - angle + offset;
        if (m + dt / 4.0f < -q && iota != 0.0f) {
            nextOffset = nextOffset - q;
            nextAngle = nextAngle + q;
        }
        *offsetWord = std::fmax(nextOffset, DISPATCHER_EPSILON);
        angle = nextAngle;
    }
    dispatcherWriteAngularLimit(axis, angle, atom.minAngle, atom.maxAngle, tau, input, cursor);
}

hkVector4 dispatcherUnitOr(const hkVector4& v, const hkVector4& fallback) {
    if (v.lengthSquared3() > DISPATCHER_EPSILON) {
        hkVector4 unit;
        unit.setMul4(1.0f / v.length3(), v);
        return unit;
    }
    return fallback;
}

void dispatcherPulley(const hkpPulleyConstraintAtom& atom, const DispatcherFrames& frames,
                      const hkpSolverStepInput& input, hkUint8*& cursor) {
    const hkpVelocityAccumulator& bodyA = *input.accumulatorA;
    const hkpVelocityAccumulator& bodyB = *input.accumulatorB;
    hkVector4 towardsA, fromB;
    towardsA.setSub4(atom.fixedPivotAinWorld, frames.pivotA());
    fromB.setSub4(frames.pivotB(), atom.fixedPivotBinWorld);
    const hkVector4 dA = dispatcherUnitOr(towardsA, hkVector4(1.0f, 0.0f, 0.0f, 0.0f));
    const hkVector4 dB = dispatcherUnitOr(fromB, hkVector4(-1.0f, 0.0f, 0.0f, 0.0f));
    hkVector4 leverA, leverB, u;
    leverA.setSub4(frames.pivotA(), bodyA.centerOfMass);
    leverB.setSub4(frames.pivotB(), bodyB.centerOfMass);
    u.setMul4(atom.leverageOnBodyB, dB);
    hkVector4 crossA, crossB, angularA, angularB;
    crossA.setCross(leverA, dA);
    crossB.setCross(u, leverB);
    angularA.setRotatedDir(bodyA.worldToLocal, crossA);
    angularB.setRotatedDir(bodyB.worldToLocal, crossB);
    const hkReal leverage = atom.leverageOnBodyB;
    hkReal angularTerms = 0.0f;
    for (int k = 0; k < 3; ++k)
        angularTerms += angularA(k) * angularA(k) * bodyA.invMasses(k) + angularB(k) * angularB(k) * bodyB.invMasses(k);
    const hkReal d = angularTerms + leverage * leverage * bodyB.invMasses(3) + bodyA.invMasses(3) + DISPATCHER_EPSILON;
    auto& out = *reinterpret_cast<hkpJacobianPulleyRow*>(cursor);
    hkpStoreVector3(out.directionA, dA);
    out.rhs = (towardsA.length3() + leverage * fromB.length3() - atom.ropeLength) * input.subStepInvDeltaTime;
    for (int k = 0; k < 4; ++k)
        out.directionB[k] = u(k);
    hkpStoreVector3(out.angularA, angularA);
    out.invEffMass = input.dampingFactor / d;
    hkpStoreVector3(out.angularB, angularB);
    out.unused = d;
    hkpTagJacobianRecord(cursor, hkpJacobianRecord::JACOBIAN_PULLEY);
    cursor += sizeof(hkpJacobianPulleyRow);
}

void dispatcherStiffSpring(const hkpStiffSpringConstraintAtom& atom, const DispatcherFrames& frames,
                           const hkpSolverStepInput& input, hkUint8*& cursor) {
    hkVector4 d;
    d.setSub4(frames.pivotA(), frames.pivotB());
    hkReal length = d.length3();
    hkVector4 direction(1.0f, 0.0f, 0.0f, 0.0f);
    if (length > DISPATCHER_EPSILON) {
        hkVector4 divisor;
        divisor.setAll(length);
        direction.setDiv4(d, divisor);
    } else {
        length = 0.0f;
    }
    hkpBuildStiffSpringRow({frames.pivotA(), frames.pivotB(), direction}, input, cursor, atom.length - length);
}

void dispatcherAngularRows(const hkVector4& v0, const hkVector4& axis, const hkVector4& v2,
                           const hkpSolverStepInput& input, hkUint8*& cursor) {
    hkpBuildAngularRow({v0, axis, v2}, input, cursor);
}

// Takes back the constraint's header and whatever followed it: the constraint yields nothing of its own.
void dispatcherDropConstraint(const hkpSolverStepInput& input, hkUint8* headerEnd, hkUint8*& cursor) {
    cursor = headerEnd;
    hkpDropHeaderRecord(input, cursor);
}

[[gnu::noinline, gnu::cold]] void dispatcherReportUnknownAtom(int type, long long offset, const char* what) {
    HK_ERROR(HK_SOLVER_UNKNOWN_ATOM_ERROR, "Atom list: an atom of type " << type << " at byte " << hkInt64(offset)
                                                                         << " " << what
                                                                         << "; the constraint's records end there");
}

} // namespace

void hkpBuildJacobianRecordsFromAtoms(const hkpConstraintAtom* atoms, int atomsSize, const hkpSolverStepInput& input,
                                      hkUint8*& cursor) {
    hkpSolverStepInput local = input;
    DispatcherFrames frames{*input.transformA, *input.transformB};
    hkpWriteHeaderRecord(local, cursor, local.constraintRuntimeAgain, sizeof(hkpSolverResult));
    hkUint8* const headerEnd = cursor;

    const auto* const start = reinterpret_cast<const hkUint8*>(atoms);
    const hkUint8* const end = start + atomsSize;
    const hkpConstraintAtom* atom = atoms;
    while (reinterpret_cast<const hkUint8*>(atom) < end) {
        int numResults = 0;
        if (hkpAtomRunsPast(atom, end)) {
            dispatcherReportUnknownAtom(atom->type, reinterpret_cast<const hkUint8*>(atom) - start,
                                        "runs past the list's end");
            return;
        }
        switch (atom->type) {
        case hkpConstraintAtom::TYPE_INVALID:
            atom = hkpGetNextAtom(atom);
            continue;
        case hkpConstraintAtom::TYPE_BRIDGE: {
            const auto& bridge = *static_cast<const hkpBridgeConstraintAtom*>(atom);
            dispatcherDropConstraint(local, headerEnd, cursor);
            if (bridge.buildJacobianFunc)
                bridge.buildJacobianFunc(bridge.constraintData, local, cursor);
            break;
        }
        case hkpConstraintAtom::TYPE_SET_LOCAL_TRANSFORMS: {
            const auto& a = *static_cast<const hkpSetLocalTransformsConstraintAtom*>(atom);
            frames.a.setMul(*input.transformA, a.transformA);
            frames.b.setMul(*input.transformB, a.transformB);
            break;
        }
        case hkpConstraintAtom::TYPE_SET_LOCAL_TRANSLATIONS: {
            const auto& a = *static_cast<const hkpSetLocalTranslationsConstraintAtom*>(atom);
            frames.a.getTranslation().setTransformedPos(*input.transformA, a.translationA);
            frames.b.getTranslation().setTransformedPos(*input.transformB, a.translationB);
            break;
        }
        case hkpConstraintAtom::TYPE_SET_LOCAL_ROTATIONS: {
            const auto& a = *static_cast<const hkpSetLocalRotationsConstraintAtom*>(atom);
            frames.a.getRotation().setMul(input.transformA->getRotation(), a.rotationA);
            frames.b.getRotation().setMul(input.transformB->getRotation(), a.rotationB);
            break;
        }
        case hkpConstraintAtom::TYPE_BALL_SOCKET:
            hkpBuildBallSocketAtomRecords(*static_cast<const hkpBallSocketConstraintAtom*>(atom), local, frames.a,
                                          frames.b, cursor);
            numResults = 3;
            break;
        case hkpConstraintAtom::TYPE_STIFF_SPRING:
            dispatcherStiffSpring(*static_cast<const hkpStiffSpringConstraintAtom*>(atom), frames, local, cursor);
            numResults = 1;
            break;
        case hkpConstraintAtom::TYPE_LIN: {
            const auto& a = *static_cast<const hkpLinConstraintAtom*>(atom);
            hkpBuildLinearRow({frames.pivotA(), frames.pivotB(), frames.columnB(a.axisIndex)}, local, cursor);
            numResults = 1;
            break;
        }
        case hkpConstraintAtom::TYPE_LIN_SOFT: {
            const auto& a = *static_cast<const hkpLinSoftConstraintAtom*>(atom);
            hkpBuildSoftLinearRow({{frames.pivotA(), frames.pivotB(), frames.columnB(a.axisIndex)}, a.tau, a.damping},
                                  local, cursor);
            numResults = 1;
            break;
        }
        case hkpConstraintAtom::TYPE_LIN_LIMIT: {
            const auto& a = *static_cast<const hkpLinLimitConstraintAtom*>(atom);
            hkpBuildLinearLimitRow({{frames.pivotA(), frames.pivotB(), frames.columnB(a.axisIndex)}, a.min, a.max},
                                   local, cursor);
            numResults = 1;
            break;
        }
        case hkpConstraintAtom::TYPE_LIN_FRICTION: {
            const auto& a = *static_cast<const hkpLinFrictionConstraintAtom*>(atom);
            if (a.isEnabled && a.maxFrictionForce > 0.0f)
                hkpBuildLinearFrictionRow({{frames.pivotA(), frames.pivotB(), frames.columnB(a.frictionAxis)},
                                           a.maxFrictionForce,
                                           local.constraintRuntime},
                                          local, cursor);
            else
                hkpWriteSkipRecord(cursor, 1);
            numResults = 1;
            break;
        }
        case hkpConstraintAtom::TYPE_LIN_MOTOR:
            hkpBuildLinMotorAtomRecords(*static_cast<const hkpLinMotorConstraintAtom*>(atom), local, frames.a, frames.b,
                                        cursor);
            numResults = 1;
            break;
        case hkpConstraintAtom::TYPE_2D_ANG: {
            const int free = static_cast<const hkp2dAngConstraintAtom*>(atom)->freeRotationAxis;
            hkVector4 negated;
            negated.setNeg4(frames.columnB(free + 1));
            dispatcherAngularRows(frames.columnA(free), frames.columnB(free + 2), frames.columnB(free + 1), local,
                                  cursor);
            dispatcherAngularRows(frames.columnA(free), negated, frames.columnB(free + 2), local, cursor);
            numResults = 2;
            break;
        }
        case hkpConstraintAtom::TYPE_ANG: {
            const auto& a = *static_cast<const hkpAngConstraintAtom*>(atom);
            for (int i = a.firstConstrainedAxis; i < a.firstConstrainedAxis + a.numConstrainedAxes; ++i)
                dispatcherAngularRows(frames.columnA(i + 1), frames.columnA(i), frames.columnB(i + 2), local, cursor);
            numResults = a.numConstrainedAxes;
            break;
        }
        case hkpConstraintAtom::TYPE_ANG_LIMIT:
            dispatcherAngularLimit(*static_cast<const hkpAngLimitConstraintAtom*>(atom), frames, local, cursor);
            numResults = 1;
            break;
        case hkpConstraintAtom::TYPE_TWIST_LIMIT:
            dispatcherTwistLimit(*static_cast<const hkpTwistLimitConstraintAtom*>(atom), frames, local, cursor);
            numResults = 1;
            break;
        case hkpConstraintAtom::TYPE_CONE_LIMIT:
            dispatcherConeLimit(*static_cast<const hkpConeLimitConstraintAtom*>(atom), frames, local, cursor);
            numResults = 1;
            break;
        case hkpConstraintAtom::TYPE_ANG_FRICTION: {
            const auto& a = *static_cast<const hkpAngFrictionConstraintAtom*>(atom);
            if (!a.isEnabled || a.maxFrictionTorque == 0.0f)
                hkpWriteSkipRecord(cursor, a.numFrictionAxes);
            else
                hkpBuildAngularFrictionRows({&frames.columnA(a.firstFrictionAxis), local.constraintRuntime,
                                             a.maxFrictionTorque, a.numFrictionAxes},
                                            local, cursor);
            numResults = a.numFrictionAxes;
            break;
        }
        case hkpConstraintAtom::TYPE_ANG_MOTOR:
            hkpBuildAngMotorAtomRecords(*static_cast<const hkpAngMotorConstraintAtom*>(atom), local, frames.a, frames.b,
                                        cursor);
            numResults = 1;
            break;
        case hkpConstraintAtom::TYPE_RAGDOLL_MOTOR:
            hkpBuildRagdollMotorAtomRecords(*static_cast<const hkpRagdollMotorConstraintAtom*>(atom), local, frames.a,
                                            frames.b, cursor);
            numResults = 3;
            break;
        case hkpConstraintAtom::TYPE_PULLEY:
            dispatcherPulley(*static_cast<const hkpPulleyConstraintAtom*>(atom), frames, local, cursor);
            numResults = 1;
            break;
        case hkpConstraintAtom::TYPE_MODIFIER_IGNORE_CONSTRAINT:
            // Whatever the list holds after it would be built without a header: the walk ends here.
            dispatcherDropConstraint(local, headerEnd, cursor);
            return;
        default:
            // Types no data kind puts into a list, and the modifier atoms whose rules are not part of this build.
            dispatcherReportUnknownAtom(atom->type, reinterpret_cast<const hkUint8*>(atom) - start, "has no rule");
            return;
        }
        local.constraintRuntime += numResults;
        local.constraintRuntimeAgain += numResults;
        atom = hkpGetNextAtom(atom);
        if (!atom)
            return;
    }
}
