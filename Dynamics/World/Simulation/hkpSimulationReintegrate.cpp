// Entities moved or changed outside the step: their transforms integrated again up to the shown time, and their
// broad and narrow phase run again, each as the mode asks.
#include "Collide/Agent/hkpContactMgr.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Simulation/hkpSimulation.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/Util/hkpScratchList.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "constraints/Solver/hkpIslandIntegration.h"

namespace {

// The quality record that discrete narrow phases run with.
constexpr int simulationReintegratePsiQuality = 1;

} // namespace

void hkpSimulation::processAgentDiscrete(hkpAgentNnEntry* entry, const hkpProcessCollisionInput& input,
                                         hkpProcessCollisionOutput& output) {
    output.reset();
    // The walks hand the world's input as read-only; the quality in force is part of the pair's processing.
    auto& pairInput = const_cast<hkpProcessCollisionInput&>(input);
    hkpCollisionDispatcher* dispatcher = input.dispatcher;
    pairInput.collisionQualityInfo = &dispatcher->collisionQualities[simulationReintegratePsiQuality];
    pairInput.createPredictiveAgents = dispatcher->collisionQualities[entry->qualityIndex].continuousEnabled;
    hkpAgentNnMachineProcessAgent(entry, input, output);
    hkMemory* memory = hkMemory::getInstancePtr();
    if (memory && !memory->hasMemoryAvailable(0))
        memory->memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
    const bool outOfMemory = memory && memory->memoryState == hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
    if (!outOfMemory && !output.isEmpty())
        entry->contactMgr->processContact(*entry->collidableA, *entry->collidableB, input, output);
}

void hkpSimulation::collideEntitiesNarrowPhase(hkpEntity* const* entities, int numEntities,
                                               const hkpProcessCollisionInput& input, FindContacts findExtraContacts) {
    processAgentsOfEntities(entities, numEntities, input, processAgentDiscrete, findExtraContacts);
}

void hkpSimulation::collideEntities(hkpEntity** entities, int numEntities, hkpWorld* w, const hkpStepInfo& stepInfo,
                                    FindContacts findExtraContacts) {
    // A copy, so that the world's own input keeps the running step's span.
    hkpWorldCollisionInput input = *w->collisionInput;
    input.stepInfo = stepInfo;
    w->lockCriticalOperations();
    collideEntitiesBroadPhase(entities, numEntities, w);
    hkpScratchList<hkpEntity*> kept(numEntities);
    runPendingOperationsBetweenPhases(w, entities, numEntities, kept.list);
    collideEntitiesNarrowPhase(kept.list.begin(), kept.list.getSize(), input, findExtraContacts);
    w->unlockAndAttemptToExecutePendingOperations();
}

void hkpSimulation::runPendingOperationsBetweenPhases(hkpWorld* w, hkpEntity* const* entities, int numEntities,
                                        hkArray<hkpEntity*>& keptOut) {
    // Held over the run, so that an entity the world alone kept is still there to be asked whether it left.
    for (int i = 0; i < numEntities; ++i)
        entities[i]->addReference();
    // New pairs between bodies of two islands queued their merge; run now, unless a caller further up holds the
    // world, it lets the narrow phase collide those pairs at once, each within one island.
    w->unlockAndAttemptToExecutePendingOperations();
    w->lockCriticalOperations();
    for (int i = 0; i < numEntities; ++i) {
        if (entities[i]->world == w)
            keptOut.pushBack(entities[i]);
        entities[i]->removeReference();
    }
}

void hkpSimulation::reintegrateEntities(hkReal time, const hkpStepInfo& stepInfo, hkpEntity** entities, int numEntities,
                                        hkpWorld* w) {
    for (int i = 0; i < numEntities; ++i) {
        hkpMotion* motion = entities[i]->getMotion();
        if (motion->type != hkpMotion::MOTION_FIXED)
            hkMotionStateClipEndToTime(time, motion->motionState);
    }
    hkpIntegrateEntityTransforms(stepInfo, entities, numEntities);
    hkpRecalcEntityAabbsBatch(*w->collisionInput, entities, numEntities);
}

void hkpSimulation::reintegrateAndRecollideEntities(hkpEntity** entities, int numEntities, hkpWorld* w, int mode) {
    w->lockCriticalOperations();
    const hkReal delta = currentPsiTime - currentTime;
    const hkpStepInfo stepInfo{currentTime, currentPsiTime, delta, delta != 0.0f ? 1.0f / delta : 0.0f};
    w->collisionInput->stepInfo = stepInfo;
    const bool reintegrate = (mode & hkpWorld::RR_MODE_REINTEGRATE) != 0;
    if (reintegrate)
        reintegrateEntities(currentTime, stepInfo, entities, numEntities, w);
    if (mode & hkpWorld::RR_MODE_RECOLLIDE_BROADPHASE)
        collideEntitiesBroadPhase(entities, numEntities, w);
    if (mode & hkpWorld::RR_MODE_RECOLLIDE_NARROWPHASE) {
        hkpScratchList<hkpEntity*> kept(numEntities);
        runPendingOperationsBetweenPhases(w, entities, numEntities, kept.list);
        collideEntitiesNarrowPhase(kept.list.begin(), kept.list.getSize(), *w->collisionInput);
    }
    else if (reintegrate)
        resetCollisionInformation(entities, numEntities, w, RESET_TIM);
    w->unlockAndAttemptToExecutePendingOperations();
}
