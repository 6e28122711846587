/*
 * Collides a body A with a list shape as body B by keeping one sub-agent track for the list's
 * children and running it through the 1n machine. Each step works out the relative motion of the
 * two bodies, gathers the keys of the enabled children and hands both to the machine, which writes
 * to the output through the contact manager. When the list comes first, a symmetric wrapper is
 * created with the bodies swapped, so the code here can rely on the list being B. Penetration,
 * closest-point and cast queries leave the track alone and go to the shape-collection agent's
 * static functions. The track is set up in the constructor and must be torn down through cleanup,
 * which also frees the agent.
 */
#include "agents/Compound/List/hkpListAgent.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionAgentFuncs.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "agents/Agent/hkpAgentScratch.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Agent/hkpSymmetricAgent.h"
#include "agents/Compound/Collection/hkpShapeCollectionAgent.h"
#include "agents/Machine/1n/hkpAgent1nMachine.h"

namespace {

// B's displacement relative to A over the step (xyz) and the bound of the approach that rotation adds (w).
hkVector4 listTimInfo(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkReal deltaTime) {
    const hkMotionState& a = *bodyA.getMotionState();
    const hkMotionState& b = *bodyB.getMotionState();
    // The w of centerOfMass1 acts as an inverse duration, so each factor is the share of the
    // body's swept motion that falls in this step: a w of 60 gives 1 for a step of 1/60 and 0.5
    // for 1/120.
    const hkReal fA = deltaTime * a.sweptTransform.centerOfMass1(3);
    const hkReal fB = deltaTime * b.sweptTransform.centerOfMass1(3);
    hkVector4 timInfo;
    // A's difference is taken backwards (start minus end) so that the sum is B's motion less A's:
    // with both factors 1, A moving +1 and B moving +3 give -1 + 3 = 2.
    for (int k = 0; k < 3; k++)
        timInfo(k) = (a.sweptTransform.centerOfMass0(k) - a.sweptTransform.centerOfMass1(k)) * fA +
                     (b.sweptTransform.centerOfMass1(k) - b.sweptTransform.centerOfMass0(k)) * fB;
    // Angle times radius bounds how far a turning body's surface can travel, and the two are added
    // because both may turn towards each other: 0.1 rad at radius 2 adds 0.2.
    timInfo(3) = fB * b.deltaAngle(3) * b.objectRadius + fA * a.deltaAngle(3) * a.objectRadius;
    return timInfo;
}

} // namespace

// The dispatcher is stored because cleanup and calcContentStatistics need it and are given no
// collision input.
hkpListAgent::hkpListAgent(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput& input, hkpContactMgr* mgr)
    : hkpCollisionAgent(mgr), dispatcher(input.dispatcher) {
    hkpAgent1nMachineInit(agentTrack);
}

hkpCollisionAgent* hkpListAgent::createAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                             const hkpCollisionInput& input, hkpContactMgr* contactMgr) {
    return new hkpListAgent(bodyA, bodyB, input, contactMgr);
}

hkpCollisionAgent* hkpListAgent::createSymmetricAgent(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                      const hkpCollisionInput& input, hkpContactMgr* contactMgr) {
    // The bodies are swapped here, so the wrapped agent sees the list as B, which the cast in
    // processCollision depends on.
    return new hkpSymmetricAgent<hkpListAgent>(bodyB, bodyA, input, contactMgr);
}

void hkpListAgent::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    hkpCollisionAgentFuncs listIsA;
    listIsA.createFunc = createSymmetricAgent;
    // With the list as A, the collection agent's plain functions fit; the entry below has it as B
    // and takes the flipped ones. Function set and isFlipped must change together.
    listIsA.getPenetrationsFunc = hkpShapeCollectionAgent::getPenetrationsFunc;
    listIsA.getClosestPointsFunc = hkpShapeCollectionAgent::getClosestPointsFunc;
    listIsA.linearCastFunc = hkpShapeCollectionAgent::linearCastFunc;
    listIsA.isFlipped = 1;
    listIsA.isPredictive = 1;
    dispatcher->registerCollisionAgent(&listIsA, HK_SHAPE_LIST, HK_SHAPE_ALL);

    hkpCollisionAgentFuncs listIsB;
    listIsB.createFunc = createAgent;
    listIsB.getPenetrationsFunc = hkpShapeCollectionAgent::getPenetrationsFlippedFunc;
    listIsB.getClosestPointsFunc = hkpShapeCollectionAgent::getClosestPointsFlippedFunc;
    listIsB.linearCastFunc = hkpShapeCollectionAgent::linearCastFlippedFunc;
    listIsB.isFlipped = 0;
    listIsB.isPredictive = 1;
    dispatcher->registerCollisionAgent(&listIsB, HK_SHAPE_ALL, HK_SHAPE_LIST);
}

void hkpListAgent::getPenetrations(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                   hkpCdBodyPairCollector& collector) {
    hkpShapeCollectionAgent::getPenetrationsFlippedFunc(bodyA, bodyB, input, collector);
}

void hkpListAgent::getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                                    hkpCdPointCollector& collector) {
    hkpShapeCollectionAgent::getClosestPointsFlippedFunc(bodyA, bodyB, input, collector);
}

void hkpListAgent::linearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                              hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) {
    hkpShapeCollectionAgent::linearCastFlippedFunc(bodyA, bodyB, input, castCollector, startCollector);
}

void hkpListAgent::processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                    const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) {
    // The cast is unchecked: B has to be a list shape, which both registrations arrange.
    const hkpListShape& list = *static_cast<const hkpListShape*>(bodyB.shape);

    hkpAgent3ProcessInput in;
    in.bodyA = &bodyA;
    in.bodyB = &bodyB;
    in.overrideBodyA = nullptr;
    in.input = &input;
    in.contactMgr = contactMgr;
    in.aTb.setMulInverseMul(bodyA.getTransform(), bodyB.getTransform());
    in.predictedDistance = -HK_AABB_EMPTY_BOUND;
    in.timFlags = 0;
    in.timInfo = listTimInfo(bodyA, bodyB, input.stepInfo.deltaTime);

    // Ascending by construction, as the track's merge needs; children from 256 on have no enabled bit.
    const int n = list.getNumChildren();
    hkpAgentScratch scratch;
    // Room for n keys and the end marker, in bytes rounded to 16: n = 2 needs 12 and gets 16, n =
    // 3 needs 16 and gets 32.
    hkpShapeKey* keys = scratch.take<hkpShapeKey>((4 * n + 20) & ~15);
    // Without scratch memory the children keep their state until a step that has it.
    if (!keys)
        return;
    int numKeys = 0;
    for (int i = 0; i < n; i++) {
        // The bound is tested first so that the bit words are not read for children that have
        // none. Child 37 is bit 5 of word 1.
        if (i >= hkpListShape::MAX_DISABLED_CHILDREN || (list.enabledChildren[i / 32] >> (i % 32)) & 1)
            keys[numKeys++] = static_cast<hkpShapeKey>(i);
    }
    // The machine is given no key count, so this marker ends the list; with no child enabled it is
    // the only entry.
    keys[numKeys] = HK_INVALID_SHAPE_KEY;
    hkpAgent1nMachineProcess(agentTrack, nullptr, in, bodyB.shape->getContainer(), keys, output);
}

void hkpListAgent::cleanup(hkpConstraintOwner& constraintOwner) {
    hkpAgent1nMachineDestroy(agentTrack, dispatcher, contactMgr, constraintOwner);
    // The track is destroyed first, while its members still exist; nothing may use the agent after
    // this call.
    delete this;
}

void hkpListAgent::updateShapeCollectionFilter(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                               const hkpCollisionInput& input, hkpConstraintOwner& constraintOwner) {
    hkpAgent1nMachineFilterContext context;
    context.bodyA = &bodyA;
    context.bodyB = &bodyB;
    // Only B is broken into children, so A has no container.
    context.containerA = nullptr;
    context.containerB = bodyB.shape->getContainer();
    context.input = &input;
    context.contactMgr = contactMgr;
    context.constraintOwner = &constraintOwner;
    hkpAgent1nMachineUpdateFilter(agentTrack, context);
}

void hkpListAgent::invalidateTim(const hkpCollisionInput& input) {
    hkpAgent1nMachineInvalidateTim(agentTrack, input);
}

void hkpListAgent::warpTime(hkReal oldTime, hkReal newTime, const hkpCollisionInput& input) {
    hkpAgent1nMachineWarpTime(agentTrack, oldTime, newTime, input);
}

// Given no collision input, it builds one around the stored dispatcher.
void hkpListAgent::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    // The children's report functions are found through the dispatcher; nothing else of the input is read.
    hkpCollisionInput input;
    input.dispatcher = dispatcher;
    hkpAgent1nMachineCalcStatistics(agentTrack, input, collector);
}
