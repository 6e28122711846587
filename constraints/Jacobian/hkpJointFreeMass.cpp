#include "constraints/Jacobian/hkpJointFreeMass.h"

#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <cmath>

namespace {

const hkVector4& freeMassColumn(const hkTransform& frame, int i) {
    return frame.getRotation().getColumn(i % 3);
}

void freeMassHold(hkpJointHeldMotions& held, const hkVector4& linear, const hkVector4& angular) {
    if (held.count == hkpJointHeldMotions::MAX)
        return;
    held.linear[held.count] = linear;
    held.angular[held.count] = angular;
    ++held.count;
}

// One body's share of a relative motion (linear l, angular a at the pivot): its angular part r x l + a in the
// body's principal frame, scaled by the square root of the inverse inertia, and its inverse mass.
struct FreeMassShare {
    double angular[3];
};

FreeMassShare freeMassShare(const hkVector4& linear, const hkVector4& angular, const hkVector4& pivot,
                            const hkpVelocityAccumulator& body) {
    hkVector4 lever, cross, world, local;
    lever.setSub4(pivot, body.centerOfMass);
    cross.setCross(lever, linear);
    world.setAdd4(cross, angular);
    local.setRotatedDir(body.worldToLocal, world);
    FreeMassShare share;
    for (int i = 0; i < 3; ++i)
        share.angular[i] = double(local(i)) * std::sqrt(double(body.invMasses(i) > 0.0f ? body.invMasses(i) : 0.0f));
    return share;
}

double freeMassDot(const FreeMassShare& x, const FreeMassShare& y) {
    return x.angular[0] * y.angular[0] + x.angular[1] * y.angular[1] + x.angular[2] * y.angular[2];
}

} // namespace

hkpJointHeldMotions hkpFindJointHeldMotions(const hkpConstraintAtom* atom, const void* end, const hkTransform& frameA,
                                            const hkTransform& frameB) {
    hkpJointHeldMotions held;
    hkVector4 zero;
    zero.setZero4();
    for (atom = hkpGetNextAtom(atom); atom && static_cast<const void*>(atom) < end && !hkpAtomRunsPast(atom, end);
         atom = hkpGetNextAtom(atom)) {
        switch (atom->type) {
        case hkpConstraintAtom::TYPE_BALL_SOCKET:
            for (int i = 0; i < 3; ++i) {
                hkVector4 axis;
                axis.setZero4();
                axis(i) = 1.0f;
                freeMassHold(held, axis, zero);
            }
            break;
        case hkpConstraintAtom::TYPE_LIN:
            freeMassHold(held, freeMassColumn(frameB, static_cast<const hkpLinConstraintAtom*>(atom)->axisIndex), zero);
            break;
        case hkpConstraintAtom::TYPE_2D_ANG: {
            const int free = static_cast<const hkp2dAngConstraintAtom*>(atom)->freeRotationAxis;
            freeMassHold(held, zero, freeMassColumn(frameB, free + 1));
            freeMassHold(held, zero, freeMassColumn(frameB, free + 2));
            break;
        }
        case hkpConstraintAtom::TYPE_ANG: {
            const auto* ang = static_cast<const hkpAngConstraintAtom*>(atom);
            for (int i = ang->firstConstrainedAxis; i < ang->firstConstrainedAxis + ang->numConstrainedAxes; ++i)
                freeMassHold(held, zero, freeMassColumn(frameA, i));
            break;
        }
        case hkpConstraintAtom::TYPE_SET_LOCAL_TRANSFORMS:
        case hkpConstraintAtom::TYPE_SET_LOCAL_TRANSLATIONS:
        case hkpConstraintAtom::TYPE_SET_LOCAL_ROTATIONS:
        case hkpConstraintAtom::TYPE_INVALID:
            return held;
        default:
            break;
        }
    }
    return held;
}

hkReal hkpJointFreeInvMass(const hkVector4& linear, const hkVector4& angular, const hkVector4& pivot,
                           const hkpJointHeldMotions& held, const hkpSolverStepInput& input) {
    const hkpVelocityAccumulator& a = *input.accumulatorA;
    const hkpVelocityAccumulator& b = *input.accumulatorB;
    const double invMass = double(a.invMasses(3)) + double(b.invMasses(3));
    // Motion 0 is the row's, 1.. the held ones; K is their inverse-mass matrix J M^-1 J^T, in double so that the
    // elimination below keeps what little the held motions leave.
    constexpr int N = hkpJointHeldMotions::MAX + 1;
    const hkVector4* linears[N] = {&linear};
    FreeMassShare shareA[N], shareB[N];
    shareA[0] = freeMassShare(linear, angular, pivot, a);
    shareB[0] = freeMassShare(linear, angular, pivot, b);
    const int n = held.count + 1;
    for (int i = 1; i < n; ++i) {
        linears[i] = &held.linear[i - 1];
        shareA[i] = freeMassShare(held.linear[i - 1], held.angular[i - 1], pivot, a);
        shareB[i] = freeMassShare(held.linear[i - 1], held.angular[i - 1], pivot, b);
    }
    double k[N][N] = {};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            k[i][j] = k[j][i] = invMass * double(linears[i]->dot3(*linears[j])) + freeMassDot(shareA[i], shareA[j]) +
                                freeMassDot(shareB[i], shareB[j]);
    const double own = k[0][0];
    double alone[N];
    for (int i = 0; i < n; ++i)
        alone[i] = k[i][i];
    // Each held motion in turn takes up its share of the row's; one that the earlier ones already hold (or that the
    // bodies cannot move in) has nothing left to take.
    for (int p = 1; p < n; ++p) {
        if (!(k[p][p] > 1.0e-9 * alone[p]))
            continue;
        for (int i = 0; i < n; ++i) {
            if (i == p)
                continue;
            const double f = k[i][p] / k[p][p];
            for (int j = 0; j < n; ++j)
                k[i][j] -= f * k[p][j];
        }
    }
    const double free = k[0][0] < 0.0 ? 0.0 : (k[0][0] > own ? own : k[0][0]);
    return hkReal(free);
}
