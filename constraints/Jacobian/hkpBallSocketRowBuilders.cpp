#include "constraints/Jacobian/hkpBallSocketRowBuilders.h"

#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Jacobian/hkpConstraintRowBuilders.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

namespace {

constexpr hkReal BALL_SOCKET_EPSILON = 1.1920929e-07f;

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

__m128 ballSocketSplat(const hkVector4& v, int i) {
    return _mm_set1_ps(v(i));
}

// sum over k of (angular_k angular_k) invInertia_k, one row a lane, in hkpAngularInertiaSum's order.
__m128 ballSocketInertiaSums(const __m128 angular[3], const hkpVelocityAccumulator& body) {
    const __m128 xy = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(angular[0], angular[0]), ballSocketSplat(body.invMasses, 0)),
                                 _mm_mul_ps(_mm_mul_ps(angular[1], angular[1]), ballSocketSplat(body.invMasses, 1)));
    return _mm_add_ps(xy, _mm_mul_ps(_mm_mul_ps(angular[2], angular[2]), ballSocketSplat(body.invMasses, 2)));
}

// The body's principal-frame angular parts (worldToLocal times cross) of the three rows, component r in angular[r].
void ballSocketRotate(const hkRotation& worldToLocal, const __m128 cross[3], __m128 angular[3]) {
    // Unrolled, each lane picked is a constant: a shuffle instead of a load through memory.
#pragma GCC unroll 3
    for (int r = 0; r < 3; ++r) {
        const __m128 xy = _mm_add_ps(_mm_mul_ps(ballSocketSplat(worldToLocal.getColumn(0), r), cross[0]),
                                     _mm_mul_ps(ballSocketSplat(worldToLocal.getColumn(1), r), cross[1]));
        angular[r] = _mm_add_ps(xy, _mm_mul_ps(ballSocketSplat(worldToLocal.getColumn(2), r), cross[2]));
    }
}

// The target is the pivot gap alone. A share of the pivots' rotational drift added to it lets the pivots part at the
// rotation's own speed and drags the rotation back: a swinging or spinning body loses its energy to it.
// The three rows are worked out side by side, row i in lane i (lane 3 is not stored), each lane with the operations
// and operand order of ballSocketFillRow, so every row has the bits a row built alone has.
void ballSocketBuildRows(const hkVector4& pivotA, const hkVector4& pivotB, const hkpSolverStepInput& input,
                         hkUint8*& cursor, hkReal maxImpulse) {
    const hkpVelocityAccumulator& a = *input.accumulatorA;
    const hkpVelocityAccumulator& b = *input.accumulatorB;
    const hkVector4 leverA = ballSocketLever(pivotA, a);
    const hkVector4 leverB = ballSocketLever(pivotB, b);
    hkVector4 difference;
    difference.setSub4(pivotB, pivotA);
    // Component c of the three row axes: lane i holds e_i(c).
    const __m128 ex = _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f);
    const __m128 ey = _mm_setr_ps(0.0f, 1.0f, 0.0f, 0.0f);
    const __m128 ez = _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f);
    // leverA x e and e x leverB, as hkVector4::setCross forms them.
    const __m128 crossA[3] = {
        _mm_sub_ps(_mm_mul_ps(ballSocketSplat(leverA, 1), ez), _mm_mul_ps(ballSocketSplat(leverA, 2), ey)),
        _mm_sub_ps(_mm_mul_ps(ballSocketSplat(leverA, 2), ex), _mm_mul_ps(ballSocketSplat(leverA, 0), ez)),
        _mm_sub_ps(_mm_mul_ps(ballSocketSplat(leverA, 0), ey), _mm_mul_ps(ballSocketSplat(leverA, 1), ex))};
    const __m128 crossB[3] = {
        _mm_sub_ps(_mm_mul_ps(ey, ballSocketSplat(leverB, 2)), _mm_mul_ps(ez, ballSocketSplat(leverB, 1))),
        _mm_sub_ps(_mm_mul_ps(ez, ballSocketSplat(leverB, 0)), _mm_mul_ps(ex, ballSocketSplat(leverB, 2))),
        _mm_sub_ps(_mm_mul_ps(ex, ballSocketSplat(leverB, 1)), _mm_mul_ps(ey, ballSocketSplat(leverB, 0)))};
    __m128 angularA[3], angularB[3];
    ballSocketRotate(a.worldToLocal, crossA, angularA);
    ballSocketRotate(b.worldToLocal, crossB, angularB);
    __m128 k = _mm_add_ps(ballSocketInertiaSums(angularA, a), ballSocketInertiaSums(angularB, b));
    k = _mm_add_ps(_mm_add_ps(k, ballSocketSplat(a.invMasses, 3)), ballSocketSplat(b.invMasses, 3));
    k = _mm_add_ps(k, _mm_set1_ps(BALL_SOCKET_EPSILON));
    __m128 invEffMass = _mm_div_ps(_mm_set1_ps(input.dampingFactor), k);
    // difference . e, as hkVector4::dot3 adds it, times the error factor.
    const __m128 gap = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(ballSocketSplat(difference, 0), ex), _mm_mul_ps(ballSocketSplat(difference, 1), ey)),
        _mm_mul_ps(ballSocketSplat(difference, 2), ez));
    __m128 direction[4] = {ex, ey, ez, _mm_mul_ps(gap, _mm_set1_ps(input.errorCorrectionFactor))};
    const hkUint8 type = hkpBallSocketRowType(maxImpulse);
    const bool bounded = type == hkpJacobianRecord::JACOBIAN_LINEAR_MAX_IMPULSE;
    __m128 last = bounded ? _mm_set1_ps(maxImpulse) : k;
    _MM_TRANSPOSE4_PS(direction[0], direction[1], direction[2], direction[3]);
    _MM_TRANSPOSE4_PS(angularA[0], angularA[1], angularA[2], invEffMass);
    _MM_TRANSPOSE4_PS(angularB[0], angularB[1], angularB[2], last);
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i) {
        auto* row = reinterpret_cast<hkReal*>(cursor);
        _mm_storeu_ps(row, direction[i]);
        _mm_storeu_ps(row + 4, angularA[i]);
        _mm_storeu_ps(row + 8, angularB[i]);
        hkpTagJacobianRecord(cursor, type);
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
