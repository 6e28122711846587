/*
 * Collides a body whose shape holds child shapes with one other body by passing each child to the
 * agent the dispatcher picks for that child's own shape type. The static queries walk the
 * container and ask the filter on the spot. An agent object instead keeps one record of key and
 * child agent per child and replays those records on every call. The constructor fills the records
 * and the filter update edits them, so a changed filter answer reaches an existing agent only
 * through that update. Body A is the collection except in the flipped entries, and cleanup ends
 * the object's life.
 */
#include "agents/Compound/Collection/hkpShapeCollectionAgent.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionAgentFuncs.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Shape/hkpShape.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Agent/hkpPairAgentFuncs.h"

namespace {

// Without a filter every child takes part.
bool collectionChildAllowed(const hkpCollisionInput& input, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                            const hkpShapeContainer& container, hkpShapeKey key) {
    // The filter receives B first and the collection second; the container and key belong to that
    // second body.
    return !input.filter || input.filter->isCollisionEnabled(input, bodyB, bodyA, container, key);
}

// Calls visit(child body) for every allowed child of A, in key order, until visit returns false.
template <typename Visit>
void collectionForEachChild(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                            Visit visit) {
    // A shape without a container has no children, so the walk ends without a single visit.
    const hkpShapeContainer* container = bodyA.shape->getContainer();
    if (!container)
        return;
    for (hkpShapeKey key = container->getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = container->getNextKey(key)) {
        if (!collectionChildAllowed(input, bodyA, bodyB, *container, key))
            continue;
        // The container may build the child shape inside this buffer, so the shape and the child
        // body below hold only for this round of the loop. A visitor must not keep pointers to
        // either.
        hkpShapeBuffer buffer;
        const hkpShape* childShape = container->getChildShape(key, buffer);
        if (!childShape)
            continue;
        // The child shares A's motion and names A as its parent, so whoever receives it can trace
        // it back to the collection through the parent and the key.
        const hkpCdBody child(childShape, bodyA.motion, &bodyA, key);
        if (!visit(child))
            return;
    }
}

// The lookup uses the child's type, not the collection's. A child that is itself a compound
// therefore gets the functions registered for its own type, and nesting resolves one level at a
// time.
const hkpCollisionAgentFuncs& collectionChildFuncs(const hkpCollisionInput& input, const hkpCdBody& child,
                                                   const hkpCdBody& bodyB) {
    return input.dispatcher->getCollisionAgentFuncs(child.shape->getType(), bodyB.shape->getType());
}

} // namespace

// The array starts on the inline buffer with size 0 and room for 4 records. It points into the
// object itself, which is why the class can't be copied.
hkpShapeCollectionAgent::hkpShapeCollectionAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                 const hkpCollisionInput& input, hkpContactMgr* mgr)
    : hkpCollisionAgent(mgr), agents(inlineAgents, 0, INLINE_AGENTS) {
    const hkpShapeContainer* container = bodyA.shape->getContainer();
    // The child count is an upper bound, as the filter may refuse some. With 3 children the inline
    // room for 4 suffices; with 10 the space is set aside once, before the first record is added.
    if (container)
        agents.reserve(container->getNumChildShapes());
    collectionForEachChild(bodyA, bodyB, input, [&](const hkpCdBody& child) {
        // All child agents share the one contact manager given to this agent.
        agents.pushBack({child.shapeKey, input.dispatcher->createCollisionAgent(child, bodyB, input, mgr)});
        return true;
    });
}

hkpCollisionAgent* hkpShapeCollectionAgent::createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                        const hkpCollisionInput& input, hkpContactMgr* contactMgr) {
    return new hkpShapeCollectionAgent(bodyA, bodyB, input, contactMgr);
}

// The bodies arrive with the collection as B and are swapped here, so the wrapped agent still sees
// the collection as its A.
hkpCollisionAgent* hkpShapeCollectionAgent::createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                                 const hkpCollisionInput& input,
                                                                 hkpContactMgr* contactMgr) {
    return new hkpSymmetricAgent<hkpShapeCollectionAgent>(bodyB, bodyA, input, contactMgr);
}

void hkpShapeCollectionAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    const hkpCollisionAgentFuncs flipped = hkpPairAgentFuncs<hkpShapeCollectionAgent>(true, true);
    // This pattern and the one below both cover a pair of two collections, so the order of the two
    // registrations is part of the behaviour and should stay as it is.
    dispatcher->registerCollisionAgent(&flipped, HK_SHAPE_ALL, HK_SHAPE_COLLECTION);
    const hkpCollisionAgentFuncs plain = hkpPairAgentFuncs<hkpShapeCollectionAgent>(false, true);
    dispatcher->registerCollisionAgent(&plain, HK_SHAPE_COLLECTION, HK_SHAPE_ALL);
}

void hkpShapeCollectionAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                  const hkpCollisionInput& input, hkpCdBodyPairCollector& collector) {
    HK_TIMER_BEGIN("ShapeCollection");
    collectionForEachChild(bodyA, bodyB, input, [&](const hkpCdBody& child) {
        collectionChildFuncs(input, child, bodyB).getPenetrationsFunc(child, bodyB, input, collector);
        // Returning false ends the walk of the children. The timer is still closed, because only
        // the helper's loop stops and not this function.
        return !collector.earlyOut;
    });
    HK_TIMER_END();
}

// No child may end this walk early, since a later child can lie closer than those already
// reported. The collector sees the results of all allowed children and does its own choosing.
void hkpShapeCollectionAgent::getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                   const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN("ShapeCollection");
    collectionForEachChild(bodyA, bodyB, input, [&](const hkpCdBody& child) {
        collectionChildFuncs(input, child, bodyB).getClosestPointsFunc(child, bodyB, input, collector);
        return true;
    });
    HK_TIMER_END();
}

void hkpShapeCollectionAgent::linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                             const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                             hkpCdPointCollector* startCollector) {
    HK_TIMER_BEGIN("ShapeCollection");
    collectionForEachChild(bodyA, bodyB, input, [&](const hkpCdBody& child) {
        // Both collectors go to each child unchanged, so hits from different children meet in the
        // same two collectors.
        collectionChildFuncs(input, child, bodyB).linearCastFunc(child, bodyB, input, castCollector, startCollector);
        return true;
    });
    HK_TIMER_END();
}

// Going through the symmetric agent template lets getPenetrationsFunc keep its rule that A is the
// collection.
void hkpShapeCollectionAgent::getPenetrationsFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                         const hkpCollisionInput& input,
                                                         hkpCdBodyPairCollector& collector) {
    hkpSymmetricAgent<hkpShapeCollectionAgent>::getPenetrationsFlippedFunc(bodyA, bodyB, input, collector);
}

void hkpShapeCollectionAgent::getClosestPointsFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                          const hkpCollisionInput& input,
                                                          hkpCdPointCollector& collector) {
    hkpSymmetricAgent<hkpShapeCollectionAgent>::getClosestPointsFlippedFunc(bodyA, bodyB, input, collector);
}

void hkpShapeCollectionAgent::linearCastFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                    const hkpLinearCastAgentInput& input,
                                                    hkpCdPointCollector& castCollector,
                                                    hkpCdPointCollector* startCollector) {
    hkpSymmetricAgent<hkpShapeCollectionAgent>::linearCastFlippedFunc(bodyA, bodyB, input, castCollector,
                                                                      startCollector);
}

namespace {
// Calls visit(agent, child body) for every record, in array order, until visit returns false.
template <typename Visit>
void collectionForEachRecord(hkArray<hkpShapeCollectionAgent::KeyAgentPair>& agents, const hkpCdBody& bodyA,
                             Visit visit) {
    // No null test is needed while there are no records, as the loop then never reads the
    // container. Records are made only for a shape that has one, so A must still carry the shape
    // they were made from.
    const hkpShapeContainer* container = bodyA.shape->getContainer();
    for (int i = 0; i < agents.getSize(); i++) {
        hkpShapeBuffer buffer;
        // The child body is rebuilt on each call from the stored key, because the shape may live
        // in the local buffer. The filter is not asked here; having a record is what lets a child
        // take part.
        const hkpCdBody child(container->getChildShape(agents[i].key, buffer), bodyA.motion, &bodyA, agents[i].key);
        if (!visit(*agents[i].agent, child))
            return;
    }
}
} // namespace

void hkpShapeCollectionAgent::getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                              const hkpCollisionInput& input, hkpCdBodyPairCollector& collector) {
    HK_TIMER_BEGIN("ShapeCollection");
    collectionForEachRecord(agents, bodyA, [&](hkpCollisionAgent& agent, const hkpCdBody& child) {
        agent.getPenetrations(child, bodyB, input, collector);
        return !collector.earlyOut;
    });
    HK_TIMER_END();
}

void hkpShapeCollectionAgent::getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                               const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN("ShapeCollection");
    collectionForEachRecord(agents, bodyA, [&](hkpCollisionAgent& agent, const hkpCdBody& child) {
        agent.getClosestPoints(child, bodyB, input, collector);
        return true;
    });
    HK_TIMER_END();
}

void hkpShapeCollectionAgent::linearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                         const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                         hkpCdPointCollector* startCollector) {
    HK_TIMER_BEGIN("ShapeCollection");
    collectionForEachRecord(agents, bodyA, [&](hkpCollisionAgent& agent, const hkpCdBody& child) {
        agent.linearCast(child, bodyB, input, castCollector, startCollector);
        return true;
    });
    HK_TIMER_END();
}

void hkpShapeCollectionAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                               const hkpProcessCollisionInput& input,
                                               hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("ShapeCollection");
    collectionForEachRecord(agents, bodyA, [&](hkpCollisionAgent& agent, const hkpCdBody& child) {
        // All children write into the same output, one after the other in record order.
        agent.processCollision(child, bodyB, input, output);
        return true;
    });
    HK_TIMER_END();
}

// Each child agent releases its own contacts and ends its life in its cleanup, so the stored
// pointers are dead afterwards and the records are dropped. The object then deletes itself, and
// the caller must not use it again.
void hkpShapeCollectionAgent::cleanup(hkpConstraintOwner& constraintOwner) {
    for (int i = 0; i < agents.getSize(); i++)
        agents[i].agent->cleanup(constraintOwner);
    agents.clear();
    delete this;
}

void hkpShapeCollectionAgent::updateShapeCollectionFilter(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                          const hkpCollisionInput& input,
                                                          hkpConstraintOwner& constraintOwner) {
    const hkpShapeContainer* container = bodyA.shape->getContainer();
    if (!container)
        return;
    // The walk follows the container's keys and not the records, so that children without an agent
    // are found too. Adding or removing records therefore can't disturb it.
    for (hkpShapeKey key = container->getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = container->getNextKey(key)) {
        // The records need not be in key order once a removal has moved one, so each key is
        // searched for from the start. A result of -1 means the child has no agent yet.
        int found = -1;
        for (int i = 0; i < agents.getSize() && found < 0; i++)
            if (agents[i].key == key)
                found = i;
        const bool allowed = collectionChildAllowed(input, bodyA, bodyB, *container, key);
        if (!allowed) {
            if (found >= 0) {
                agents[found].agent->cleanup(constraintOwner);
                // The agent is cleaned up before its record is overwritten, or its pointer would
                // be lost. With keys 2, 5, 7, 9 and 5 refused, the last record moves to index 1
                // and the array becomes 2, 9, 7. If the refused record is the last one, it is
                // copied onto itself and then popped.
                agents[found] = agents[agents.getSize() - 1];
                agents.popBack();
            }
            continue;
        }
        hkpShapeBuffer buffer;
        const hkpShape* childShape = container->getChildShape(key, buffer);
        if (!childShape)
            continue;
        const hkpCdBody child(childShape, bodyA.motion, &bodyA, key);
        // A child that stays allowed passes the update on, since its agent may be a compound with
        // child agents of its own.
        if (found >= 0)
            agents[found].agent->updateShapeCollectionFilter(child, bodyB, input, constraintOwner);
        else
            agents.pushBack({key, input.dispatcher->createCollisionAgent(child, bodyB, input, contactMgr)});
    }
}

void hkpShapeCollectionAgent::invalidateTim(const hkpCollisionInput& input) {
    for (int i = 0; i < agents.getSize(); i++)
        agents[i].agent->invalidateTim(input);
}

void hkpShapeCollectionAgent::warpTime(hkReal oldTime, hkReal newTime, const hkpCollisionInput& input) {
    for (int i = 0; i < agents.getSize(); i++)
        agents[i].agent->warpTime(oldTime, newTime, input);
}
