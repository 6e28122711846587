#include "constraints/Data/Contact/hkpContactBounceTogether.h"

#include "Common/Base/Container/Array/hkArray.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <algorithm>
#include <cmath>

namespace {

// One body's velocities in world axes and how an impulse changes them.
struct BounceBody {
    hkVector4 linear;  // (m/s)
    hkVector4 angular; // (rad/s) world axes
    hkReal invMass;    // (1/kg)
    hkMatrix3 invInertiaWorld;
};

BounceBody bounceBodyFromRecord(const hkpVelocityAccumulator& record) {
    BounceBody body;
    body.linear = record.linearVelocity;
    body.angular.setRotatedByTranspose(record.worldToLocal, record.angularVelocity);
    body.invMass = record.invMasses(3);
    hkMatrix3 diagonal;
    diagonal.setZero();
    for (int i = 0; i < 3; ++i)
        diagonal(i, i) = record.invMasses(i);
    hkMatrix3 toWorld, scaled;
    toWorld.setTranspose(record.worldToLocal);
    scaled.setMul(toWorld, diagonal);
    body.invInertiaWorld.setMul(scaled, record.worldToLocal);
    return body;
}

void bounceBodyToRecord(const BounceBody& body, hkpEntity* entity, hkpVelocityAccumulator& record) {
    record.linearVelocity = body.linear;
    record.angularVelocity.setRotatedDir(record.worldToLocal, body.angular);
    record.angularVelocity(3) = 0.0f;
    if (entity && entity->getMotion()->type != hkpMotion::MOTION_FIXED) {
        entity->getMotion()->linearVelocity = body.linear;
        entity->getMotion()->angularVelocity = body.angular;
    }
}

// A point's row: the normal and the angular parts of both bodies, the velocity change per unit impulse, and the
// impulse taken so far.
struct BounceRow {
    hkVector4 normal;
    hkVector4 angularA, angularB; // arm x normal
    hkVector4 turnA, turnB;       // world inverse inertia x (arm x normal)
    hkReal effectiveInvMass;      // (m/s per N s)
    hkReal invEffectiveMass;      // (N s per m/s)
    hkReal impulse;               // (N s)
};

// Up to this many points the impulses are solved exactly: every split of the points into those that do not push,
// push freely or push their most is at most 3^6 small systems, and the bounce is a rare event.
constexpr int BOUNCE_EXACT_MAX_POINTS = 6;

void bounceApply(BounceRow& row, hkReal change, BounceBody& a, BounceBody& b) {
    row.impulse += change;
    a.linear.addMul4(change * a.invMass, row.normal);
    a.angular.addMul4(change, row.turnA);
    b.linear.addMul4(-change * b.invMass, row.normal);
    b.angular.addMul4(-change, row.turnB);
}

// The approach along the row's normal (m/s, negative closing).
hkReal bounceRowVelocity(const BounceRow& row, const BounceBody& a, const BounceBody& b) {
    hkVector4 relative;
    relative.setSub4(a.linear, b.linear);
    return relative.dot3(row.normal) + row.angularA.dot3(a.angular) - row.angularB.dot3(b.angular);
}

// Projected Gauss-Seidel for larger sets: a point's impulse may shrink again while others take the bounce, never
// below zero. It stops once no pass moves a point by more than the tolerance; the cap bounds a set that converges
// slowly.
void bounceSolveByPasses(hkArray<BounceRow>& rows, const hkpContactBounce* bounces, BounceBody& a, BounceBody& b,
                         hkReal largestTarget) {
    const hkReal tolerance = 1e-5f * std::max(largestTarget, 1.0f); // (m/s)
    for (int pass = 0; pass < 64; ++pass) {
        hkReal worst = 0.0f;
        for (int i = 0; i < rows.getSize(); ++i) {
            BounceRow& row = rows[i];
            const hkReal u = bounceRowVelocity(row, a, b);
            const hkReal impulse = std::clamp(row.impulse + (bounces[i].separatingVelocity - u) * row.invEffectiveMass,
                                              0.0f, bounces[i].maxImpulse);
            const hkReal change = impulse - row.impulse;
            if (change == 0.0f)
                continue;
            worst = std::max(worst, std::fabs(change) * row.effectiveInvMass);
            bounceApply(row, change, a, b);
        }
        if (worst <= tolerance)
            break;
    }
}

// Solves k x = r in place (n unknowns, k row-major n x n) by elimination with partial pivoting, in double: the
// points across a narrow face push nearly alike, and float would lose their difference. False when k is singular
// to within its scale.
bool bounceSolveLinear(double* k, double* r, int n) {
    double scale = 0.0;
    for (int i = 0; i < n; ++i)
        scale = std::max(scale, std::fabs(k[i * n + i]));
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int i = c + 1; i < n; ++i)
            if (std::fabs(k[i * n + c]) > std::fabs(k[pivot * n + c]))
                pivot = i;
        if (!(std::fabs(k[pivot * n + c]) > 1e-9 * scale))
            return false;
        if (pivot != c) {
            for (int j = 0; j < n; ++j)
                std::swap(k[c * n + j], k[pivot * n + j]);
            std::swap(r[c], r[pivot]);
        }
        for (int i = c + 1; i < n; ++i) {
            const double f = k[i * n + c] / k[c * n + c];
            for (int j = c; j < n; ++j)
                k[i * n + j] -= f * k[c * n + j];
            r[i] -= f * r[c];
        }
    }
    for (int c = n - 1; c >= 0; --c) {
        double sum = r[c];
        for (int j = c + 1; j < n; ++j)
            sum -= k[c * n + j] * r[j];
        r[c] = sum / k[c * n + c];
    }
    return true;
}

enum BounceState { BOUNCE_NONE, BOUNCE_FREE, BOUNCE_MOST };

double bounceDot(const hkVector4& x, const hkVector4& y) {
    return double(x(0)) * y(0) + double(x(1)) * y(1) + double(x(2)) * y(2);
}

// The coupled impulses as the small complementarity problem they are: each point's impulse lies between zero and
// its most, and the point parts at its speed where the impulse lies between, at least at it where the impulse is
// zero, at most at it where the impulse is at its most. With several points on one face the matrix is singular
// (four corners of a face have three freedoms), so the answer is found among the splits whose free points give a
// regular system; every answer gives the bodies the same velocities, and of splits that pass within rounding the one
// with the lowest energy of the problem is taken. False when no split passes.
bool bounceSolveExactly(hkArray<BounceRow>& rows, const hkpContactBounce* bounces, BounceBody& a, BounceBody& b) {
    const int n = rows.getSize();
    double k[BOUNCE_EXACT_MAX_POINTS][BOUNCE_EXACT_MAX_POINTS];
    double target[BOUNCE_EXACT_MAX_POINTS], most[BOUNCE_EXACT_MAX_POINTS];
    double largest = 0.0;
    int splits = 1;
    for (int i = 0; i < n; ++i) {
        const BounceRow& row = rows[i];
        for (int j = 0; j < n; ++j) {
            const BounceRow& other = rows[j];
            k[i][j] = (double(a.invMass) + b.invMass) * bounceDot(row.normal, other.normal) +
                      bounceDot(row.angularA, other.turnA) + bounceDot(row.angularB, other.turnB);
        }
        target[i] = double(bounces[i].separatingVelocity) - bounceDot(a.linear, row.normal) +
                    bounceDot(b.linear, row.normal) - bounceDot(row.angularA, a.angular) +
                    bounceDot(row.angularB, b.angular);
        most[i] = double(bounces[i].maxImpulse);
        largest = std::max(largest, std::fabs(target[i]));
        splits *= most[i] < 1e30 ? 3 : 2;
    }
    const double velocityTolerance = 1e-6 * largest + 1e-12; // (m/s)
    double best[BOUNCE_EXACT_MAX_POINTS];
    double bestEnergy = 0.0;
    bool found = false;
    for (int code = 0; code < splits; ++code) {
        BounceState state[BOUNCE_EXACT_MAX_POINTS];
        int rest = code;
        for (int i = 0; i < n; ++i) {
            const int states = most[i] < 1e30 ? 3 : 2;
            state[i] = BounceState(rest % states);
            rest /= states;
        }
        double impulse[BOUNCE_EXACT_MAX_POINTS];
        int free[BOUNCE_EXACT_MAX_POINTS];
        int numFree = 0;
        for (int i = 0; i < n; ++i) {
            impulse[i] = state[i] == BOUNCE_MOST ? most[i] : 0.0;
            if (state[i] == BOUNCE_FREE)
                free[numFree++] = i;
        }
        double system[BOUNCE_EXACT_MAX_POINTS * BOUNCE_EXACT_MAX_POINTS], right[BOUNCE_EXACT_MAX_POINTS];
        for (int p = 0; p < numFree; ++p) {
            right[p] = target[free[p]];
            for (int j = 0; j < n; ++j)
                if (state[j] == BOUNCE_MOST)
                    right[p] -= k[free[p]][j] * most[j];
            for (int q = 0; q < numFree; ++q)
                system[p * numFree + q] = k[free[p]][free[q]];
        }
        if (numFree > 0 && !bounceSolveLinear(system, right, numFree))
            continue;
        double largestImpulse = 0.0;
        for (int p = 0; p < numFree; ++p) {
            impulse[free[p]] = right[p];
            largestImpulse = std::max(largestImpulse, std::fabs(right[p]));
        }
        const double impulseTolerance = 1e-6 * largestImpulse;
        bool passes = true;
        double energy = 0.0;
        for (int i = 0; i < n && passes; ++i) {
            double excess = -target[i]; // parting faster than asked (m/s)
            for (int j = 0; j < n; ++j)
                excess += k[i][j] * impulse[j];
            if (state[i] == BOUNCE_NONE)
                passes = excess >= -velocityTolerance;
            else if (state[i] == BOUNCE_MOST)
                passes = excess <= velocityTolerance;
            else
                passes = impulse[i] >= -impulseTolerance && impulse[i] <= most[i] + impulseTolerance;
            energy += 0.5 * impulse[i] * (excess - target[i]);
        }
        if (!passes || (found && energy >= bestEnergy))
            continue;
        found = true;
        bestEnergy = energy;
        for (int i = 0; i < n; ++i)
            best[i] = std::clamp(impulse[i], 0.0, most[i]);
    }
    if (!found)
        return false;
    for (int i = 0; i < n; ++i)
        bounceApply(rows[i], hkReal(best[i]), a, b);
    return true;
}

} // namespace

void hkpBounceContactPointsTogether(hkpContactBounce* bounces, int count, hkpEntity* entityA, hkpEntity* entityB,
                                    hkpVelocityAccumulator& recordA, hkpVelocityAccumulator& recordB) {
    BounceBody a = bounceBodyFromRecord(recordA);
    BounceBody b = bounceBodyFromRecord(recordB);
    hkArray<BounceRow> rows;
    rows.setSize(count);
    hkReal largestTarget = 0.0f;
    for (int i = 0; i < count; ++i) {
        const hkContactPoint& point = *bounces[i].point;
        BounceRow& row = rows[i];
        row.normal = point.getNormal();
        row.normal(3) = 0.0f;
        hkVector4 armA, armB;
        armA.setSub4(point.position, recordA.centerOfMass);
        armB.setSub4(point.position, recordB.centerOfMass);
        row.angularA.setCross(armA, row.normal);
        row.angularB.setCross(armB, row.normal);
        row.turnA.setRotatedDir(a.invInertiaWorld, row.angularA);
        row.turnB.setRotatedDir(b.invInertiaWorld, row.angularB);
        const hkReal k = a.invMass + b.invMass + row.angularA.dot3(row.turnA) + row.angularB.dot3(row.turnB);
        row.effectiveInvMass = k;
        row.invEffectiveMass = k > 0.0f ? 1.0f / k : 0.0f;
        row.impulse = 0.0f;
        bounces[i].maxImpulseReached = false;
        largestTarget = std::max(largestTarget, std::fabs(bounces[i].separatingVelocity));
    }
    if (count > BOUNCE_EXACT_MAX_POINTS || !bounceSolveExactly(rows, bounces, a, b))
        bounceSolveByPasses(rows, bounces, a, b, largestTarget);
    for (int i = 0; i < count; ++i)
        bounces[i].maxImpulseReached = rows[i].impulse >= bounces[i].maxImpulse;
    bounceBodyToRecord(a, entityA, recordA);
    bounceBodyToRecord(b, entityB, recordB);
}
