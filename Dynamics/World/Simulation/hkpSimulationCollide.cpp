// The collide phase: the broad phase of every active island's entities, then the narrow phase of every island's
// agent track; a memory shortage stops it and the next step repeats it.
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Dynamics/World/Simulation/hkpSimulation.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"

namespace {

// The quality record that discrete narrow phases run with.
constexpr int simulationCollidePsiQuality = 1;

// Without a memory manager there is nothing to run short, so the answer is false and the phases go
// on.
bool simulationCollideOutOfMemory() {
    const hkMemory* memory = hkMemory::getInstancePtr();
    return memory && memory->memoryState == hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
}

// A shortage stays recorded until memory is back: then the flag is cleared and true returned. False while memory
// is still short. Nothing else clears the flag, so without this one failure would stop every later collide.
bool simulationCollideRecover(bool& wasShort) {
    // Written before the early returns, because both callers pass an uninitialised bool.
    wasShort = false;
    hkMemory* memory = hkMemory::getInstancePtr();
    if (!memory || memory->memoryState != hkMemory::MEMORY_STATE_OUT_OF_MEMORY)
        return true;
    if (!memory->hasMemoryAvailable(0))
        return false;
    // Cleared before the callers refilter and collide: their later checks read this same state,
    // and a stale mark would count as a new failure.
    memory->memoryState = hkMemory::MEMORY_STATE_OK;
    wasShort = true;
    return true;
}

hkpStepInfo simulationCollideSpan(hkReal start, hkReal end) {
    const hkReal delta = end - start;
    return hkpStepInfo{start, end, delta, delta != 0.0f ? 1.0f / delta : 0.0f};
}

void simulationCollideRefilterWorld(hkpWorld* world) {
    world->updateCollisionFilterOnWorld(HK_UPDATE_FILTER_ON_WORLD_FULL_CHECK,
                                        HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS);
}

void simulationCollideFirePostCollide(hkpWorld* world, const hkpStepInfo& stepInfo) {
    if (world->worldPostCollideListeners.getSize() != 0) {
        HK_TIMER_BEGIN("PostCollideCB");
        hkpFirePostCollide(world, stepInfo);
        HK_TIMER_END();
    }
}

} // namespace

hkpStepResult hkpSimulation::collide() {
    HK_TIMER_BEGIN("Physics");
    // After a failed step the usual path is left out: the recorded result decides which span is
    // repeated and whether the clock still has to move.
    if (previousStepResult != HK_STEP_RESULT_SUCCESS) {
        const hkpStepResult result = recollideAfterFailure();
        HK_TIMER_END();
        return result;
    }
    // Pairs whose agents a shortage refused (also one met outside a step) get them now.
    if (!recoverFromShortage()) {
        previousStepResult = HK_STEP_RESULT_MEMORY_FAILURE_DURING_COLLIDE;
        HK_TIMER_END();
        return HK_STEP_RESULT_MEMORY_FAILURE_DURING_COLLIDE;
    }
    const hkpStepInfo stepInfo = simulationCollideSpan(currentPsiTime, currentPsiTime + physicsDeltaTime);
    collideInternal(stepInfo);
    // The collide returns nothing, so a shortage met anywhere inside it is read from the memory
    // manager's state.
    if (simulationCollideOutOfMemory()) {
        previousStepResult = HK_STEP_RESULT_MEMORY_FAILURE_DURING_COLLIDE;
        HK_TIMER_END();
        return HK_STEP_RESULT_MEMORY_FAILURE_DURING_COLLIDE;
    }
    // Moved only once the collide has succeeded: a failure leaves the clock at the start of the
    // span, from which the retry works out the same span. Listeners called below already see the
    // new time.
    currentPsiTime += physicsDeltaTime;
    simulationCollideFirePostCollide(world, stepInfo);
    lastProcessingStep = COLLIDE;
    previousStepResult = HK_STEP_RESULT_SUCCESS;
    HK_TIMER_END();
    return HK_STEP_RESULT_SUCCESS;
}

bool hkpSimulation::recoverFromShortage() {
    bool wasShort;
    if (!simulationCollideRecover(wasShort))
        return false;
    // The filter pass covers the whole world, so it is kept for the call that actually cleared a
    // mark.
    if (wasShort)
        simulationCollideRefilterWorld(world);
    return true;
}

hkpStepResult hkpSimulation::recollideAfterFailure() {
    // Handed back unchanged while memory is still short; previousStepResult is not touched either,
    // so the next collide comes here again.
    const hkUint32 failed = previousStepResult;
    bool wasShort;
    if (!simulationCollideRecover(wasShort))
        return static_cast<hkpStepResult>(failed);
    // Runs whatever wasShort says: the mark may already have been cleared elsewhere, while the
    // failed result still means that agents can be missing.
    simulationCollideRefilterWorld(world);
    // After a time-of-impact failure currentPsiTime is already the end of the span: with
    // currentTime at 1.25 and currentPsiTime at 1.5, the last 0.25 is collided again. Otherwise
    // the span starts at currentPsiTime and lasts physicsDeltaTime.
    const hkpStepInfo stepInfo = failed == HK_STEP_RESULT_MEMORY_FAILURE_DURING_TOI_SOLVE
                                     ? simulationCollideSpan(currentTime, currentPsiTime)
                                     : simulationCollideSpan(currentPsiTime, currentPsiTime + physicsDeltaTime);
    collideInternal(stepInfo);
    if (simulationCollideOutOfMemory())
        return static_cast<hkpStepResult>(failed);
    // Only a failed collide left the clock unmoved and the post-collide listeners uncalled.
    // Advancing after the other failures would count the step's time twice or too early.
    if (failed == HK_STEP_RESULT_MEMORY_FAILURE_DURING_COLLIDE) {
        currentPsiTime += physicsDeltaTime;
        simulationCollideFirePostCollide(world, stepInfo);
        lastProcessingStep = COLLIDE;
    }
    previousStepResult = HK_STEP_RESULT_SUCCESS;
    return HK_STEP_RESULT_SUCCESS;
}

void hkpSimulation::collideInternal(const hkpStepInfo& stepInfo) {
    HK_TIMER_BEGIN("Collide");
    // Neither lambda captures anything, which lets them convert to the plain function pointers of
    // IslandPhaseFunc; the simulation reaches them as an argument.
    collideActiveIslands(
        stepInfo,
        [](hkpSimulation& simulation, hkpSimulationIsland* island) {
            simulation.collideEntitiesBroadPhase(island->entities.begin(), island->entities.getSize(),
                                                 simulation.world);
        },
        [](hkpSimulation& simulation, hkpSimulationIsland* island) {
            hkpWorld* w = simulation.world;
            hkpWorldCollisionInput& input = *w->collisionInput;
            HK_TIMER_BEGIN("NarrowPhase");
            // The input belongs to the world and is shared with other walks, so the record is
            // pointed at again for each island.
            input.collisionQualityInfo = &w->collisionDispatcher->collisionQualities[simulationCollidePsiQuality];
            input.createPredictiveAgents = 0;
            hkpAgentNnMachineProcessTrack(*island, island->agentTrack, input);
            HK_TIMER_END();
        });
    HK_TIMER_END();
}

void hkpSimulation::collideActiveIslands(const hkpStepInfo& stepInfo, IslandPhaseFunc broadPhase,
                                         IslandPhaseFunc narrowPhase) {
    world->stepInfo = stepInfo;
    world->collisionInput->stepInfo = stepInfo;
    hkpSolverInfo& info = world->solverInfo;
    // With 4 solver steps and a delta of 0.5, a substep lasts 0.125 and its inverse is 4 * 2 = 8.
    info.subStepDeltaTime = info.invNumSteps * stepInfo.deltaTime;
    info.subStepInvDeltaTime = hkReal(info.numSteps) * stepInfo.invDeltaTime;

    world->lockCriticalOperations();
    // Held by reference with its size read on every turn, so the second loop walks the list as the
    // merges between the phases left it.
    const hkArray<hkpSimulationIsland*>& islands = world->getActiveSimulationIslands();
    for (int i = 0; i < islands.getSize(); ++i) {
        broadPhase(*this, islands[i]);
        if (simulationCollideOutOfMemory()) {
            // Each early return has to release the lock itself, or the operations queued so far
            // would stay pending.
            world->unlockAndAttemptToExecutePendingOperations();
            return;
        }
    }
    // Islands that new agents joined merge here, before their tracks are processed.
    world->unlockAndAttemptToExecutePendingOperations();
    // Locked again so that the islands stay put while their agent tracks are walked.
    world->lockCriticalOperations();
    for (int i = 0; i < islands.getSize(); ++i) {
        hkpSimulationIsland* island = islands[i];
        narrowPhase(*this, island);
        // Checked before the listeners, so an island whose narrow phase ran short is not reported
        // as collided.
        if (simulationCollideOutOfMemory()) {
            // A stopped walk ends like a full one: held merges first, while the lock is still on,
            // then the unlock.
            hkpRunMergesHeldAtWalkEnd(world);
            world->unlockAndAttemptToExecutePendingOperations();
            return;
        }
        if (world->islandPostCollideListeners.getSize() != 0) {
            HK_TIMER_BEGIN("IslandPostCollideCb");
            hkpFireIslandPostCollide(world, island, stepInfo);
            HK_TIMER_END();
        }
    }
    hkpRunMergesHeldAtWalkEnd(world);
    world->unlockAndAttemptToExecutePendingOperations();
}
