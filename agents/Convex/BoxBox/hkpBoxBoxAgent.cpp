/*
 * Collides two boxes with a dedicated detection object and answers closest-point and penetration
 * queries for them. An agent created here keeps one manifold for its lifetime, which each
 * processCollision call updates and cleanup returns to the contact manager. The static queries use
 * no agent and build a detection object without manager or output. Pairs with a box too thin for
 * the tolerance go to the general convex agent at creation.
 */
#include "agents/Convex/BoxBox/hkpBoxBoxAgent.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionAgentFuncs.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Agent/hkpConstraintOwner.h"
#include "agents/Convex/Agent/hkpGskfAgent.h"
#include "agents/Convex/BoxBox/hkpBoxBoxCollisionDetection.h"

hkpBoxBoxAgent::hkpBoxBoxAgent(hkpContactMgr* mgr) : hkpIterativeLinearCastAgent(mgr) {
    manifold.clear();
}

hkpCollisionAgent* hkpBoxBoxAgent::createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                               const hkpCollisionInput& input, hkpContactMgr* contactMgr) {
    // Each product is rounded to float before the comparison.
    const hkReal thinA = 1.999f * static_cast<const hkpBoxShape*>(bodyA.shape)->halfExtents(3);
    const hkReal thinB = 1.999f * static_cast<const hkpBoxShape*>(bodyB.shape)->halfExtents(3);
    // The factor just under 2 makes a box whose doubled w equals the tolerance count as thin. With
    // a tolerance of 0.1, a w of 0.05 gives 0.09995 and takes the convex agent, while 0.06 gives
    // 0.11994 and stays here. The choice is made once, from the tolerance at creation.
    if (thinA <= input.tolerance || thinB <= input.tolerance)
        return hkpGskfAgent::createAgent(bodyA, bodyB, input, contactMgr);
    return new hkpBoxBoxAgent(contactMgr);
}

void hkpBoxBoxAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    hkpCollisionAgentFuncs funcs;
    funcs.createFunc = createAgent;
    funcs.getPenetrationsFunc = getPenetrationsFunc;
    funcs.getClosestPointsFunc = getClosestPointsFunc;
    funcs.linearCastFunc = linearCastFunc;
    // Both types are the same, so this single registration covers either order of the bodies.
    funcs.isFlipped = 0;
    funcs.isPredictive = 0;
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_BOX, HK_SHAPE_BOX);
}

void hkpBoxBoxAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                      const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("BoxBox");
    hkpBoxBoxCollisionDetection detection(bodyA, bodyB, &input, contactMgr, &output, input.tolerance);
    // The manifold is passed in with the points of the last step and comes back with those of this
    // one.
    detection.calcManifold(manifold);
    HK_TIMER_END();
}

void hkpBoxBoxAgent::cleanup(hkpConstraintOwner& constraintOwner) {
    if (contactMgr) {
        for (int i = 0; i < manifold.numPoints; i++)
            contactMgr->removeContactPoint(manifold.points[i].contactPointId, constraintOwner);
    }
    // The agent is gone after this call, so the caller must not use its pointer again.
    delete this;
}

void hkpBoxBoxAgent::getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN("BoxBox");
    // The null arguments stand for the process input, contact manager and output, none of which a
    // query has.
    hkpBoxBoxCollisionDetection detection(bodyA, bodyB, nullptr, nullptr, nullptr, input.tolerance);
    hkpCdPoint point{{}, &bodyA, &bodyB};
    // Nothing reaches the collector when no closest point is found.
    if (detection.calcClosestPoint(point.contact))
        collector.addCdPoint(point);
    HK_TIMER_END();
}

void hkpBoxBoxAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput&,
                                         hkpCdBodyPairCollector& collector) {
    HK_TIMER_BEGIN("BoxBox");
    // Penetrating means overlapping, as for the sphere and capsule queries: the tolerance of contact creation has
    // no place here, or boxes a gap apart would count.
    hkpBoxBoxCollisionDetection detection(bodyA, bodyB, nullptr, nullptr, nullptr, 0.0f);
    // The axis test is called directly here, so the relative translations it works on have to be
    // set up first.
    detection.initRelativeTranslations();
    // A false result means that no axis separates the boxes, which is what counts as a
    // penetration.
    if (!detection.separatingAxisTest(detection.tolerance4))
        collector.addCdBodyPair(bodyA, bodyB);
    HK_TIMER_END();
}
