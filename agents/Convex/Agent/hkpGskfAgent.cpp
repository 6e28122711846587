/*
 * Keeps the contact manifold of a convex pair up to date from step to step. A plain and a
 * predictive agent share one full update, which searches for the closest features and processes
 * the manifold; the cache, the separating normal and its stamp come from the base agent. The
 * predictive agent first lowers the stored distance by the step's motion bound and lets the result
 * decide between dropping points, checking for an impact, refreshing and searching. Operations by
 * point id act on the same manifold, and cleanup has to give its points back before the agent
 * goes.
 */
#include "agents/Convex/Agent/hkpGskfAgent.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionAgentFuncs.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Common/Base/Math/SweptTransform/hkMotionState.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Convex/Agent/hkpGskAgentUtil.h"
#include "agents/Convex/Gsk/hkpGskTimeOfImpact.h"

#include <algorithm>

namespace {
// Both agent classes use the same static queries, so their records differ only in the create
// function and the predictive flag.
hkpCollisionAgentFuncs gskfAgentFuncs(hkpCollisionAgentFuncs::CreateFunc create, bool predictive) {
    hkpCollisionAgentFuncs funcs;
    funcs.createFunc = create;
    funcs.getPenetrationsFunc = hkpGskBaseAgent::getPenetrationsFunc;
    funcs.getClosestPointsFunc = hkpGskBaseAgent::getClosestPointsFunc;
    funcs.linearCastFunc = hkpIterativeLinearCastAgent::linearCastFunc;
    funcs.isFlipped = 0;
    funcs.isPredictive = predictive ? 1 : 0;
    return funcs;
}

// With a contact manager the agent of the class asked for; without one an agent that answers queries only.
template <class Agent>
hkpCollisionAgent* gskfCreateAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkpContactMgr* mgr) {
    // With no manager there is nobody to receive contact points, so the pair gets the base agent,
    // whose processCollision does nothing.
    if (!mgr)
        return new hkpGskBaseAgent(bodyA, bodyB, nullptr);
    return new Agent(bodyA, bodyB, mgr);
}
} // namespace

hkpGskfAgent::hkpGskfAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkpContactMgr* mgr)
    : hkpGskBaseAgent(bodyA, bodyB, mgr) {
    manifold.init();
}

hkpCollisionAgent* hkpGskfAgent::createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput&,
                                             hkpContactMgr* mgr) {
    return gskfCreateAgent<hkpGskfAgent>(bodyA, bodyB, mgr);
}

void hkpGskfAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    const hkpCollisionAgentFuncs funcs = gskfAgentFuncs(createAgent, false);
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_CONVEX, HK_SHAPE_CONVEX);
}

// The full update at the bodies' current transforms. It leaves the time stamp alone, so each
// caller sets that to the step's end before calling.
void hkpGskfAgent::processCollisionNoTim(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                         const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) {
    hkpAgent3Input agentInput;
    agentInput.bodyA = &bodyA;
    agentInput.bodyB = &bodyB;
    agentInput.overrideBodyA = nullptr;
    agentInput.input = &input;
    agentInput.contactMgr = contactMgr;
    agentInput.aTb.setMulInverseMul(bodyA.getTransform(), bodyB.getTransform());
    // An object agent keeps no flags for the next step.
    hkUint8 flags = 0;
    hkpGskManifoldProcess(agentInput, nullptr, nullptr, flags, cache, manifold, separatingNormal, output);
}

void hkpGskfAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                    const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN_LIST("GskAgent", "Tim");
    bool fullUpdate = separatingNormalTime == input.stepInfo.startTime;
    if (!fullUpdate) {
        if (!(separatingNormal(3) > input.tolerance)) {
            fullUpdate = true;
        } else {
            hkVector4 timInfo;
            hkpGskAgentCalcTimInfo(bodyA, bodyB, input.stepInfo.deltaTime, timInfo);
            // Lowers the distance by the most the pair can have closed: 0.30 with 0.05 along the
            // normal and 0.01 from rotation becomes 0.24. The normal's direction is not measured
            // again, and the lowered value is kept for the next test.
            separatingNormal(3) -= separatingNormal.dot3(timInfo) + timInfo(3);
            fullUpdate = !(separatingNormal(3) > input.tolerance);
        }
    }
    HK_TIMER_SPLIT_LIST("Gsk");
    if (fullUpdate) {
        separatingNormalTime = input.stepInfo.endTime;
        processCollisionNoTim(bodyA, bodyB, input, output);
    }
    HK_TIMER_END_LIST();
}

void hkpGskfAgent::cleanup(hkpConstraintOwner& constraintOwner) {
    // Must come before the reference is dropped, since that can delete the agent together with the
    // manifold.
    hkpGskManifoldRemoveAllPoints(manifold, contactMgr, constraintOwner);
    removeReference();
}

void hkpGskfAgent::removePoint(hkContactPointId id) {
    hkpGskManifoldRemovePointWithId(manifold, id);
}

void hkpGskfAgent::commitPotential(hkContactPointId newId) {
    hkpGskManifoldCommitPotential(manifold, newId);
}

void hkpGskfAgent::createZombie(hkContactPointId id) {
    hkpGskManifoldCreateZombie(manifold, id);
}

hkpCollisionAgent* hkpPredGskfAgent::createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                 const hkpCollisionInput&, hkpContactMgr* mgr) {
    return gskfCreateAgent<hkpPredGskfAgent>(bodyA, bodyB, mgr);
}

void hkpPredGskfAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    const hkpCollisionAgentFuncs funcs = gskfAgentFuncs(createAgent, true);
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_CONVEX, HK_SHAPE_CONVEX);
}

// Works from the cheapest outcome to the dearest. A pair predicted to be far apart loses its
// points, one about to pass too deep gets an impact check, one at middle distance only has its
// points refreshed, and the rest run the full update.
void hkpPredGskfAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                        const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("Gsk");
    const hkpCollisionQualityRecord& quality = *input.collisionQualityInfo;
    const hkReal p = allowedPenetrationDepth;
    const hkpStepInfo& step = input.stepInfo;
    // The lambda lets every early return still reach the end of the timer below.
    [&] {
        if (separatingNormalTime != step.startTime) {
            // Without continuous collision no impact check can follow, so the distance at the
            // step's start is not needed and the full update at the current transforms is enough.
            if (!quality.continuousEnabled) {
                separatingNormalTime = step.endTime;
                processCollisionNoTim(bodyA, bodyB, input, output);
                return;
            }
            // The stored normal is stale: measure it with both bodies where they were at the step's start.
            hkTransform startA;
            hkTransform startB;
            hkSweptTransformCalcTransformAtTimeViaMidpoint(bodyA.getMotionState()->sweptTransform, step.startTime,
                                                           startA);
            hkSweptTransformCalcTransformAtTimeViaMidpoint(bodyB.getMotionState()->sweptTransform, step.startTime,
                                                           startB);
            // These bodies live only for this one query. They share shape and key with the real
            // ones but use the start transforms, with the real bodies as parents.
            const hkpCdBody startBodyA(bodyA.shape, &startA, &bodyA, bodyA.shapeKey);
            const hkpCdBody startBodyB(bodyB.shape, &startB, &bodyB, bodyB.shapeKey);
            calcSeparatingNormal(startBodyA, startBodyB, 0.0f, separatingNormal);
        }
        // Stamped once for all paths below: they either carry the distance forward to the step's
        // end or run the full update there.
        separatingNormalTime = step.endTime;

        hkpAgent3ProcessInput timInput;
        hkpGskAgentCalcTimInfo(bodyA, bodyB, step.deltaTime, timInput.timInfo);
        const hkReal d = separatingNormal(3);
        // A lower bound for the distance at the step's end: 0.10 with 0.07 of approach along the
        // normal and 0.01 from rotation gives 0.02.
        const hkReal predicted = d - separatingNormal.dot3(timInput.timInfo) - timInput.timInfo(3);
        const hkReal keepContactDistance = quality.distances[0];
        const hkReal manifoldRefreshDistance = quality.distances[3];
        // Both limits must be exceeded. With a keep distance of 0.01 and p = 0.05, a prediction of
        // 0.02 does not drop the points, because half of p is 0.025.
        if (predicted > keepContactDistance && predicted > 0.5f * p) {
            separatingNormal(3) = predicted;
            if (manifold.numContactPoints)
                hkpGskManifoldRemoveAllPoints(manifold, contactMgr, *output.constraintOwner);
            return;
        }
        if (quality.continuousEnabled) {
            // The second term follows the starting distance, so a pair that is already deep has to
            // sink further before it triggers. With limits of -1 and -0.5 and p = 0.1, d = 0.02
            // gives -0.1, while d = -0.2 gives -0.25.
            const hkReal trigger = std::min(quality.limits[0] * p, d + quality.limits[1] * p);
            if (predicted < trigger) {
                const hkReal target = std::min(quality.limits[4] * p, d + quality.limits[5] * p);
                // Up to here only the motion bound was filled in; the remaining fields are needed
                // by the impact check alone.
                timInput.bodyA = &bodyA;
                timInput.bodyB = &bodyB;
                timInput.overrideBodyA = nullptr;
                timInput.input = &input;
                timInput.contactMgr = contactMgr;
                timInput.aTb.setMulInverseMul(bodyA.getTransform(), bodyB.getTransform());
                timInput.predictedDistance = predicted;
                timInput.timFlags = 0;
                // Runs before the full update because it needs the normal and distance from the
                // step's start, which that update may replace. Contacts are still processed
                // afterwards, whatever the check reports.
                hkpGskCheckTimeOfImpact(timInput, p, trigger, target, cache, separatingNormal, output);
                processCollisionNoTim(bodyA, bodyB, input, output);
                return;
            }
        }
        if (predicted > manifoldRefreshDistance) {
            // Set before the refresh, which is handed this normal and should see the distance at
            // the step's end.
            separatingNormal(3) = predicted;
            if (manifold.numContactPoints)
                hkpGskAgentRefreshManifold(bodyA, bodyB, input, separatingNormal, manifold, output, contactMgr);
            return;
        }
        // The pair is close but not due for an impact check, so the features themselves may have
        // changed and a refresh of the old points would not find new ones.
        processCollisionNoTim(bodyA, bodyB, input, output);
    }();
    HK_TIMER_END();
}
