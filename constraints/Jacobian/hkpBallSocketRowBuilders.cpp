#include "constraints/Jacobian/hkpBallSocketRowBuilders.h"

#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Jacobian/hkpConstraintRowBuilders.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <bit>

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

// The target is the pivot gap alone. A share of the pivots' rotational drift added to it lets the pivots part at the
// rotation's own speed and drags the rotation back: a swinging or spinning body loses its energy to it.
void ballSocketBuildRows(const hkVector4& pivotA, const hkVector4& pivotB, const hkpSolverStepInput& input,
                         hkUint8*& cursor, hkReal maxImpulse) {
    const hkVector4 leverA = ballSocketLever(pivotA, *input.accumulatorA);
    const hkVector4 leverB = ballSocketLever(pivotB, *input.accumulatorB);
    hkVector4 difference;
    difference.setSub4(pivotB, pivotA);
    const bool bounded = std::bit_cast<hkUint32>(maxImpulse) != BALL_SOCKET_NO_BOUND_BITS;
    for (int i = 0; i < 3; ++i) {
        const hkVector4 e = ballSocketAxis(i);
        auto& row = *reinterpret_cast<hkpJacobianLinearRow*>(cursor);
        ballSocketFillRow(e, leverA, leverB, difference.dot3(e) * input.errorCorrectionFactor, input, row);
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
    ballSocketBuildRows(frameA.getTranslation(), frameB.getTranslation(), input, cursor, atom.maxImpulse);
}

void hkpBuildBallSocketRows(const hkVector4& pivotA, const hkVector4& pivotB, const hkpSolverStepInput& input,
                            hkUint8*& cursor, hkReal maxImpulse) {
    ballSocketBuildRows(pivotA, pivotB, input, cursor, maxImpulse);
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
