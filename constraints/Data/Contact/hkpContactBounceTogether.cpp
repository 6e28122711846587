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
    // Projected Gauss-Seidel: a point's impulse may shrink again while others take the bounce, never below zero. It
    // stops once no pass moves a point by more than the tolerance; the cap bounds a set that converges slowly.
    const hkReal tolerance = 1e-5f * std::max(largestTarget, 1.0f); // (m/s)
    for (int pass = 0; pass < 64; ++pass) {
        hkReal worst = 0.0f;
        for (int i = 0; i < count; ++i) {
            BounceRow& row = rows[i];
            hkVector4 relative;
            relative.setSub4(a.linear, b.linear);
            const hkReal u = relative.dot3(row.normal) + row.angularA.dot3(a.angular) - row.angularB.dot3(b.angular);
            const hkReal target = bounces[i].separatingVelocity;
            const hkReal impulse =
                std::clamp(row.impulse + (target - u) * row.invEffectiveMass, 0.0f, bounces[i].maxImpulse);
            const hkReal change = impulse - row.impulse;
            if (change == 0.0f)
                continue;
            worst = std::max(worst, std::fabs(change) * row.effectiveInvMass);
            row.impulse = impulse;
            a.linear.addMul4(change * a.invMass, row.normal);
            a.angular.addMul4(change, row.turnA);
            b.linear.addMul4(-change * b.invMass, row.normal);
            b.angular.addMul4(-change, row.turnB);
        }
        if (worst <= tolerance)
            break;
    }
    for (int i = 0; i < count; ++i)
        bounces[i].maxImpulseReached = rows[i].impulse >= bounces[i].maxImpulse;
    bounceBodyToRecord(a, entityA, recordA);
    bounceBodyToRecord(b, entityB, recordB);
}
