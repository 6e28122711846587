/*
 * Turns the life of a collision pair into events on a callback shape. The constructor tells the
 * shape on either side that the other body has entered, and cleanup sends the matching leave event
 * before the agent deletes itself. Between the two the agent only holds the roots, shape pointers
 * and types that the leave event needs. A penetration query is answered without any geometric
 * test.
 */
#include "agents/Misc/Phantom/hkpPhantomAgent.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionAgentFuncs.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Shape/Misc/PhantomCallback/hkpPhantomCallbackShape.h"

hkpPhantomAgent::hkpPhantomAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                 hkpContactMgr* mgr)
    : hkpCollisionAgent(mgr), collidableA(bodyA.getRootCollidable()), collidableB(bodyB.getRootCollidable()),
      phantomShapeA(nullptr), phantomShapeB(nullptr), shapeTypeA(bodyA.shape->getType()),
      shapeTypeB(bodyB.shape->getType()) {
    // The events tell the shape about whole bodies, so each side is named by its root.
    if (shapeTypeA == HK_SHAPE_PHANTOM_CALLBACK) {
        // The body exposes its shape as const, but the event is called through a non-const
        // pointer, hence the const_cast. The type test above is what makes the downcast valid.
        phantomShapeA = const_cast<hkpPhantomCallbackShape*>(static_cast<const hkpPhantomCallbackShape*>(bodyA.shape));
        phantomShapeA->phantomEnterEvent(collidableA, collidableB, input);
    }
    // Not an else: when both shapes are phantoms each one gets its own event, A's first, with
    // itself as the first argument.
    if (shapeTypeB == HK_SHAPE_PHANTOM_CALLBACK) {
        phantomShapeB = const_cast<hkpPhantomCallbackShape*>(static_cast<const hkpPhantomCallbackShape*>(bodyB.shape));
        phantomShapeB->phantomEnterEvent(collidableB, collidableA, input);
    }
}

hkpCollisionAgent* hkpPhantomAgent::createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                const hkpCollisionInput& input, hkpContactMgr* contactMgr) {
    return new hkpPhantomAgent(bodyA, bodyB, input, contactMgr);
}

void hkpPhantomAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    hkpCollisionAgentFuncs funcs;
    funcs.createFunc = createAgent;
    funcs.getPenetrationsFunc = getPenetrationsFunc;
    funcs.getClosestPointsFunc = getClosestPointsFunc;
    funcs.linearCastFunc = linearCastFunc;
    // One unflipped record serves both orders, because the constructor and cleanup check either
    // side themselves.
    funcs.isFlipped = 0;
    funcs.isPredictive = 1;
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_PHANTOM_CALLBACK, HK_SHAPE_ALL);
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_ALL, HK_SHAPE_PHANTOM_CALLBACK);
}

void hkpPhantomAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput&,
                                          hkpCdBodyPairCollector& collector) {
    collector.addCdBodyPair(bodyA, bodyB);
}

void hkpPhantomAgent::cleanup(hkpConstraintOwner&) {
    if (shapeTypeA == HK_SHAPE_PHANTOM_CALLBACK)
        phantomShapeA->phantomLeaveEvent(collidableA, collidableB);
    if (shapeTypeB == HK_SHAPE_PHANTOM_CALLBACK)
        phantomShapeB->phantomLeaveEvent(collidableB, collidableA);
    // Pairs with the new in createAgent. Nothing may touch the agent after this call.
    delete this;
}
