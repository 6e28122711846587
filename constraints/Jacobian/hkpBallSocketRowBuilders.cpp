#include "constraints/Jacobian/hkpBallSocketRowBuilders.h"

#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Jacobian/hkpConstraintRowBuilders.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <bit>
#include <cmath>

namespace {

constexpr hkReal BALL_SOCKET_EPSILON = 1.1920929e-07f;
constexpr hkUint32 BALL_SOCKET_NO_BOUND_BITS = 0x7F7FFFEEu;

hkVector4 ballSocketAxis(int i) {
    hkVector4 e;
    e.setZero4();
    e(i) = 1.0f;
    return e;
}

// Offsets 0 to 47 of one row, its last float K.
void ballSocketFillRow(const hkVector4& e, const hkVector4& leverA, const hkVector4& leverB, hkReal rhs,
                       const hkpSolverStepInput& input, hkpJacobianLinearRow& out) {
    const hkpVelocityAccumulator& a = *input.accumulatorA;
    const hkpVelocityAccumulator& b = *input.accumulatorB;
    hkVector4 crossA, crossB, angularA, angularB;
    crossA.setCross(leverA, e);
    crossB.setCross(e, leverB);
    angularA.setRotatedDir(a.worldToLocal, crossA);
    angularB.setRotatedDir(b.worldToLocal, crossB);
    const hkReal k = hkpAngularInertiaSum(angularA, a) + hkpAngularInertiaSum(angularB, b) + a.invMasses(3) +
                     b.invMasses(3) + BALL_SOCKET_EPSILON;
    hkpStoreVector3(out.direction, e);
    out.rhs = rhs;
    hkpStoreVector3(out.angularA, angularA);
    out.invEffMass = input.dampingFactor / k;
    hkpStoreVector3(out.angularB, angularB);
    out.effMassDenominator = k;
}

hkVector4 ballSocketLever(const hkVector4& pivot, const hkpVelocityAccumulator& body) {
    hkVector4 lever;
    lever.setSub4(pivot, body.centerOfMass);
    return lever;
}

// (r_B x w_B) - (r_A x w_A): how far the pivots drift apart through the bodies' rotation alone, per second.
hkVector4 ballSocketRotationalDrift(const hkVector4& leverA, const hkVector4& leverB,
                                    const hkpVelocityAccumulator& bodyA, const hkpVelocityAccumulator& bodyB) {
    hkVector4 wA, wB, driftA, driftB, drift;
    wA.setRotatedByTranspose(bodyA.worldToLocal, bodyA.angularVelocity);
    wB.setRotatedByTranspose(bodyB.worldToLocal, bodyB.angularVelocity);
    driftA.setCross(leverA, wA);
    driftB.setCross(leverB, wB);
    drift.setSub4(driftB, driftA);
    return drift;
}

void ballSocketBuildRows(const hkVector4& pivotA, const hkVector4& pivotB, const hkpSolverStepInput& input,
                         hkUint8*& cursor, hkReal maxImpulse, hkReal stabilization) {
    const hkVector4 leverA = ballSocketLever(pivotA, *input.accumulatorA);
    const hkVector4 leverB = ballSocketLever(pivotB, *input.accumulatorB);
    const hkReal errorFactor = input.errorCorrectionFactor;
    const hkVector4 drift = ballSocketRotationalDrift(leverA, leverB, *input.accumulatorA, *input.accumulatorB);
    hkVector4 difference;
    difference.setSub4(pivotB, pivotA);
    const hkReal c = stabilization / errorFactor;
    // Without error correction c has no finite value; the right-hand side's limit is then the drift alone.
    const bool finite = std::isfinite(c);
    hkVector4 error = difference;
    if (finite)
        error.addMul4(c, drift);
    const bool bounded = std::bit_cast<hkUint32>(maxImpulse) != BALL_SOCKET_NO_BOUND_BITS;
    for (int i = 0; i < 3; ++i) {
        const hkVector4 e = ballSocketAxis(i);
        const hkReal rhs = finite ? error.dot3(e) * errorFactor : stabilization * drift.dot3(e);
        auto& row = *reinterpret_cast<hkpJacobianLinearRow*>(cursor);
        ballSocketFillRow(e, leverA, leverB, rhs, input, row);
        if (bounded)
            row.effMassDenominator = maxImpulse;
        hkpTagJacobianRecord(cursor, bounded ? hkpJacobianRecord::JACOBIAN_LINEAR_MAX_IMPULSE
                                             : hkpJacobianRecord::JACOBIAN_LINEAR);
        cursor += sizeof(hkpJacobianLinearRow);
    }
}

} // namespace

void hkpBuildBallSocketAtomRecords(const hkpBallSocketConstraintAtom& atom, const hkpSolverStepInput& input,
                                   const hkTransform& frameA, const hkTransform& frameB, hkUint8*& cursor) {
    ballSocketBuildRows(frameA.getTranslation(), frameB.getTranslation(), input, cursor, atom.maxImpulse,
                        hkUnpackUint8ToReal(atom.stabilizationFactor));
}

void hkpBuildBallSocketRows(const hkVector4& pivotA, const hkVector4& pivotB, const hkpSolverStepInput& input,
                            hkUint8*& cursor, hkReal maxImpulse, hkReal stabilization) {
    ballSocketBuildRows(pivotA, pivotB, input, cursor, maxImpulse, stabilization);
}

void hkpComputeStabilizedPivotError(const hkVector4& pivotA, const hkVector4& pivotB, const hkpVelocityAccumulator& bodyA,
                                    const hkpVelocityAccumulator& bodyB, hkReal errorFactor, hkReal stabilization,
                                    hkVector4& errorOut) {
    errorOut.setSub4(pivotB, pivotA);
    const hkReal c = stabilization / errorFactor;
    if (!std::isfinite(c))
        return;
    const hkVector4 drift = ballSocketRotationalDrift(ballSocketLever(pivotA, bodyA), ballSocketLever(pivotB, bodyB),
                                                      bodyA, bodyB);
    const hkReal w = errorOut(3);
    errorOut.addMul4(c, drift);
    errorOut(3) = w;
}

void hkpBuildBallSocketRowArray(const hkVector4& pivotA, const hkVector4& pivotB, const hkpSolverStepInput& input,
                                hkpJacobianLinearRow* rowsOut) {
    const hkVector4 leverA = ballSocketLever(pivotA, *input.accumulatorA);
    const hkVector4 leverB = ballSocketLever(pivotB, *input.accumulatorB);
    hkVector4 difference;
    difference.setSub4(pivotB, pivotA);
    for (int i = 0; i < 3; ++i) {
        const hkVector4 e = ballSocketAxis(i);
        ballSocketFillRow(e, leverA, leverB, input.errorCorrectionFactor * e.dot3(difference), input, rowsOut[i]);
    }
}

void hkpBuildBallSocketRowArrayLimited(const hkVector4& pivotA, const hkVector4& pivotB, hkReal maxDistance,
                                       const hkpSolverStepInput& input, hkpJacobianLinearRow* rowsOut) {
    hkpBuildBallSocketRowArray(pivotA, pivotB, input, rowsOut);
    const hkReal rhs[3] = {rowsOut[0].rhs, rowsOut[1].rhs, rowsOut[2].rhs};
    const hkReal length = std::sqrt(rhs[0] * rhs[0] + rhs[1] * rhs[1] + rhs[2] * rhs[2]);
    const hkReal m = maxDistance * input.errorCorrectionFactor;
    if (!(m < length))
        return;
    const hkReal f = std::sqrt(std::sqrt(m / length));
    hkVector4 movedA, movedB;
    movedA.setMul4(f, pivotA);
    movedA.addMul4(1.0f - f, input.accumulatorA->centerOfMass);
    movedB.setMul4(f, pivotB);
    movedB.addMul4(1.0f - f, input.accumulatorB->centerOfMass);
    hkpBuildBallSocketRowArray(movedA, movedB, input, rowsOut);
    for (int i = 0; i < 3; ++i)
        rowsOut[i].rhs = f * rhs[i];
}
