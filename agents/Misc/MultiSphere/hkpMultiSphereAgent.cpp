/*
 * Splits a multi-sphere body into single spheres and passes every call on to the sphere agents, or
 * to the sphere entries of the dispatcher's table. For each sphere a temporary body is built on
 * the stack from A's present transform, used for one call and dropped. The static queries look up
 * the functions for a sphere against B's type and keep nothing, while the member calls walk the
 * child agents made at construction. Those agents share the contact manager given to the parent
 * and are released with it.
 */
#include "agents/Misc/MultiSphere/hkpMultiSphereAgent.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionAgentFuncs.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Misc/MultiSphere/hkpMultiSphereShape.h"
#include "Common/Base/Math/SweptTransform/hkMotionState.h"
#include "agents/Agent/hkpPairAgentFuncs.h"

#include <algorithm>

namespace {

// The cast is unchecked: the body passed in must be the one with the multi-sphere shape, which is
// why the symmetric agent exchanges the bodies.
const hkpMultiSphereShape& multiSphereShapeOf(const hkpCdBody& body) {
    return *static_cast<const hkpMultiSphereShape*>(body.shape);
}

// The world offset of sphere i's centre from A's origin.
hkVector4 multiSphereOffset(const hkpCdBody& bodyA, int i) {
    // Only the rotation is applied; callers add A's position themselves. A centre at (1, 0, 0)
    // with A turned 90 degrees about z gives (0, 1, 0).
    hkVector4 offset;
    offset.setRotatedDir(bodyA.getTransform().getRotation(), multiSphereShapeOf(bodyA).getSpheres()[i]);
    return offset;
}

// A sphere of A as a body of its own: a plain sphere shape of that radius at the sphere's centre. The agents keep
// their child bodies on the stack, so the shape and the motion live here for one call.
struct MultiSphereBody {
    // Agents that step see A's whole motion state with the centres of mass moved along.
    MultiSphereBody(const hkpCdBody& bodyA, int i, bool withMotionState)
        : shape(0.0f), body(&shape, &motion.transform, &bodyA, static_cast<hkpShapeKey>(i)) {
        // A sphere is stored as one vector, centre in xyz and radius in w, so (1, 0, 0, 0.5) is a
        // sphere of radius 0.5 one unit along A's x axis.
        shape.radius = multiSphereShapeOf(bodyA).getSpheres()[i](3);
        const hkVector4 offset = multiSphereOffset(bodyA, i);
        if (withMotionState) {
            // A must have a motion state on this path, as it is dereferenced without a test.
            motion = *bodyA.getMotionState();
            // Both ends of the sweep move by the same offset, so the sphere keeps A's linear
            // travel: centres at x = 0 and 2 with an offset of 1 become 1 and 3.
            motion.sweptTransform.centerOfMass0.setAdd4(motion.sweptTransform.centerOfMass0, offset);
            motion.sweptTransform.centerOfMass1.setAdd4(motion.sweptTransform.centerOfMass1, offset);
            // The w lanes hold the step's time and inverse delta time; they stay.
            motion.sweptTransform.centerOfMass0(3) = bodyA.getMotionState()->sweptTransform.centerOfMass0(3);
            motion.sweptTransform.centerOfMass1(3) = bodyA.getMotionState()->sweptTransform.centerOfMass1(3);
        } else {
            // Queries may run on a bare transform: only the transform is read there.
            motion.transform = bodyA.getTransform();
        }
        // Needed on both paths, since each has just copied A's own translation. The rotation stays
        // that of A.
        motion.transform.getTranslation().setAdd4(bodyA.getTransform().getTranslation(), offset);
    }
    // A copy's body would still point at the shape and motion of the original, which may already
    // be gone from the stack.
    MultiSphereBody(const MultiSphereBody&) = delete;

    // The shape and motion stand before the body because members are built in this order, and the
    // body is given their addresses.
    hkpSphereShape shape;
    hkMotionState motion;
    hkpCdBody body;
};

// The lookup depends only on B's shape type, so all spheres of one query get the same functions;
// radius and position reach them through the temporary body.
const hkpCollisionAgentFuncs& multiSphereFuncs(const hkpCollisionInput& input, const hkpCdBody& bodyB) {
    return input.dispatcher->getCollisionAgentFuncs(HK_SHAPE_SPHERE, bodyB.shape->getType());
}

} // namespace

hkpMultiSphereAgent::hkpMultiSphereAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                         hkpContactMgr* mgr)
    : hkpCollisionAgent(mgr), agents(inlineAgents, 0, INLINE_AGENTS) {
    // The number of children is fixed here, while the static queries read the shape's count on
    // each call. Up to 4 records stay inline; 5 spheres reserve 8 and 10 reserve 10.
    const int n = multiSphereShapeOf(bodyA).getNumSpheres();
    if (n > INLINE_AGENTS)
        agents.reserve(std::max(8, n));
    for (int i = 0; i < n; i++) {
        // This body ends with the loop pass, so a child must not hold on to it; each later call
        // builds a new one from the record's key.
        const MultiSphereBody sphere(bodyA, i, true);
        agents.pushBack(
            {static_cast<hkpShapeKey>(i), input.dispatcher->createCollisionAgent(sphere.body, bodyB, input, mgr)});
    }
}

hkpCollisionAgent* hkpMultiSphereAgent::createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                    const hkpCollisionInput& input, hkpContactMgr* contactMgr) {
    // The caller ends the agent through cleanup, which also releases the children.
    return new hkpMultiSphereAgent(bodyA, bodyB, input, contactMgr);
}

hkpCollisionAgent* hkpMultiSphereAgent::createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                             const hkpCollisionInput& input,
                                                             hkpContactMgr* contactMgr) {
    // The multi-sphere body arrives second here and has to come first for the constructor, which
    // reads the spheres from its first body.
    return new hkpSymmetricAgent<hkpMultiSphereAgent>(bodyB, bodyA, input, contactMgr);
}

void hkpMultiSphereAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    const hkpCollisionAgentFuncs flipped = hkpPairAgentFuncs<hkpMultiSphereAgent>(true, true);
    dispatcher->registerCollisionAgent(&flipped, HK_SHAPE_ALL, HK_SHAPE_MULTI_SPHERE);
    const hkpCollisionAgentFuncs plain = hkpPairAgentFuncs<hkpMultiSphereAgent>(false, true);
    dispatcher->registerCollisionAgent(&plain, HK_SHAPE_MULTI_SPHERE, HK_SHAPE_ALL);
}

void hkpMultiSphereAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                              const hkpCollisionInput& input, hkpCdBodyPairCollector& collector) {
    const int n = multiSphereShapeOf(bodyA).getNumSpheres();
    // The flag is tested before each sphere, so nothing runs if the collector was already
    // satisfied on entry.
    for (int i = 0; i < n && !collector.earlyOut; i++) {
        const MultiSphereBody sphere(bodyA, i, false);
        multiSphereFuncs(input, bodyB).getPenetrationsFunc(sphere.body, bodyB, input, collector);
    }
}

void hkpMultiSphereAgent::getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                               const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    const int n = multiSphereShapeOf(bodyA).getNumSpheres();
    // The collector receives the points of every sphere and has to sort out which is nearest; no
    // sphere is skipped because an earlier one was closer.
    for (int i = 0; i < n; i++) {
        const MultiSphereBody sphere(bodyA, i, false);
        multiSphereFuncs(input, bodyB).getClosestPointsFunc(sphere.body, bodyB, input, collector);
    }
}

void hkpMultiSphereAgent::linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                         const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                         hkpCdPointCollector* startCollector) {
    const int n = multiSphereShapeOf(bodyA).getNumSpheres();
    for (int i = 0; i < n; i++) {
        // The bare transform is enough for a cast: the path comes with the input, and the same
        // input serves every sphere because they all move with A.
        const MultiSphereBody sphere(bodyA, i, false);
        multiSphereFuncs(input, bodyB).linearCastFunc(sphere.body, bodyB, input, castCollector, startCollector);
    }
}

void hkpMultiSphereAgent::getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpCdBodyPairCollector& collector) {
    for (const KeyAgentPair& record : agents) {
        // The key is the sphere's index, so the shape must still have a sphere at that place when
        // the agent is asked.
        const MultiSphereBody sphere(bodyA, static_cast<int>(record.key), false);
        record.agent->getPenetrations(sphere.body, bodyB, input, collector);
        // Tested after the child's call, unlike in the static query, so the first child runs even
        // if the flag was set on entry.
        if (collector.earlyOut)
            return;
    }
}

void hkpMultiSphereAgent::getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                           const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    for (const KeyAgentPair& record : agents) {
        const MultiSphereBody sphere(bodyA, static_cast<int>(record.key), false);
        record.agent->getClosestPoints(sphere.body, bodyB, input, collector);
    }
}

void hkpMultiSphereAgent::linearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                     const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                     hkpCdPointCollector* startCollector) {
    // With no children the index starts at -1 and the loop does not run. The static cast goes the
    // other way, from the first sphere up, so the two may hand points to a collector in different
    // order.
    for (int r = agents.getSize() - 1; r >= 0; r--) {
        const MultiSphereBody sphere(bodyA, static_cast<int>(agents[r].key), false);
        agents[r].agent->linearCast(sphere.body, bodyB, input, castCollector, startCollector);
    }
}

void hkpMultiSphereAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                           const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) {
    for (const KeyAgentPair& record : agents) {
        // A step needs the swept motion as well as the transform, so the body is built with A's
        // whole motion state. All children write to the one output.
        const MultiSphereBody sphere(bodyA, static_cast<int>(record.key), true);
        record.agent->processCollision(sphere.body, bodyB, input, output);
    }
}

void hkpMultiSphereAgent::cleanup(hkpConstraintOwner& constraintOwner) {
    // Children are released through their own cleanup, which gets the constraint owner, and not by
    // a plain delete. The records must not be used afterwards, and the parent goes last because it
    // holds the array being walked.
    for (const KeyAgentPair& record : agents)
        record.agent->cleanup(constraintOwner);
    delete this;
}
