/*
 * Collides a shape made of a bounding volume and a child by testing the volume against the other
 * body first and going on to the child when that test hits. The static functions look up both
 * tests in the dispatcher by shape type and keep nothing between calls. The member functions run
 * the same two stages through two sub-agents: the one for the volume exists from construction, the
 * one for the child is made at the first hit. processCollision drops the child agent again once
 * the volume is clear.
 */
#include "agents/Misc/Bv/hkpBvAgent.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionAgentFuncs.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpFlagCdBodyPairCollector.h"
#include "Collide/Query/Collector/PointCollector/hkpSimpleClosestContactCollector.h"
#include "Collide/Shape/Misc/Bv/hkpBvShape.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Agent/hkpPairAgentFuncs.h"

namespace {

// The cast is unchecked: the body passed as A must carry the bounding volume shape. The
// registrations and the swapped constructor arguments below see to that order.
const hkpBvShape& bvShapeOf(const hkpCdBody& body) {
    return *static_cast<const hkpBvShape*>(body.shape);
}

// The bounding body keys itself apart from the child, which is key 0.
hkpCdBody bvBoundingBody(const hkpCdBody& bodyA) {
    return hkpCdBody(bvShapeOf(bodyA).getBoundingVolumeShape(), bodyA.motion, &bodyA, HK_INVALID_SHAPE_KEY);
}

// Both helper bodies borrow A's motion and name bodyA as their parent, so they are built afresh
// for each call and must not outlive bodyA.
hkpCdBody bvChildBody(const hkpCdBody& bodyA) {
    return hkpCdBody(bvShapeOf(bodyA).getChildShape(), bodyA.motion, &bodyA, 0);
}

// The lookup uses the type of the inner shape, so the pair is handled by whatever is registered
// for the volume or the child itself.
const hkpCollisionAgentFuncs& bvFuncs(const hkpCollisionInput& input, const hkpCdBody& a, const hkpCdBody& b) {
    return input.dispatcher->getCollisionAgentFuncs(a.shape->getType(), b.shape->getType());
}

} // namespace

hkpBvAgent::hkpBvAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                       hkpContactMgr* mgr)
    : hkpCollisionAgent(mgr), childAgent(nullptr) {
    const hkpCdBody bounding = bvBoundingBody(bodyA);
    // The volume's agent gets the pair's own contact manager, but this class never calls its
    // processCollision; it serves as an overlap and cast test.
    boundingVolumeAgent = input.dispatcher->createCollisionAgent(bounding, bodyB, input, mgr);
}

hkpCollisionAgent* hkpBvAgent::createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                           const hkpCollisionInput& input, hkpContactMgr* contactMgr) {
    return new hkpBvAgent(bodyA, bodyB, input, contactMgr);
}

// Here the bounding volume shape arrives as B. Passing bodyB first puts it in A's place, where the
// constructor expects it.
hkpCollisionAgent* hkpBvAgent::createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                    const hkpCollisionInput& input, hkpContactMgr* contactMgr) {
    return new hkpSymmetricAgent<hkpBvAgent>(bodyB, bodyA, input, contactMgr);
}

// A pair of two bounding volume shapes fits both patterns, so both calls cover it; keep their
// order, with the plain form last.
void hkpBvAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    const hkpCollisionAgentFuncs flipped = hkpPairAgentFuncs<hkpBvAgent>(true, true);
    dispatcher->registerCollisionAgent(&flipped, HK_SHAPE_ALL, HK_SHAPE_BV);
    const hkpCollisionAgentFuncs plain = hkpPairAgentFuncs<hkpBvAgent>(false, true);
    dispatcher->registerCollisionAgent(&plain, HK_SHAPE_BV, HK_SHAPE_ALL);
}

namespace {
// Whether A's bounding shape overlaps B, by the static penetration query of the discrete table.
bool bvStaticBoundingTouches(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input) {
    const hkpCdBody bounding = bvBoundingBody(bodyA);
    hkpFlagCdBodyPairCollector flag;
    bvFuncs(input, bounding, bodyB).getPenetrationsFunc(bounding, bodyB, input, flag);
    // The pairs themselves are not needed: the flag raised by the collector is the whole answer,
    // and a new collector per call keeps an earlier hit from leaking in.
    return flag.earlyOut;
}
} // namespace

void hkpBvAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpCdBodyPairCollector& collector) {
    HK_TIMER_BEGIN_LIST("hkpBvAgent", "checkBvShape");
    if (bvStaticBoundingTouches(bodyA, bodyB, input)) {
        HK_TIMER_SPLIT_LIST("child");
        const hkpCdBody child = bvChildBody(bodyA);
        bvFuncs(input, child, bodyB).getPenetrationsFunc(child, bodyB, input, collector);
    }
    HK_TIMER_END_LIST();
}

// The gate is overlap of the volume, not distance: when the volume is clear of B the collector
// receives nothing, however near the child may be.
void hkpBvAgent::getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                      hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN_LIST("hkpBvAgent", "checkBvShape");
    if (bvStaticBoundingTouches(bodyA, bodyB, input)) {
        HK_TIMER_SPLIT_LIST("child");
        const hkpCdBody child = bvChildBody(bodyA);
        bvFuncs(input, child, bodyB).getClosestPointsFunc(child, bodyB, input, collector);
    }
    HK_TIMER_END_LIST();
}

void hkpBvAgent::linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                                hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) {
    HK_TIMER_BEGIN_LIST("hkpBvAgent", "checkBvShape");
    const hkpCdBody bounding = bvBoundingBody(bodyA);
    hkpSimpleClosestContactCollector hit;
    // The same collector takes the cast hits and the start points, so a volume that already
    // touches B at the start counts as a hit even if the cast itself adds none. Without this the
    // child would be skipped in that case.
    bvFuncs(input, bounding, bodyB).linearCastFunc(bounding, bodyB, input, hit, &hit);
    if (hit.hasHit) {
        HK_TIMER_SPLIT_LIST("child");
        const hkpCdBody child = bvChildBody(bodyA);
        // The child is cast over the full original path, not from the volume's hit onward, and a
        // null startCollector is passed on as it came.
        bvFuncs(input, child, bodyB).linearCastFunc(child, bodyB, input, castCollector, startCollector);
    }
    HK_TIMER_END_LIST();
}

// The counterpart of the static test above, but asked of the lasting volume agent, which can reuse
// what it keeps between calls.
bool hkpBvAgent::boundingTouches(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input) {
    const hkpCdBody bounding = bvBoundingBody(bodyA);
    hkpFlagCdBodyPairCollector flag;
    boundingVolumeAgent->getPenetrations(bounding, bodyB, input, flag);
    return flag.earlyOut;
}

// Must run before each use of childAgent in the query methods. An agent made by a mere query stays
// for later calls, until processCollision finds the volume clear or cleanup runs.
void hkpBvAgent::ensureChildAgent(const hkpCdBody& child, const hkpCdBody& bodyB, const hkpCollisionInput& input) {
    if (!childAgent)
        childAgent = input.dispatcher->createCollisionAgent(child, bodyB, input, contactMgr);
}

void hkpBvAgent::getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                 hkpCdBodyPairCollector& collector) {
    HK_TIMER_BEGIN_LIST("hkpBvAgent", "checkBvShape");
    if (boundingTouches(bodyA, bodyB, input)) {
        HK_TIMER_SPLIT_LIST("child");
        const hkpCdBody child = bvChildBody(bodyA);
        ensureChildAgent(child, bodyB, input);
        childAgent->getPenetrations(child, bodyB, input, collector);
    }
    HK_TIMER_END_LIST();
}

void hkpBvAgent::getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                  hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN_LIST("hkpBvAgent", "checkBvShape");
    if (boundingTouches(bodyA, bodyB, input)) {
        HK_TIMER_SPLIT_LIST("child");
        const hkpCdBody child = bvChildBody(bodyA);
        ensureChildAgent(child, bodyB, input);
        childAgent->getClosestPoints(child, bodyB, input, collector);
    }
    HK_TIMER_END_LIST();
}

void hkpBvAgent::linearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                            hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) {
    HK_TIMER_BEGIN_LIST("hkpBvAgent", "checkBvShape");
    const hkpCdBody bounding = bvBoundingBody(bodyA);
    hkpSimpleClosestContactCollector hit;
    // As in the static cast, start points count as hits, so an initial overlap still reaches the
    // child.
    boundingVolumeAgent->linearCast(bounding, bodyB, input, hit, &hit);
    if (hit.hasHit) {
        HK_TIMER_SPLIT_LIST("child");
        const hkpCdBody child = bvChildBody(bodyA);
        ensureChildAgent(child, bodyB, input);
        childAgent->linearCast(child, bodyB, input, castCollector, startCollector);
    }
    HK_TIMER_END_LIST();
}

void hkpBvAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                                  hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN_LIST("hkpBvAgent", "checkBvShape");
    // Take four steps where the volume is clear, touching, touching, then clear: the first does
    // nothing, the second creates the child agent and processes it, the third reuses that agent
    // with its state, and the fourth cleans it up. The output is passed to the child alone, so
    // contacts come from there.
    if (boundingTouches(bodyA, bodyB, input)) {
        HK_TIMER_SPLIT_LIST("child");
        const hkpCdBody child = bvChildBody(bodyA);
        ensureChildAgent(child, bodyB, input);
        childAgent->processCollision(child, bodyB, input, output);
    } else if (childAgent) {
        // Cleanup ends an agent's life, as it does for this class, so the pointer must be cleared
        // at once; otherwise the next touching step would call a dead agent instead of creating a
        // new one. The owner comes from the output, which must therefore have it set.
        childAgent->cleanup(*output.constraintOwner);
        childAgent = nullptr;
    }
    HK_TIMER_END_LIST();
}

// Releases both sub-agents before the object itself. The agent has to come from new, as in the
// create functions, and must not be touched after this call.
void hkpBvAgent::cleanup(hkpConstraintOwner& constraintOwner) {
    boundingVolumeAgent->cleanup(constraintOwner);
    if (childAgent)
        childAgent->cleanup(constraintOwner);
    delete this;
}

void hkpBvAgent::updateShapeCollectionFilter(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                             const hkpCollisionInput& input, hkpConstraintOwner& constraintOwner) {
    // The volume is updated even when no child agent exists, because its own shape may be filtered
    // too.
    boundingVolumeAgent->updateShapeCollectionFilter(bvBoundingBody(bodyA), bodyB, input, constraintOwner);
    if (childAgent)
        childAgent->updateShapeCollectionFilter(bvChildBody(bodyA), bodyB, input, constraintOwner);
}

// Both sub-agents may hold time estimates of their own, so both must be told; a child agent not
// yet created has none. The same holds for warpTime.
void hkpBvAgent::invalidateTim(const hkpCollisionInput& input) {
    boundingVolumeAgent->invalidateTim(input);
    if (childAgent)
        childAgent->invalidateTim(input);
}

void hkpBvAgent::warpTime(hkReal oldTime, hkReal newTime, const hkpCollisionInput& input) {
    boundingVolumeAgent->warpTime(oldTime, newTime, input);
    if (childAgent)
        childAgent->warpTime(oldTime, newTime, input);
}

// Contact points belong to the child agent, so the volume's agent is not told. With no child agent
// the call does nothing.
void hkpBvAgent::removePoint(hkContactPointId id) {
    if (childAgent)
        childAgent->removePoint(id);
}

void hkpBvAgent::commitPotential(hkContactPointId newId) {
    if (childAgent)
        childAgent->commitPotential(newId);
}

// The id passes down unchanged, here and in the two methods above, since the child agent was
// created with this agent's contact manager.
void hkpBvAgent::createZombie(hkContactPointId id) {
    if (childAgent)
        childAgent->createZombie(id);
}
