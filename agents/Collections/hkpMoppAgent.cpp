/*
 * Chooses which of two MOPP trees is queried, fills the dispatcher's entries for MOPP shapes, and
 * casts a body along a path through a MOPP tree. The working form has the tree as body B; pairs
 * with the tree as A go through symmetric or flipped variants that end in the same code.
 * Penetration and closest-point queries come from the base class.
 */
#include "agents/Collections/hkpMoppAgent.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Collide/Mopp/Machine/hkpMoppAabbCastVirtualMachine.h"
#include "Collide/Shape/Compound/Tree/hkMoppBvTreeShapeBase.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "agents/Agent/hkpSymmetricAgent.h"

hkpCollisionAgent* hkpMoppAgent::createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput&,
                                             hkpContactMgr* contactMgr) {
    const int sizeA = static_cast<const hkMoppBvTreeShapeBase*>(bodyA.shape)->moppDataSize;
    const int sizeB = static_cast<const hkMoppBvTreeShapeBase*>(bodyB.shape)->moppDataSize;
    // The plain agent queries B and the symmetric one queries A: code sizes of 400 and 900 give
    // the plain agent.
    if (sizeA < sizeB)
        return new hkpMoppAgent(contactMgr);
    return new hkpSymmetricAgent<hkpMoppAgent>(contactMgr);
}

// One record is changed and registered three times, so each call carries over whatever was not set
// again before it.
void hkpMoppAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    hkpCollisionAgentFuncs funcs;
    // Against every other type the MOPP records stay out of the predictive tables.
    funcs.isPredictive = 0;
    funcs.createFunc = createSymmetricAgent;
    funcs.getPenetrationsFunc = getPenetrationsFlippedFunc;
    funcs.getClosestPointsFunc = getClosestPointsFlippedFunc;
    funcs.linearCastFunc = linearCastFlippedFunc;
    funcs.isFlipped = 1;
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_MOPP, HK_SHAPE_ALL);
    funcs.createFunc = hkpBvTreeAgent::createAgent;
    funcs.getPenetrationsFunc = getPenetrationsFunc;
    funcs.getClosestPointsFunc = getClosestPointsFunc;
    funcs.linearCastFunc = linearCastFunc;
    funcs.isFlipped = 0;
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_ALL, HK_SHAPE_MOPP);
    // Creation and the predictive flag change here; the static queries stay the unflipped ones,
    // which treat B as the tree whatever the code sizes.
    funcs.createFunc = createAgent;
    funcs.isPredictive = 1;
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_MOPP, HK_SHAPE_MOPP);
}

void hkpMoppAgent::linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                                  hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) {
    HK_TIMER_BEGIN("Mopp");
    // The tree's code works in B's space, so A's box is computed there directly.
    hkTransform bTa;
    bTa.setMulInverseMul(bodyB.getTransform(), bodyA.getTransform());
    hkAabb box;
    bodyA.shape->getAabb(bTa, input.tolerance, box);
    hkVector4 path;
    // The path is a displacement, so it is rotated into B's space without the translation.
    path.setRotatedByTranspose(bodyB.getTransform().getRotation(), input.path);

    hkpMoppAabbCastVirtualMachine::hkpAabbCastInput cast;
    // The swept box is given as its centre's start and end plus constant half extents.
    cast.from.setAdd4(box.min, box.max);
    cast.from.setMul4(0.5f, cast.from);
    cast.to.setAdd4(cast.from, path);
    // The box already holds the tolerance once; the sweep keeps another tolerance of room around it.
    cast.halfExtents.setSub4(box.max, box.min);
    cast.halfExtents.setMul4(0.5f, cast.halfExtents);
    hkVector4 tolerance;
    tolerance.setAll(input.tolerance);
    // For a half width of 1 and a tolerance of 0.1, the box gives 1.1 and the sweep uses 1.2.
    cast.halfExtents.setAdd4(cast.halfExtents, tolerance);
    // The machine gets the original input and bodies besides the box, since it casts the body
    // itself against the children it reaches.
    cast.collisionInput = &input;
    cast.filter = input.filter;
    cast.castBody = &bodyA;
    cast.moppBody = &bodyB;
    hkpMoppAabbCastVirtualMachine machine;
    machine.aabbCast(cast, castCollector, startCollector);
    HK_TIMER_END();
}

void hkpMoppAgent::linearCastFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                         const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                         hkpCdPointCollector* startCollector) {
    hkpSymmetricAgentFlippedLinearCast(linearCastFunc, bodyA, bodyB, input, castCollector, startCollector);
}
