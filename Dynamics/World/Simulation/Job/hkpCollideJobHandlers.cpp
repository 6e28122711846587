// The collision end of an island's job chain: the broad phase of its bodies with the barrier that lets the solver's
// impulse-limit events fire once per island, the narrow phase of its agent track, and the post-collide job that
// brings the narrow phase's deferred constraint changes into the island.
#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Collide/BroadPhase/hkpBroadPhase.h"
#include "Collide/BroadPhase/hkpBroadPhaseDispatcher.h"
#include "Collide/BroadPhase/hkpBroadPhaseRemoveDuplicatePairs.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/Thread/CriticalSection/hkCriticalSection.h"
#include "Dynamics/Collide/hkpContactImpulseLimitBreachedListener.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Simulation/Job/hkpDeferredConstraintOwner.h"
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"
#include "Dynamics/World/Util/hkpBroadPhaseAabbScratch.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/Util/hkpScratchPairList.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "agents/Machine/Nn/hkpAgentNnPrefetch.h"
#include "agents/Machine/Nn/hkpAgentNnTrack.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

using Entry = hkJobQueue::JobQueueEntry;

// Room for an agent and its contact manager per new pair, asked once for all of them.
constexpr int COLLIDE_JOB_BYTES_PER_NEW_PAIR = 1024;
// A narrow phase of at most this many sectors (4 agents each; some 25 us in all for a pile of 27 boxes) runs in its
// island's broad-phase job: cut into tasks of a few microseconds, it spent about as long in queue trips as in
// agents, while the islands of a scene with many such islands are enough to keep every thread busy.
constexpr int COLLIDE_JOB_MAX_SECTORS_HERE = 64;
// The quality record a time-of-impact narrow phase runs every pair at when it overrides their own.
constexpr int COLLIDE_JOB_TOI_QUALITY = 7;

// Moves the island's boxes in the broad phase. The broad phase is shared by every island's job: it is locked for
// the update only, the pairs it reports are handed on later.
void collideJobUpdateBroadPhase(hkpWorld* world, hkpSimulationIsland* island, hkArray<hkpBroadPhasePair>& newPairs,
                                hkArray<hkpBroadPhasePair>& delPairs) {
    const int numEntities = island->entities.getSize();
    if (numEntities == 0)
        return;
    const hkpBroadPhaseAabbScratch scratch(numEntities);
    if (!scratch.valid())
        return;
    // The continuous simulation's swept box: the narrow phase may find an impact anywhere along the step.
    const int numBoxes = hkpGatherBroadPhaseAabbs(*world->collisionInput, island->entities.begin(), numEntities, true,
                                                  scratch.handles, scratch.boxes);
    hkpBroadPhase* broadPhase = world->broadPhase;
    const bool locked = broadPhase->getCriticalSection() != nullptr;
    if (locked)
        broadPhase->lock();
    broadPhase->updateAabbsQuantized(scratch.handles, scratch.boxes, numBoxes, newPairs, delPairs);
    if (locked)
        broadPhase->unlock();
}

void collideJobFireImpulseLimits(hkpWorld* world, const hkpIslandTaskHeader& header) {
    int count = 0;
    for (const hkpImpulseLimitList* list = header.impulseLimitLists; list; list = list->m_next)
        count += list->m_breaches.getSize();
    if (count == 0)
        return;
    int n;
    hkThreadMemory& stack = hkThreadMemory::getInstance();
    auto* infos = static_cast<hkpContactImpulseLimitBreachedListenerInfo*>(
        stack.allocateStack(count * int(sizeof(hkpContactImpulseLimitBreachedListenerInfo))));
    if (!infos) {
        // No room for one list of all breaches: the listeners hear them in the same order, a few at a time.
        constexpr int PART = 16;
        hkpContactImpulseLimitBreachedListenerInfo part[PART];
        n = 0;
        for (const hkpImpulseLimitList* list = header.impulseLimitLists; list; list = list->m_next)
            for (const hkpImpulseLimitBreachedElem& elem : list->m_breaches) {
                static_cast<hkpImpulseLimitBreachedElem&>(part[n++]) = elem;
                if (n == PART) {
                    hkpFireContactImpulseLimitBreached(world, part, n);
                    n = 0;
                }
            }
        if (n > 0)
            hkpFireContactImpulseLimitBreached(world, part, n);
        return;
    }
    n = 0;
    for (const hkpImpulseLimitList* list = header.impulseLimitLists; list; list = list->m_next)
        for (const hkpImpulseLimitBreachedElem& elem : list->m_breaches)
            static_cast<hkpImpulseLimitBreachedElem&>(infos[n++]) = elem;
    hkpFireContactImpulseLimitBreached(world, infos, count);
    stack.deallocateStack(infos);
}

template <class Ready> void collideJobSpin(const Ready& ready) {
    while (!ready())
        std::this_thread::yield();
}

// Every participant of the island passes once; returns true for the one that passes last and may free the header.
// The first to arrive waits for the solver's export and fires the impulse-limit events; the others wait for that.
bool collideJobBarrier(hkpWorld* world, hkpIslandTaskHeader& header) {
    const int participants = header.broadPhaseParticipants;
    const int before = header.broadPhaseCounter.fetch_sub(1, std::memory_order_acq_rel);
    if (before == participants) {
        HK_TIMER_BEGIN("WaitForExport");
        collideJobSpin([&] { return header.exportState.load(std::memory_order_acquire) != 0; });
        HK_TIMER_END();
        collideJobFireImpulseLimits(world, header);
        const bool alone = participants == 1;
        // After this store another participant may free the header: nothing of it is read below.
        header.exportState.store(2, std::memory_order_release);
        return alone;
    }
    HK_TIMER_BEGIN("WaitForSolverCallbacks");
    collideJobSpin([&] { return header.exportState.load(std::memory_order_acquire) == 2; });
    HK_TIMER_END();
    if (participants == 2)
        return true;
    // Each of the others decrements again; the counter ends at 1 - participants, reached only by the last of all.
    const int after = header.broadPhaseCounter.fetch_sub(1, std::memory_order_acq_rel) - 1;
    return after == 1 - participants;
}

void collideJobDispatchPairs(hkpWorld* world, hkArray<hkpBroadPhasePair>& newPairs,
                             hkArray<hkpBroadPhasePair>& delPairs) {
    hkpBroadPhaseRemoveDuplicatePairs(newPairs, delPairs);
    if (newPairs.isEmpty() && delPairs.isEmpty())
        return;
    hkMonitorStream::timerBeginList("LtAddRemoveAgnts", "StInit");
    HK_TIMER_SPLIT_LIST("RemoveAgt");
    world->enterModifyConstraintSection();
    world->broadPhaseDispatcher->removePairs(delPairs.begin(), delPairs.getSize());
    hkMemory* memory = hkMemory::getInstancePtr();
    if (!memory || memory->hasMemoryAvailable(COLLIDE_JOB_BYTES_PER_NEW_PAIR * newPairs.getSize())) {
        HK_TIMER_SPLIT_LIST("AddAgt");
        world->broadPhaseDispatcher->addPairs(newPairs.begin(), newPairs.getSize(), world->collisionFilter);
    } else {
        memory->memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
    }
    world->leaveModifyConstraintSection();
    HK_TIMER_END_LIST();
}

// The island's narrow phase, cut into tasks of maxSectorsPerCollideTask sectors when it has more; each task then
// leaves its changes in a record of its own for the post-collide job.
bool collideJobMakeNarrowPhase(hkpWorld* world, const hkpBroadPhaseJob& from, Entry& out) {
    hkpSimulationIsland* island = from.m_island;
    const hkpAgentNnTrack& track = island->agentTrack;
    const int numSectors = track.sectors.getSize();
    if (numSectors == 0)
        return false;
    std::memset(out.m_data, 0, sizeof(out.m_data));
    auto& job = hkpJobAs<hkpNarrowPhaseJob>(out);
    job.setHeader(DYNJOB_NARROW_PHASE, 1, sizeof(hkpNarrowPhaseJob));
    job.copyIslandFrom(from);
    job.m_taskHeader = nullptr; // the broad phase's last job has freed it
    static_assert(sizeof(job.m_stepInfo) == sizeof(hkpStepInfo));
    std::memcpy(job.m_stepInfo, &world->stepInfo, sizeof(job.m_stepInfo));
    job.m_sectors = const_cast<hkpAgentNnSector**>(track.sectors.begin());
    job.m_numSectors = static_cast<hkUint16>(numSectors);
    // The job holds the setting in 16 bits: a larger one must not wrap to 0, which would cut empty tasks forever.
    const int perTask = std::clamp(int(world->maxSectorsPerCollideTask), 1, 0xFFFF);
    job.m_sectorsPerTask = static_cast<hkUint16>(perTask);
    job.m_firstSector = 0;
    job.m_bytesUsedInLastSector = static_cast<hkUint16>(track.bytesUsedInLastSector);
    if (numSectors > perTask) {
        const int numTasks = (numSectors - 1) / perTask + 1;
        // Without records every task brings its own changes in; only their order is then left to the threads.
        job.m_taskResults = allocateNarrowPhaseTaskResults(numTasks);
        job.m_numTasks = job.m_taskResults ? static_cast<hkUint16>(numTasks) : 0;
    }
    return true;
}

void collideJobBringIn(hkpWorld* world, hkpSimulationIsland* island, const hkpConstraintOwnerInfo& figures,
                       const hkpDeferredConstraintCommand* commands, int numCommands) {
    hkpMergeConstraintFigures(island->constraintInfo, figures);
    executeDeferredConstraintCommands(world, commands, numCommands);
}

bool collideJobHasFigures(const hkpConstraintOwnerInfo& f) {
    return f.maxSizeOfSchema != 0 || f.sizeOfSchemas != 0 || f.numSolverResults != 0 || f.numSolverElemTemps != 0;
}

void collideJobNarrowPhaseWork(hkpMultithreadedJobData& data, Entry& entry) {
    // The two kinds share their head up to the step info; they differ in what they walk.
    auto& job = hkpJobAs<hkpNarrowPhaseJob>(entry);
    const bool atToi = job.m_jobSubType == DYNJOB_NARROW_PHASE_TOI;
    const auto& toiJob = hkpJobAs<hkpNarrowPhaseToiJob>(entry);
    hkpWorld* world = data.world;
    hkpWorldCollisionInput input = data.collisionInput;
    std::memcpy(&input.stepInfo, atToi ? toiJob.m_stepInfo : job.m_stepInfo, sizeof(job.m_stepInfo));
    const hkpCollisionQualityRecord* qualities = world->collisionDispatcher->collisionQualities;
    const hkpCollisionQualityRecord* forced =
        atToi && toiJob.m_qualityOverride ? &qualities[COLLIDE_JOB_TOI_QUALITY] : nullptr;
    bool commandsLost = false;
    // Impacts go to the continuous simulation's queue, which finishMtStep's advance of the clock works through.
    auto* toiSimulation = dynamic_cast<hkpMultiThreadedSimulation*>(data.simulation);
    hkpNarrowPhaseTaskResults* results = atToi ? toiJob.m_taskResults : job.m_taskResults;

    // One task's agents through an owner of its own: its changes go to the task's record, so the post-collide job
    // brings them in in task order whichever job and thread ran the task.
    const auto runTask = [&](int taskIndex, const auto& forEachAgent) {
        hkpDeferredConstraintOwner owner;
        hkpDeferredConstraintCommandBuffer commands;
        hkpProcessCollisionOutput output(&owner);
        forEachAgent([&](hkpAgentNnEntry* agent) {
            const hkpCollisionQualityRecord& quality = qualities[agent->qualityIndex];
            input.collisionQualityInfo = forced ? forced : &quality;
            input.createPredictiveAgents = hkUint32(quality.continuousEnabled);
            output.reset();
            output.toi.properties.words[0] = 0;
            output.toi.properties.words[1] = 0;
            hkpAgentNnMachineProcessAgent(agent, input, output);
            if (!output.isEmpty())
                agent->contactMgr->processContact(*agent->collidableA, *agent->collidableB, input, output);
            if (toiSimulation && output.toi.time != hkpContinuousSimulation::NO_TOI_TIME) {
                hkCriticalSectionLock lock(toiSimulation->toiEventsLock);
                toiSimulation->addToiEvent(output, *agent);
            }
            if (owner.constraintChange != 0) {
                const bool add = owner.constraintChange > 0;
                const hkpDeferredConstraintCommand command{
                    hkUint8(add ? hkpDeferredConstraintCommand::ADD : hkpDeferredConstraintCommand::REMOVE),
                    owner.lastConstraint, add ? owner.pendingCallbackRequests : 0u};
                if (!commands.append(command))
                    commandsLost = true;
            }
            owner.pendingCallbackRequests = 0;
            owner.constraintChange = 0;
        });
        hkpNarrowPhaseTaskRecord* record = results ? getNarrowPhaseTaskRecord(results, taskIndex) : nullptr;
        if (record && !record->store(owner.constraintInfo, commands)) {
            // No room to keep them for the post-collide job: they go in now, under the same section.
            record->figures = hkpConstraintOwnerInfo{};
            record->numCommands = 0;
            record = nullptr;
        }
        if (!record && (collideJobHasFigures(owner.constraintInfo) || commands.getSize() > 0)) {
            world->enterModifyConstraintSection();
            collideJobBringIn(world, job.m_island, owner.constraintInfo, commands.begin(), commands.getSize());
            world->leaveModifyConstraintSection();
        }
    };

    if (atToi) {
        HK_TIMER_BEGIN("NarrowPhaseTOI");
        hkpAgentNnEntry* const* entries = toiJob.m_entries + int(toiJob.m_taskIndex) * int(toiJob.m_entriesPerTask);
        runTask(toiJob.m_taskIndex, [&](const auto& collide) {
            for (int i = 0; i < toiJob.m_numEntries; ++i)
                collide(entries[i]);
        });
        HK_TIMER_NAMED_END("NarrowPhaseTOI");
    } else {
        HK_TIMER_BEGIN("NarrowPhase");
        // A job may cover several whole tasks.
        const int perTask = job.m_sectorsPerTask > 0 ? int(job.m_sectorsPerTask) : 1;
        const int endSector = job.m_firstSector + job.m_numSectors;
        constexpr int perSector = hkpAgentNnSector::ENTRIES_PER_SECTOR;
        // Entries are counted from the island's first sector; only the job's last sector may be partly used.
        const int endEntry =
            (endSector - 1) * perSector + int(job.m_bytesUsedInLastSector) / hkpAgentNnEntry::ENTRY_SIZE;
        for (int task = 0, first = job.m_firstSector; first < endSector; ++task, first += perTask) {
            const int end = std::min(endEntry, (first + perTask) * perSector);
            runTask(job.m_taskIndex + task, [&](const auto& collide) {
                for (int e = first * perSector; e < end; ++e) {
                    // The look-ahead runs on into the job's next task: its pairs are this thread's too.
                    hkpAgentNnPrefetchPairsAhead(job.m_sectors, endEntry, e);
                    collide(hkpAgentNnWalkEntry(job.m_sectors, e));
                }
            });
        }
        HK_TIMER_NAMED_END("NarrowPhase");
    }

    // A change that could not be recorded leaves the island's figures behind its constraints: the step is reported
    // short of memory, as any other lost allocation in the collide.
    if (commandsLost)
        if (hkMemory* memory = hkMemory::getInstancePtr())
            memory->memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
}

// A small island's narrow phase in its broad-phase job: all its tasks in order, then the post-collide work that
// brings their records in, as the queued jobs would have done.
void collideJobNarrowPhaseHere(hkpMultithreadedJobData& data, Entry& narrowPhase) {
    collideJobNarrowPhaseWork(data, narrowPhase);
    const auto& job = hkpJobAs<hkpNarrowPhaseJob>(narrowPhase);
    if (!job.m_taskResults)
        return;
    Entry post;
    std::memset(post.m_data, 0, sizeof(post.m_data));
    auto& postJob = hkpJobAs<hkpPostCollideJob>(post);
    postJob.setHeader(DYNJOB_POST_COLLIDE, 2, sizeof(hkpPostCollideJob));
    postJob.copyIslandFrom(job);
    postJob.m_taskResults = job.m_taskResults;
    postCollideJob(data, nullptr, post);
}

// Jobs of other islands wake an island that loses a contact, and mark its flags, under the dirty list's lock: the
// island's flags are read under it too, and the mark made in the same hold, so a wake is neither missed nor undone.
void collideJobMarkSleepyIsland(hkpWorld* world, hkpSimulationIsland* island) {
    hkCriticalSection* section = world->islandDirtyListCriticalSection;
    if (section)
        section->enter();
    if (island->wantsActive && !island->sparse)
        hkpWorldOperationUtil::markIslandInactiveLocked(world, island);
    if (section)
        section->leave();
}

} // namespace

hkJobQueue::JobStatus broadPhaseJob(hkpMultithreadedJobData& data, hkJobQueue& queue, Entry& entry) {
    auto& job = hkpJobAs<hkpBroadPhaseJob>(entry);
    hkpWorld* world = data.world;
    hkpSimulationIsland* island = job.m_island;
    hkpIslandTaskHeader* header = job.m_taskHeader;
    HK_TIMER_BEGIN("Broadphase");
    // An island stepped without a header (its memory was refused) stays awake and has no one to wait for.
    if (header && header->mayDeactivate && world->wantDeactivation)
        collideJobMarkSleepyIsland(world, island);

    bool last;
    {
        hkpScratchPairList newPairs(world->broadPhaseUpdateSize);
        hkpScratchPairList delPairs(world->broadPhaseUpdateSize);
        collideJobUpdateBroadPhase(world, island, newPairs.pairs, delPairs.pairs);
        last = header && collideJobBarrier(world, *header);
        collideJobDispatchPairs(world, newPairs.pairs, delPairs.pairs);
    }
    if (last)
        hkpFreeIslandTaskHeader(header);
    HK_TIMER_END();

    Entry narrowPhase;
    if (collideJobMakeNarrowPhase(world, job, narrowPhase)) {
        if (hkpJobAs<hkpNarrowPhaseJob>(narrowPhase).m_numSectors <= COLLIDE_JOB_MAX_SECTORS_HERE) {
            collideJobNarrowPhaseHere(data, narrowPhase);
            return queue.finishJobAndGetNextJob(&entry, entry, hkJobQueue::WAIT_FOR_NEXT_JOB);
        }
        entry = narrowPhase;
        return queue.finishAddAndGetNextJob(0, entry, hkJobQueue::JOB_LOW_PRIORITY, entry,
                                            hkJobQueue::WAIT_FOR_NEXT_JOB);
    }
    return queue.finishJobAndGetNextJob(&entry, entry, hkJobQueue::WAIT_FOR_NEXT_JOB);
}

hkJobQueue::JobStatus narrowPhaseJob(hkpMultithreadedJobData& data, hkJobQueue& queue, Entry& entry) {
    collideJobNarrowPhaseWork(data, entry);
    return queue.finishJobAndGetNextJob(&entry, entry, hkJobQueue::WAIT_FOR_NEXT_JOB);
}

hkJobQueue::JobStatus postCollideJob(hkpMultithreadedJobData& data, hkJobQueue* queue, Entry& entry) {
    auto& job = hkpJobAs<hkpPostCollideJob>(entry);
    hkpWorld* world = data.world;
    hkpNarrowPhaseTaskResults* results = job.m_taskResults;
    hkMonitorStream::timerBeginList("LtNarrowPhase", "StPostCollide");
    world->enterModifyConstraintSection();
    // Task order, not the order the tasks finished in: the island's constraints come out the same on any thread.
    for (int t = 0; t < results->m_numTasks; ++t) {
        const hkpNarrowPhaseTaskRecord* record = getNarrowPhaseTaskRecord(results, t);
        if (record->numCommands > 0)
            hkMonitorStream::addValue("MinumCmds", float(record->numCommands));
        collideJobBringIn(world, job.m_island, record->figures, record->commands, record->numCommands);
    }
    freeNarrowPhaseTaskResults(results);
    job.m_taskResults = nullptr;
    world->leaveModifyConstraintSection();
    HK_TIMER_END_LIST();
    if (!queue)
        return hkJobQueue::ALL_JOBS_FINISHED;
    return queue->finishJobAndGetNextJob(&entry, entry, hkJobQueue::WAIT_FOR_NEXT_JOB);
}
