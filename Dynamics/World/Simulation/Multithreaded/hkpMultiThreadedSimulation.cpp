#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"

#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Collide/BroadPhase/hkpBroadPhaseRemoveDuplicatePairs.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/Thread/CriticalSection/hkCriticalSection.h"
#include "Common/Base/Thread/Pool/hkThreadPool.h"
#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/Motion/hkpMotion.h"
#include "Dynamics/World/BroadPhaseBorder/hkpWorldBroadPhaseListeners.h"
#include "Dynamics/World/Maintenance/hkpWorldMaintenanceMgr.h"
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"

#include <algorithm>
#include <new>

namespace {

constexpr int MT_SIMULATION_BROAD_PHASE_SPIN_COUNT = 10000;
constexpr int MT_SIMULATION_LOCK_SPIN_COUNT = 4000;
// The pool's round that helps with the step's last jobs.
constexpr int MT_SIMULATION_POOL_JOB_KIND = 9;
// While the time-of-impact phase runs, the calling thread leaves the queue only when jobs of type 1 are done.
constexpr hkUint32 MT_SIMULATION_FINISH_MASK = 2;

// Dispatcher slots by the two handle types: the entity pair, then the phantom pairs, then the border pairs.
struct MtSimulationSlot {
    int a;
    int b;
};
constexpr int MT_SIMULATION_E = hkpWorldObject::BROAD_PHASE_ENTITY;
constexpr int MT_SIMULATION_P = hkpWorldObject::BROAD_PHASE_PHANTOM;
constexpr int MT_SIMULATION_B = hkpWorldObject::BROAD_PHASE_BORDER;
constexpr MtSimulationSlot MT_SIMULATION_ENTITY_SLOT{MT_SIMULATION_E, MT_SIMULATION_E};
constexpr int MT_SIMULATION_NUM_PHANTOM_SLOTS = 3;
constexpr int MT_SIMULATION_NUM_PAIR_SLOTS = 8;
constexpr MtSimulationSlot MT_SIMULATION_PAIR_SLOTS[MT_SIMULATION_NUM_PAIR_SLOTS] = {
    {MT_SIMULATION_E, MT_SIMULATION_P}, {MT_SIMULATION_P, MT_SIMULATION_E}, {MT_SIMULATION_P, MT_SIMULATION_P},
    {MT_SIMULATION_E, MT_SIMULATION_B}, {MT_SIMULATION_P, MT_SIMULATION_B}, {MT_SIMULATION_B, MT_SIMULATION_E},
    {MT_SIMULATION_B, MT_SIMULATION_P}, {MT_SIMULATION_B, MT_SIMULATION_B}};

constexpr int mtSimulationSlot(MtSimulationSlot s) {
    return s.a * hkpBroadPhaseDispatcher::MAX_TYPES + s.b;
}

hkpLinkedCollidable* mtSimulationCollidable(hkpBroadPhaseHandle* handle) {
    auto* typed = static_cast<hkpTypedBroadPhaseHandle*>(handle);
    return static_cast<hkpLinkedCollidable*>(static_cast<hkpCollidable*>(typed->getOwner()));
}

hkpEntity* mtSimulationEntity(hkpBroadPhaseHandle* handle) {
    return hkpWorldAgentUtil::getOwnerEntity(mtSimulationCollidable(handle));
}

bool mtSimulationIsFixed(const hkpEntity* entity) {
    return entity->getMotion()->getType() == hkpMotion::MOTION_FIXED;
}

// The quality record of the pair's two quality types loaded into the input; null when the two never collide.
const hkpCollisionQualityRecord* mtSimulationPairQuality(hkpWorld* world, hkpLinkedCollidable* a,
                                                         hkpLinkedCollidable* b) {
    hkpCollisionDispatcher* dispatcher = world->collisionDispatcher;
    constexpr int N = hkpCollisionDispatcher::NUM_QUALITY_TYPES;
    const int qa = a->broadPhaseHandle.objectQualityType;
    const int qb = b->broadPhaseHandle.objectQualityType;
    // A body that never had a quality type set (-1) would read outside the table; it collides with nothing.
    if (qa < 0 || qa >= N || qb < 0 || qb >= N)
        return nullptr;
    const int index = dispatcher->collisionQualityIndex[qa][qb];
    if (index == 0)
        return nullptr;
    const hkpCollisionQualityRecord* record = &dispatcher->collisionQualities[index];
    world->collisionInput->collisionQualityInfo = record;
    world->collisionInput->createPredictiveAgents = hkUint32(record->continuousEnabled);
    return record;
}

// The pair with the lower broad-phase id first, so that the same two bodies always give the same pair.
void mtSimulationOrientPair(hkpBroadPhasePair& pair) {
    if (pair.b->id < pair.a->id)
        std::swap(pair.a, pair.b);
}

bool mtSimulationPairLess(const hkpBroadPhasePair& x, const hkpBroadPhasePair& y) {
    const hkUint32 xa = mtSimulationEntity(x.a)->getUid();
    const hkUint32 ya = mtSimulationEntity(y.a)->getUid();
    if (xa != ya)
        return xa < ya;
    return mtSimulationEntity(x.b)->getUid() < mtSimulationEntity(y.b)->getUid();
}

void mtSimulationSortPairs(hkArray<hkpBroadPhasePair>& pairs) {
    for (hkpBroadPhasePair& pair : pairs)
        mtSimulationOrientPair(pair);
    std::stable_sort(pairs.begin(), pairs.end(), mtSimulationPairLess);
}

// An agent made after the jobs: merged islands first, then the agent run once so that the pair has its points, and
// an impact within this step, as it would have had without the wait.
void mtSimulationAddInterIslandAgent(hkpMultiThreadedSimulation* simulation, const hkpBroadPhasePair& pair) {
    hkpWorld* world = simulation->world;
    hkpLinkedCollidable* a = mtSimulationCollidable(pair.a);
    hkpLinkedCollidable* b = mtSimulationCollidable(pair.b);
    hkpSimulationIsland* islandA = hkpWorldAgentUtil::getOwnerEntity(a)->simulationIsland;
    hkpSimulationIsland* islandB = hkpWorldAgentUtil::getOwnerEntity(b)->simulationIsland;
    // An island too large to take the other's bodies keeps them apart; the pair then goes without an agent.
    if (islandA != islandB && !hkpWorldOperationUtil::mergeIslands(world, islandA, islandB))
        return;
    if (!mtSimulationPairQuality(world, a, b))
        return;
    hkpWorldCollisionInput& input = *world->collisionInput;
    hkpAgentNnEntry* entry = hkpWorldAgentUtil::addAgent(a, b, input);
    if (!entry)
        return;
    const hkpCollisionQualityRecord& quality = world->collisionDispatcher->collisionQualities[entry->qualityIndex];
    input.collisionQualityInfo = &quality;
    input.createPredictiveAgents = hkUint32(quality.continuousEnabled);
    hkpProcessCollisionOutput output(hkpWorldAgentUtil::getOwnerEntity(a)->simulationIsland);
    output.toi.properties.words[0] = 0;
    output.toi.properties.words[1] = 0;
    hkpAgentNnMachineProcessAgent(entry, input, output);
    if (!output.isEmpty())
        entry->contactMgr->processContact(*entry->collidableA, *entry->collidableB, input, output);
    if (output.toi.time != hkpContinuousSimulation::NO_TOI_TIME) {
        hkCriticalSectionLock lock(simulation->toiEventsLock);
        simulation->addToiEvent(output, *entry);
    }
}

void mtSimulationRemoveInterIslandAgent(const hkpBroadPhasePair& pair) {
    hkpAgentNnEntry* entry = hkpAgentNnMachineFindAgent(mtSimulationCollidable(pair.a), mtSimulationCollidable(pair.b));
    if (entry)
        hkpRemoveCollisionAgentAndToiEvents(entry);
}

bool mtSimulationOutOfMemory() {
    const hkMemory* memory = hkMemory::getInstancePtr();
    return memory && memory->memoryState == hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
}

// A step that failed in its collide or its impact solve goes on as the single-threaded step goes on: the collide
// again over the failed step's span, then the clock through the impacts; the new delta time starts no job.
void mtSimulationResumeFailedStep(hkpMultiThreadedSimulation* simulation, hkJobQueue* queue) {
    hkpWorld* world = simulation->world;
    if (simulation->previousStepResult == HK_STEP_RESULT_MEMORY_FAILURE_DURING_COLLIDE) {
        world->lock();
        const hkpStepResult collided = simulation->collide();
        world->unlock();
        if (collided != HK_STEP_RESULT_SUCCESS)
            return;
    }
    simulation->jobQueue = queue;
    simulation->advanceTime();
    simulation->jobQueue = nullptr;
}

} // namespace

void hkpMultiThreadedSimulation::MtEntityEntityBroadPhaseListener::addPair(hkpBroadPhasePair& pair) {
    hkpEntity* a = mtSimulationEntity(pair.a);
    hkpEntity* b = mtSimulationEntity(pair.b);
    if (simulation->collectInterIslandPairs && !mtSimulationIsFixed(a) && !mtSimulationIsFixed(b) &&
        a->simulationIsland != b->simulationIsland) {
        hkCriticalSectionLock lock(simulation->addedPairsLock);
        simulation->addedInterIslandPairs.pushBack(pair);
        return;
    }
    hkpLinkedCollidable* ca = mtSimulationCollidable(pair.a);
    hkpLinkedCollidable* cb = mtSimulationCollidable(pair.b);
    if (mtSimulationPairQuality(simulation->world, ca, cb))
        hkpWorldAgentUtil::addAgent(ca, cb, *simulation->world->collisionInput);
}

void hkpMultiThreadedSimulation::MtEntityEntityBroadPhaseListener::removePair(hkpBroadPhasePair& pair) {
    hkpEntity* a = mtSimulationEntity(pair.a);
    hkpEntity* b = mtSimulationEntity(pair.b);
    if (simulation->collectInterIslandPairs && !mtSimulationIsFixed(a) && !mtSimulationIsFixed(b) &&
        a->simulationIsland != b->simulationIsland) {
        hkCriticalSectionLock lock(simulation->removedPairsLock);
        simulation->removedInterIslandPairs.pushBack(pair);
        return;
    }
    hkpAgentNnEntry* entry = hkpAgentNnMachineFindAgent(mtSimulationCollidable(pair.a), mtSimulationCollidable(pair.b));
    if (!entry)
        return;
    // A queued time-of-impact event of this agent would outlive it and name a freed contact manager.
    hkCriticalSectionLock lock(simulation->toiEventsLock);
    hkpRemoveCollisionAgentAndToiEvents(entry);
}

hkpMultiThreadedSimulation::hkpMultiThreadedSimulation(hkpWorld* w)
    : hkpContinuousSimulation(w), entityEntityListener(this), phantomListener(nullptr), borderListener(nullptr),
      previousEntityEntityListener(nullptr), previousPairListeners{}, collectInterIslandPairs(false),
      addedPairsLock(new hkCriticalSection(MT_SIMULATION_LOCK_SPIN_COUNT, true)),
      removedPairsLock(new hkCriticalSection(MT_SIMULATION_LOCK_SPIN_COUNT, true)), numActiveIslandsAtStepStart(0),
      numInactiveIslandsAtStepStart(0), jobQueue(nullptr),
      toiEventsLock(new hkCriticalSection(MT_SIMULATION_LOCK_SPIN_COUNT, true)),
      phantomLock(new hkCriticalSection(MT_SIMULATION_LOCK_SPIN_COUNT, true)) {
    phantomListener.criticalSection = phantomLock;
    borderListener.criticalSection = phantomLock;
    if (world->broadPhase)
        world->broadPhase->enableMultiThreading(MT_SIMULATION_BROAD_PHASE_SPIN_COUNT);
    if (world->broadPhaseDispatcher) {
        hkpBroadPhaseListener** table = world->broadPhaseDispatcher->listeners;
        previousEntityEntityListener = table[mtSimulationSlot(MT_SIMULATION_ENTITY_SLOT)];
        table[mtSimulationSlot(MT_SIMULATION_ENTITY_SLOT)] = &entityEntityListener;
        for (int i = 0; i < MT_SIMULATION_NUM_PAIR_SLOTS; ++i) {
            const int slot = mtSimulationSlot(MT_SIMULATION_PAIR_SLOTS[i]);
            previousPairListeners[i] = table[slot];
            table[slot] = i < MT_SIMULATION_NUM_PHANTOM_SLOTS ? static_cast<hkpBroadPhaseListener*>(&phantomListener)
                                                              : &borderListener;
        }
    }
}

hkpMultiThreadedSimulation::~hkpMultiThreadedSimulation() {
    delete phantomLock;
    delete toiEventsLock;
    delete addedPairsLock;
    delete removedPairsLock;
    // The world deletes its dispatcher before its simulation.
    if (world->broadPhaseDispatcher) {
        hkpBroadPhaseListener** table = world->broadPhaseDispatcher->listeners;
        hkpBroadPhaseListener*& slot = table[mtSimulationSlot(MT_SIMULATION_ENTITY_SLOT)];
        if (slot == &entityEntityListener)
            slot = previousEntityEntityListener;
        for (int i = 0; i < MT_SIMULATION_NUM_PAIR_SLOTS; ++i) {
            hkpBroadPhaseListener*& pairSlot = table[mtSimulationSlot(MT_SIMULATION_PAIR_SLOTS[i])];
            if (pairSlot == &phantomListener || pairSlot == &borderListener)
                pairSlot = previousPairListeners[i];
        }
    }
}

void hkpMultiThreadedSimulation::MtPhantomBroadPhaseListener::addPair(hkpBroadPhasePair& pair) {
    hkCriticalSectionLock lock(criticalSection);
    hkpPhantomPairOverlaps(pair, true);
}

void hkpMultiThreadedSimulation::MtPhantomBroadPhaseListener::removePair(hkpBroadPhasePair& pair) {
    hkCriticalSectionLock lock(criticalSection);
    hkpPhantomPairOverlaps(pair, false);
}

void hkpMultiThreadedSimulation::MtBroadPhaseBorderListener::addPair(hkpBroadPhasePair& pair) {
    hkCriticalSectionLock lock(criticalSection);
    hkpBorderPairOverlaps(pair, true);
}

void hkpMultiThreadedSimulation::MtBroadPhaseBorderListener::removePair(hkpBroadPhasePair& pair) {
    hkCriticalSectionLock lock(criticalSection);
    hkpBorderPairOverlaps(pair, false);
}

void hkpMultiThreadedSimulation::getMultithreadConfig(MultithreadConfig& config) const {
    config = multithreadConfig;
}

void hkpMultiThreadedSimulation::setMultithreadConfig(const MultithreadConfig& config) {
    multithreadConfig = config;
}

void hkpMultiThreadedSimulation::initMtStep(hkJobQueue* queue, hkReal deltaTime) {
    // A refused or empty step starts nothing, and finishMtStep then finds no step to end.
    if (!isValidDeltaTime(deltaTime) || deltaTime == 0.0f)
        return;
    if (previousStepResult == HK_STEP_RESULT_MEMORY_FAILURE_DURING_COLLIDE ||
        previousStepResult == HK_STEP_RESULT_MEMORY_FAILURE_DURING_TOI_SOLVE) {
        mtSimulationResumeFailedStep(this, queue);
        return;
    }
    physicsDeltaTime = deltaTime;
    // The jobs integrate and collide together, so a shortage the collide would meet at its start is met here too:
    // nothing moves, and the next step integrates again.
    if (lacksSolverMemory(world) || !recoverFromShortage()) {
        hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
        previousStepResult = HK_STEP_RESULT_MEMORY_FAILURE_BEFORE_INTEGRATION;
        return;
    }
    previousStepResult = HK_STEP_RESULT_SUCCESS;
    HK_TIMER_BEGIN_LIST("Physics", "Init");
    collectInterIslandPairs = true;
    world->lockCriticalOperations();
    // An agent whose islands still wait for their merge would be collided by one island's job while another moves
    // its partner.
    hkpRunHeldIslandMerges(world);

    const hkReal end = currentPsiTime + deltaTime;
    hkpStepInfo stepInfo{currentPsiTime, end, end - currentPsiTime, 0.0f};
    stepInfo.invDeltaTime = stepInfo.deltaTime != 0.0f ? 1.0f / stepInfo.deltaTime : 0.0f;
    world->stepInfo = stepInfo;
    world->collisionInput->stepInfo = stepInfo;
    // Islands are split by the integrate jobs instead.
    world->maintenanceMgr->performMaintenanceNoSplit(world, stepInfo);
    hkpWorldOperationUtil::cleanupDirtyIslands(world);

    world->stepInfo = stepInfo;
    world->collisionInput->stepInfo = stepInfo;
    hkpSolverInfo& info = world->solverInfo;
    info.subStepDeltaTime = info.invNumSteps * stepInfo.deltaTime;
    info.subStepInvDeltaTime = hkReal(info.numSteps) * stepInfo.invDeltaTime;
    info.gravityPerSubStep.setMul4(info.subStepDeltaTime, world->gravity);
    info.gravityPerStep.setMul4(stepInfo.deltaTime, world->gravity);

    auto* data = new (world->multithreadedSimulationJobData) hkpMultithreadedJobData{};
    data->world = world;
    data->solverStepInput.set(info, world->stepInfo);
    info.lastPositionCorrectionInvDeltaTime =
        hkpSolverStepInput::nextPositionCorrectionInvDeltaTime(info, world->stepInfo);
    data->collisionInput = *world->collisionInput;
    data->simulation = this;
    data->stepInfo = &world->stepInfo;
    data->collisionTolerance = world->collisionInput->tolerance;
    data->jobFunctions = hkpGetDynamicsJobFunctions();

    const int numActive = world->activeSimulationIslands.getSize();
    if (numActive > 0) {
        if (world->processActionsInSingleThread) {
            HK_TIMER_SPLIT_LIST("Actions");
            // Actions may add and remove phantoms at once; every other operation they ask for waits.
            --world->criticalOperationsLockCountForPhantoms;
            for (hkpSimulationIsland* island : world->activeSimulationIslands)
                for (hkpAction* action : island->actions)
                    if (action)
                        action->applyAction(world->stepInfo);
            ++world->criticalOperationsLockCountForPhantoms;
        }
        // Without a queue the islands are not moved this step; the step still ends soundly.
        if (queue) {
            const int records = hkpIntegrateJobRecordsToReserve(world->activeSimulationIslands);
            queue->setQueueCapacity(0, records);
            queue->setQueueCapacity(1, records);
            hkpIntegrateJob job{};
            job.setHeader(DYNJOB_INTEGRATE, 2, sizeof(hkpIntegrateJob));
            job.m_islandIndex = 0;
            job.m_jobData = data;
            job.m_numIslands = numActive;
            queue->addJob(job, hkJobQueue::JOB_LOW_PRIORITY);
        }
    }
    advanceDeactivationTags(info);
    numActiveIslandsAtStepStart = world->activeSimulationIslands.getSize();
    numInactiveIslandsAtStepStart = world->inactiveSimulationIslands.getSize();
    HK_TIMER_END_LIST();
}

void hkpMultiThreadedSimulation::finishMtStep(hkJobQueue* queue, hkThreadPool* threadPool) {
    // Pairs are collected from the start of a step to its end: without them initMtStep started none.
    if (!collectInterIslandPairs)
        return;
    HK_TIMER_BEGIN("Physics");
    world->lock();

    // Islands a split made join the list in the order the jobs reached them; their uids give a fixed order.
    hkArray<hkpSimulationIsland*>& active = world->activeSimulationIslands;
    const int firstNew = std::min(int(numActiveIslandsAtStepStart), active.getSize());
    if (active.getSize() - firstNew >= 2)
        std::sort(active.begin() + firstNew, active.end(), [](hkpSimulationIsland* x, hkpSimulationIsland* y) {
            return x->entities[0]->getUid() < y->entities[0]->getUid();
        });
    for (int i = firstNew; i < active.getSize(); ++i)
        active[i]->storageIndex = hkUint32(i);

    if (!addedInterIslandPairs.isEmpty() || !removedInterIslandPairs.isEmpty()) {
        HK_TIMER_BEGIN_LIST("InterIsland", "duplicates");
        hkpBroadPhaseRemoveDuplicatePairs(addedInterIslandPairs, removedInterIslandPairs);
        HK_TIMER_SPLIT_LIST("sortPairs");
        mtSimulationSortPairs(addedInterIslandPairs);
        mtSimulationSortPairs(removedInterIslandPairs);
        HK_TIMER_SPLIT_LIST("addAgt");
        for (const hkpBroadPhasePair& pair : addedInterIslandPairs)
            mtSimulationAddInterIslandAgent(this, pair);
        addedInterIslandPairs.clear();
        HK_TIMER_SPLIT_LIST("removeAgt");
        for (const hkpBroadPhasePair& pair : removedInterIslandPairs)
            mtSimulationRemoveInterIslandAgent(pair);
        removedInterIslandPairs.clear();
        HK_TIMER_END_LIST();
    }

    collectInterIslandPairs = false;
    // The jobs queued their contacts' merges: with the queue held back they must still run before the next solve.
    hkpRunMergesHeldAtWalkEnd(world);
    // A job refused memory skipped its work: the step fails as the single-threaded collide fails, its time not
    // counted, and the next step collides again.
    if (mtSimulationOutOfMemory()) {
        previousStepResult = HK_STEP_RESULT_MEMORY_FAILURE_DURING_COLLIDE;
        world->unlockAndAttemptToExecutePendingOperations();
        world->unlock();
        HK_TIMER_END();
        return;
    }
    currentPsiTime += physicsDeltaTime;
    world->unlockAndAttemptToExecutePendingOperations();
    if (world->worldPostCollideListeners.getSize() != 0) {
        HK_TIMER_BEGIN("PostCollideCB");
        const hkReal start = currentPsiTime - physicsDeltaTime;
        hkpStepInfo stepInfo{start, currentPsiTime, currentPsiTime - start, 0.0f};
        stepInfo.invDeltaTime = stepInfo.deltaTime != 0.0f ? 1.0f / stepInfo.deltaTime : 0.0f;
        hkpFirePostCollide(world, stepInfo);
        HK_TIMER_END();
    }
    HK_TIMER_END();

    // The pool's threads can only help with the jobs of the impact phase: without an impact queued or a pair waiting
    // for the frame marker there are none, and waking them would cost a round trip of every thread per step.
    const bool usePool =
        queue && threadPool && (!toiEvents.isEmpty() || entitiesNeedingPsiCollisionDetection.getSize() != 0);
    hkUint32 savedFinishMask = 0;
    if (usePool) {
        savedFinishMask = queue->getMasterThreadFinishMask();
        queue->setWaitPolicy(hkJobQueue::WAIT_INDEFINITELY);
        queue->setMasterThreadFinishMask(MT_SIMULATION_FINISH_MASK);
        threadPool->processAllJobs(queue, MT_SIMULATION_POOL_JOB_KIND);
    }
    jobQueue = queue;
    world->unlock();
    advanceTime();
    jobQueue = nullptr;

    if (usePool) {
        HK_TIMER_BEGIN("WaitForWorkerThreads");
        queue->setWaitPolicy(hkJobQueue::WAIT_UNTIL_ALL_WORK_COMPLETE);
        queue->setMasterThreadFinishMask(savedFinishMask);
        threadPool->waitForCompletion();
        HK_TIMER_END();
    }
}
