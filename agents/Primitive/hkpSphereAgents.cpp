/*
 * Collides a sphere (body A) with a sphere, capsule, triangle or box (body B), yielding at most
 * one contact point per pair. Helpers in the anonymous namespace do the geometry in terms of the
 * sphere's centre, which is body A's translation, and the two radii; they return a non-zero result
 * only once the point is filled in. The closest-point queries pass that point to a collector,
 * while processCollision gives the same result to updateSlot for slot 0. Points lie on B's surface
 * with a unit normal from B towards A, and the signed distance, negative in overlap, travels in
 * the normal's w. The penetration queries ignore the tolerance and report the body pair without
 * building a point.
 */
#include "agents/Primitive/hkpSphereAgents.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Convex/Geometry/hkCapsuleContactPoints.h"
#include "agents/Convex/Geometry/hkSegmentClosestPoints.h"

#include <cmath>

namespace {

// The cast is unchecked: the body's shape must derive from hkpConvexShape. That is why one helper
// can serve spheres, capsules and triangles alike.
hkReal sphereRadiusOf(const hkpCdBody& body) {
    return static_cast<const hkpConvexShape*>(body.shape)->radius;
}

// The collector receives a point that refers to a local copy and to the caller's bodies by
// address, so those bodies must outlive whatever use the collector makes of them.
void sphereReport(const hkContactPoint& point, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                  hkpCdPointCollector& collector) {
    const hkpCdPoint cdPoint{point, &bodyA, &bodyB};
    collector.addCdPoint(cdPoint);
}

// The order matters for the normal: copying it also copies its w, so the distance has to be stored
// afterwards or it would be overwritten.
void sphereWrite(hkContactPoint& point, const hkVector4& position, const hkVector4& normal, hkReal distance) {
    point.position = position;
    point.position(3) = 0.0f;
    point.separatingNormal = normal;
    point.separatingNormal(3) = distance;
}

// Sphere against sphere: true when within the tolerance (m).
bool sphereSpherePoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkReal tolerance, hkContactPoint& point) {
    const hkVector4& cA = bodyA.getTransform().getTranslation();
    const hkVector4& cB = bodyB.getTransform().getTranslation();
    const hkReal rB = sphereRadiusOf(bodyB);
    const hkReal r = sphereRadiusOf(bodyA) + rB;
    hkVector4 d;
    d.setSub4(cA, cB);
    // Comparing squares spares the square root for pairs out of reach. Squaring drops the sign, so
    // r + tolerance is expected not to be negative. The negated test also turns a NaN distance
    // into no contact.
    const hkReal s = d.lengthSquared3();
    if (!(s < (r + tolerance) * (r + tolerance)))
        return false;
    // Coincident centres give no direction, so these defaults stand: the x axis as normal and the
    // full sum of radii as depth. Without the test on s below, 1 / len would divide by zero.
    hkVector4 n(1.0f, 0.0f, 0.0f, 0.0f);
    hkReal distance = -r;
    if (s > 0.0f) {
        const hkReal len = std::sqrt(s);
        n.setMul4(1.0f / len, d);
        // With centres 3 apart and radii 1 (A) and 1.5 (B), r is 2.5 and the distance 0.5; the
        // position then lies 1.5 from B's centre on the line towards A.
        distance = len - r;
    }
    n(3) = 0.0f;
    hkVector4 position = cB;
    position.addMul4(rB, n);
    sphereWrite(point, position, n, distance);
    return true;
}

// What the contact and the overlap test both need from a sphere and a capsule, in world space. The
// axis runs from vertex A to vertex B and is not normalised; it matters only when the offset is
// zero.
struct SphereCapsuleGap {
    hkVector4 axis;
    hkVector4 offset; // centre minus its nearest axis point
    hkReal distanceSquared;
};

// Treats the capsule as a segment with a radius: both end points are moved to world space and the
// sphere's centre is projected onto the segment between them. Radii are left out here, so callers
// compare distanceSquared with their own reach.
SphereCapsuleGap sphereCapsuleGap(const hkpCdBody& bodyA, const hkpCdBody& bodyB) {
    const hkpCapsuleShape& capsule = *static_cast<const hkpCapsuleShape*>(bodyB.shape);
    hkVector4 v0, v1, q;
    v0.setTransformedPos(bodyB.getTransform(), capsule.getVertexA());
    v1.setTransformedPos(bodyB.getTransform(), capsule.getVertexB());
    const hkVector4& cA = bodyA.getTransform().getTranslation();
    hkClosestPointOnSegment(cA, v0, v1, q);
    SphereCapsuleGap gap;
    gap.axis.setSub4(v1, v0);
    gap.offset.setSub4(cA, q);
    gap.offset(3) = 0.0f;
    gap.distanceSquared = gap.offset.lengthSquared3();
    return gap;
}

bool sphereCapsulePoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkReal tolerance, hkContactPoint& point) {
    const SphereCapsuleGap gap = sphereCapsuleGap(bodyA, bodyB);
    const hkReal rB = sphereRadiusOf(bodyB);
    const hkReal r = sphereRadiusOf(bodyA) + rB;
    // Written so that a NaN distance fails the comparison and counts as out of reach.
    if (!((r + tolerance) * (r + tolerance) > gap.distanceSquared))
        return false;
    hkReal dist = 0.0f;
    hkVector4 n;
    if (gap.distanceSquared > 0.0f) {
        dist = std::sqrt(gap.distanceSquared);
        n = gap.offset;
    } else {
        // The centre lies exactly on the axis, so the offset has no direction. Pushing out
        // sideways is the short way out of a capsule, hence a perpendicular to the axis; dist
        // stays 0 and the depth becomes the full r.
        n = hkComputePerpendicular(gap.axis);
    }
    // Needed in both branches, as neither the offset nor the perpendicular is taken to have unit
    // length. The steps below measure distances along n.
    n.normalize3();
    // A centre on the axis of a capsule without length has no perpendicular to go by.
    if (!(n.lengthSquared3() > 0.0f))
        n.set(1.0f, 0.0f, 0.0f, 0.0f);
    hkVector4 position = bodyA.getTransform().getTranslation();
    // Goes from the centre back by dist to the axis point and then out by the capsule's radius, in
    // one step. With dist 3 and rB 1 the centre moves by -2 along n, ending 1 from the axis. With
    // dist 0 it moves outwards by rB.
    position.addMul4(rB - dist, n);
    sphereWrite(point, position, n, dist - r);
    return true;
}

void sphereTriangleWorldVertices(const hkpCdBody& body, hkVector4* vertices) {
    const hkpTriangleShape& triangle = *static_cast<const hkpTriangleShape*>(body.shape);
    for (int i = 0; i < 3; i++) {
        vertices[i].setTransformedPos(body.getTransform(), triangle.vertices[i]);
        vertices[i](3) = 0.0f;
    }
}

// 0 when out of reach, else 1 for the face, 2 for an edge or a corner.
int sphereTrianglePoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkReal tolerance,
                        const hkPointTriangleCache& cache, hkContactPoint& point) {
    hkVector4 vertices[3];
    sphereTriangleWorldVertices(bodyB, vertices);
    const hkVector4& cA = bodyA.getTransform().getTranslation();
    hkClosestPointTriangleResult res;
    // The vertices are in world space, but the cache was built from the triangle's own-space
    // vertices. This holds only while the cache keeps quantities that a rotation and translation
    // leave unchanged.
    const int feature = hkClosestPointTriangle(cA, vertices, cache, res);
    const hkReal rB = sphereRadiusOf(bodyB);
    const hkReal r = sphereRadiusOf(bodyA) + rB;
    // Distances are compared directly here, not squared, and a NaN distance again means no
    // contact.
    if (!(r + tolerance > res.distance))
        return 0;
    hkVector4 n = res.hitDirection;
    n(3) = 0.0f;
    hkVector4 position = cA;
    // Same single step as for the capsule: back by the distance to the triangle's nearest point,
    // then out by the triangle's radius to its rounded surface.
    position.addMul4(rB - res.distance, n);
    sphereWrite(point, position, n, res.distance - r);
    // Shifted by one so that 0 stays free to mean out of reach; callers that only want to know
    // about contact test for non-zero.
    return feature + 1;
}

// Built from the stored vertices without the body's transform, so it stays valid while the body
// moves but not if the triangle's vertices change.
hkPointTriangleCache sphereTriangleLocalCache(const hkpCdBody& triangleBody) {
    const hkpTriangleShape& triangle = *static_cast<const hkpTriangleShape*>(triangleBody.shape);
    hkPointTriangleCache cache;
    hkSetupPointTriangleCache(triangle.vertices, cache);
    return cache;
}

// Works in the box's own space, where the core is the range from -halfExtents to +halfExtents on
// each axis and the box's radius is a rounded shell around it. A centre outside the core and one
// inside it need different normals, hence the two branches.
bool sphereBoxPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkReal tolerance, hkContactPoint& point) {
    const hkpBoxShape& box = *static_cast<const hkpBoxShape*>(bodyB.shape);
    const hkTransform& tB = bodyB.getTransform();
    const hkVector4& cA = bodyA.getTransform().getTranslation();
    const hkReal rA = sphereRadiusOf(bodyA);
    const hkReal rB = box.radius;
    hkVector4 L;
    L.setTransformedInversePos(tB, cA);
    hkReal g[3];
    bool outside = false;
    for (int i = 0; i < 3; i++) {
        const hkReal a = std::fabs(L(i));
        // Zero while the centre is within the core on this axis, otherwise minus the overshoot.
        // With a half extent of 3, a coordinate of 5 gives -2 and a coordinate of 1 gives 0.
        g[i] = std::min(a, box.halfExtents(i)) - a;
        outside = outside || g[i] < 0.0f;
    }
    hkVector4 n;
    hkReal distance;
    if (outside) {
        const hkReal len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
        distance = len - (rB + rA);
        // The limit itself still counts as contact here, unlike in the other pairs' strict tests.
        if (!(distance <= tolerance))
            return false;
        hkVector4 local;
        // The overshoots become a unit direction, with the signs lost to fabs taken back from L.
        // For half extents of 3 and L = (6, 1, -7), g is (-3, 0, -4), len is 5 and the direction
        // is (0.6, 0, -0.8).
        local.set(std::copysign(-g[0] / len, L(0)), std::copysign(-g[1] / len, L(1)), std::copysign(-g[2] / len, L(2)),
                  0.0f);
        n.setRotatedDir(tB.getRotation(), local);
    } else {
        // Inside the core: out through the face nearest the centre; of equally near faces the later axis.
        int axis = 0;
        // Signed distance from the centre to a face, zero or negative inside, so the largest value
        // marks the nearest face. With half extents of 3 and L = (1, -2.5, 0) the values are -2,
        // -0.5 and -3, which picks axis 1 and, since L is negative there, the face on its negative
        // side.
        hkReal e = std::fabs(L(0)) - box.halfExtents(0);
        for (int i = 1; i < 3; i++) {
            const hkReal ei = std::fabs(L(i)) - box.halfExtents(i);
            if (ei >= e) {
                e = ei;
                axis = i;
            }
        }
        // A column of the rotation is the box's axis in world space, already of unit length, so no
        // separate rotation of a local normal is needed.
        n = tB.getRotation().getColumn(axis);
        if (L(axis) < 0.0f)
            n.setNeg4(n);
        distance = e - rB - rA;
        // A non-finite centre fails every comparison and lands here; it must not become a contact.
        if (!(distance <= tolerance))
            return false;
    }
    n(3) = 0.0f;
    hkVector4 position = cA;
    // distance + rA is the signed gap from the centre to the box's rounded surface. Outside, with
    // len 5, rA 1 and rB 0.5, the distance is 3.5 and the point moves back 4.5, leaving 0.5 to the
    // core. Inside, the sum is not positive, so the point moves outwards along n instead.
    position.addMul4(-(distance + rA), n);
    sphereWrite(point, position, n, distance);
    return true;
}

// Clamps the centre to the core to find its nearest point and compares the gap with the radii. A
// centre within the core clamps to itself, so no inside case is needed as in sphereBoxPoint, where
// a normal has to be chosen.
bool sphereBoxOverlaps(const hkpCdBody& bodyA, const hkpCdBody& bodyB) {
    const hkpBoxShape& box = *static_cast<const hkpBoxShape*>(bodyB.shape);
    const hkTransform& tB = bodyB.getTransform();
    const hkVector4& cA = bodyA.getTransform().getTranslation();
    hkVector4 L;
    L.setTransformedInversePos(tB, cA);
    hkVector4 nearestLocal;
    for (int i = 0; i < 3; i++)
        nearestLocal(i) = std::copysign(std::min(std::fabs(L(i)), box.halfExtents(i)), L(i));
    nearestLocal(3) = 0.0f;
    hkVector4 nearest, d;
    nearest.setTransformedPos(tB, nearestLocal);
    d.setSub4(nearest, cA);
    const hkReal r = box.radius + sphereRadiusOf(bodyA);
    // Strict, so shapes that merely touch do not count as overlapping; a NaN centre fails the test
    // too.
    return d.lengthSquared3() < r * r;
}

} // namespace

// ---- sphere / sphere

void hkpSphereSphereAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    registerPair(dispatcher, HK_SHAPE_SPHERE, HK_SHAPE_SPHERE, false);
}

// Differs from registerWithDispatcher only in the last flag, so a change to the shape types
// belongs in both.
void hkpSphereSphereAgent::registerKeepingStreamAgents(hkpCollisionDispatcher* dispatcher) {
    registerPair(dispatcher, HK_SHAPE_SPHERE, HK_SHAPE_SPHERE, true);
}

void hkpSphereSphereAgent::getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    // The timer's begin and end must stay paired, so a query leaves through its end and not by an
    // early return in between.
    HK_TIMER_BEGIN("SphereSphere");
    hkContactPoint point;
    if (sphereSpherePoint(bodyA, bodyB, input.tolerance, point))
        sphereReport(point, bodyA, bodyB, collector);
    HK_TIMER_END();
}

// Reports real overlap only: the tolerance plays no part, and spheres that just touch are left out
// by the strict comparison.
void hkpSphereSphereAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput&,
                                               hkpCdBodyPairCollector& collector) {
    HK_TIMER_BEGIN("SphereSphere");
    hkVector4 d;
    d.setSub4(bodyA.getTransform().getTranslation(), bodyB.getTransform().getTranslation());
    const hkReal r = sphereRadiusOf(bodyA) + sphereRadiusOf(bodyB);
    if (d.lengthSquared3() < r * r)
        collector.addCdBodyPair(bodyA, bodyB);
    HK_TIMER_END();
}

void hkpSphereSphereAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                            const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("SphereSphere");
    hkContactPoint point;
    const bool inContact = sphereSpherePoint(bodyA, bodyB, input.tolerance, point);
    // Called whether or not there is contact, so that the slot also learns when contact has ended.
    // The point is filled in only when inContact is true.
    updateSlot(0, inContact, point, bodyA, bodyB, input, output);
    HK_TIMER_END();
}

// ---- sphere / capsule

void hkpSphereCapsuleAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    registerPair(dispatcher, HK_SHAPE_SPHERE, HK_SHAPE_CAPSULE, false);
}

// Returns 1 when the point was written and 0 when out of reach, the opposite sense to
// hkpCapsuleCapsuleAgent::getClosestPoint.
int hkpSphereCapsuleAgent::getClosestPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                           const hkpCollisionInput& input, hkContactPoint& point) {
    return sphereCapsulePoint(bodyA, bodyB, input.tolerance, point) ? 1 : 0;
}

void hkpSphereCapsuleAgent::getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                 const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN("SphereCapsule");
    hkContactPoint point;
    if (sphereCapsulePoint(bodyA, bodyB, input.tolerance, point))
        sphereReport(point, bodyA, bodyB, collector);
    HK_TIMER_END();
}

// Stops at the squared gap to the axis, so it needs neither the square root nor the fallback
// normals of sphereCapsulePoint.
void hkpSphereCapsuleAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                const hkpCollisionInput&, hkpCdBodyPairCollector& collector) {
    HK_TIMER_BEGIN("SphereCapsule");
    const SphereCapsuleGap gap = sphereCapsuleGap(bodyA, bodyB);
    const hkReal r = sphereRadiusOf(bodyA) + sphereRadiusOf(bodyB);
    if (r * r > gap.distanceSquared)
        collector.addCdBodyPair(bodyA, bodyB);
    HK_TIMER_END();
}

void hkpSphereCapsuleAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                             const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("SphereCapsule");
    hkContactPoint point;
    const bool inContact = sphereCapsulePoint(bodyA, bodyB, input.tolerance, point);
    updateSlot(0, inContact, point, bodyA, bodyB, input, output);
    HK_TIMER_END();
}

// ---- sphere / triangle

hkpSphereTriangleAgent::hkpSphereTriangleAgent(const hkpCdBody&, const hkpCdBody& bodyB, hkpContactMgr* mgr)
    : hkpPrimitiveAgent(mgr), triangleCache(sphereTriangleLocalCache(bodyB)) {}

void hkpSphereTriangleAgent::registerKeepingStreamAgents(hkpCollisionDispatcher* dispatcher) {
    registerPair(dispatcher, HK_SHAPE_SPHERE, HK_SHAPE_TRIANGLE, true);
}

void hkpSphereTriangleAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    registerPair(dispatcher, HK_SHAPE_SPHERE, HK_SHAPE_TRIANGLE, false);
}

// The result tells the features apart: 0 for out of reach, 1 for the face, 2 for an edge or
// corner. The cache must have been built from bodyB's triangle, and the point is left unwritten on
// 0.
int hkpSphereTriangleAgent::getClosestPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                            const hkpCollisionInput& input, const hkPointTriangleCache& cache,
                                            hkContactPoint& point) {
    return sphereTrianglePoint(bodyA, bodyB, input.tolerance, cache, point);
}

void hkpSphereTriangleAgent::getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                  const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN("SphereTri");
    // A static query has no agent to hold a cache, so it is rebuilt on each call; getClosestPoints
    // below uses the member instead.
    const hkPointTriangleCache cache = sphereTriangleLocalCache(bodyB);
    hkContactPoint point;
    if (sphereTrianglePoint(bodyA, bodyB, input.tolerance, cache, point))
        sphereReport(point, bodyA, bodyB, collector);
    HK_TIMER_END();
}

void hkpSphereTriangleAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                 const hkpCollisionInput&, hkpCdBodyPairCollector& collector) {
    HK_TIMER_BEGIN("SphereTri");
    // In the triangle's own space, where its stored vertices already are.
    const hkpTriangleShape& triangle = *static_cast<const hkpTriangleShape*>(bodyB.shape);
    const hkPointTriangleCache cache = sphereTriangleLocalCache(bodyB);
    hkVector4 local;
    // Moving one centre into the triangle's space replaces moving three vertices out of it. A
    // rigid transform keeps lengths, so the distance can be compared with the radii directly.
    local.setTransformedInversePos(bodyB.getTransform(), bodyA.getTransform().getTranslation());
    hkClosestPointTriangleResult res;
    hkClosestPointTriangle(local, triangle.vertices, cache, res);
    if (sphereRadiusOf(bodyA) + triangle.radius > res.distance)
        collector.addCdBodyPair(bodyA, bodyB);
    HK_TIMER_END();
}

// Relies on the cache made in the constructor, so bodyB must still carry the triangle the agent
// was created with.
void hkpSphereTriangleAgent::getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                              const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN("SphereTri");
    hkContactPoint point;
    if (sphereTrianglePoint(bodyA, bodyB, input.tolerance, triangleCache, point))
        sphereReport(point, bodyA, bodyB, collector);
    HK_TIMER_END();
}

void hkpSphereTriangleAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                              const hkpProcessCollisionInput& input,
                                              hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("SphereTri");
    hkContactPoint point;
    // Face, edge and corner hits are treated alike here; just the fact of contact reaches the
    // slot.
    const bool inContact = sphereTrianglePoint(bodyA, bodyB, input.tolerance, triangleCache, point) != 0;
    updateSlot(0, inContact, point, bodyA, bodyB, input, output);
    HK_TIMER_END();
}

// ---- sphere / box

void hkpSphereBoxAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    registerPair(dispatcher, HK_SHAPE_SPHERE, HK_SHAPE_BOX, false);
}

void hkpSphereBoxAgent::getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                             const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN("SphereBox");
    hkContactPoint point;
    if (sphereBoxPoint(bodyA, bodyB, input.tolerance, point))
        sphereReport(point, bodyA, bodyB, collector);
    HK_TIMER_END();
}

// Uses the separate overlap test because sphereBoxPoint would work out a normal and position that
// this query discards.
void hkpSphereBoxAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput&,
                                            hkpCdBodyPairCollector& collector) {
    HK_TIMER_BEGIN("SphereBox");
    if (sphereBoxOverlaps(bodyA, bodyB))
        collector.addCdBodyPair(bodyA, bodyB);
    HK_TIMER_END();
}

void hkpSphereBoxAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                         const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("SphereBox");
    hkContactPoint point;
    const bool inContact = sphereBoxPoint(bodyA, bodyB, input.tolerance, point);
    updateSlot(0, inContact, point, bodyA, bodyB, input, output);
    HK_TIMER_END();
}
