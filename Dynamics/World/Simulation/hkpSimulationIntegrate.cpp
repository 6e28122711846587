// The integrate phase: the memory check before anything moves, the step's solver figures and deactivation tags, the
// actions, and each active island's solve or lone integration.
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/World/Maintenance/hkpWorldMaintenanceMgr.h"
#include "Dynamics/World/Simulation/hkpSimulation.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "constraints/Solver/hkpIslandIntegration.h"
#include "constraints/Solver/hkpSolverSetup.h"

#include <algorithm>

namespace {

// An island whose bodies have all rested longer than this many checks may go to sleep.
constexpr int simulationIntegrateSleepFrames = 5;

void simulationIntegrateApplyActions(hkpWorld* world) {
    const hkArray<hkpSimulationIsland*>& islands = world->getActiveSimulationIslands();
    for (int i = 0; i < islands.getSize(); ++i) {
        const hkArray<hkpAction*>& actions = islands[i]->actions;
        for (int a = 0; a < actions.getSize(); ++a)
            // A removed action leaves a null slot until the island is compacted.
            if (actions[a])
                actions[a]->applyAction(world->stepInfo);
    }
}

} // namespace

bool hkpSimulation::lacksSolverMemory(const hkpWorld* world) {
    const int required = world->calcRequiredSolverBufferSize();
    hkThreadMemory* threadMemory = hkThreadMemory::getInstancePtr();
    // No need (no active island) is always met, with or without a stack area.
    long freeRoom = 0;
    if (threadMemory && threadMemory->getStack().m_current)
        freeRoom = std::max(long(threadMemory->getStack().m_end - threadMemory->getStack().m_current) - 16, 0L);
    if (long(required) <= freeRoom)
        return false;
    hkMemory* memory = hkMemory::getInstancePtr();
    if (memory && !memory->hasMemoryAvailable(required))
        return true;
    // The pool may promise what the system then refuses: the heap frame the largest solve needs is taken and given
    // back. Without a stack area every solve reports that lack itself, so no frame is taken for it here.
    if (!threadMemory || !threadMemory->getStack().m_current)
        return false;
    void* frame = threadMemory->allocateStack(required);
    if (!frame)
        return true;
    threadMemory->deallocateStack(frame);
    return false;
}

void hkpSimulation::advanceDeactivationTags(hkpSolverInfo& info) {
    const int c = static_cast<hkUint8>(info.deactivationFrameCounter + 1);
    info.deactivationFrameCounter = static_cast<hkUint8>(c);
    if ((c - 4) % 8 == 0)
        info.deactivationSelectFlags[0] ^= 1;
    if (c % 8 == 0)
        info.deactivationSelectFlags[0] ^= 2;
    if (c % 16 == 0) {
        info.deactivationFrameCounter = 0;
        info.deactivationSelectFlags[1] = static_cast<hkUint8>(1 - info.deactivationSelectFlags[1]);
    }
}

hkpStepResult hkpSimulation::integrate(hkReal deltaTime) {
    if (!isValidDeltaTime(deltaTime))
        return HK_STEP_RESULT_INVALID_DELTA_TIME;
    HK_TIMER_BEGIN("Physics");
    physicsDeltaTime = deltaTime;
    if (lacksSolverMemory(world)) {
        hkMemory::getInstancePtr()->memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
        previousStepResult = HK_STEP_RESULT_MEMORY_FAILURE_BEFORE_INTEGRATION;
        HK_TIMER_END();
        return HK_STEP_RESULT_MEMORY_FAILURE_BEFORE_INTEGRATION;
    }
    const hkReal end = currentPsiTime + physicsDeltaTime;
    hkpStepInfo stepInfo{currentPsiTime, end, end - currentPsiTime, 0.0f};
    stepInfo.invDeltaTime = stepInfo.deltaTime != 0.0f ? 1.0f / stepInfo.deltaTime : 0.0f;
    world->stepInfo = stepInfo;
    world->collisionInput->stepInfo = stepInfo;
    // Maintenance may split islands and reset the world time, which rewrites the step.
    world->maintenanceMgr->performMaintenance(world, stepInfo);
    integrateInternal(stepInfo);
    lastProcessingStep = INTEGRATE;
    previousStepResult = HK_STEP_RESULT_SUCCESS;
    HK_TIMER_END();
    return HK_STEP_RESULT_SUCCESS;
}

void hkpSimulation::integrateInternal(const hkpStepInfo& stepInfo) {
    HK_TIMER_BEGIN_LIST("Integrate", "Init");
    world->stepInfo = stepInfo;
    hkpSolverInfo& info = world->solverInfo;
    info.subStepDeltaTime = info.invNumSteps * stepInfo.deltaTime;
    info.subStepInvDeltaTime = hkReal(info.numSteps) * stepInfo.invDeltaTime;
    info.gravityPerSubStep.setMul4(info.subStepDeltaTime, world->gravity);
    info.gravityPerStep.setMul4(stepInfo.deltaTime, world->gravity);

    hkpWorldOperationUtil::cleanupDirtyIslands(world);

    // Actions may add and remove phantoms at once; every other operation they ask for waits for the unlock.
    world->lockCriticalOperations();
    --world->criticalOperationsLockCountForPhantoms;
    HK_TIMER_SPLIT_LIST("Actions");
    simulationIntegrateApplyActions(world);
    ++world->criticalOperationsLockCountForPhantoms;
    world->unlockAndAttemptToExecutePendingOperations();

    world->lockCriticalOperations();
    advanceDeactivationTags(info);
    hkpSolverStepInput stepInput{};
    stepInput.set(info, stepInfo);
    info.lastPositionCorrectionInvDeltaTime = hkpSolverStepInput::nextPositionCorrectionInvDeltaTime(info, stepInfo);

    HK_TIMER_SPLIT_LIST("Integrate");
    const hkArray<hkpSimulationIsland*>& islands = world->getActiveSimulationIslands();
    for (int i = islands.getSize() - 1; i >= 0; --i) {
        hkpSimulationIsland* island = islands[i];
        hkpEntity* const* entities = island->entities.begin();
        const int count = island->entities.getSize();
        int inactiveFrames;
        if (island->constraintInfo.sizeOfSchemas != 0) {
            inactiveFrames = hkpSolveConstrainedIsland(stepInfo, info, stepInput, island, entities, count);
        } else {
            HK_TIMER_BEGIN("SingleObj");
            inactiveFrames = hkpIntegrateUnconstrainedIsland(info, stepInfo, info.gravityPerStep, entities, count);
            hkpRecalcEntityAabbsBatch(*world->collisionInput, entities, count);
            HK_TIMER_END();
        }
        if (inactiveFrames > simulationIntegrateSleepFrames && island->wantsActive && world->wantDeactivation)
            hkpWorldOperationUtil::markIslandInactive(world, island);
        if (world->islandPostIntegrateListeners.getSize() != 0) {
            HK_TIMER_SPLIT_LIST("IslandPostIntegrateCb");
            hkpFireIslandPostIntegrate(world, island, stepInfo);
        }
    }
    world->unlockAndAttemptToExecutePendingOperations();
    if (world->worldPostIntegrateListeners.getSize() != 0) {
        HK_TIMER_BEGIN("WorldPostIntegrateCb");
        hkpFirePostIntegrate(world, stepInfo);
        HK_TIMER_END();
    }
    HK_TIMER_END_LIST();
}
