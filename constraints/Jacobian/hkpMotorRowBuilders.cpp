#include "constraints/Jacobian/hkpMotorRowBuilders.h"

#include "Common/Base/Math/Functions/hkFloatFunctions.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Jacobian/hkpConstraintRowBuilders.h"
#include "constraints/Jacobian/hkpJacobianRecordWriters.h"
#include "constraints/Jacobian/hkpJointFreeMass.h"
#include "constraints/Motor/hkpConstraintMotorEvaluation.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <cmath>
#include <cstring>

namespace {

// Added to every effective inverse mass, so a row between two fixed bodies stays finite.
constexpr hkReal MOTOR_ROW_EPSILON = 1.1920929e-07f;

// The motor's runtime words, at byte offsets from the atom's results.
struct MotorRowRuntime {
    hkUint8* base;
    hkUint8 flag(int offset) const { return base[offset]; }
    // The flag holds the kind of the motor that last built the row (never 0).
    void setFlag(int offset, const hkpConstraintMotor* motor) const { base[offset] = hkUint8(motor->type); }
    hkReal real(int offset) const {
        hkReal value;
        std::memcpy(&value, base + offset, sizeof(value));
        return value;
    }
    void setReal(int offset, hkReal value) const { std::memcpy(base + offset, &value, sizeof(value)); }
};

MotorRowRuntime motorRowRuntime(const hkpSolverStepInput& input) {
    return {reinterpret_cast<hkUint8*>(input.constraintRuntime)};
}

bool motorRowEvaluates(const hkpConstraintMotor* motor) {
    return motor && motor->type >= hkpConstraintMotor::TYPE_POSITION &&
           motor->type <= hkpConstraintMotor::TYPE_CALLBACK;
}

// Whether the row's results and previous target are the motor's own. A motor of another kind left them: each kind
// reads its results in its own way (a position motor would take a deflected spring's drift for its own and drive the
// body away), so the results are cleared and the motor starts as a new one.
bool motorRowKeepsItsState(const MotorRowRuntime& runtime, int flagOffset, const hkpConstraintMotor* motor,
                           hkpSolverResult& result) {
    const hkUint8 flag = runtime.flag(flagOffset);
    if (flag == hkUint8(motor->type))
        return true;
    if (flag != 0)
        result = hkpSolverResult{0.0f, 0.0f};
    return false;
}

// The motor's output, the row's step-impulse feedback and the impulse it starts the solve with.
struct MotorRowTerms {
    hkpConstraintMotorOutput output;
    hkReal feedback;
    hkReal warmStart;
};

// A row with feedback starts the solve's first step with its damper's force in its last solver step, which the
// export keeps in the result's second word: a new row or one whose results were cleared starts from zero. A force
// that is not a number would pass on to every body the row reaches.
hkReal motorRowWarmStart(hkReal feedback, const hkpSolverResult& result, const hkpSolverStepInput& input) {
    const hkReal impulse = result.internalSolverData * input.subStepDeltaTime;
    return feedback > 0.0f && std::isfinite(impulse) ? impulse : 0.0f;
}

MotorRowTerms motorRowEvaluate(const hkpConstraintMotor* motor, hkReal virtualMass, const hkpSolverStepInput& input,
                               const hkpSolverResult& result, hkReal deltaTarget, hkReal positionError) {
    const hkpConstraintMotorInput motorInput = {virtualMass, &input,      result.impulseApplied, result.internalSolverData,
                                                deltaTarget, positionError};
    const hkReal feedback = hkpConstraintMotorStepFeedback(motor, virtualMass, input);
    MotorRowTerms terms = {{}, feedback, motorRowWarmStart(feedback, result, input)};
    hkpEvaluateConstraintMotor(motor, motorInput, terms.output);
    return terms;
}

void motorRowWriteTerms(const hkpConstraintMotorOutput& output, hkReal feedback, hkReal warmStart,
                        const hkpSolverStepInput& input, hkpJacobianMotorTerms& terms) {
    // A row with feedback bounds its impulse over the step, the others each walk's.
    const hkReal boundTime = feedback > 0.0f ? input.subStepDeltaTime : input.microStepDeltaTime;
    terms.maxImpulse = output.maxForce * boundTime;
    terms.minImpulse = output.minForce * boundTime;
    terms.targetIncrement = output.targetVelocity;
    // A motor's position error (what the last frame left of its target and the steps' move towards it) is corrected
    // over the span the other rows carry on: the short frame after a long one would turn what the long one left into
    // a velocity as many times larger, which the bodies keep. A spring-damper's pull is a force, not a correction.
    terms.tauFactor = feedback > 0.0f ? output.tau : output.tau * input.summedMoveCorrectionShare();
    terms.dampingFactor = output.damping;
    terms.stepImpulseFeedback = feedback;
    terms.warmStartImpulse = warmStart;
}

// The row's right-hand side and motor terms behind its Jacobian; tags the record and moves the cursor past it.
template <class Record>
void motorRowComplete(const hkpConstraintMotorOutput& output, hkReal feedback, hkReal warmStart,
                      const hkpSolverStepInput& input, hkUint8 type, hkUint8*& cursor) {
    auto* record = reinterpret_cast<Record*>(cursor);
    record->row.rhs = output.correction * input.subStepInvDeltaTime;
    motorRowWriteTerms(output, feedback, warmStart, input, record->motor);
    hkpTagJacobianRecord(record, type);
    cursor += sizeof(Record);
}

// normalise(first + second), or `second` when the sum is (nearly) zero.
hkVector4 motorRowHalfAxis(const hkVector4& first, const hkVector4& second) {
    hkVector4 sum;
    sum.setAdd4(first, second);
    const hkReal length = sum.length3();
    if (!(length > 1e-16f))
        return second;
    sum.mul4(1.0f / length);
    return sum;
}

// The ragdoll motor's angle of `reference` about `axis`, measured against B's column f.
hkReal motorRowRagdollAngle(const hkVector4& axis, const hkVector4& bColumn, const hkVector4& reference) {
    hkVector4 u, uCrossAxis;
    u.setCross(axis, bColumn);
    uCrossAxis.setCross(u, axis);
    return hkAtan2Approx(u.dot3(reference), reference.dot3(uCrossAxis));
}

// The first 48 bytes of a linear motor row along what the held motions leave free of `axis` at `pivot`; returns its
// virtual mass.
hkReal motorRowBuildFreeJacobian(const hkVector4& axis, const hkVector4& pivot, const hkpJointHeldMotions& held,
                                 const hkpSolverStepInput& input, hkpJacobianLinearRow& row) {
    const hkpJointFreeRow free = hkpJointFreeLinearRow(axis, pivot, held, input);
    const hkReal denominator = free.invMass + MOTOR_ROW_EPSILON;
    hkpStoreVector3(row.direction, free.linear);
    row.rhs = axis(3);
    hkpStoreVector3(row.angularA, free.angularA);
    row.invEffMass = 1.0f / denominator;
    hkpStoreVector3(row.angularB, free.angularB);
    row.effMassDenominator = denominator;
    return row.invEffMass;
}

void motorRowBuildAngular(const hkpConstraintMotor* motor, const hkVector4& axis, const hkpSolverStepInput& input,
                          const hkpSolverResult& result, hkReal deltaTarget, hkReal positionError, hkUint8*& cursor) {
    auto* row = reinterpret_cast<hkpJacobianAngularMotorRow*>(cursor);
    const hkReal virtualMass = hkpBuildAngularMotorJacobian(axis, input, row->row);
    const MotorRowTerms terms =
        motorRowEvaluate(motor, virtualMass, input, result, deltaTarget, positionError);
    motorRowComplete<hkpJacobianAngularMotorRow>(terms.output, terms.feedback, terms.warmStart, input,
                                                 hkpJacobianRecord::JACOBIAN_ANGULAR_MOTOR, cursor);
}

} // namespace

hkReal hkpBuildLinearMotorJacobian(const hkVector4& axis, const hkVector4& pivot, const hkpSolverStepInput& input,
                                   hkpJacobianLinearRow& row) {
    const hkpVelocityAccumulator& a = *input.accumulatorA;
    const hkpVelocityAccumulator& b = *input.accumulatorB;
    hkVector4 leverA, leverB, crossA, crossB, angularA, angularB;
    leverA.setSub4(pivot, a.centerOfMass);
    leverB.setSub4(pivot, b.centerOfMass);
    crossA.setCross(leverA, axis);
    crossB.setCross(axis, leverB);
    angularA.setRotatedDir(a.worldToLocal, crossA);
    angularB.setRotatedDir(b.worldToLocal, crossB);
    const hkReal denominator = hkpAngularInertiaSum(angularA, a) + hkpAngularInertiaSum(angularB, b) + a.invMasses(3) +
                               b.invMasses(3) + MOTOR_ROW_EPSILON;
    hkpStoreVector3(row.direction, axis);
    row.rhs = axis(3);
    hkpStoreVector3(row.angularA, angularA);
    row.invEffMass = 1.0f / denominator;
    hkpStoreVector3(row.angularB, angularB);
    row.effMassDenominator = denominator;
    return row.invEffMass;
}

void hkpWriteLinearMotorRecord(const hkpConstraintMotorOutput& output, const hkpSolverStepInput& input,
                               hkUint8*& cursor) {
    motorRowComplete<hkpJacobianLinearMotorRow>(output, 0.0f, 0.0f, input, hkpJacobianRecord::JACOBIAN_LINEAR_MOTOR, cursor);
}

hkReal hkpBuildAngularMotorJacobian(const hkVector4& axis, const hkpSolverStepInput& input,
                                    hkpJacobianAngularRow& row) {
    hkVector4 angularA, angularB;
    const hkReal denominator = hkpComputeAngularRowTerms(axis, input, angularA, angularB);
    hkpStoreVector3(row.angularA, angularA);
    row.invEffMass = 1.0f / denominator;
    hkpStoreVector3(row.angularB, angularB);
    return row.invEffMass;
}

void hkpWriteAngularMotorRecord(const hkpConstraintMotorOutput& output, const hkpSolverStepInput& input,
                                hkUint8*& cursor) {
    motorRowComplete<hkpJacobianAngularMotorRow>(output, 0.0f, 0.0f, input, hkpJacobianRecord::JACOBIAN_ANGULAR_MOTOR,
                                                 cursor);
}

void hkpBuildLinMotorAtomRecords(const hkpLinMotorConstraintAtom& atom, const hkpSolverStepInput& input,
                                 const hkTransform& frameA, const hkTransform& frameB, hkUint8*& cursor,
                                 const hkpJointHeldMotions& held) {
    // A motor that evaluates to nothing has no row values either: its result is skipped, its words left alone.
    if (!atom.isEnabled || !motorRowEvaluates(atom.motor)) {
        hkpWriteSkipRecord(cursor, 1);
        return;
    }
    const MotorRowRuntime runtime = motorRowRuntime(input);
    const bool initialized =
        motorRowKeepsItsState(runtime, atom.initializedOffset, atom.motor, *input.constraintRuntime);
    const hkReal previousTarget = initialized ? runtime.real(atom.previousTargetPositionOffset) : atom.targetPosition;

    // Columns count modulo 3, so no axis reads past the frame.
    const hkVector4& axis = frameB.getRotation().getColumn(atom.motorAxis % 3);
    auto* row = reinterpret_cast<hkpJacobianLinearMotorRow*>(cursor);
    const hkReal virtualMass =
        held.count == 0 ? hkpBuildLinearMotorJacobian(axis, frameA.getTranslation(), input, row->row)
                        : motorRowBuildFreeJacobian(axis, frameA.getTranslation(), held, input, row->row);

    hkVector4 gap;
    gap.setSub4(frameA.getTranslation(), frameB.getTranslation());
    const hkReal position = axis.dot3(gap);
    const MotorRowTerms terms = motorRowEvaluate(atom.motor, virtualMass, input, *input.constraintRuntime,
                                                 atom.targetPosition - previousTarget, previousTarget - position);
    motorRowComplete<hkpJacobianLinearMotorRow>(terms.output, terms.feedback, terms.warmStart, input,
                                                hkpJacobianRecord::JACOBIAN_LINEAR_MOTOR, cursor);

    if (previousTarget != atom.targetPosition || !initialized) {
        runtime.setReal(atom.previousTargetPositionOffset, atom.targetPosition);
        runtime.setFlag(atom.initializedOffset, atom.motor);
    }
}

void hkpBuildAngMotorAtomRecords(const hkpAngMotorConstraintAtom& atom, const hkpSolverStepInput& input,
                                 const hkTransform& frameA, const hkTransform& frameB, hkUint8*& cursor) {
    if (!atom.isEnabled || !motorRowEvaluates(atom.motor)) {
        hkpWriteSkipRecord(cursor, 1);
        return;
    }
    const MotorRowRuntime runtime = motorRowRuntime(input);
    const int a = atom.motorAxis % 3; // columns count modulo 3
    hkReal angle = hkpAngleAboutFrameAxis(frameA.getRotation(), frameB.getRotation(), a);
    if (atom.correspondingAngLimitSolverResultOffset != 0) {
        // The limit's internal value holds minus its unwrapped angle: take the turn nearest to it.
        angle = hkpAngleNearestTo(angle, -runtime.real(atom.correspondingAngLimitSolverResultOffset + 4));
    }
    const bool initialized =
        motorRowKeepsItsState(runtime, atom.initializedOffset, atom.motor, *input.constraintRuntime);
    // A new angular motor starts from where the bodies are, not from its target.
    const hkReal previousTarget = initialized ? runtime.real(atom.previousTargetAngleOffset) : angle;

    motorRowBuildAngular(atom.motor, frameA.getRotation().getColumn(a), input, *input.constraintRuntime,
                         atom.targetAngle - previousTarget, previousTarget - angle, cursor);

    if (previousTarget != atom.targetAngle || !initialized) {
        runtime.setReal(atom.previousTargetAngleOffset, atom.targetAngle);
        runtime.setFlag(atom.initializedOffset, atom.motor);
    }
}

void hkpBuildRagdollMotorAtomRecords(const hkpRagdollMotorConstraintAtom& atom, const hkpSolverStepInput& input,
                                     const hkTransform& frameA, const hkTransform& frameB, hkUint8*& cursor) {
    if (!atom.isEnabled) {
        hkpWriteSkipRecord(cursor, 3);
        return;
    }
    const MotorRowRuntime runtime = motorRowRuntime(input);
    hkRotation target;
    target.setMul(input.transformB->getRotation(), atom.target_bRca);
    static constexpr int referenceColumn[3] = {1, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const hkpConstraintMotor* motor = atom.motors[i];
        if (!motorRowEvaluates(motor)) {
            hkpWriteSkipRecord(cursor, 1);
            continue;
        }
        const int k = i;
        const int f = referenceColumn[i];
        const hkVector4& bk = frameB.getRotation().getColumn(k);
        const hkVector4& bf = frameB.getRotation().getColumn(f);
        const hkVector4 currentAxis = motorRowHalfAxis(frameA.getRotation().getColumn(k), bk);
        const hkReal currentAngle = motorRowRagdollAngle(currentAxis, bf, frameA.getRotation().getColumn(f));
        const hkVector4 targetAxis = motorRowHalfAxis(target.getColumn(k), bk);
        const hkReal targetAngle = motorRowRagdollAngle(targetAxis, bf, target.getColumn(f));

        const int flagOffset = atom.initializedOffset + i;
        const int targetOffset = atom.previousTargetAnglesOffset + 4 * i;
        if (!motorRowKeepsItsState(runtime, flagOffset, motor, input.constraintRuntime[i])) {
            runtime.setReal(targetOffset, currentAngle);
            runtime.setFlag(flagOffset, motor);
        }
        const hkReal previousTarget = runtime.real(targetOffset);
        motorRowBuildAngular(motor, targetAxis, input, input.constraintRuntime[i], targetAngle - previousTarget,
                             previousTarget - currentAngle, cursor);
        runtime.setReal(targetOffset, targetAngle);
    }
}
