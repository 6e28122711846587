/*
 * Casts the rays of a multi-ray shape against one convex body and turns the hits into contact
 * points. Each path first moves a ray into B's space, casts it at B's shape, and then builds a
 * world-space contact from the hit. The step keeps state between calls, one contact point id per
 * ray, so a point survives as long as its ray goes on hitting. The static queries touch no such
 * state and report straight to a collector. Cleanup gives the held points back and ends the
 * agent's life.
 */
#include "agents/Misc/MultiRay/hkpMultiRayConvexAgent.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionAgentFuncs.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Shape/Misc/MultiRay/hkpMultiRayShape.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Agent/hkpPairAgentFuncs.h"
#include "agents/Agent/hkpPrimitiveAgentPoint.h"
#include "agents/Agent/hkpSymmetricAgent.h"

#include <algorithm>

namespace {

// Ray i of A's shape, in B's space.
void multiRayInput(const hkpMultiRayShape::Ray& ray, const hkTransform& bTa, hkpShapeRayInput& rayInput) {
    // The ray's own start w is a scalar that multiRayContact reads from the ray itself, so the w
    // lanes of these copies can be cleared without losing it.
    rayInput.from.setTransformedPos(bTa, ray.start);
    rayInput.to.setTransformedPos(bTa, ray.end);
    rayInput.from(3) = 0.0f;
    rayInput.to(3) = 0.0f;
    rayInput.filterInfo = 0;
    rayInput.rayShapeCollectionFilter = nullptr;
}

// The hit as a contact: on B's surface, normal into A's side, distance measured from the ray's given end, so a
// ray whose given end just touches the surface is at distance 0 and deeper hits go negative.
hkContactPoint multiRayContact(const hkpShapeRayInput& rayInput, const hkpRayHit& hit, const hkpMultiRayShape::Ray& ray,
                               const hkpMultiRayShape& shape, const hkTransform& bTransform) {
    // With a start w of 2 and a penetration distance of 0.5, a hit fraction of 1 gives distance
    // 0.5, 0.75 gives 0 and 0.5 gives -0.5.
    const hkReal f = hit.hitFraction;
    hkVector4 local;
    local.setInterpolate4(rayInput.from, rayInput.to, f);
    hkContactPoint point;
    // The cast ran in B's space, so both position and normal go back to world space through B's
    // transform, not A's.
    point.position.setTransformedPos(bTransform, local);
    point.separatingNormal.setRotatedDir(bTransform.getRotation(), hit.normal);
    point.separatingNormal(3) = (f - 1.0f) * ray.start(3) + shape.rayPenetrationDistance;
    return point;
}

// A fraction of 1 is the far end of the ray, so the first cast into this record may accept a hit
// anywhere along it.
hkpRayHit multiRayFreshHit() {
    hkpRayHit hit;
    hit.hitFraction = 1.0f;
    hit.extraInfo = -1;
    hit.shapeKeys[0] = HK_INVALID_SHAPE_KEY;
    hit.shapeKeyIndex = 0;
    return hit;
}

} // namespace

hkpMultiRayConvexAgent::hkpMultiRayConvexAgent(const hkpCdBody& bodyA, const hkpCdBody&, hkpContactMgr* mgr)
    : hkpIterativeLinearCastAgent(mgr), contactPointIds(inlineIds, 0, INLINE_RAYS) {
    // Body A must carry the multi-ray shape, since the cast is unchecked. Up to 4 ids live in the
    // inline buffer; 5 rays reserve 8 slots, 12 rays reserve 12.
    const int numRays = static_cast<const hkpMultiRayShape*>(bodyA.shape)->getRays().getSize();
    if (numRays > INLINE_RAYS)
        contactPointIds.reserveExactly(std::max(numRays, 8));
    contactPointIds.setSize(numRays);
    // Every slot has to start as invalid, because the first step already hands each one to the
    // keep or drop helper, which must see that no point is held yet.
    for (int i = 0; i < numRays; i++)
        contactPointIds[i] = HK_INVALID_CONTACT_POINT;
}

hkpCollisionAgent* hkpMultiRayConvexAgent::createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                       const hkpCollisionInput&, hkpContactMgr* contactMgr) {
    return new hkpMultiRayConvexAgent(bodyA, bodyB, contactMgr);
}

hkpCollisionAgent* hkpMultiRayConvexAgent::createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                                const hkpCollisionInput&, hkpContactMgr* contactMgr) {
    // The caller's A is the convex body here. Exchanging the two puts the multi-ray body first,
    // where the constructor casts its shape.
    return new hkpSymmetricAgent<hkpMultiRayConvexAgent>(bodyB, bodyA, contactMgr);
}

void hkpMultiRayConvexAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    const hkpCollisionAgentFuncs flipped = hkpPairAgentFuncs<hkpMultiRayConvexAgent>(true, true);
    dispatcher->registerCollisionAgent(&flipped, HK_SHAPE_CONVEX, HK_SHAPE_MULTI_RAY);
    const hkpCollisionAgentFuncs plain = hkpPairAgentFuncs<hkpMultiRayConvexAgent>(false, true);
    dispatcher->registerCollisionAgent(&plain, HK_SHAPE_MULTI_RAY, HK_SHAPE_CONVEX);
}

void hkpMultiRayConvexAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                              const hkpProcessCollisionInput& input,
                                              hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("multiRay-cvx");
    const hkpMultiRayShape& shape = *static_cast<const hkpMultiRayShape*>(bodyA.shape);
    hkTransform bTa;
    // Inverse of B times A, which takes A's space to B's. With no rotation, A at x = 5 and B at x
    // = 3, a ray start at x = 1 lands at x = 3.
    bTa.setMulInverseMul(bodyB.getTransform(), bodyA.getTransform());
    // The id array was sized from the shape at creation; a shape given more rays since is read only that far.
    const int numRays = std::min(shape.getRays().getSize(), contactPointIds.getSize());
    for (int i = 0; i < numRays; i++) {
        const hkpMultiRayShape::Ray& ray = shape.getRays()[i];
        hkpShapeRayInput rayInput;
        multiRayInput(ray, bTa, rayInput);
        // A new record for each ray keeps the rays independent: a near hit on one must not hide a
        // farther hit on the next, as each holds its own contact.
        hkpRayHit hit = multiRayFreshHit();
        if (bodyB.shape->castRay(rayInput, hit)) {
            const hkContactPoint point = multiRayContact(rayInput, hit, ray, shape, bodyB.getTransform());
            hkpPrimitiveAgentKeepPoint(contactPointIds[i], point, *contactMgr, bodyA, bodyB, input, output);
        } else {
            // A miss ends the point this ray may still hold from an earlier step. The constraint
            // owner is dereferenced here, so the output must carry one.
            hkpPrimitiveAgentDropPoint(contactPointIds[i], *contactMgr, *output.constraintOwner);
        }
    }
    HK_TIMER_END();
}

void hkpMultiRayConvexAgent::cleanup(hkpConstraintOwner& constraintOwner) {
    // Without a contact manager there is nothing to return the points to, so only the agent itself
    // goes.
    if (contactMgr) {
        for (int i = 0; i < contactPointIds.getSize(); i++)
            hkpPrimitiveAgentDropPoint(contactPointIds[i], *contactMgr, constraintOwner);
    }
    // The agent must come from new, as in createAgent, and nobody may use it after this call.
    delete this;
}

void hkpMultiRayConvexAgent::getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                  const hkpCollisionInput&, hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN("multiRay-cvx");
    const hkpMultiRayShape& shape = *static_cast<const hkpMultiRayShape*>(bodyA.shape);
    hkTransform bTa;
    bTa.setMulInverseMul(bodyB.getTransform(), bodyA.getTransform());
    // Goes by the shape's present ray count, as no id array limits it. Every hit is passed on, and
    // the collector is not asked whether it wants to stop.
    for (int i = 0; i < shape.getRays().getSize(); i++) {
        const hkpMultiRayShape::Ray& ray = shape.getRays()[i];
        hkpShapeRayInput rayInput;
        multiRayInput(ray, bTa, rayInput);
        hkpRayHit hit = multiRayFreshHit();
        if (bodyB.shape->castRay(rayInput, hit)) {
            const hkpCdPoint point{multiRayContact(rayInput, hit, ray, shape, bodyB.getTransform()), &bodyA, &bodyB};
            collector.addCdPoint(point);
        }
    }
    HK_TIMER_END();
}

void hkpMultiRayConvexAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                 const hkpCollisionInput&, hkpCdBodyPairCollector& collector) {
    HK_TIMER_BEGIN("multiRay-cnvx-getPen");
    const hkpMultiRayShape& shape = *static_cast<const hkpMultiRayShape*>(bodyA.shape);
    hkTransform bTa;
    bTa.setMulInverseMul(bodyB.getTransform(), bodyA.getTransform());
    // One record for all rays: a later ray reports only a hit nearer than every earlier one.
    hkpRayHit hit = multiRayFreshHit();
    // The flag is tested before each cast, so a collector that is already satisfied costs no ray
    // at all. Hits at 0.4, 0.7 and 0.2 in that order report the pair twice, for the first and the
    // third.
    for (int i = 0; i < shape.getRays().getSize() && !collector.earlyOut; i++) {
        hkpShapeRayInput rayInput;
        multiRayInput(shape.getRays()[i], bTa, rayInput);
        if (bodyB.shape->castRay(rayInput, hit))
            collector.addCdBodyPair(bodyA, bodyB);
    }
    HK_TIMER_END();
}
