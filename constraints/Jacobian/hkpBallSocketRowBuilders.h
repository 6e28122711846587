#pragma once
// The rows of a ball-and-socket joint: three linear rows, one per world axis, that keep pivot A on pivot B and pull
// back the pivot gap alone. Each row: the axis e, right-hand side, R_A (r_A x e),
// virtual mass = the build input's damping factor / K, R_B (e x r_B), and K (or the impulse bound), where
// K = the angular shares of both bodies + both inverse masses + 2^-23.
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "constraints/Data/BallAndSocket/hkpBallSocketAtomUtil.h"
#include "constraints/Solver/hkpJacobianRecord.h"

#include <bit>

struct hkpBallSocketConstraintAtom;
struct hkpSolverStepInput;
struct hkpJacobianLinearRow;
class hkpVelocityAccumulator;

// The rows' record type for an impulse bound (N s): type 6, bounded, unless it holds the "no bound" value.
inline hkUint8 hkpBallSocketRowType(hkReal maxImpulse) {
    return std::bit_cast<hkUint32>(maxImpulse) != HK_BALL_SOCKET_NO_MAX_IMPULSE_BITS
               ? hkpJacobianRecord::JACOBIAN_LINEAR_MAX_IMPULSE
               : hkpJacobianRecord::JACOBIAN_LINEAR;
}

// The atom's step: three records at the frames' pivots, type 5 with K in the last float, or type 6 with the atom's
// maxImpulse there when it is not the "no bound" value; the cursor advances by 144 bytes.
void hkpBuildBallSocketAtomRecords(const hkpBallSocketConstraintAtom& atom, const hkpSolverStepInput& input,
                                   const hkTransform& frameA, const hkTransform& frameB, hkUint8*& cursor);
// The same from world pivots (m) and an impulse bound (N s).
void hkpBuildBallSocketRows(const hkVector4& pivotA, const hkVector4& pivotB, const hkpSolverStepInput& input,
                            hkUint8*& cursor, hkReal maxImpulse);
// Three untagged rows into an array, right-hand side errorFactor x e . (pivot B - pivot A), without stabilisation or
// impulse bound.
void hkpBuildBallSocketRowArray(const hkVector4& pivotA, const hkVector4& pivotB, const hkpSolverStepInput& input,
                                hkpJacobianLinearRow* rowsOut);
// As the plain array, except that when the error exceeds maxDistance (m) both pivots move towards their bodies'
// centres of mass by f = fourth root of (maxDistance / error) and the right-hand sides are scaled by f: a joint
// pulled far apart is brought back gently.
void hkpBuildBallSocketRowArrayLimited(const hkVector4& pivotA, const hkVector4& pivotB, hkReal maxDistance,
                                       const hkpSolverStepInput& input, hkpJacobianLinearRow* rowsOut);
