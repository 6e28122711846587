/*
 * Collides a shape that wraps one child shape with an extra transform by replacing body A with a
 * temporary body for the child. Each call that receives bodies builds that child body on the
 * stack, with the combined transform, and passes it on together with the unchanged body B. The
 * static functions look up the function record for the child's type on each call, while the member
 * functions use the child agent created in the constructor. Construction and collision processing
 * build a whole motion state for the child, and the queries and the filter update build just its
 * transform. Cleanup ends the child agent first and then this one.
 */
#include "agents/Misc/Transform/hkpTransformAgent.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionAgentFuncs.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/Misc/Transform/hkpTransformShape.h"
#include "Common/Base/Math/SweptTransform/hkMotionState.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Agent/hkpPairAgentFuncs.h"

namespace {

// The cast is unchecked, so the body passed here must be the one with the transform shape. For a
// pair in the other order the bodies have to be swapped first.
const hkpTransformShape& transformShapeOf(const hkpCdBody& body) {
    return *static_cast<const hkpTransformShape*>(body.shape);
}

// A's transform times the shape's: where the child sits in the world.
hkTransform transformChildTransform(const hkpCdBody& bodyA) {
    // The shape's transform acts first and A's second, so the order of the factors matters. With A
    // at (10,0,0) turned 90 degrees about z and a shape translation of (1,0,0), the child's origin
    // lands at (10,1,0).
    hkTransform child;
    child.setMul(bodyA.getTransform(), transformShapeOf(bodyA).getTransform());
    return child;
}

// A's motion state as the child sees it. Starts as a full copy of A's.
hkMotionState transformChildMotion(const hkpCdBody& bodyA) {
    const hkpTransformShape& shape = transformShapeOf(bodyA);
    // Copying first keeps every field that is not rewritten below. The transform, both swept
    // rotations and the local centre of mass depend on the child's frame and are replaced.
    hkMotionState child = *bodyA.getMotionState();
    child.transform = transformChildTransform(bodyA);
    // Both ends of the sweep get the shape's rotation on the right, the same order as in the
    // transform, so the child turns along with A through the whole step. The product goes through
    // r so that setMul does not write to one of its own operands.
    hkQuaternion r;
    r.setMul(child.sweptTransform.rotation0, shape.getRotation());
    child.sweptTransform.rotation0 = r;
    r.setMul(child.sweptTransform.rotation1, shape.getRotation());
    child.sweptTransform.rotation1 = r;
    // The centre of mass in the child's frame: transposed rotation times (centre - translation).
    const hkRotation& rT = shape.getTransform().getRotation();
    // The centre of mass stays the same point in the world and is only expressed in other axes.
    // With a centre of (3,0,0), a translation of (1,0,0) and a rotation of 90 degrees about z, d
    // is (2,0,0) and the result is (0,-2,0); rotating that back and adding the translation gives
    // (3,0,0) again.
    hkVector4 d;
    d.setSub4(child.sweptTransform.centerOfMassLocal, shape.getTransform().getTranslation());
    child.sweptTransform.centerOfMassLocal.set(rT.getColumn(0).dot3(d), rT.getColumn(1).dot3(d),
                                               rT.getColumn(2).dot3(d), 0.0f);
    return child;
}

// Picks the record by the child's type rather than the transform shape's, so the query goes on to
// the code for the real pair of shapes.
const hkpCollisionAgentFuncs& transformChildFuncs(const hkpCollisionInput& input, const hkpCdBody& child,
                                                  const hkpCdBody& bodyB) {
    return input.dispatcher->getCollisionAgentFuncs(child.shape->getType(), bodyB.shape->getType());
}

} // namespace

hkpTransformAgent::hkpTransformAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpContactMgr* mgr)
    : hkpCollisionAgent(mgr) {
    // The child body refers to the transform inside this local motion state, so both last just for
    // the constructor. Later calls build a fresh child body and do not rely on this one.
    const hkMotionState motion = transformChildMotion(bodyA);
    const hkpCdBody child(transformShapeOf(bodyA).getChildShape(), &motion.transform, &bodyA, 0);
    childAgent = input.dispatcher->createCollisionAgent(child, bodyB, input, mgr);
}

hkpCollisionAgent* hkpTransformAgent::createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                  const hkpCollisionInput& input, hkpContactMgr* contactMgr) {
    return new hkpTransformAgent(bodyA, bodyB, input, contactMgr);
}

hkpCollisionAgent* hkpTransformAgent::createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                           const hkpCollisionInput& input, hkpContactMgr* contactMgr) {
    // Here the transform shape is on body B. The bodies are handed over swapped, so that it comes
    // first as the rest of this class requires.
    return new hkpSymmetricAgent<hkpTransformAgent>(bodyB, bodyA, input, contactMgr);
}

void hkpTransformAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    // A pair of two transform shapes fits both patterns registered here, so treat the order of the
    // two calls as significant.
    const hkpCollisionAgentFuncs flipped = hkpPairAgentFuncs<hkpTransformAgent>(true, true);
    dispatcher->registerCollisionAgent(&flipped, HK_SHAPE_ALL, HK_SHAPE_TRANSFORM);
    const hkpCollisionAgentFuncs plain = hkpPairAgentFuncs<hkpTransformAgent>(false, true);
    dispatcher->registerCollisionAgent(&plain, HK_SHAPE_TRANSFORM, HK_SHAPE_ALL);
}

void hkpTransformAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                            const hkpCollisionInput& input, hkpCdBodyPairCollector& collector) {
    // The transform is a local to which the child body is given a pointer, so it has to stay alive
    // until the forwarded call returns.
    const hkTransform t = transformChildTransform(bodyA);
    const hkpCdBody child(transformShapeOf(bodyA).getChildShape(), &t, &bodyA, 0);
    transformChildFuncs(input, child, bodyB).getPenetrationsFunc(child, bodyB, input, collector);
}

void hkpTransformAgent::getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                             const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    const hkTransform t = transformChildTransform(bodyA);
    const hkpCdBody child(transformShapeOf(bodyA).getChildShape(), &t, &bodyA, 0);
    transformChildFuncs(input, child, bodyB).getClosestPointsFunc(child, bodyB, input, collector);
}

void hkpTransformAgent::linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                       const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                       hkpCdPointCollector* startCollector) {
    const hkTransform t = transformChildTransform(bodyA);
    const hkpCdBody child(transformShapeOf(bodyA).getChildShape(), &t, &bodyA, 0);
    transformChildFuncs(input, child, bodyB).linearCastFunc(child, bodyB, input, castCollector, startCollector);
}

void hkpTransformAgent::getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                        hkpCdBodyPairCollector& collector) {
    const hkTransform t = transformChildTransform(bodyA);
    const hkpCdBody child(transformShapeOf(bodyA).getChildShape(), &t, &bodyA, 0);
    // Goes to the agent made for this pair instead of a looked-up function, so whatever that agent
    // keeps between calls can be used.
    childAgent->getPenetrations(child, bodyB, input, collector);
}

void hkpTransformAgent::getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                         hkpCdPointCollector& collector) {
    const hkTransform t = transformChildTransform(bodyA);
    const hkpCdBody child(transformShapeOf(bodyA).getChildShape(), &t, &bodyA, 0);
    childAgent->getClosestPoints(child, bodyB, input, collector);
}

void hkpTransformAgent::linearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                                   hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) {
    const hkTransform t = transformChildTransform(bodyA);
    const hkpCdBody child(transformShapeOf(bodyA).getChildShape(), &t, &bodyA, 0);
    childAgent->linearCast(child, bodyB, input, castCollector, startCollector);
}

void hkpTransformAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                         const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("Transform");
    // Unlike the queries, this step needs the swept rotations and the centre of mass in the
    // child's frame as well, so the full motion state is built.
    const hkMotionState motion = transformChildMotion(bodyA);
    const hkpCdBody child(transformShapeOf(bodyA).getChildShape(), &motion.transform, &bodyA, 0);
    childAgent->processCollision(child, bodyB, input, output);
    HK_TIMER_END();
}

void hkpTransformAgent::cleanup(hkpConstraintOwner& constraintOwner) {
    // The child goes first, while this object still holds the pointer to it. It is not deleted
    // here, since an agent's end belongs to its own cleanup, as the next line shows for this one.
    childAgent->cleanup(constraintOwner);
    delete this;
}

void hkpTransformAgent::updateShapeCollectionFilter(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                    const hkpCollisionInput& input,
                                                    hkpConstraintOwner& constraintOwner) {
    const hkTransform t = transformChildTransform(bodyA);
    const hkpCdBody child(transformShapeOf(bodyA).getChildShape(), &t, &bodyA, 0);
    childAgent->updateShapeCollectionFilter(child, bodyB, input, constraintOwner);
}

void hkpTransformAgent::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    collector->addReferencedObject("ChildAgent", childAgent, false);
}
