/*
 * Computes contacts for capsule against capsule, capsule against triangle and multi-sphere against
 * triangle. Shared helpers move the shapes into world space and run the geometry, and the agent
 * methods turn the results into collector reports or into updates of contact slots. The triangle
 * agents keep a cache made from the triangle's local vertices at construction, while their static
 * queries build the same cache for each call. Closest-point queries and processing accept anything
 * nearer than the tolerance, whereas penetration queries need a real overlap. In processing, slot
 * numbers tie a point to its id from step to step, so the mapping to slots must stay stable.
 */
#include "agents/Primitive/hkpCapsuleAgents.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Collide/Shape/Misc/MultiSphere/hkpMultiSphereShape.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "agents/Convex/Geometry/hkCapsuleContactPoints.h"
#include "agents/Convex/Geometry/hkSegmentClosestPoints.h"

#include <algorithm>

namespace {

// A capsule's two vertices in world space (w = 0); returns its radius.
hkReal capsuleAgentWorld(const hkpCdBody& body, hkVector4* vertices) {
    // The type is not checked here. Registration by shape type is what guarantees that the body
    // has a capsule.
    const hkpCapsuleShape& capsule = *static_cast<const hkpCapsuleShape*>(body.shape);
    for (int i = 0; i < 2; i++) {
        vertices[i].setTransformedPos(body.getTransform(), capsule.vertices[i]);
        vertices[i](3) = 0.0f;
    }
    return capsule.radius;
}

// A triangle's three vertices in world space (w = 0); returns its convex radius.
hkReal capsuleAgentTriangleWorld(const hkpCdBody& body, hkVector4* vertices) {
    const hkpTriangleShape& triangle = *static_cast<const hkpTriangleShape*>(body.shape);
    for (int i = 0; i < 3; i++) {
        vertices[i].setTransformedPos(body.getTransform(), triangle.vertices[i]);
        // Clearing w keeps these plain points for the four-component additions and subtractions
        // done with them later.
        vertices[i](3) = 0.0f;
    }
    return triangle.radius;
}

// Made from vertices in the shape's own space although the geometry runs on world-space ones. It
// therefore does not depend on where the body is, and an agent can keep it while the body moves.
hkCapsuleTriangleCache capsuleAgentTriangleCache(const hkpCdBody& triangleBody) {
    hkCapsuleTriangleCache cache;
    hkSetupCapsuleTriangleCache(static_cast<const hkpTriangleShape*>(triangleBody.shape)->vertices, cache);
    return cache;
}

// The multi-sphere code tests single points against the triangle, so it uses a different cache
// type from the capsule code, with its own setup function.
hkPointTriangleCache multiSphereTriangleCache(const hkpCdBody& triangleBody) {
    hkPointTriangleCache cache;
    hkSetupPointTriangleCache(static_cast<const hkpTriangleShape*>(triangleBody.shape)->vertices, cache);
    return cache;
}

void capsuleAgentReport(const hkContactPoint& point, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                        hkpCdPointCollector& collector) {
    // The record is a local that refers to the two bodies by address, so a collector that wants to
    // keep the result has to copy what it needs.
    const hkpCdPoint cdPoint{point, &bodyA, &bodyB};
    collector.addCdPoint(cdPoint);
}

// Body A must be the capsule and B the triangle. The points array needs room for three slots,
// whichever mode is asked for.
void capsuleTriangleSlots(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkReal tolerance,
                          const hkCapsuleTriangleCache& cache, int mode, hkContactPoint* points) {
    hkVector4 capsule[2], triangle[3];
    const hkReal capsuleRadius = capsuleAgentWorld(bodyA, capsule);
    const hkReal triangleRadius = capsuleAgentTriangleWorld(bodyB, triangle);
    hkCapsuleTriangleManifold(capsule, capsuleRadius, triangle, triangleRadius, cache, tolerance, mode, points);
}

// The nearer of the first two slots of the closest-edge manifold (the second on a tie); false beyond tolerance.
bool capsuleTriangleClosest(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkReal tolerance,
                            const hkCapsuleTriangleCache& cache, hkContactPoint& point) {
    hkContactPoint slots[3];
    capsuleTriangleSlots(bodyA, bodyB, tolerance, cache, HK_CAPSULE_TRIANGLE_CLOSEST_EDGE, slots);
    // Slot 0 wins only if slot 1 is strictly farther. The stream agent for the same pair breaks
    // ties the same way.
    const hkContactPoint& nearer = slots[1].getDistance() > slots[0].getDistance() ? slots[0] : slots[1];
    // The negated test also turns away a distance that is not a number. On false the caller's
    // point is left as it was and must not be read.
    if (!(nearer.getDistance() < tolerance))
        return false;
    point = nearer;
    return true;
}

// The tolerance goes into the manifold computation but not into the decision, which compares with
// zero. Shapes that just touch, at distance 0, do not overlap.
bool capsuleTriangleOverlaps(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkReal tolerance,
                             const hkCapsuleTriangleCache& cache) {
    hkContactPoint slots[3];
    capsuleTriangleSlots(bodyA, bodyB, tolerance, cache, HK_CAPSULE_TRIANGLE_CLOSEST_EDGE, slots);
    return slots[0].getDistance() < 0.0f || slots[1].getDistance() < 0.0f;
}

// The spheres the agent collides: at most its slot count.
int multiSphereCount(const hkpMultiSphereShape& shape) {
    // A shape with 12 spheres is treated as having 8, and one with 3 keeps 3. All loops over
    // spheres take their bound from here, so they stay within the agent's slots.
    return std::min(shape.getNumSpheres(), hkpMultiSphereTriangleAgent::MAX_SPHERES);
}

// Result for one sphere: inContact allows for the tolerance, overlaps does not. The point is
// filled in either case, so the flags have to be checked before it is used.
struct MultiSphereTriangleHit {
    bool inContact;
    bool overlaps;
    hkContactPoint point;
};

// Sphere k against the world triangle.
MultiSphereTriangleHit multiSphereTriangleHit(const hkVector4& sphere, const hkTransform& transformA,
                                              const hkVector4* triangle, hkReal triangleRadius,
                                              const hkPointTriangleCache& cache, hkReal tolerance) {
    hkVector4 centre;
    centre.setTransformedPos(transformA, sphere);
    // The sphere's w holds its radius, which is no part of the centre. The radius is read from the
    // untransformed sphere below.
    centre(3) = 0.0f;
    hkClosestPointTriangleResult res;
    hkClosestPointTriangle(centre, triangle, cache, res);
    // With a sphere radius of 0.5, a triangle radius of 0.1, a distance of 0.65 and a tolerance of
    // 0.1, r is 0.6. Then 0.7 > 0.65 makes it a contact, 0.6 > 0.65 fails so there is no overlap,
    // and the reported distance is 0.05.
    const hkReal r = sphere(3) + triangleRadius;
    MultiSphereTriangleHit hit;
    hit.inContact = r + tolerance > res.distance;
    hit.overlaps = r > res.distance;
    hit.point.position = centre;
    // Goes from the centre back to the triangle and then out again by the triangle's radius, so
    // the point lies on the triangle's rounded surface. In the example above it is 0.55 from the
    // centre, against the hit direction.
    hit.point.position.addMul4(triangleRadius - res.distance, res.hitDirection);
    hit.point.position(3) = 0.0f;
    hit.point.separatingNormal = res.hitDirection;
    // The w of the normal carries the gap between the two rounded surfaces, which is negative when
    // they overlap.
    hit.point.separatingNormal(3) = res.distance - r;
    return hit;
}

void multiSphereClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkReal tolerance,
                              const hkPointTriangleCache& cache, hkpCdPointCollector& collector) {
    const hkpMultiSphereShape& shape = *static_cast<const hkpMultiSphereShape*>(bodyA.shape);
    hkVector4 triangle[3];
    const hkReal triangleRadius = capsuleAgentTriangleWorld(bodyB, triangle);
    // Every sphere within tolerance is reported on its own, not just the nearest, so one query can
    // give several points for the same pair.
    for (int k = 0; k < multiSphereCount(shape); k++) {
        const MultiSphereTriangleHit hit = multiSphereTriangleHit(shape.getSpheres()[k], bodyA.getTransform(), triangle,
                                                                  triangleRadius, cache, tolerance);
        if (hit.inContact)
            capsuleAgentReport(hit.point, bodyA, bodyB, collector);
    }
}

void multiSpherePenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkPointTriangleCache& cache,
                             hkpCdBodyPairCollector& collector) {
    const hkpMultiSphereShape& shape = *static_cast<const hkpMultiSphereShape*>(bodyA.shape);
    hkVector4 triangle[3];
    const hkReal triangleRadius = capsuleAgentTriangleWorld(bodyB, triangle);
    for (int k = 0; k < multiSphereCount(shape); k++) {
        // The overlap flag does not depend on the tolerance, so zero is passed.
        if (multiSphereTriangleHit(shape.getSpheres()[k], bodyA.getTransform(), triangle, triangleRadius, cache, 0.0f)
                .overlaps) {
            collector.addCdBodyPair(bodyA, bodyB);
            // Stops at the first overlapping sphere, so the pair is added at most once.
            return;
        }
    }
}

} // namespace

// ---- capsule / capsule

void hkpCapsuleCapsuleAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    registerPair(dispatcher, HK_SHAPE_CAPSULE, HK_SHAPE_CAPSULE, false);
}

void hkpCapsuleCapsuleAgent::getContactManifold(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                const hkpCollisionInput& input, hkContactPoint* points) {
    hkVector4 a[2], b[2];
    const hkReal rA = capsuleAgentWorld(bodyA, a);
    const hkReal rB = capsuleAgentWorld(bodyB, b);
    // The manifold call below takes no tolerance argument; the value is placed in each slot's w
    // instead. A slot that keeps it counts as out of contact in processCollision, because the
    // tolerance is not greater than itself.
    for (int k = 0; k < 3; k++)
        points[k].separatingNormal(3) = input.tolerance;
    hkCapsuleCapsuleManifold(a, rA, b, rB, points);
}

int hkpCapsuleCapsuleAgent::getClosestPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                            const hkpCollisionInput& input, hkContactPoint& point) {
    hkVector4 a[2], b[2];
    const hkReal rA = capsuleAgentWorld(bodyA, a);
    const hkReal rB = capsuleAgentWorld(bodyB, b);
    // Zero means that a point was found, as getClosestPointsFunc below expects. The
    // capsule-triangle function of the same name returns 1 for that, so the two results must not
    // be tested alike.
    return hkCapsuleCapsuleClosestPoint(a, rA, b, rB, input.tolerance, point);
}

void hkpCapsuleCapsuleAgent::getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                  const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN("CapsCaps");
    hkContactPoint point;
    if (getClosestPoint(bodyA, bodyB, input, point) == 0)
        capsuleAgentReport(point, bodyA, bodyB, collector);
    HK_TIMER_END();
}

void hkpCapsuleCapsuleAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                 const hkpCollisionInput&, hkpCdBodyPairCollector& collector) {
    HK_TIMER_BEGIN("CapsCaps");
    hkVector4 a[2], b[2];
    // The two calls may run in either order, since each writes only its own array. Only the sum of
    // the radii is needed, because the test treats the capsules as two segments kept that far
    // apart.
    const hkReal r = capsuleAgentWorld(bodyA, a) + capsuleAgentWorld(bodyB, b);
    hkVector4 dirA, dirB, res[3];
    dirA.setSub4(a[1], a[0]);
    dirB.setSub4(b[1], b[0]);
    // The segments are passed as a start point and a full-length direction, not as two end points.
    hkClosestPointsBetweenSegments(a[0], dirA, b[0], dirB, res);
    // Compares squares, which spares a square root. Radii of 0.5 and 0.25 give a limit of 0.5625,
    // so a squared distance of 0.5 overlaps, and one of exactly 0.5625 does not.
    if (res[2](0) < r * r)
        collector.addCdBodyPair(bodyA, bodyB);
    HK_TIMER_END();
}

void hkpCapsuleCapsuleAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                              const hkpProcessCollisionInput& input,
                                              hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("CapsCaps");
    hkContactPoint points[3];
    getContactManifold(bodyA, bodyB, input, points);
    // All three slots are updated, including those out of contact, so that a slot whose point has
    // gone is told so and does not keep a stale one.
    for (int k = 0; k < 3; k++)
        updateSlot(k, input.tolerance > points[k].getDistance(), points[k], bodyA, bodyB, input, output);
    HK_TIMER_END();
}

// ---- capsule / triangle

hkpCapsuleTriangleAgent::hkpCapsuleTriangleAgent(const hkpCdBody&, const hkpCdBody& bodyB, hkpContactMgr* mgr)
    : hkpPrimitiveAgent(mgr), triangleCache(capsuleAgentTriangleCache(bodyB)) {}

void hkpCapsuleTriangleAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    registerPair(dispatcher, HK_SHAPE_CAPSULE, HK_SHAPE_TRIANGLE, false);
}

// Registers the same pair as registerWithDispatcher and differs only in the last argument. Use one
// or the other, depending on whether the stream agents already registered for this pair should
// stay.
void hkpCapsuleTriangleAgent::registerKeepingStreamAgents(hkpCollisionDispatcher* dispatcher) {
    registerPair(dispatcher, HK_SHAPE_CAPSULE, HK_SHAPE_TRIANGLE, true);
}

void hkpCapsuleTriangleAgent::getContactManifold(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                 const hkpCollisionInput& input, const hkCapsuleTriangleCache& cache,
                                                 int manifoldMode, hkContactPoint* points) {
    // The caller supplies both the cache and the mode, so this works without an agent. The cache
    // must have been made from body B's triangle.
    capsuleTriangleSlots(bodyA, bodyB, input.tolerance, cache, manifoldMode, points);
}

int hkpCapsuleTriangleAgent::getClosestPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                             const hkpCollisionInput& input, const hkCapsuleTriangleCache& cache,
                                             hkContactPoint& point) {
    // Returns 1 when a point within tolerance was written, and 0 when the point was left
    // untouched.
    return capsuleTriangleClosest(bodyA, bodyB, input.tolerance, cache, point) ? 1 : 0;
}

void hkpCapsuleTriangleAgent::getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                   const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN("CapsTriangle");
    hkContactPoint point;
    // With no agent to hold a cache, it is computed anew for this one query. The member version
    // gives the same answer from the stored cache.
    if (capsuleTriangleClosest(bodyA, bodyB, input.tolerance, capsuleAgentTriangleCache(bodyB), point))
        capsuleAgentReport(point, bodyA, bodyB, collector);
    HK_TIMER_END();
}

void hkpCapsuleTriangleAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                  const hkpCollisionInput& input, hkpCdBodyPairCollector& collector) {
    HK_TIMER_BEGIN("CapsTriangle");
    // The cache is a temporary that lives until the call has returned, which is long enough
    // because the helper does not store it.
    if (capsuleTriangleOverlaps(bodyA, bodyB, input.tolerance, capsuleAgentTriangleCache(bodyB)))
        collector.addCdBodyPair(bodyA, bodyB);
    HK_TIMER_END();
}

void hkpCapsuleTriangleAgent::getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                               const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN("CapsTriangle");
    hkContactPoint point;
    // Uses the cache from construction, so body B must still have the triangle shape that the
    // agent was created with.
    if (capsuleTriangleClosest(bodyA, bodyB, input.tolerance, triangleCache, point))
        capsuleAgentReport(point, bodyA, bodyB, collector);
    HK_TIMER_END();
}

void hkpCapsuleTriangleAgent::getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                              const hkpCollisionInput& input, hkpCdBodyPairCollector& collector) {
    HK_TIMER_BEGIN("CapsTriangle");
    if (capsuleTriangleOverlaps(bodyA, bodyB, input.tolerance, triangleCache))
        collector.addCdBodyPair(bodyA, bodyB);
    HK_TIMER_END();
}

void hkpCapsuleTriangleAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                               const hkpProcessCollisionInput& input,
                                               hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("CapsuleTri");
    hkContactPoint points[3];
    // Asks for edge manifolds rather than the closest edge alone, and looks at all three slots,
    // where the closest-point query uses just the first two.
    capsuleTriangleSlots(bodyA, bodyB, input.tolerance, triangleCache, HK_CAPSULE_TRIANGLE_EDGE_MANIFOLDS, points);
    for (int k = 0; k < 3; k++)
        updateSlot(k, input.tolerance > points[k].getDistance(), points[k], bodyA, bodyB, input, output);
    HK_TIMER_END();
}

// ---- multi-sphere / triangle

hkpMultiSphereTriangleAgent::hkpMultiSphereTriangleAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                         hkpContactMgr* mgr)
    : hkpPrimitiveAgent(mgr), triangleCache(multiSphereTriangleCache(bodyB)) {
    // Looks at the full number of spheres, before the limit is applied. The check sits in the
    // constructor, so the warning comes once per agent and not on every step; the agent still
    // works with the spheres it can hold.
    const int numSpheres = static_cast<const hkpMultiSphereShape*>(bodyA.shape)->getNumSpheres();
    if (numSpheres > MAX_SPHERES) {
        HK_WARN(HK_MULTI_SPHERE_TOO_MANY_SPHERES_ID, "A multi-sphere shape of " << numSpheres
                                                                                << " spheres meets a triangle: only "
                                                                                   "its first 8 spheres collide");
    }
}

void hkpMultiSphereTriangleAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    // The multi-sphere is body A and the triangle body B, the order on which the casts in the
    // helpers rely.
    registerPair(dispatcher, HK_SHAPE_MULTI_SPHERE, HK_SHAPE_TRIANGLE, false);
}

void hkpMultiSphereTriangleAgent::getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                       const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN("MultiSphereTriangle");
    // Builds the point cache for this call only, as a static query has no agent to take it from.
    multiSphereClosestPoints(bodyA, bodyB, input.tolerance, multiSphereTriangleCache(bodyB), collector);
    HK_TIMER_END();
}

void hkpMultiSphereTriangleAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                      const hkpCollisionInput&, hkpCdBodyPairCollector& collector) {
    // The collision input is ignored: a penetration is decided by the radii alone, without the
    // tolerance.
    multiSpherePenetrations(bodyA, bodyB, multiSphereTriangleCache(bodyB), collector);
}

void hkpMultiSphereTriangleAgent::getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                   const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN("MultiSphereTriangle");
    multiSphereClosestPoints(bodyA, bodyB, input.tolerance, triangleCache, collector);
    HK_TIMER_END();
}

void hkpMultiSphereTriangleAgent::getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                  const hkpCollisionInput&, hkpCdBodyPairCollector& collector) {
    // Same test as the static version, but with the stored cache, so the triangle setup is not
    // repeated.
    multiSpherePenetrations(bodyA, bodyB, triangleCache, collector);
}

void hkpMultiSphereTriangleAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                   const hkpProcessCollisionInput& input,
                                                   hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("MultiSphereTri");
    const hkpMultiSphereShape& shape = *static_cast<const hkpMultiSphereShape*>(bodyA.shape);
    hkVector4 triangle[3];
    // The triangle is moved to world space once, before the loop, and shared by all spheres.
    const hkReal triangleRadius = capsuleAgentTriangleWorld(bodyB, triangle);
    const int n = multiSphereCount(shape);
    // With 3 spheres, numbers 0, 1 and 2 use slots 2, 1 and 0. The mapping depends on n, so a
    // change in the number of spheres during the agent's life would match held ids to other
    // spheres.
    for (int k = 0; k < n; k++) {
        const MultiSphereTriangleHit hit = multiSphereTriangleHit(shape.getSpheres()[k], bodyA.getTransform(), triangle,
                                                                  triangleRadius, triangleCache, input.tolerance);
        // Sphere k of n keeps its id in slot n - 1 - k.
        updateSlot(n - 1 - k, hit.inContact, hit.point, bodyA, bodyB, input, output);
    }
    HK_TIMER_END();
}
