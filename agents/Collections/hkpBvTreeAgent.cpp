/*
 * Collides a body A with the children of a bounding-volume tree B. The static functions answer
 * single queries: they box A in B's space, collect the child keys in that box and pass each child
 * to the function registered for its shape type. An agent object instead keeps a sorted list of
 * keys with child agents and, while caching is on, asks the tree again only when A's box leaves
 * the cached one. Each new key list goes through mergeChildren, which keeps, creates or cleans up
 * child agents. The flipped functions serve pairs that have the tree first.
 */
#include "agents/Collections/hkpBvTreeAgent.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Dispatch/hkpSymmetricAgentFlipCollector.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Shape/Compound/Tree/hkpBvTreeShape.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include "Common/Base/Container/Array/hkQuickSort.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "agents/Agent/hkpAgentScratch.h"
#include "agents/Agent/hkpSymmetricAgent.h"
#include "agents/Collections/hkpBvTreeStreamAgent.h"
#include "agents/Convex/Agent/hkpGskAgentUtil.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int BV_TREE_AGENT_INLINE_KEYS = hkpBvTreeAgent::INLINE_KEYS;

// Process-wide, as the game sets it once.
hkBool bvTreeAgentQueryCaching = true;

// The lookup uses the child's own type, not the tree's, so a child that is itself a container gets
// the functions registered for that container.
const hkpCollisionAgentFuncs& bvTreeAgentFuncs(const hkpCollisionInput& input, const hkpShape* a, const hkpShape* b) {
    const hkpCollisionDispatcher& d = *input.dispatcher;
    return d.agentFuncs[d.agentTypes[a->getType()][b->getType()]];
}

// Runs query(childBody, funcs) for each child of B near the box that the filter lets through; stops when it
// returns false.
template <typename Query>
void bvTreeAgentForEachChild(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                             const hkAabb& box, Query query) {
    HK_TIMER_BEGIN_LIST("BvTree", "QueryTree");
    hkpShapeKey inlineKeys[BV_TREE_AGENT_INLINE_KEYS];
    hkArray<hkpShapeKey> keys(inlineKeys, 0, BV_TREE_AGENT_INLINE_KEYS);
    static_cast<const hkpBvTreeShape*>(bodyB.shape)->collectKeysInAabb(box, keys);
    HK_TIMER_SPLIT_LIST("NarrowPhase");
    const hkpShapeContainer* container = bodyB.shape->getContainer();
    for (hkpShapeKey key : keys) {
        if (input.filter && !input.filter->isCollisionEnabled(input, bodyA, bodyB, *container, key))
            continue;
        // The container may build the child shape inside this buffer, so the buffer must live
        // until the query for this child has returned.
        hkpShapeBuffer buffer;
        const hkpShape* child = container->getChildShape(key, buffer);
        if (!child)
            continue;
        const hkpCdBody childBody(child, bodyB.motion, &bodyB, key);
        // Leaves the loop and not the function, so that the timer list opened above is still
        // closed.
        if (!query(childBody, bvTreeAgentFuncs(input, bodyA.shape, child)))
            break;
    }
    HK_TIMER_END_LIST();
}

// Gives A's box in B's space, where the tree is searched, grown by the whole tolerance so that
// children near A but not touching it are found too.
void bvTreeAgentBoxOfA(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input, hkAabb& box) {
    hkTransform bTa;
    bTa.setMulInverseMul(bodyB.getTransform(), bodyA.getTransform());
    bodyA.shape->getAabb(bTa, input.tolerance, box);
}
} // namespace

// The collector is asked after each child, so one that sets earlyOut at its first hit saves the
// remaining children.
void hkpBvTreeAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                         hkpCdBodyPairCollector& collector) {
    hkAabb box;
    bvTreeAgentBoxOfA(bodyA, bodyB, input, box);
    bvTreeAgentForEachChild(bodyA, bodyB, input, box, [&](const hkpCdBody& child, const hkpCollisionAgentFuncs& f) {
        if (f.getPenetrationsFunc)
            f.getPenetrationsFunc(bodyA, child, input, collector);
        return !collector.earlyOut;
    });
}

// There is no early end here, because a later child may be closer than those already seen.
void hkpBvTreeAgent::getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    hkAabb box;
    bvTreeAgentBoxOfA(bodyA, bodyB, input, box);
    bvTreeAgentForEachChild(bodyA, bodyB, input, box, [&](const hkpCdBody& child, const hkpCollisionAgentFuncs& f) {
        if (f.getClosestPointsFunc)
            f.getClosestPointsFunc(bodyA, child, input, collector);
        return true;
    });
}

// Gives the box A covers along the whole cast, in B's space. The path is a displacement, so it is
// rotated but not translated, and each axis grows only on the side the path points to. An x range
// of 1 to 2 becomes -2 to 2 with a path of -3, and 1 to 5 with a path of 3.
void hkpBvTreeAgent::calcCastAabb(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                                  hkAabb& boxOut) {
    bvTreeAgentBoxOfA(bodyA, bodyB, input, boxOut);
    hkVector4 path;
    path.setRotatedByTranspose(bodyB.getTransform().getRotation(), input.path);
    for (int i = 0; i < 3; i++) {
        if (path(i) < 0.0f)
            boxOut.min(i) += path(i);
        else
            boxOut.max(i) += path(i);
    }
}

// One tree query over the swept box serves the whole cast; each child then gets the full,
// unchanged path.
void hkpBvTreeAgent::linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                    const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                    hkpCdPointCollector* startCollector) {
    hkAabb box;
    calcCastAabb(bodyA, bodyB, input, box);
    bvTreeAgentForEachChild(bodyA, bodyB, input, box, [&](const hkpCdBody& child, const hkpCollisionAgentFuncs& f) {
        if (f.linearCastFunc)
            f.linearCastFunc(bodyA, child, input, castCollector, startCollector);
        return true;
    });
}

// The tree is A here, so the bodies are swapped for the plain query, and the wrapped collector
// turns each reported pair back into the caller's order.
void hkpBvTreeAgent::getPenetrationsFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                const hkpCollisionInput& input, hkpCdBodyPairCollector& collector) {
    hkpSymmetricAgentFlipBodyCollector flipped(collector);
    getPenetrationsFunc(bodyB, bodyA, input, flipped);
}

void hkpBvTreeAgent::getClosestPointsFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                 const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    hkpSymmetricAgentFlipCollector flipped(collector);
    getClosestPointsFunc(bodyB, bodyA, input, flipped);
}

void hkpBvTreeAgent::linearCastFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                           const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                           hkpCdPointCollector* startCollector) {
    hkpSymmetricAgentFlippedLinearCast(linearCastFunc, bodyA, bodyB, input, castCollector, startCollector);
}

// Both corners hold the same value, so a box with any extent cannot lie inside the cached one and
// the first update has to query the tree.
hkpBvTreeAgent::hkpBvTreeAgent(hkpContactMgr* contactMgr) : hkpCollisionAgent(contactMgr) {
    cachedAabb.min.setAll(HK_AABB_EMPTY_BOUND);
    cachedAabb.max.setAll(HK_AABB_EMPTY_BOUND);
}

hkpCollisionAgent* hkpBvTreeAgent::createAgent(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                                               hkpContactMgr* contactMgr) {
    return new hkpBvTreeAgent(contactMgr);
}

hkpCollisionAgent* hkpBvTreeAgent::createSymmetricAgent(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                                                        hkpContactMgr* contactMgr) {
    return new hkpSymmetricAgent<hkpBvTreeAgent>(contactMgr);
}

// Searches the tree of the body with the larger objectRadius, using the smaller body's box. With
// radii 2 for A and 50 for B the plain agent searches B; if A is larger, or both are equal, the
// symmetric agent searches A.
hkpCollisionAgent* hkpBvTreeAgent::createTreePairAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                       const hkpCollisionInput& input, hkpContactMgr* contactMgr) {
    if (bodyB.getMotionState()->objectRadius > bodyA.getMotionState()->objectRadius)
        return createAgent(bodyA, bodyB, input, contactMgr);
    return createSymmetricAgent(bodyA, bodyB, input, contactMgr);
}

// The first two registrations both cover a pair of trees, so that pair is registered by itself at
// the end. Only its create function differs from the second registration, so the static queries on
// two trees search B's tree whatever the sizes.
void hkpBvTreeAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    hkpCollisionAgentFuncs funcs;
    funcs.isPredictive = 1;
    funcs.createFunc = createSymmetricAgent;
    funcs.getPenetrationsFunc = getPenetrationsFlippedFunc;
    funcs.getClosestPointsFunc = getClosestPointsFlippedFunc;
    funcs.linearCastFunc = linearCastFlippedFunc;
    funcs.isFlipped = 1;
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_BV_TREE, HK_SHAPE_ALL);
    funcs.createFunc = createAgent;
    funcs.getPenetrationsFunc = getPenetrationsFunc;
    funcs.getClosestPointsFunc = getClosestPointsFunc;
    funcs.linearCastFunc = linearCastFunc;
    funcs.isFlipped = 0;
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_ALL, HK_SHAPE_BV_TREE);
    funcs.createFunc = createTreePairAgent;
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_BV_TREE, HK_SHAPE_BV_TREE);
}

void hkpBvTreeAgent::isQueryCachingEnabled(hkBool& enabledOut) {
    enabledOut = bvTreeAgentQueryCaching;
}

// With caching off, processCollision queries the tree on each call, with the plain box and not the
// widened one.
void hkpBvTreeAgent::enableQueryCaching(hkBool enabled) {
    bvTreeAgentQueryCaching = enabled;
}

// The member queries use neither the child agents nor the cached box; they search the tree afresh
// through the static functions.
void hkpBvTreeAgent::getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                     hkpCdBodyPairCollector& collector) {
    getPenetrationsFunc(bodyA, bodyB, input, collector);
}

void hkpBvTreeAgent::getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                      hkpCdPointCollector& collector) {
    getClosestPointsFunc(bodyA, bodyB, input, collector);
}

void hkpBvTreeAgent::linearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                                hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) {
    linearCastFunc(bodyA, bodyB, input, castCollector, startCollector);
}

// A key that is filtered out or has no shape gets the null agent, not a missing entry. The entries
// so match the keys found, and a later filter change can enable the child without a new tree
// query.
hkpCollisionAgent* hkpBvTreeAgent::createChildAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                    const hkpCollisionInput& input, hkpShapeKey key) {
    const hkpShapeContainer* container = bodyB.shape->getContainer();
    if (input.filter && !input.filter->isCollisionEnabled(input, bodyA, bodyB, *container, key))
        return hkpNullAgent::getNullAgent();
    hkpShapeBuffer buffer;
    const hkpShape* child = container->getChildShape(key, buffer);
    if (!child)
        return hkpNullAgent::getNullAgent();
    const hkpCdBody childBody(child, bodyB.motion, &bodyB, key);
    return input.dispatcher->createCollisionAgent(bodyA, childBody, input, contactMgr);
}

// Walks the old entries and the new keys in step, so both must ascend, and a repeated key would
// get a second agent. With entries 2, 5, 9 and keys 5, 7, agent 2 is cleaned up, 5 is carried over
// with its state, 7 is created, and 9 is cleaned up after the keys run out.
void hkpBvTreeAgent::mergeChildren(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                   const hkpShapeKey* keys, int numKeys, hkpConstraintOwner& constraintOwner) {
    hkpAgentScratch memory;
    // Taken before any agent is touched, so a failure leaves the old list whole. The size is
    // rounded up to a multiple of 16 and is at least 16, so an empty key list also asks for real
    // memory and goes on to clean up the old children.
    auto* scratch = memory.take<KeyAgentPair>(std::max(16, (numKeys * int(sizeof(KeyAgentPair)) + 15) & ~15));
    if (!scratch) {
        // The children stay as they are; the keys just found must be asked for again at the next step.
        cachedAabb.min.setZero4();
        cachedAabb.max.setZero4();
        return;
    }
    int n = 0;
    int e = 0;
    const int numEntries = entries.getSize();
    for (int k = 0; k < numKeys; k++) {
        while (e < numEntries && entries[e].key < keys[k]) {
            // No longer near A.
            entries[e].agent->cleanup(constraintOwner);
            e++;
        }
        if (e < numEntries && entries[e].key == keys[k]) {
            scratch[n++] = entries[e++];
        } else {
            scratch[n++] = {keys[k], createChildAgent(bodyA, bodyB, input, keys[k])};
        }
    }
    for (; e < numEntries; e++)
        entries[e].agent->cleanup(constraintOwner);

    // The new list was built aside because the old one was still being read. The agents move over
    // by pointer, and those not carried over have been cleaned up by now, so the old pairs can be
    // overwritten.
    if (entries.getCapacity() < n)
        entries.reserveExactly(n);
    entries.setSize(n);
    if (n)
        std::memcpy(entries.begin(), scratch, n * sizeof(KeyAgentPair));
}

// First brings the child list up to date, then runs the child agents. The second part runs even
// when the tree was not asked, since the bodies still move while A's box stays inside the cached
// one.
void hkpBvTreeAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                      const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN_LIST("BvTree", "QueryTree");
    hkVector4 timInfo;
    hkpGskAgentCalcTimInfo(bodyA, bodyB, input.stepInfo.deltaTime, timInfo);
    hkAabb box;
    hkVector4 size, path;
    hkpBvTreeStreamAgent::calcQueryAabb(bodyA, bodyB, input, timInfo, box, size, path);

    bool query = true;
    if (bvTreeAgentQueryCaching) {
        bool inside = true;
        for (int i = 0; i < 3; i++)
            inside = inside && cachedAabb.min(i) <= box.min(i) && box.max(i) <= cachedAabb.max(i);
        if (inside) {
            query = false;
        } else {
            // The widened box is both stored and queried. The entries must cover all of the cached
            // box, or a later box inside it would skip the query and miss children.
            hkpBvTreeStreamAgent::widenQueryAabb(box, size, path, input.tolerance, cachedAabb);
            box = cachedAabb;
        }
    }
    if (query) {
        hkpShapeKey inlineKeys[INLINE_KEYS];
        hkArray<hkpShapeKey> keys(inlineKeys, 0, INLINE_KEYS);
        static_cast<const hkpBvTreeShape*>(bodyB.shape)->collectKeysInAabb(box, keys);
        // The merge needs ascending keys. The sort takes inclusive end indexes, and fewer than two
        // keys need no sorting.
        if (keys.getSize() > 1)
            hkQuickSortUint32(keys.begin(), 0, keys.getSize() - 1);
        mergeChildren(bodyA, bodyB, input, keys.begin(), keys.getSize(), *output.constraintOwner);
    }

    HK_TIMER_SPLIT_LIST("NarrowPhase");
    const hkpShapeContainer* container = bodyB.shape->getContainer();
    for (const KeyAgentPair& entry : entries) {
        hkpShapeBuffer buffer;
        const hkpShape* child = container->getChildShape(entry.key, buffer);
        const hkpCdBody childBody(child, bodyB.motion, &bodyB, entry.key);
        entry.agent->processCollision(bodyA, childBody, input, output);
    }
    HK_TIMER_END_LIST();
}

// Updates the child list without running the children. It has no step data, so the box ignores
// motion: it is A's present box grown by one and a half tolerances, or 0.15 for a tolerance of
// 0.1.
void hkpBvTreeAgent::updateChildAgents(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                       hkpConstraintOwner& constraintOwner) {
    hkTransform bTa;
    bTa.setMulInverseMul(bodyB.getTransform(), bodyA.getTransform());
    hkAabb box;
    bodyA.shape->getAabb(bTa, 1.5f * input.tolerance, box);
    if (bvTreeAgentQueryCaching) {
        bool inside = true;
        for (int i = 0; i < 3; i++)
            inside = inside && cachedAabb.min(i) <= box.min(i) && box.max(i) <= cachedAabb.max(i);
        if (inside)
            return;
        // Stored before the matching children exist, so a failure below has to reset it, or the
        // next update would take the old list for complete.
        cachedAabb = box;
    }
    hkpShapeKey inlineKeys[INLINE_KEYS];
    hkArray<hkpShapeKey> keys(inlineKeys, 0, INLINE_KEYS);
    static_cast<const hkpBvTreeShape*>(bodyB.shape)->collectKeysInAabb(box, keys);
    // A query that shrank the set needs no memory, so it does not ask: a limited manager reads an empty request
    // as a page's worth and could refuse it.
    const int request = (keys.getSize() - entries.getSize()) * 128;
    hkMemory& memory = hkMemory::getInstance();
    // Ten keys against four entries ask for 6 * 128 = 768 bytes. A refusal is recorded in the
    // memory manager and leaves the present children as they are.
    if (request > 0 && !memory.hasMemoryAvailable(request)) {
        memory.memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
        // The keys just found got no child agents: the next update must ask the tree again.
        cachedAabb.min.setZero4();
        cachedAabb.max.setZero4();
        return;
    }
    if (keys.getSize() > 1)
        hkQuickSortUint32(keys.begin(), 0, keys.getSize() - 1);
    mergeChildren(bodyA, bodyB, input, keys.begin(), keys.getSize(), constraintOwner);
}

// The children go first, then the agent deletes itself. It must therefore have come from new, as
// in createAgent, and must not be used after this call.
void hkpBvTreeAgent::cleanup(hkpConstraintOwner& constraintOwner) {
    for (const KeyAgentPair& entry : entries)
        entry.agent->cleanup(constraintOwner);
    delete this;
}

// Asks the filter again about the children already listed; the tree is not searched, so the set of
// keys stays the same. An enabled child gets a real agent if it had the null agent, and otherwise
// the call is passed down to the agent it has.
void hkpBvTreeAgent::updateShapeCollectionFilter(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                 const hkpCollisionInput& input, hkpConstraintOwner& constraintOwner) {
    const hkpShapeContainer* container = bodyB.shape->getContainer();
    hkpNullAgent* const nullAgent = hkpNullAgent::getNullAgent();
    for (KeyAgentPair& entry : entries) {
        hkpShapeBuffer buffer;
        const hkpShape* child = container->getChildShape(entry.key, buffer);
        const hkpCdBody childBody(child, bodyB.motion, &bodyB, entry.key);
        const bool enabled =
            child && (!input.filter || input.filter->isCollisionEnabled(input, bodyA, bodyB, *container, entry.key));
        if (enabled) {
            if (entry.agent == nullAgent)
                entry.agent = input.dispatcher->createCollisionAgent(bodyA, childBody, input, contactMgr);
            else
                entry.agent->updateShapeCollectionFilter(bodyA, childBody, input, constraintOwner);
        } else if (entry.agent != nullAgent) {
            // Cleanup comes before the pointer is replaced, since afterwards the entry no longer
            // leads to the old agent. The key stays listed, so the child can be enabled again
            // later.
            entry.agent->cleanup(constraintOwner);
            entry.agent = nullAgent;
        }
    }
}

// The call only goes down to the children: the cached box is a region in B's space and does not
// depend on time.
void hkpBvTreeAgent::invalidateTim(const hkpCollisionInput& input) {
    for (const KeyAgentPair& entry : entries)
        entry.agent->invalidateTim(input);
}

void hkpBvTreeAgent::warpTime(hkReal oldTime, hkReal newTime, const hkpCollisionInput& input) {
    for (const KeyAgentPair& entry : entries)
        entry.agent->warpTime(oldTime, newTime, input);
}

// The array's memory is counted only if the array owns it, with the bytes in use and the bytes
// reserved given separately.
void hkpBvTreeAgent::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    if (entries.ownsStorage())
        collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "AgentPtrs", entries.begin(),
                            entries.getSize() * int(sizeof(KeyAgentPair)),
                            entries.getCapacity() * int(sizeof(KeyAgentPair)));
    for (const KeyAgentPair& entry : entries)
        if (entry.agent)
            collector->addReferencedObject("Agent", entry.agent, false);
}
