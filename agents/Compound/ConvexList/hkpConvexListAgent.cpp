/*
 * Collides a convex body A with a convex list B, trying the list's hull first and going to its
 * children only when the hull is not good enough. The static queries make that choice afresh on
 * each call. The agent object remembers it: it either holds a manifold for the hull or a track of
 * child agents, with inGskMode saying which one is live. A step can move from one to the other,
 * rolling the output back so that only the final attempt counts. The create functions may return a
 * different kind of agent, as the world's convex-list filter decides.
 */
#include "agents/Compound/ConvexList/hkpConvexListAgent.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionAgentFuncs.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Filter/hkpConvexListFilter.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpFlagCdBodyPairCollector.h"
#include "Collide/Query/Collector/PointCollector/hkpClosestCdPointCollector.h"
#include "Collide/Query/Collector/PointCollector/hkpSimpleClosestContactCollector.h"
#include "Collide/Shape/Convex/ConvexList/hkpConvexListShape.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Agent/hkpSymmetricAgent.h"
#include "agents/Compound/Collection/hkpShapeCollectionAgent.h"
#include "agents/Compound/ConvexList/hkpMapPointsToSubShapeContactMgr.h"
#include "agents/Convex/Agent/hkpGskAgentUtil.h"
#include "agents/Convex/Gsk/hkpGskClosestPoint.h"
#include "agents/Machine/1n/hkpAgent1nMachine.h"

// The dispatcher is stored because cleanup and the statistics call need it but receive no
// collision input.
hkpConvexListAgent::hkpConvexListAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                       hkpContactMgr* mgr)
    : hkpPredGskfAgent(bodyA, bodyB, mgr), dispatcher(input.dispatcher), inGskMode(1), processedOnce(0),
      hullCheckCountdown(HULL_CHECK_COUNTDOWN) {
    hkTransform aTb;
    aTb.setMulInverseMul(bodyA.getTransform(), bodyB.getTransform());
    cache.init(static_cast<const hkpConvexShape*>(bodyA.shape), static_cast<const hkpConvexShape*>(bodyB.shape), aTb);
    // A negative start distance can't exceed a tolerance of zero or more, so the first step fails
    // processHull's distance test and runs the full GSK. With a tolerance of 0.1, the test 0.1 <
    // -1 is false.
    separatingNormal(3) = -1.0f;
    separatingNormalTime = -1.0f;
}

namespace {
using ConvexListClass = hkpConvexListFilter::ConvexListCollisionType;

// The list is the first argument and the other body the second, whatever their order in the pair.
ConvexListClass convexListClassify(const hkpCdBody& list, const hkpCdBody& other, const hkpCollisionInput& input) {
    // A world without a convex-list filter takes the list agent.
    if (!input.convexListFilter)
        return hkpConvexListFilter::USE_CONVEX_LIST_AGENT;
    return input.convexListFilter->classifyConvexList(list, other, input);
}

// The agent the filter's answer names, for bodies in the caller's order; listIsB says which one is the list.
hkpCollisionAgent* convexListAgentFor(int answer, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                      const hkpCollisionInput& input, hkpContactMgr* contactMgr, bool listIsB) {
    switch (answer) {
    case hkpConvexListFilter::USE_CONVEX_LIST_AGENT:
        // The agent wants the list as B. If it is A, the bodies are swapped inside a symmetric
        // wrapper.
        if (listIsB)
            return new hkpConvexListAgent(bodyA, bodyB, input, contactMgr);
        return new hkpSymmetricAgent<hkpConvexListAgent>(bodyB, bodyA, input, contactMgr);
    case hkpConvexListFilter::USE_COLLECTION_AGENT:
        // The collection agent has the opposite rule and wants the collection as A, so here it is
        // the list in B that needs the symmetric form.
        if (listIsB)
            return hkpShapeCollectionAgent::createSymmetricAgent(bodyA, bodyB, input, contactMgr);
        return hkpShapeCollectionAgent::createAgent(bodyA, bodyB, input, contactMgr);
    case hkpConvexListFilter::USE_CONVEX_AGENT:
        // The whole list is treated as one convex body, so the order of the bodies needs no
        // correction.
        return hkpPredGskfAgent::createAgent(bodyA, bodyB, input, contactMgr);
    default:
        // Callers run every agent they get: an unknown answer still leaves the pair without contacts, never
        // without an agent.
        return hkpNullAgent::getNullAgent();
    }
}
} // namespace

hkpCollisionAgent* hkpConvexListAgent::createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                   const hkpCollisionInput& input, hkpContactMgr* contactMgr) {
    // Without a contact manager the filter is not asked, and the pair gets one agent per child.
    if (!contactMgr)
        return hkpShapeCollectionAgent::createSymmetricAgent(bodyA, bodyB, input, contactMgr);
    return convexListAgentFor(convexListClassify(bodyB, bodyA, input), bodyA, bodyB, input, contactMgr, true);
}

hkpCollisionAgent* hkpConvexListAgent::createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                            const hkpCollisionInput& input, hkpContactMgr* contactMgr) {
    if (!contactMgr)
        return hkpShapeCollectionAgent::createAgent(bodyA, bodyB, input, contactMgr);
    return convexListAgentFor(convexListClassify(bodyA, bodyB, input), bodyA, bodyB, input, contactMgr, false);
}

hkpCollisionAgent* hkpConvexListAgent::createListPairAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                           const hkpCollisionInput& input, hkpContactMgr* contactMgr) {
    // Without a contact manager, A is the list that is split into children.
    if (!contactMgr)
        return hkpShapeCollectionAgent::createAgent(bodyA, bodyB, input, contactMgr);
    // A as a plain convex body leaves the choice to B's answer.
    const int answerA = convexListClassify(bodyA, bodyB, input);
    // If both lists answer USE_CONVEX_AGENT, the pair runs as two plain convex bodies. If only A
    // does, B's answer is used with B as the list. With any other answer from A, B is not asked
    // and A is the list.
    if (answerA == hkpConvexListFilter::USE_CONVEX_AGENT)
        return convexListAgentFor(convexListClassify(bodyB, bodyA, input), bodyA, bodyB, input, contactMgr, true);
    return convexListAgentFor(answerA, bodyA, bodyB, input, contactMgr, false);
}

// One struct is filled three times, and fields not assigned again carry over: isPredictive stays
// 1, and the pair of two lists keeps the unflipped queries and differs only in its create
// function. Moving a block would change what the next one inherits.
void hkpConvexListAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    hkpCollisionAgentFuncs funcs;
    funcs.isPredictive = 1;
    funcs.createFunc = createSymmetricAgent;
    funcs.getPenetrationsFunc = getPenetrationsFlippedFunc;
    funcs.getClosestPointsFunc = getClosestPointsFlippedFunc;
    funcs.linearCastFunc = linearCastFlippedFunc;
    funcs.isFlipped = 1;
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_CONVEX_LIST, HK_SHAPE_CONVEX);
    funcs.createFunc = createAgent;
    funcs.getPenetrationsFunc = getPenetrationsFunc;
    funcs.getClosestPointsFunc = getClosestPointsFunc;
    funcs.linearCastFunc = linearCastFunc;
    funcs.isFlipped = 0;
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_CONVEX, HK_SHAPE_CONVEX_LIST);
    funcs.createFunc = createListPairAgent;
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_CONVEX_LIST, HK_SHAPE_CONVEX_LIST);
}

void hkpConvexListAgent::getPenetrationsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                             const hkpCollisionInput& input, hkpCdBodyPairCollector& collector) {
    HK_TIMER_BEGIN_LIST("CvxList", "checkHull");
    hkpFlagCdBodyPairCollector hull;
    // The hull's result goes to a local flag collector, so the caller's collector never receives
    // the hull itself as a hit.
    hkpGskBaseAgent::getPenetrationsFunc(bodyA, bodyB, input, hull);
    // No overlap with the hull means none with the children inside it, so the query ends there. An
    // overlap proves nothing yet, as the body may sit in a gap between children, and so they are
    // asked one by one.
    if (hull.earlyOut) {
        HK_TIMER_SPLIT_LIST("children");
        hkpShapeCollectionAgent::getPenetrationsFlippedFunc(bodyA, bodyB, input, collector);
    }
    HK_TIMER_END_LIST();
}

void hkpConvexListAgent::getClosestPointsFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                              const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    HK_TIMER_BEGIN_LIST("CvxList", "checkHull");
    hkpFlagCdBodyPairCollector penetrating;
    hkpGskBaseAgent::getPenetrationsFunc(bodyA, bodyB, input, penetrating);
    // A body inside the hull goes straight to the children, as a distance to the hull's surface
    // says nothing about them.
    bool children = penetrating.earlyOut;
    if (!children) {
        hkpClosestCdPointCollector hull;
        hkpGskBaseAgent::getClosestPointsFunc(bodyA, bodyB, input, hull);
        if (!hull.hasHit()) {
            // The timer is closed here because this return skips the common end below.
            HK_TIMER_END_LIST();
            return;
        }
        // Far from the hull its own closest point is accurate enough, and near it the children are
        // needed. With a hullQueryDistance of 0.5, a distance of 0.8 reports the hull point, while
        // 0.3 and exactly 0.5 go to the children.
        if (hull.hitPoint.getDistance() > static_cast<const hkpConvexListShape*>(bodyB.shape)->hullQueryDistance) {
            // The point names the two whole bodies, so the collector gets no child key in this
            // case.
            const hkpCdPoint point{hull.hitPoint, &bodyA, &bodyB};
            collector.addCdPoint(point);
        } else {
            children = true;
        }
    }
    if (children) {
        HK_TIMER_SPLIT_LIST("children");
        hkpShapeCollectionAgent::getClosestPointsFlippedFunc(bodyA, bodyB, input, collector);
    }
    HK_TIMER_END_LIST();
}

void hkpConvexListAgent::linearCastFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                        const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                        hkpCdPointCollector* startCollector) {
    HK_TIMER_BEGIN_LIST("CvsListAgent", "checkHull");
    hkpSimpleClosestContactCollector hull;
    // The same collector takes cast hits and start points, so a body that already touches the hull
    // at the start also counts as a hit. A miss on both ends the query, and the caller's
    // collectors stay untouched.
    hkpIterativeLinearCastAgent::linearCastFunc(bodyA, bodyB, input, hull, &hull);
    if (hull.hasHit) {
        HK_TIMER_SPLIT_LIST("child");
        hkpShapeCollectionAgent::linearCastFlippedFunc(bodyA, bodyB, input, castCollector, startCollector);
    }
    HK_TIMER_END_LIST();
}

void hkpConvexListAgent::getPenetrationsFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                    const hkpCollisionInput& input, hkpCdBodyPairCollector& collector) {
    hkpSymmetricAgent<hkpConvexListAgent>::getPenetrationsFlippedFunc(bodyA, bodyB, input, collector);
}

void hkpConvexListAgent::getClosestPointsFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                     const hkpCollisionInput& input, hkpCdPointCollector& collector) {
    hkpSymmetricAgent<hkpConvexListAgent>::getClosestPointsFlippedFunc(bodyA, bodyB, input, collector);
}

void hkpConvexListAgent::linearCastFlippedFunc(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                               const hkpLinearCastAgentInput& input, hkpCdPointCollector& castCollector,
                                               hkpCdPointCollector* startCollector) {
    hkpSymmetricAgentFlippedLinearCast(linearCastFunc, bodyA, bodyB, input, castCollector, startCollector);
}

// The points must leave the contact manager before the manifold is reset, or their ids would be
// lost. The track is then set up empty and the countdown restarted, so the step that switches does
// not check the hull again.
void hkpConvexListAgent::switchToStreamMode(hkpConstraintOwner& constraintOwner) {
    hkpGskManifoldRemoveAllPoints(manifold, contactMgr, constraintOwner);
    manifold.init();
    inGskMode = 0;
    hkpAgent1nMachineInit(agentTrack);
    hullCheckCountdown = HULL_CHECK_COUNTDOWN;
}

// Returns true when the hull has finished the step. False means the agent is now in stream mode,
// with the output rolled back and the children still to be run.
bool hkpConvexListAgent::processHull(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                     const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output,
                                     const hkVector4& timInfo, const hkpProcessCollisionOutputBackup& backup) {
    const hkReal tolerance = input.tolerance;
    if (tolerance < separatingNormal(3)) {
        // The stored distance is lowered by the most the bodies can have closed in this step,
        // which may spare the GSK call. With a tolerance of 0.1 and a distance of 0.5, a dot
        // product of 0.1 plus 0.05 leaves 0.35 and the hull is skipped. A total of 0.45 leaves
        // 0.05 and GSK runs.
        separatingNormal(3) -= separatingNormal.dot3(timInfo) + timInfo(3);
        if (tolerance < separatingNormal(3)) {
            // At this distance no contact can remain, so points from earlier steps are released
            // before the shortcut returns.
            hkpGskManifoldRemoveAllPoints(manifold, contactMgr, *output.constraintOwner);
            return true;
        }
    }
    HK_TIMER_SPLIT_LIST("Gsk");
    hkpMapPointsToSubShapeContactMgr wrapper(contactMgr);
    // The inherited processCollision reads the manager from the member, so the member is swapped
    // for the length of that call. It must be put back before any return, as the wrapper is a
    // local object, and before the rollback and the switch, which work on the real manager.
    contactMgr = &wrapper;
    hkpPredGskfAgent::processCollision(bodyA, bodyB, input, output);
    contactMgr = wrapper.wrappedContactMgr;
    // A refused point means the hull's contact could not be tied to a child, so the whole attempt
    // is dropped instead of keeping part of a manifold.
    if (wrapper.pointRejected) {
        backup.rollbackOutput(output, contactMgr);
        switchToStreamMode(*output.constraintOwner);
        return false;
    }
    // This test applies to the first step only. If the allowed penetration is 0.01 the limit is
    // -0.02, so a pair that starts at -0.05 goes to the children, while one that reaches that
    // depth later stays with the hull.
    if (manifold.numContactPoints && !processedOnce &&
        separatingNormal(3) < -2.0f * hkpGskAgentAllowedPenetration(bodyA, bodyB)) {
        backup.rollbackOutput(output, contactMgr);
        switchToStreamMode(*output.constraintOwner);
        return false;
    }
    return true;
}

void hkpConvexListAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                          const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN_LIST("CvxLst", "Tim");
    hkVector4 timInfo;
    // Computed once before the loop, as both the hull's distance test and the children use it.
    hkpGskAgentCalcTimInfo(bodyA, bodyB, input.stepInfo.deltaTime, timInfo);
    const hkpProcessCollisionOutputBackup backup(output);
    // A hull attempt either finishes the step or hands it to the children; a hull check in stream mode may hand it
    // back to the hull once, which then finishes it.
    for (int round = 0; round < 2; round++) {
        // When processHull returns false it has already cleared inGskMode, so falling through to
        // the children below is correct in the same step.
        if (inGskMode && processHull(bodyA, bodyB, input, output, timInfo, backup))
            break;
        HK_TIMER_SPLIT_LIST("Stream");
        // The old value is tested, so a start value of N lets N + 1 steps pass and checks the hull
        // on the next one. A start value of 2 reads 2, 1, 0 and then -1.
        const hkInt16 countdown = hullCheckCountdown--;
        if (countdown < 0) {
            hullCheckCountdown = HULL_CHECK_COUNTDOWN;
            hkTransform aTb;
            aTb.setMulInverseMul(bodyA.getTransform(), bodyB.getTransform());
            const hkpGskClosestPointsInput query{&aTb, &bodyA.getTransform(),
                                                 static_cast<const hkpConvexShape*>(bodyA.shape),
                                                 static_cast<const hkpConvexShape*>(bodyB.shape), input.tolerance};
            hkVector4 position;
            // The query works on the agent's own cache and separating normal, the same ones the
            // hull attempt uses in the next round.
            if (hkpGskGetClosestPoint(query, cache, separatingNormal, position) == 1) {
                // The child agents release their contacts while the track is still the live state.
                // The manifold is emptied before the mode flips, so the hull starts without old
                // points.
                hkpAgent1nMachineDestroy(agentTrack, dispatcher, contactMgr, *output.constraintOwner);
                manifold.init();
                inGskMode = 1;
                backup.rollbackOutput(output, contactMgr);
                // Round two tries the hull. Should it fail again, the countdown has just been
                // restarted, so the children finish the step.
                continue;
            }
        }
        // The child track takes the stream agents' input form, so the step's data is repacked
        // here. The agent's real manager goes in, not the wrapper, since contacts made by a child
        // agent already belong to one child.
        hkpAgent3ProcessInput in;
        in.bodyA = &bodyA;
        in.bodyB = &bodyB;
        in.overrideBodyA = nullptr;
        in.input = &input;
        in.contactMgr = contactMgr;
        in.aTb.setMulInverseMul(bodyA.getTransform(), bodyB.getTransform());
        in.predictedDistance = -HK_AABB_EMPTY_BOUND;
        in.timFlags = 0;
        in.timInfo = timInfo;
        hkpConvexListProcessChildren(agentTrack, in, bodyB.shape->getContainer(), output);
        break;
    }
    // Set after the first step in either mode, which turns off the start-depth test for the rest
    // of the agent's life.
    processedOnce = 1;
    HK_TIMER_END_LIST();
}

// Only the live mode's contacts are released, since the other state holds none. The agent then
// drops a reference to itself, so the caller must not use it afterwards.
void hkpConvexListAgent::cleanup(hkpConstraintOwner& constraintOwner) {
    if (inGskMode)
        hkpGskManifoldRemoveAllPoints(manifold, contactMgr, constraintOwner);
    else
        hkpAgent1nMachineDestroy(agentTrack, dispatcher, contactMgr, constraintOwner);
    removeReference();
}

void hkpConvexListAgent::updateShapeCollectionFilter(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                     const hkpCollisionInput& input,
                                                     hkpConstraintOwner& constraintOwner) {
    // In hull mode there are no child agents to change, and a later switch starts with an empty
    // track.
    if (inGskMode)
        return;
    const hkpAgent1nMachineFilterContext context{&bodyA, &bodyB,     nullptr,         bodyB.shape->getContainer(),
                                                 &input, contactMgr, &constraintOwner};
    hkpAgent1nMachineUpdateFilter(agentTrack, context);
}

// Cached timing lives in the hull's own state or in the child agents, so the call goes to
// whichever is live.
void hkpConvexListAgent::invalidateTim(const hkpCollisionInput& input) {
    if (inGskMode)
        hkpGskBaseAgent::invalidateTim(input);
    else
        hkpAgent1nMachineInvalidateTim(agentTrack, input);
}

void hkpConvexListAgent::warpTime(hkReal oldTime, hkReal newTime, const hkpCollisionInput& input) {
    if (inGskMode)
        hkpGskBaseAgent::warpTime(oldTime, newTime, input);
    else
        hkpAgent1nMachineWarpTime(agentTrack, oldTime, newTime, input);
}

// Ids given out in stream mode belong to child agents, so there is no entry for them in this
// manifold. The two methods below follow the same rule.
void hkpConvexListAgent::removePoint(hkContactPointId id) {
    if (inGskMode)
        hkpGskfAgent::removePoint(id);
}

void hkpConvexListAgent::commitPotential(hkContactPointId newId) {
    if (inGskMode)
        hkpGskfAgent::commitPotential(newId);
}

void hkpConvexListAgent::createZombie(hkContactPointId id) {
    if (inGskMode)
        hkpGskfAgent::createZombie(id);
}

void hkpConvexListAgent::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    if (inGskMode)
        return;
    // The caller supplies no collision input, so a local one is made to carry the stored
    // dispatcher to the child agents.
    hkpCollisionInput input;
    input.dispatcher = dispatcher;
    hkpAgent1nMachineCalcStatistics(agentTrack, input, collector);
}
