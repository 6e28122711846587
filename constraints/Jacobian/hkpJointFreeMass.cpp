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

// A row's Jacobian as nine doubles: linear part (world), A's angular part and B's (principal frames), the solver's
// layout. Double, so that taking out the held motions keeps what little they leave.
struct FreeMassRow {
    double v[9];
};

// The row of the relative motion (linear l, angular a) at the pivot: A turns with r_A x l + a, B against it.
FreeMassRow freeMassRow(const hkVector4& linear, const hkVector4& angular, const hkVector4& pivot,
                        const hkpVelocityAccumulator& a, const hkpVelocityAccumulator& b) {
    hkVector4 lever, cross, world, localA, localB;
    lever.setSub4(pivot, a.centerOfMass);
    cross.setCross(lever, linear);
    world.setAdd4(cross, angular);
    localA.setRotatedDir(a.worldToLocal, world);
    lever.setSub4(pivot, b.centerOfMass);
    cross.setCross(linear, lever);
    world.setSub4(cross, angular);
    localB.setRotatedDir(b.worldToLocal, world);
    FreeMassRow row;
    for (int i = 0; i < 3; ++i) {
        row.v[i] = double(linear(i));
        row.v[3 + i] = double(localA(i));
        row.v[6 + i] = double(localB(i));
    }
    return row;
}

// The inverse-mass metric: both bodies' inverse masses on the linear part, each one's principal inverse inertia on
// its angular part.
struct FreeMassMetric {
    double w[9];
    double dot(const FreeMassRow& x, const FreeMassRow& y) const {
        double sum = 0.0;
        for (int i = 0; i < 9; ++i)
            sum += w[i] * x.v[i] * y.v[i];
        return sum;
    }
};

FreeMassMetric freeMassMetric(const hkpVelocityAccumulator& a, const hkpVelocityAccumulator& b) {
    const auto positive = [](hkReal x) { return x > 0.0f ? double(x) : 0.0; };
    FreeMassMetric m;
    for (int i = 0; i < 3; ++i) {
        m.w[i] = positive(a.invMasses(3)) + positive(b.invMasses(3));
        m.w[3 + i] = positive(a.invMasses(i));
        m.w[6 + i] = positive(b.invMasses(i));
    }
    return m;
}

// x -= f y
void freeMassTakeOut(FreeMassRow& x, double f, const FreeMassRow& y) {
    for (int i = 0; i < 9; ++i)
        x.v[i] -= f * y.v[i];
}

// Whether the slide along `axis` lies outside the span of the held slides by more than 1e-3 of its length. The
// held turns cannot hold a slide, so a free slide keeps (1 / m_A + 1 / m_B) d^2 of the row's inverse mass, d the
// slide's distance from that span.
bool freeMassSlideIsFree(const hkVector4& axis, const hkpJointHeldMotions& held) {
    double kept[hkpJointHeldMotions::MAX][3];
    int numKept = 0;
    double x[3] = {double(axis(0)), double(axis(1)), double(axis(2))};
    const double length = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    for (int p = 0; p < held.count; ++p) {
        double h[3] = {double(held.linear[p](0)), double(held.linear[p](1)), double(held.linear[p](2))};
        const double alone = h[0] * h[0] + h[1] * h[1] + h[2] * h[2];
        for (int q = 0; q < numKept; ++q) {
            const double f = h[0] * kept[q][0] + h[1] * kept[q][1] + h[2] * kept[q][2];
            for (int i = 0; i < 3; ++i)
                h[i] -= f * kept[q][i];
        }
        const double norm = h[0] * h[0] + h[1] * h[1] + h[2] * h[2];
        if (!(norm > 1.0e-9 * alone))
            continue;
        const double scale = 1.0 / std::sqrt(norm);
        for (int i = 0; i < 3; ++i)
            kept[numKept][i] = h[i] * scale;
        const double f = x[0] * kept[numKept][0] + x[1] * kept[numKept][1] + x[2] * kept[numKept][2];
        for (int i = 0; i < 3; ++i)
            x[i] -= f * kept[numKept][i];
        ++numKept;
    }
    return x[0] * x[0] + x[1] * x[1] + x[2] * x[2] > 1.0e-6 * length;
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

hkpJointFreeRow hkpJointFreeLinearRow(const hkVector4& axis, const hkVector4& pivot, const hkpJointHeldMotions& held,
                                      const hkpSolverStepInput& input) {
    const hkpVelocityAccumulator& a = *input.accumulatorA;
    const hkpVelocityAccumulator& b = *input.accumulatorB;
    const FreeMassMetric metric = freeMassMetric(a, b);
    hkVector4 still;
    still.setZero4();
    FreeMassRow row = freeMassRow(axis, still, pivot, a, b);
    const double own = metric.dot(row, row);
    // The held motions made independent of each other in turn (one that the earlier ones already hold, or that the
    // bodies cannot move in, has nothing left to take), each taking its part out of the row.
    FreeMassRow kept[hkpJointHeldMotions::MAX];
    double keptNorm[hkpJointHeldMotions::MAX];
    int numKept = 0;
    for (int p = 0; p < held.count; ++p) {
        FreeMassRow h = freeMassRow(held.linear[p], held.angular[p], pivot, a, b);
        const double alone = metric.dot(h, h);
        for (int q = 0; q < numKept; ++q)
            freeMassTakeOut(h, metric.dot(h, kept[q]) / keptNorm[q], kept[q]);
        const double norm = metric.dot(h, h);
        if (!(norm > 1.0e-9 * alone))
            continue;
        freeMassTakeOut(row, metric.dot(row, h) / norm, h);
        kept[numKept] = h;
        keptNorm[numKept] = norm;
        ++numKept;
    }
    double free = metric.dot(row, row);
    // A row the held motions hold entirely is left as it was: what little of it is left is rounding, and a row along
    // rounding would push without bound. Whether they hold it is read from the slides alone, not from what is left
    // of the row: a long lever makes the row's own turn dwarf a slide that is truly free (a 0.2 m cube with its
    // pivot 1e4 away keeps 1 / (1 + 1.5e9) of its own), while a slide the held slides leave free always keeps at
    // least its share of the bodies' masses, whatever the lever.
    if (!freeMassSlideIsFree(axis, held) || !(metric.w[0] > 0.0)) {
        row = freeMassRow(axis, still, pivot, a, b);
        free = own;
    }
    hkpJointFreeRow out;
    out.linear.set(hkReal(row.v[0]), hkReal(row.v[1]), hkReal(row.v[2]), 0.0f);
    out.angularA.set(hkReal(row.v[3]), hkReal(row.v[4]), hkReal(row.v[5]), 0.0f);
    out.angularB.set(hkReal(row.v[6]), hkReal(row.v[7]), hkReal(row.v[8]), 0.0f);
    out.invMass = hkReal(free > own ? own : free);
    return out;
}
