/*
 * Keeps a body A colliding with a bounding-volume tree B by running a track of child agents, one
 * machine for many children, each step. processCollision builds A's box in B's space and compares
 * it with cachedAabb, the box of the last query. While the new box stays inside, the track runs
 * with the children it has; otherwise the box is widened, the tree is asked for keys, and the
 * sorted keys go to the machine, which brings the track up to date. A zeroed cachedAabb is the
 * signal to query again, and construction, a filter change and a refused memory request all set
 * it. The static queries use neither track nor cached box and go to hkpBvTreeAgent. The register
 * functions enter each pair of a tree and another shape type in both orders.
 */
#include "agents/Collections/hkpBvTreeStreamAgent.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Filter/hkpConvexListFilter.h"
#include "Collide/Shape/Compound/Tree/hkpBvTreeShape.h"
#include "Collide/Shape/hkpShapeType.h"
#include "Common/Base/Container/Array/hkQuickSort.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Agent/hkpSymmetricAgent.h"
#include "agents/Collections/hkpBvTreeAgent.h"
#include "agents/Collections/hkpChildKeysInAabb.h"
#include "agents/Collections/hkpMoppAgent.h"
#include "agents/Compound/Collection/hkpShapeCollectionAgent.h"
#include "agents/Convex/Agent/hkpGskAgentUtil.h"
#include "agents/Machine/1n/hkpAgent1nMachine.h"

#include <algorithm>

// The zero box contains no box with any extent, so the first step queries the tree. The dispatcher
// is stored because cleanup and calcContentStatistics need one and are given no collision input.
hkpBvTreeStreamAgent::hkpBvTreeStreamAgent(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput& input,
                                           hkpContactMgr* contactMgr)
    : hkpCollisionAgent(contactMgr), dispatcher(input.dispatcher) {
    cachedAabb.min.setZero4();
    cachedAabb.max.setZero4();
    hkpAgent1nMachineInit(agentTrack);
}

hkpCollisionAgent* hkpBvTreeStreamAgent::createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                     const hkpCollisionInput& input, hkpContactMgr* contactMgr) {
    return new hkpBvTreeStreamAgent(bodyA, bodyB, input, contactMgr);
}

// The tree is body A here, so the bodies are handed on exchanged: the stream agent takes its tree,
// and the container of its children, from body B.
hkpCollisionAgent* hkpBvTreeStreamAgent::createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                              const hkpCollisionInput& input,
                                                              hkpContactMgr* contactMgr) {
    return new hkpSymmetricAgent<hkpBvTreeStreamAgent>(bodyB, bodyA, input, contactMgr);
}

namespace {
// The agent for a convex list and a tree: stream makes the stream agent and collection the shape-collection agent,
// both on (bodyA, bodyB). A world without a convex-list filter takes the list as one convex body.
hkpCollisionAgent* bvTreeStreamConvexListAgent(const hkpCdBody& convexList, const hkpCdBody& other,
                                               const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                               const hkpCollisionInput& input, hkpContactMgr* contactMgr,
                                               hkpCollisionAgentFuncs::CreateFunc stream,
                                               hkpCollisionAgentFuncs::CreateFunc collection) {
    // The filter is asked only when there is also a contact manager; without one the pair goes
    // straight to the stream agent.
    if (!contactMgr || !input.convexListFilter)
        return stream(bodyA, bodyB, input, contactMgr);
    // The filter gets the list first and the other body second whatever the order of the pair,
    // while the create functions get the pair in its own order.
    switch (input.convexListFilter->classifyConvexList(convexList, other, input)) {
    // Both convex answers lead to the same agent, as the stream agent takes the list whole as its
    // body A. Only the collection answer splits the list into its children.
    case hkpConvexListFilter::USE_CONVEX_LIST_AGENT:
    case hkpConvexListFilter::USE_CONVEX_AGENT:
        return stream(bodyA, bodyB, input, contactMgr);
    case hkpConvexListFilter::USE_COLLECTION_AGENT:
        return collection(bodyA, bodyB, input, contactMgr);
    // An answer outside the three cases yields no agent, so the caller receives null.
    default:
        return nullptr;
    }
}
} // namespace

hkpCollisionAgent* hkpBvTreeStreamAgent::createConvexListAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                               const hkpCollisionInput& input,
                                                               hkpContactMgr* contactMgr) {
    return bvTreeStreamConvexListAgent(bodyA, bodyB, bodyA, bodyB, input, contactMgr, createAgent,
                                       hkpShapeCollectionAgent::createAgent);
}

// The list is body B here. Only the first two arguments, meant for the filter, are exchanged; the
// pair itself keeps its order because the symmetric create functions do their own exchange.
hkpCollisionAgent* hkpBvTreeStreamAgent::createSymmetricConvexListAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                                        const hkpCollisionInput& input,
                                                                        hkpContactMgr* contactMgr) {
    return bvTreeStreamConvexListAgent(bodyB, bodyA, bodyA, bodyB, input, contactMgr, createSymmetricAgent,
                                       hkpShapeCollectionAgent::createSymmetricAgent);
}

namespace {
// (tree, other) flipped and (other, tree) plain, with the given create functions and casts.
void bvTreeStreamRegisterPair(hkpCollisionDispatcher* dispatcher, hkpShapeType tree, hkpShapeType other,
                              hkpCollisionAgentFuncs::CreateFunc create,
                              hkpCollisionAgentFuncs::CreateFunc createSymmetric,
                              hkpCollisionAgentFuncs::LinearCastFunc cast,
                              hkpCollisionAgentFuncs::LinearCastFunc castFlipped) {
    // One record serves both registrations. Only isPredictive carries over to the second; each
    // field that depends on the order of the bodies must be set again before the second call, or
    // the plain order would get flipped functions.
    hkpCollisionAgentFuncs funcs;
    funcs.isPredictive = 1;
    funcs.createFunc = createSymmetric;
    funcs.getPenetrationsFunc = hkpBvTreeAgent::getPenetrationsFlippedFunc;
    funcs.getClosestPointsFunc = hkpBvTreeAgent::getClosestPointsFlippedFunc;
    funcs.linearCastFunc = castFlipped;
    funcs.isFlipped = 1;
    dispatcher->registerCollisionAgent(&funcs, tree, other);
    funcs.createFunc = create;
    funcs.getPenetrationsFunc = hkpBvTreeAgent::getPenetrationsFunc;
    funcs.getClosestPointsFunc = hkpBvTreeAgent::getClosestPointsFunc;
    funcs.linearCastFunc = cast;
    funcs.isFlipped = 0;
    dispatcher->registerCollisionAgent(&funcs, other, tree);
}

void bvTreeStreamRegisterTreePair(hkpCollisionDispatcher* dispatcher, hkpShapeType other) {
    bvTreeStreamRegisterPair(dispatcher, HK_SHAPE_BV_TREE, other, hkpBvTreeStreamAgent::createAgent,
                             hkpBvTreeStreamAgent::createSymmetricAgent, hkpBvTreeAgent::linearCastFunc,
                             hkpBvTreeAgent::linearCastFlippedFunc);
}
} // namespace

// MOPP trees share the stream agent and the penetration and closest-point queries with other
// trees, but register the casts of hkpMoppAgent.
void hkpBvTreeStreamAgent::registerForMoppShapes(hkpCollisionDispatcher* dispatcher) {
    bvTreeStreamRegisterPair(dispatcher, HK_SHAPE_MOPP, HK_SHAPE_CONVEX, createAgent, createSymmetricAgent,
                             hkpMoppAgent::linearCastFunc, hkpMoppAgent::linearCastFlippedFunc);
    // Two MOPP trees keep the object agent, which picks the tree to query by code size.
    hkpCollisionAgentFuncs moppPair;
    moppPair.createFunc = hkpMoppAgent::createAgent;
    moppPair.getPenetrationsFunc = hkpBvTreeAgent::getPenetrationsFunc;
    moppPair.getClosestPointsFunc = hkpBvTreeAgent::getClosestPointsFunc;
    moppPair.linearCastFunc = hkpMoppAgent::linearCastFunc;
    moppPair.isPredictive = 1;
    dispatcher->registerCollisionAgent(&moppPair, HK_SHAPE_MOPP, HK_SHAPE_MOPP);
}

void hkpBvTreeStreamAgent::registerForBvTreeConvex(hkpCollisionDispatcher* dispatcher) {
    bvTreeStreamRegisterTreePair(dispatcher, HK_SHAPE_CONVEX);
}

void hkpBvTreeStreamAgent::registerForBvTreeMultiRay(hkpCollisionDispatcher* dispatcher) {
    bvTreeStreamRegisterTreePair(dispatcher, HK_SHAPE_MULTI_RAY);
}

// The convex-list filter takes part only when an agent is created. The penetration, closest-point
// and cast functions registered here are the ones used for any other convex shape and do not
// consult it.
void hkpBvTreeStreamAgent::registerForConvexListBvTree(hkpCollisionDispatcher* dispatcher) {
    bvTreeStreamRegisterPair(dispatcher, HK_SHAPE_BV_TREE, HK_SHAPE_CONVEX_LIST, createConvexListAgent,
                             createSymmetricConvexListAgent, hkpBvTreeAgent::linearCastFunc,
                             hkpBvTreeAgent::linearCastFlippedFunc);
}

// Gives three results in B's space: box, the region A needs this step; size, its extent before any
// stretch along the motion; and path, the linear motion from timInfo. widenQueryAabb needs all
// three. Both bodies must have a motion state when continuous collision is enabled, since it is
// read without a test.
void hkpBvTreeStreamAgent::calcQueryAabb(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                         const hkpProcessCollisionInput& input, const hkVector4& timInfo, hkAabb& box,
                                         hkVector4& size, hkVector4& path) {
    // Through aTb, as the track's process input holds it.
    hkTransform aTb, bTa;
    // aTb takes B's space into A's, so its inverse places A's shape in B's space, where the tree's
    // children lie.
    aTb.setMulInverseMul(bodyA.getTransform(), bodyB.getTransform());
    bTa.setInverse(aTb);
    const hkTransform& tb = bodyB.getTransform();
    path.setRotatedByTranspose(tb.getRotation(), timInfo);
    const hkReal halfTolerance = 0.5f * input.tolerance;
    // Without quality info, or with continuous collision off, the box covers A only where it
    // stands now.
    if (input.collisionQualityInfo && input.collisionQualityInfo->continuousEnabled) {
        const hkMotionState& ma = *bodyA.getMotionState();
        const hkMotionState& mb = *bodyB.getMotionState();
        // Slack for the tree's own turning, quadratic in the angle: an angle of 0.1 with a radius
        // of 10 gives 0.01 * 10 = 0.1.
        const hkReal sB = mb.deltaAngle(3) * mb.deltaAngle(3) * mb.objectRadius;
        bodyA.shape->getAabb(bTa, halfTolerance + sB + (ma.deltaAngle(3) + mb.deltaAngle(3)) * ma.objectRadius, box);
        hkVector4 c;
        c.setTransformedInversePos(tb, ma.sweptTransform.centerOfMass1);
        const hkReal h = halfTolerance + ma.objectRadius + sB;
        // Joins the shape's box with a cube of half-width h around A's centre. With the box from 1
        // to 3 on an axis, the centre at 2 and h at 1.5, the result runs from 0.5 to 3.5.
        for (int i = 0; i < 3; i++) {
            box.min(i) = std::min(box.min(i), c(i) - h);
            box.max(i) = std::max(box.max(i), c(i) + h);
        }
        // Taken before the stretch along path, so a fast body does not raise the limit that
        // widenQueryAabb derives from size.
        size.setSub4(box.max, box.min);
        if (mb.deltaAngle(3) > 0.0f) {
            // The tree's rotation moves A's centre too.
            hkVector4 r, spin;
            r.setSub4(c, mb.sweptTransform.centerOfMassLocal);
            spin.setCross(r, mb.deltaAngle);
            spin.setMul4(input.stepInfo.deltaTime * mb.sweptTransform.centerOfMass1(3), spin);
            path.setAdd4(path, spin);
        }
        // Stretches only the side that path points to: a path of -2 on an axis lowers min by 2 and
        // leaves max alone.
        for (int i = 0; i < 3; i++) {
            box.min(i) += std::min(path(i), 0.0f);
            box.max(i) += std::max(path(i), 0.0f);
        }
    } else {
        bodyA.shape->getAabb(bTa, halfTolerance, box);
        size.setSub4(box.max, box.min);
    }
}

// Adds half the tolerance on both sides, and on the side opposite to path up to twice the path,
// capped at 0.4 of the size. For a box from 0 to 1 with tolerance 0.1 and path 0.3, min drops by
// 0.05 + min(0.6, 0.4) to -0.45 and max rises to 1.05. The cap keeps a fast body from pulling in a
// large part of the tree.
void hkpBvTreeStreamAgent::widenQueryAabb(const hkAabb& box, const hkVector4& size, const hkVector4& path,
                                          hkReal tolerance, hkAabb& widened) {
    const hkReal halfTolerance = 0.5f * tolerance;
    for (int i = 0; i < 3; i++) {
        const hkReal limit = 0.4f * size(i);
        widened.min(i) = box.min(i) - halfTolerance - std::min(2.0f * std::max(path(i), 0.0f), limit);
        widened.max(i) = box.max(i) + halfTolerance + std::min(-2.0f * std::min(path(i), 0.0f), limit);
    }
    // The loop covers three axes, so the fourth components are copied to leave none unset.
    widened.min(3) = box.min(3);
    widened.max(3) = box.max(3);
}

// Counts on four keys to a sector, plus one sector for the remainder. Ten keys with two sectors
// held ask for 2 - 2 + 1 = 1 sector; with five held the sum is -2 and the request 0.
int hkpBvTreeStreamAgent::estimateTrackMemory(int numKeys, int numSectors) {
    // A track holding more sectors than the new list needs asks for nothing; a negative request would read as a
    // huge one and stop the step for want of memory.
    return std::max(numKeys / 4 - numSectors + 1, 0) * hkpAgent1nSector::SECTOR_SIZE;
}

// This and the other static queries leave the track and cachedAabb untouched, so they can run
// between steps without altering what the next step does.
void hkpBvTreeStreamAgent::getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                           const hkpCollisionInput& input, hkpCdBodyPairCollector& collector) {
    hkpBvTreeAgent::getPenetrationsFunc(bodyA, bodyB, input, collector);
}

void hkpBvTreeStreamAgent::getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                            const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    hkpBvTreeAgent::getClosestPointsFunc(bodyA, bodyB, input, collector);
}

void hkpBvTreeStreamAgent::linearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                      const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                      hkpCdPointCollector* startCollector) {
    staticLinearCast(bodyA, bodyB, input, castCollector, startCollector);
}

void hkpBvTreeStreamAgent::staticLinearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                            const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                            hkpCdPointCollector* startCollector) {
    hkpBvTreeAgent::linearCastFunc(bodyA, bodyB, input, castCollector, startCollector);
}

// Either runs the children already in the track or replaces their set by a fresh query first. When
// memory is refused it returns before the track runs, so the pair adds nothing to the output that
// step.
void hkpBvTreeStreamAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                            const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN_LIST("BvTree3", "QueryTree");
    hkpAgent3ProcessInput in;
    in.bodyA = &bodyA;
    in.bodyB = &bodyB;
    in.overrideBodyA = nullptr;
    in.input = &input;
    in.contactMgr = contactMgr;
    in.aTb.setMulInverseMul(bodyA.getTransform(), bodyB.getTransform());
    in.predictedDistance = -HK_AABB_EMPTY_BOUND;
    in.timFlags = 0;
    // Must come before calcQueryAabb, which turns this motion into path.
    hkpGskAgentCalcTimInfo(bodyA, bodyB, input.stepInfo.deltaTime, in.timInfo);

    hkpShapeKey inlineKeys[INLINE_KEYS];
    // Starts empty on the stack buffer and moves to the heap only when a query finds more keys
    // than fit.
    hkArray<hkpShapeKey> keys(inlineKeys, 0, INLINE_KEYS);
    // The machine is given a pointer and no count, so this key marks the end of the list. As the
    // largest key value it ends up last after the sort.
    keys.pushBack(HK_INVALID_SHAPE_KEY);

    hkAabb box;
    hkVector4 size, path;
    calcQueryAabb(bodyA, bodyB, input, in.timInfo, box, size, path);

    // The box tested is the one before widening; that margin is what lets steps pass without a
    // query. With a cached range of -0.45 to 1.05, a box at 0.04 to 1.04 stays inside, while 0.1
    // to 1.1 forces a query.
    bool inside = true;
    for (int i = 0; i < 3; i++)
        inside = inside && cachedAabb.min(i) <= box.min(i) && box.max(i) <= cachedAabb.max(i);
    if (!inside) {
        // The widened box is stored and then used for both the query and the trimming, so the
        // children in the track match cachedAabb. Later steps rely on that when they skip the
        // query.
        widenQueryAabb(box, size, path, input.tolerance, cachedAabb);
        static_cast<const hkpBvTreeShape*>(bodyB.shape)->collectKeysInAabb(cachedAabb, keys);
        // Keys whose child does not touch the box are dropped before memory is estimated and
        // agents are made. A shape without a container keeps the tree's answer as it is.
        if (const hkpShapeContainer* container = bodyB.shape->getContainer())
            keys.setSize(hkpKeepChildKeysTouchingAabb(*container, cachedAabb, keys.begin(), keys.getSize()));
    }

    HK_TIMER_SPLIT_LIST("Narrow");
    // A null key list stands for no query: the track keeps its children and only runs them.
    if (inside) {
        hkpAgent1nMachineProcess(agentTrack, nullptr, in, bodyB.shape->getContainer(), nullptr, output);
    } else {
        // A query that needs no new sector does not ask: a limited manager reads an empty request as a page's worth
        // and could refuse it, stopping the world's collide loop for nothing.
        const int request = estimateTrackMemory(keys.getSize(), agentTrack.sectors.getSize());
        hkMemory& memory = hkMemory::getInstance();
        if (request > 0 && !memory.hasMemoryAvailable(request)) {
            memory.memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
            // The keys just found got no child agents: the next step must ask the tree again.
            cachedAabb.min.setZero4();
            cachedAabb.max.setZero4();
            // The early return has to close the timer list opened at the top, as the normal end
            // does.
            HK_TIMER_END_LIST();
            return;
        }
        // Both bounds of the sort are inclusive, hence the minus one. A list of a single key is
        // already in order.
        if (keys.getSize() > 1)
            hkQuickSortUint32(keys.begin(), 0, keys.getSize() - 1);
        hkpAgent1nMachineProcess(agentTrack, nullptr, in, bodyB.shape->getContainer(), keys.begin(), output);
    }
    HK_TIMER_END_LIST();
}

// Destroys the child agents before the track that holds them goes away, then frees the agent
// itself. The agent must therefore come from new, and no caller may touch it after this call.
void hkpBvTreeStreamAgent::cleanup(hkpConstraintOwner& constraintOwner) {
    hkpAgent1nMachineDestroy(agentTrack, dispatcher, contactMgr, constraintOwner);
    delete this;
}

void hkpBvTreeStreamAgent::updateShapeCollectionFilter(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                       const hkpCollisionInput& input,
                                                       hkpConstraintOwner& constraintOwner) {
    // The update below works on the track alone. Emptying the cached box makes the next step query
    // the tree, so the child list is built anew after the filter change.
    cachedAabb.min.setZero4();
    cachedAabb.max.setZero4();
    // Filled by position, so the values must follow the order of the struct's fields.
    hkpAgent1nMachineFilterContext context{&bodyA, &bodyB,     nullptr,         bodyB.shape->getContainer(),
                                           &input, contactMgr, &constraintOwner};
    hkpAgent1nMachineUpdateFilter(agentTrack, context);
}

// Here and in warpTime only the track changes. The cached box stays valid, so the next step may
// still skip the query.
void hkpBvTreeStreamAgent::invalidateTim(const hkpCollisionInput& input) {
    hkpAgent1nMachineInvalidateTim(agentTrack, input);
}

void hkpBvTreeStreamAgent::warpTime(hkReal oldTime, hkReal newTime, const hkpCollisionInput& input) {
    hkpAgent1nMachineWarpTime(agentTrack, oldTime, newTime, input);
}

void hkpBvTreeStreamAgent::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    // The children's report functions are found through the dispatcher; nothing else of the input is read.
    hkpCollisionInput input;
    input.dispatcher = dispatcher;
    hkpAgent1nMachineCalcStatistics(agentTrack, input, collector);
}
