/*
 * Answers distance and overlap queries for a convex pair by running GSK on the shapes' cores and
 * then taking off both radii. The static queries search from a fresh cache, while the members
 * start from the agent's own cache and write improved features back, so even a query can change
 * the agent. Results leave the search in A's space and are turned to world space before they are
 * stored or collected. The separating normal and its time stamp must stay in agreement, because
 * the agents built on this one predict distances from them.
 */
#include "agents/Convex/Agent/hkpGskBaseAgent.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Convex/Agent/hkpGskAgentUtil.h"
#include "agents/Convex/Gsk/hkpGskClosestPoint.h"
#include "agents/Convex/Gsk/hkpGskSimplex.h"

namespace {
// The cast is unchecked, so an agent or query here must be given bodies whose shapes are convex.
const hkpConvexShape* gskConvexShape(const hkpCdBody& body) {
    return static_cast<const hkpConvexShape*>(body.shape);
}

// Core result to the surface distance in world space.
void gskSeparatingNormal(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkVector4& normalAndDistance,
                         hkVector4& out) {
    out.setRotatedDir(bodyA.getTransform().getRotation(), normalAndDistance);
    // The search measures between cores: a core distance of 0.15 with radii of 0.05 each leaves
    // 0.05 between the surfaces, and a core distance of 0.06 leaves -0.04.
    out(3) = normalAndDistance(3) - gskConvexShape(bodyA)->radius - gskConvexShape(bodyB)->radius;
}

// Runs the search; the cache takes the simplex back when it changed and still holds a legal pair of features.
hkpGskStatus gskFindClosest(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkTransform& aTb,
                            int stopOnPenetration, hkpGskCache& cache, hkpGskSimplex& simplex,
                            hkVector4& normalAndDistance) {
    hkpGskAgentLoadSimplex(cache, gskConvexShape(bodyA), gskConvexShape(bodyB), stopOnPenetration, simplex);
    const hkpGskStatus status =
        simplex.findClosestFeatures(gskConvexShape(bodyA), gskConvexShape(bodyB), aTb, normalAndDistance);
    // The cache takes at most four vertices for both shapes together. A larger simplex is dropped
    // and the cache keeps the features it had, which still serve as a start for the next search.
    if (simplex.cacheChanged && simplex.dimA + simplex.dimB <= 4)
        simplex.storeInCache(cache);
    return status;
}

// The search from a fresh cache, for the static queries that keep nothing.
hkpGskStatus gskFindClosestFromScratch(const hkpCdBody& bodyA, const hkpCdBody& bodyB, int stopOnPenetration,
                                       hkpGskSimplex& simplex, hkVector4& normalAndDistance) {
    hkTransform aTb;
    aTb.setMulInverseMul(bodyA.getTransform(), bodyB.getTransform());
    hkpGskCache fresh;
    hkpGskAgentInitCache(bodyA, bodyB, aTb, fresh);
    return gskFindClosest(bodyA, bodyB, aTb, stopOnPenetration, fresh, simplex, normalAndDistance);
}

// The closest point of a finished search: on B's surface, normal and distance in world space; false when the
// distance is not below the tolerance.
bool gskPointFromSimplex(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpGskSimplex& simplex,
                         const hkVector4& normalAndDistance, hkReal tolerance, hkContactPoint& pointOut) {
    hkVector4 pair[2];
    simplex.getClosestPoint(normalAndDistance, pair);
    const hkReal radiusA = gskConvexShape(bodyA)->radius;
    // The first vector holds the normal with the core distance in w, the second a point on A's
    // core, both in A's space.
    const hkReal distance = pair[0](3) - radiusA - gskConvexShape(bodyB)->radius;
    // A distance equal to the tolerance is rejected, and so is a NaN, for which the comparison is
    // false.
    if (!(distance < tolerance))
        return false;
    hkVector4 onB = pair[1];
    // Goes from A's core against the normal to B's surface. With a core distance of 0.30 and radii
    // of 0.05 for A and 0.10 for B, the surface distance is 0.15 and the step 0.20, which stops
    // 0.10 short of B's core.
    onB.addMul4(-(radiusA + distance), pair[0]);
    pointOut.position.setTransformedPos(bodyA.getTransform(), onB);
    pointOut.separatingNormal.setRotatedDir(bodyA.getTransform().getRotation(), pair[0]);
    pointOut.separatingNormal(3) = distance;
    return true;
}
} // namespace

void hkpGskAgentInitCache(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkTransform& aTb, hkpGskCache& cache) {
    // Only B's type is examined; a triangle as A takes the general start.
    if (bodyB.shape->getType() == HK_SHAPE_TRIANGLE)
        cache.initForTriangle(gskConvexShape(bodyA), gskConvexShape(bodyB), aTb);
    else
        cache.init(gskConvexShape(bodyA), gskConvexShape(bodyB), aTb);
}

// The depth is read from the root collidables once, here, and later changes to them do not reach
// the agent. The stamp of -1 and the distance of -1 mark the normal as not yet measured, so a
// derived agent cannot take the pair for separated in its first step.
hkpGskBaseAgent::hkpGskBaseAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkpContactMgr* mgr)
    : hkpIterativeLinearCastAgent(mgr), separatingNormalTime(-1.0f),
      allowedPenetrationDepth(hkpGskAgentAllowedPenetration(bodyA, bodyB)) {
    hkTransform aTb;
    aTb.setMulInverseMul(bodyA.getTransform(), bodyB.getTransform());
    hkpGskAgentInitCache(bodyA, bodyB, aTb, cache);
    separatingNormal.set(0.0f, 0.0f, 0.0f, -1.0f);
}

void hkpGskBaseAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput&,
                                          hkpCdBodyPairCollector& collector) {
    HK_TIMER_BEGIN("Gsk");
    hkpGskSimplex simplex;
    hkVector4 normalAndDistance;
    const hkpGskStatus status = gskFindClosestFromScratch(bodyA, bodyB, 1, simplex, normalAndDistance);
    // The status is tested first, since a search that stopped on overlapping cores need not have a
    // usable distance. Cores that are apart can still have overlapping surfaces, hence the second
    // test; surfaces that just touch, at distance 0, are not reported.
    if (status == GSK_OVERLAP ||
        normalAndDistance(3) - gskConvexShape(bodyA)->radius - gskConvexShape(bodyB)->radius < 0.0f)
        collector.addCdBodyPair(bodyA, bodyB);
    HK_TIMER_END();
}

void hkpGskBaseAgent::getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                           const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN("Gsk");
    hkpGskSimplex simplex;
    hkVector4 normalAndDistance;
    // Does not stop on penetration, because a penetrating pair must also yield a point, with a
    // negative distance.
    gskFindClosestFromScratch(bodyA, bodyB, 0, simplex, normalAndDistance);
    hkpCdPoint point{{}, &bodyA, &bodyB};
    if (gskPointFromSimplex(bodyA, bodyB, simplex, normalAndDistance, input.tolerance, point.contact))
        collector.addCdPoint(point);
    HK_TIMER_END();
}

void hkpGskBaseAgent::getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput&,
                                      hkpCdBodyPairCollector& collector) {
    HK_TIMER_BEGIN_LIST("Gsk", "tim");
    hkTransform aTb;
    aTb.setMulInverseMul(bodyA.getTransform(), bodyB.getTransform());
    HK_TIMER_SPLIT_LIST("SepNormal");
    hkpGskSimplex simplex;
    hkVector4 normalAndDistance;
    if (gskFindClosest(bodyA, bodyB, aTb, 1, cache, simplex, normalAndDistance) == GSK_OVERLAP) {
        // The search stopped at the overlap, so there is no direction to store; the zero in w is
        // no measured depth.
        separatingNormal.setZero4();
        collector.addCdBodyPair(bodyA, bodyB);
    } else {
        gskSeparatingNormal(bodyA, bodyB, normalAndDistance, separatingNormal);
        if (separatingNormal(3) < 0.0f)
            collector.addCdBodyPair(bodyA, bodyB);
    }
    HK_TIMER_END_LIST();
}

void hkpGskBaseAgent::getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                       hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN("Gsk");
    hkTransform aTb;
    aTb.setMulInverseMul(bodyA.getTransform(), bodyB.getTransform());
    const hkpGskClosestPointsInput query{&aTb, &bodyA.getTransform(), gskConvexShape(bodyA), gskConvexShape(bodyB),
                                         input.tolerance};
    hkpCdPoint point{{}, &bodyA, &bodyB};
    // A return value of zero means that a point within the tolerance was written.
    if (hkpGskGetClosestPoint(query, cache, point.contact.separatingNormal, point.contact.position) == 0)
        collector.addCdPoint(point);
    HK_TIMER_END();
}

// This agent creates no contact points, so there is nothing to hand back to the constraint owner.
// The caller must not use the agent afterwards, since this may release its last reference.
void hkpGskBaseAgent::cleanup(hkpConstraintOwner&) {
    removeReference();
}

void hkpGskBaseAgent::invalidateTim(const hkpCollisionInput&) {
    // A distance of zero is not above a non-negative tolerance, so hkpGskfAgent will run a full
    // update, and the negative stamp makes hkpPredGskfAgent treat the normal as stale.
    separatingNormal.setZero4();
    separatingNormalTime = -1.0f;
}

void hkpGskBaseAgent::warpTime(hkReal oldTime, hkReal newTime, const hkpCollisionInput&) {
    // Exact comparison works because stamps are copied from step times, not computed. For a warp
    // from 1.0 to 0.0, a stamp of 1.0 becomes 0.0 and the normal stays valid, while a stamp of 0.9
    // is invalidated.
    if (separatingNormalTime == oldTime) {
        separatingNormalTime = newTime;
    } else {
        separatingNormalTime = -1.0f;
        separatingNormal.setZero4();
    }
}

// Writes only to the output vector and the cache. A caller that passes the agent's own normal has
// to set the stamp itself.
void hkpGskBaseAgent::calcSeparatingNormal(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkReal,
                                           hkVector4& separatingNormalOut) {
    hkTransform aTb;
    aTb.setMulInverseMul(bodyA.getTransform(), bodyB.getTransform());
    hkpGskSimplex simplex;
    hkVector4 normalAndDistance;
    gskFindClosest(bodyA, bodyB, aTb, 0, cache, simplex, normalAndDistance);
    gskSeparatingNormal(bodyA, bodyB, normalAndDistance, separatingNormalOut);
}

bool hkpGskBaseAgent::getClosestPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                      hkContactPoint& pointOut) {
    hkTransform aTb;
    aTb.setMulInverseMul(bodyA.getTransform(), bodyB.getTransform());
    hkpGskSimplex simplex;
    hkVector4 normalAndDistance;
    gskFindClosest(bodyA, bodyB, aTb, 0, cache, simplex, normalAndDistance);
    return gskPointFromSimplex(bodyA, bodyB, simplex, normalAndDistance, input.tolerance, pointOut);
}
