#include "Collide/Query/Job/hkpCollisionQueryJobs.h"
#include "Collide/Query/Job/hkpRayCastQueryJobs.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "agents/Machine/Nn/hkpAgentNnTrack.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace {

using Entry = hkJobQueue::JobQueueEntry;

// The next chunk of a body-record range: the out job ends where the entry now begins.
template <class RangeJob> int jobQueueCutRecordRange(RangeJob& queued, RangeJob& out) {
    const long remaining = queued.m_end - queued.m_first;
    hkpVelocityAccumulator* cut = remaining > HK_DYNAMICS_JOB_RECORDS_PER_CHUNK
                                      ? queued.m_first + HK_DYNAMICS_JOB_RECORDS_PER_CHUNK
                                      : queued.m_end;
    out.m_end = cut;
    queued.m_first = cut;
    return queued.m_first < queued.m_end ? 1 : 0;
}

template <class EntityJob> bool jobQueueCutEntities(EntityJob& queued, EntityJob& out) {
    if (queued.m_numEntities <= HK_DYNAMICS_JOB_ENTITIES_PER_PART)
        return false;
    out.m_numEntities = HK_DYNAMICS_JOB_ENTITIES_PER_PART;
    queued.m_firstEntity += HK_DYNAMICS_JOB_ENTITIES_PER_PART;
    queued.m_numEntities -= HK_DYNAMICS_JOB_ENTITIES_PER_PART;
    return true;
}

int jobQueueThreads(const hkJobQueue& queue) {
    return std::clamp(queue.getHwSetup().m_numProcessingThreads, 1, hkJobQueue::MAX_NUM_THREADS);
}

// One pop of a queued job of many tasks hands out a share of the tasks left that shrinks as they run out, so that a
// phase of many tiny tasks costs a few trips through the queue's lock per thread, while its last tasks still spread
// over every thread. `cut(share)` moves the queued entry past the share handed out; answers 0 when the pop takes
// every task left (the entry leaves as the job), else 1. Which tasks a job covers never changes what they compute.
template <class Cut> int jobQueuePopShare(const hkJobQueue& queue, int tasksLeft, Cut cut) {
    const int share = std::max(1, tasksLeft / (2 * jobQueueThreads(queue)));
    if (share >= tasksLeft)
        return 0;
    cut(share);
    return 1;
}

// The broad-phase jobs of the island wait for this outside the queue's lock.
void jobQueueSetExported(hkpIslandTaskHeader& header) {
    header.exportState.store(1, std::memory_order_release);
}

// The islands a split made join the active list on the broad-phase job's first pop; the entry then covers them.
int jobQueuePopBroadPhase(hkpBroadPhaseJob& queued, hkpBroadPhaseJob& out) {
    hkpIslandTaskHeader* header = queued.m_taskHeader;
    if (header && header->newIslands.getSize() > 0 && header->broadPhaseParticipants == 1) {
        hkArray<hkpSimulationIsland*>& active = queued.m_jobData->world->activeSimulationIslands;
        const int first = active.getSize();
        for (hkpSimulationIsland* island : header->newIslands) {
            island->storageIndex = hkUint32(active.getSize());
            island->isInActiveList = 1;
            island->wantsActive = 1;
            active.pushBack(island);
        }
        const int added = header->newIslands.getSize();
        header->broadPhaseCounter += added;
        header->broadPhaseParticipants += added;
        out.m_numIslands = 1;
        queued.m_islandIndex = hkUint32(first);
        queued.m_numIslands = added;
        return 1;
    }
    if (queued.m_numIslands > 1) {
        out.m_numIslands = 1;
        queued.m_islandIndex++;
        queued.m_numIslands--;
        return 1;
    }
    return 0;
}

// Counts finished integrate parts; the last one leads to the island's broad-phase job.
int jobQueueFinishIntegrateParts(const hkpDynamicsJob& finished, int parts, Entry& followUp) {
    hkpIslandTaskHeader* header = finished.m_taskHeader;
    header->openIntegrateParts -= parts;
    if (header->openIntegrateParts != 0)
        return 1;
    auto& job = hkpJobAs<hkpBroadPhaseJob>(followUp);
    job.setHeader(DYNJOB_BROAD_PHASE, 2, sizeof(hkpBroadPhaseJob));
    job.copyIslandFrom(finished);
    job.m_numIslands = 1;
    return 0;
}

// The solve is done: the bodies' motions, in parts, and then the export of the batch tasks.
void jobQueueMakeIntegrateMotions(const hkpDynamicsJob& from, Entry& followUp) {
    hkpIslandTaskHeader* header = from.m_taskHeader;
    auto& job = hkpJobAs<hkpIntegrateMotionsJob>(followUp);
    job.setHeader(DYNJOB_INTEGRATE_MOTIONS, 2, sizeof(hkpIntegrateMotionsJob));
    job.copyIslandFrom(from);
    job.m_exportTasks = header->batchTasks;
    job.m_solverBuffer = header->solverBuffer;
    job.m_numEntities = header->numEntities;
    job.m_firstEntity = 0;
    job.m_numInactiveFrames = 0;
    header->openJobs = header->numJacobianTasks;
}

// The export of every batch task of the island, handed out in shares of the tasks left.
void jobQueueMakeExport(const hkpDynamicsJob& from, Entry& out) {
    hkpIslandTaskHeader* header = from.m_taskHeader;
    std::memset(out.m_data, 0, sizeof(out.m_data));
    auto& job = hkpJobAs<hkpExportJob>(out);
    job.setHeader(DYNJOB_EXPORT, 2, sizeof(hkpExportJob));
    job.copyIslandFrom(from);
    job.m_currentTask = header->batchTasks;
    job.m_numTasks = 0;
    job.m_tasksLeft = header->numJacobianTasks;
}

// The last solver pass moved the bodies in its tail: the exports follow, and the last of them counts the bodies'
// parts done (see DYNJOB_EXPORT), so that the broad phase is queued only once there is no export left for it to
// wait for: a thread that took it first would spin while the exports waited in the queue behind it.
void jobQueueAfterMotionsInTail(const hkpDynamicsJob& from, Entry& followUp) {
    from.m_taskHeader->openJobs = from.m_taskHeader->numJacobianTasks;
    jobQueueMakeExport(from, followUp);
}

// Opens a pass over every batch task of the island: its tasks unclaimed, and one open job for every thread it may
// be handed to, so that the pass ends only when every job that took part has finished (and no job of it is left
// queued).
void jobQueueOpenSharedPass(const hkJobQueue& queue, hkpIslandTaskHeader& header, hkpSharedPassJob& job) {
    job.m_numTasks = header.numJacobianTasks;
    job.m_joinersLeft = std::max(1, std::min(job.m_numTasks, jobQueueThreads(queue)));
    job.m_numClaimed = 0;
    // The shares go to the threads that run, not to the set-up's count: on 2 threads of a queue set up for 8 each
    // would otherwise keep only an eighth of the set. Nor to more threads than the pass is handed to.
    job.m_sharers = queue.getThreadsTakingPart();
    job.m_numSharers = std::max(1, std::min(job.m_joinersLeft, std::popcount(job.m_sharers)));
    job.m_pass = ++header.solvePasses;
    header.openJobs = job.m_joinersLeft;
    header.batchTasksClaimed.store(0, std::memory_order_relaxed);
    header.passTasksDone.store(0, std::memory_order_relaxed);
    for (std::atomic<hkUint64>& taken : header.tailChunksTaken)
        taken.store(0, std::memory_order_relaxed);
}

// Opens a solver pass over every batch task of the island, set after set. A task waits inside the pass only for the
// earlier tasks that share its bodies, not for a whole set, so a set's tasks start as the ones they follow finish.
void jobQueueMakeSolveBatch(const hkJobQueue& queue, const hkpDynamicsJob& from, int step, int iteration,
                            Entry& followUp) {
    hkpIslandTaskHeader& header = *from.m_taskHeader;
    auto& job = hkpJobAs<hkpSolveBatchJob>(followUp);
    job.setHeader(DYNJOB_SOLVE_BATCH, 1, sizeof(hkpSolveBatchJob));
    job.copyIslandFrom(from);
    job.m_stepIndex = step;
    job.m_numIterations = 0;
    job.m_numSteps = 0;
    job.m_iterationIndex = iteration;
    job.m_currentTask = header.firstBatchSet;
    jobQueueOpenSharedPass(queue, header, job);
}

// Hands the pass to one more thread. The job stays queued while more threads may join and tasks are unclaimed;
// the joins it no longer hands out are no longer waited for.
int jobQueuePopSharedPass(hkpSharedPassJob& queued) {
    queued.m_joinersLeft--;
    const int claimed = queued.m_taskHeader->batchTasksClaimed.load(std::memory_order_relaxed);
    if (queued.m_joinersLeft > 0 && claimed < queued.m_numTasks)
        return 1;
    queued.m_taskHeader->openJobs -= queued.m_joinersLeft;
    return 0;
}

// Hands out the next tasks of a narrow phase as one job of whole tasks.
int jobQueuePopNarrowPhase(const hkJobQueue& queue, hkpNarrowPhaseJob& queued, hkpNarrowPhaseJob& out) {
    const int perTask = std::max(1, int(queued.m_sectorsPerTask));
    const int tasksLeft = (queued.m_numSectors + perTask - 1) / perTask;
    return jobQueuePopShare(queue, tasksLeft, [&](int share) {
        const int sectors = share * perTask;
        out.m_numSectors = static_cast<hkUint16>(sectors);
        // Only the island's last sector is partly used; a job cut before it runs through full sectors.
        out.m_bytesUsedInLastSector = hkpAgentNnSector::SECTOR_SIZE;
        queued.m_taskIndex = static_cast<hkUint16>(queued.m_taskIndex + share);
        queued.m_firstSector += sectors;
        queued.m_numSectors = static_cast<hkUint16>(queued.m_numSectors - sectors);
    });
}

// Accumulators and task creation are done: the callbacks when there are any, else the Jacobians.
int jobQueueAfterCallbacks(const hkJobQueue& queue, const hkpDynamicsJob& finished, Entry& followUp) {
    hkpIslandTaskHeader* header = finished.m_taskHeader;
    auto& job = hkpJobAs<hkpBuildJacobiansJob>(followUp);
    job.setHeader(DYNJOB_BUILD_JACOBIANS, 1, sizeof(hkpBuildJacobiansJob));
    job.copyIslandFrom(finished);
    job.m_currentTask = header->jacobianTasks;
    job.m_solverStepInput = header->solverStepInput;
    job.m_chainTasks = header->solveAsOneStream;
    if (header->solveAsOneStream)
        header->openJobs = header->numJacobianTasks;
    else
        jobQueueOpenSharedPass(queue, *header, job);
    return 0;
}

template <class RangeJob> int jobQueueRecordChunksLeft(const RangeJob& job) {
    return int((job.m_end - job.m_first + HK_DYNAMICS_JOB_RECORDS_PER_CHUNK - 1) / HK_DYNAMICS_JOB_RECORDS_PER_CHUNK);
}

// How many threads a job left queued after a pop can still be handed to: the queue wakes that many at once.
int jobQueueThreadsWanted(const Entry& queued) {
    switch (hkpJobAs<hkpDynamicsJob>(queued).m_jobSubType) {
    case DYNJOB_INTEGRATE:
        return hkpJobAs<hkpIntegrateJob>(queued).m_numIslands;
    case DYNJOB_BUILD_ACCUMULATORS:
        return hkpNumAccumulatorParts(hkpJobAs<hkpBuildAccumulatorsJob>(queued).m_numEntities);
    case DYNJOB_BUILD_JACOBIANS: {
        const auto& job = hkpJobAs<hkpBuildJacobiansJob>(queued);
        return job.m_chainTasks ? 1 : job.m_joinersLeft;
    }
    case DYNJOB_SOLVE_BATCH:
        return hkpJobAs<hkpSolveBatchJob>(queued).m_joinersLeft;
    case DYNJOB_EXPORT:
        return hkpJobAs<hkpExportJob>(queued).m_tasksLeft;
    case DYNJOB_APPLY_GRAVITY:
        return jobQueueRecordChunksLeft(hkpJobAs<hkpApplyGravityJob>(queued));
    case DYNJOB_INTEGRATE_VELOCITIES:
        return jobQueueRecordChunksLeft(hkpJobAs<hkpIntegrateVelocitiesJob>(queued));
    case DYNJOB_INTEGRATE_MOTIONS:
        return hkpNumAccumulatorParts(hkpJobAs<hkpIntegrateMotionsJob>(queued).m_numEntities);
    case DYNJOB_BROAD_PHASE:
        return hkpJobAs<hkpBroadPhaseJob>(queued).m_numIslands;
    case DYNJOB_NARROW_PHASE:
        return hkpNarrowPhaseJobTasks(hkpJobAs<hkpNarrowPhaseJob>(queued));
    case DYNJOB_NARROW_PHASE_TOI: {
        const auto& job = hkpJobAs<hkpNarrowPhaseToiJob>(queued);
        return (job.m_numEntries + std::max(1, int(job.m_entriesPerTask)) - 1) / std::max(1, int(job.m_entriesPerTask));
    }
    default:
        return 1;
    }
}

hkJobQueue::JobStatus jobQueuePostCollide(hkpMultithreadedJobData& data, hkJobQueue& queue, Entry& job) {
    return postCollideJob(data, &queue, job);
}

} // namespace

int popDynamicsJob(hkJobQueue& queue, hkJobQueue::SharedData&, Entry& queuedJob, Entry& jobOut) {
    const int more = hkpCutDynamicsJob(queue, queuedJob, jobOut);
    auto& out = hkpJobAs<hkpDynamicsJob>(jobOut);
    hkpWorld* world = out.m_jobData ? out.m_jobData->world : nullptr;
    if (world && out.m_islandIndex < hkUint32(world->activeSimulationIslands.getSize()))
        out.m_island = world->activeSimulationIslands[out.m_islandIndex];
    return more ? std::max(1, jobQueueThreadsWanted(queuedJob)) : 0;
}

int hkpNumAccumulatorParts(int numEntities) {
    return (numEntities - 1) / HK_DYNAMICS_JOB_ENTITIES_PER_PART + 1;
}

int hkpIntegrateJobRecordsToReserve(const hkArray<hkpSimulationIsland*>& islands) {
    long records = islands.getSize();
    for (const hkpSimulationIsland* island : islands) {
        const int numEntities = island->entities.getSize();
        if (numEntities > HK_DYNAMICS_JOB_ENTITIES_PER_PART)
            records += hkpNumAccumulatorParts(numEntities);
    }
    return int(std::min<long>(records, hkJobQueue::MAX_QUEUE_CAPACITY));
}

int hkpCutDynamicsJob(const hkJobQueue& queue, Entry& queuedJob, Entry& jobOut) {
    std::memcpy(jobOut.m_data, queuedJob.m_data, sizeof(jobOut.m_data));
    switch (hkpJobAs<hkpDynamicsJob>(queuedJob).m_jobSubType) {
    case DYNJOB_INTEGRATE: {
        auto& q = hkpJobAs<hkpIntegrateJob>(queuedJob);
        if (q.m_numIslands <= 1)
            return 0;
        hkpJobAs<hkpIntegrateJob>(jobOut).m_numIslands = 1;
        q.m_islandIndex++;
        q.m_numIslands--;
        return 1;
    }
    case DYNJOB_BUILD_ACCUMULATORS:
        return jobQueueCutEntities(hkpJobAs<hkpBuildAccumulatorsJob>(queuedJob),
                                   hkpJobAs<hkpBuildAccumulatorsJob>(jobOut))
                   ? 1
                   : 0;
    case DYNJOB_BUILD_JACOBIANS: {
        auto& q = hkpJobAs<hkpBuildJacobiansJob>(queuedJob);
        if (!q.m_chainTasks)
            return jobQueuePopSharedPass(q);
        if (!q.m_currentTask || !q.m_currentTask->m_next)
            return 0;
        q.m_currentTask = q.m_currentTask->m_next;
        return 1;
    }
    case DYNJOB_EXPORT: {
        auto& q = hkpJobAs<hkpExportJob>(queuedJob);
        auto& out = hkpJobAs<hkpExportJob>(jobOut);
        out.m_numTasks = q.m_tasksLeft;
        return jobQueuePopShare(queue, q.m_tasksLeft, [&](int share) {
            out.m_numTasks = share;
            for (int t = 0; t < share; ++t)
                q.m_currentTask = q.m_currentTask->m_next;
            q.m_tasksLeft -= share;
        });
    }
    case DYNJOB_APPLY_GRAVITY:
        return jobQueueCutRecordRange(hkpJobAs<hkpApplyGravityJob>(queuedJob), hkpJobAs<hkpApplyGravityJob>(jobOut));
    case DYNJOB_INTEGRATE_VELOCITIES:
        return jobQueueCutRecordRange(hkpJobAs<hkpIntegrateVelocitiesJob>(queuedJob),
                                      hkpJobAs<hkpIntegrateVelocitiesJob>(jobOut));
    case DYNJOB_SOLVE_BATCH:
        return jobQueuePopSharedPass(hkpJobAs<hkpSolveBatchJob>(queuedJob));
    case DYNJOB_INTEGRATE_MOTIONS: {
        auto& q = hkpJobAs<hkpIntegrateMotionsJob>(queuedJob);
        if (jobQueueCutEntities(q, hkpJobAs<hkpIntegrateMotionsJob>(jobOut)))
            return 1;
        if (!q.m_exportTasks)
            return 0;
        // The last part leaves; the entry stays as the export of the batch tasks.
        const hkpDynamicsJob island = q;
        jobQueueMakeExport(island, queuedJob);
        return 1;
    }
    case DYNJOB_BROAD_PHASE:
        return jobQueuePopBroadPhase(hkpJobAs<hkpBroadPhaseJob>(queuedJob), hkpJobAs<hkpBroadPhaseJob>(jobOut));
    case DYNJOB_NARROW_PHASE:
        return jobQueuePopNarrowPhase(queue, hkpJobAs<hkpNarrowPhaseJob>(queuedJob),
                                      hkpJobAs<hkpNarrowPhaseJob>(jobOut));
    case DYNJOB_NARROW_PHASE_TOI: {
        auto& q = hkpJobAs<hkpNarrowPhaseToiJob>(queuedJob);
        if (q.m_numEntries <= q.m_entriesPerTask)
            return 0;
        hkpJobAs<hkpNarrowPhaseToiJob>(jobOut).m_numEntries = q.m_entriesPerTask;
        q.m_taskIndex++;
        q.m_numEntries = static_cast<hkUint16>(q.m_numEntries - q.m_entriesPerTask);
        return 1;
    }
    default:
        return 0;
    }
}

int finishDynamicsJob(hkJobQueue& queue, hkJobQueue::SharedData&, const Entry& finishedJob, Entry& followUp,
                      hkJobQueue::JobPriority&) {
    return hkpFinishDynamicsJobPart(queue, finishedJob, followUp);
}

int hkpFinishDynamicsJobPart(hkJobQueue& queue, const Entry& finishedJob, Entry& followUp) {
    const auto& finished = hkpJobAs<hkpDynamicsJob>(finishedJob);
    hkpIslandTaskHeader* header = finished.m_taskHeader;
    switch (finished.m_jobSubType) {
    case DYNJOB_BUILD_ACCUMULATORS:
    case DYNJOB_JACOBIAN_TASKS_DONE:
        if (--header->openJobs != 0)
            return 1;
        if (header->solveOnOneThread) {
            // The cut failed beside the accumulators: the solve job solves the island alone.
            std::memset(followUp.m_data, 0, sizeof(followUp.m_data));
            auto& job = hkpJobAs<hkpSolveIslandJob>(followUp);
            job.setHeader(DYNJOB_SOLVE, 2, sizeof(hkpSolveIslandJob));
            job.copyIslandFrom(finished);
            return 0;
        }
        if (header->numCallbackConstraints > 0) {
            auto& job = hkpJobAs<hkpConstraintCallbacksJob>(followUp);
            job.setHeader(DYNJOB_CONSTRAINT_CALLBACKS, 2, sizeof(hkpConstraintCallbacksJob));
            job.copyIslandFrom(finished);
            return 0;
        }
        return jobQueueAfterCallbacks(queue, finished, followUp);
    case DYNJOB_CONSTRAINT_CALLBACKS:
        return jobQueueAfterCallbacks(queue, finished, followUp);
    case DYNJOB_BUILD_JACOBIANS: {
        if (--header->openJobs != 0)
            return 1;
        if (header->splitRequested) {
            Entry split;
            std::memset(split.m_data, 0, sizeof(split.m_data));
            auto& job = hkpJobAs<hkpSplitIslandJob>(split);
            job.setHeader(DYNJOB_SPLIT_ISLAND, 2, sizeof(hkpSplitIslandJob));
            job.copyIslandFrom(finished);
            queue.addJobRecord(split, hkJobQueue::JOB_LOW_PRIORITY);
        }
        if (header->solveAsOneStream) {
            auto& job = hkpJobAs<hkpSolveIslandJob>(followUp);
            job.setHeader(DYNJOB_SOLVE, header->solveAsOneStreamCopy ? 2 : 1, sizeof(hkpSolveIslandJob));
            job.copyIslandFrom(finished);
            char* buffer = static_cast<char*>(header->solverBuffer);
            job.m_buffer = buffer;
            job.m_bufferSize = header->solverBufferSize;
            job.m_bodyRecordsOffset = int(reinterpret_cast<char*>(header->bodyRecords) - buffer);
            job.m_jacobiansOffset = int(static_cast<char*>(header->jacobians) - buffer);
            job.m_resultsOffset = int(static_cast<char*>(header->results) - buffer);
            job.m_numSolverResults = header->numSolverResults;
            job.m_numSolverElemTemps = header->numSolverElemTemps;
            return 0;
        }
        // The build pass ended with the gravity pass.
        jobQueueMakeSolveBatch(queue, finished, 0, 0, followUp);
        return 0;
    }
    case DYNJOB_SPLIT_ISLAND:
        return jobQueueFinishIntegrateParts(finished, 1, followUp);
    case DYNJOB_SOLVE:
        // A solve on one thread also moved the bodies and split the island: every part of it is done. The header is
        // read before the export is marked, as the island's broad phase may free it from then on.
        if (header->solveOnOneThread) {
            const int result = jobQueueFinishIntegrateParts(finished, header->openIntegrateParts, followUp);
            jobQueueSetExported(*header);
            return result;
        }
        jobQueueSetExported(*header);
        return 1;
    case DYNJOB_APPLY_GRAVITY:
        if (--header->openJobs != 0)
            return 1;
        jobQueueMakeSolveBatch(queue, finished, 0, 0, followUp);
        return 0;
    case DYNJOB_SOLVE_BATCH: {
        const auto& batch = hkpJobAs<hkpSolveBatchJob>(finishedJob);
        if (--header->openJobs != 0)
            return 1;
        // The pass solved every set of the iteration; the last one of a step also ran the step's velocity pass.
        if (batch.m_iterationIndex + 1 < batch.m_numIterations)
            jobQueueMakeSolveBatch(queue, finished, batch.m_stepIndex, batch.m_iterationIndex + 1, followUp);
        else if (batch.m_stepIndex + 1 < batch.m_numSteps)
            jobQueueMakeSolveBatch(queue, finished, batch.m_stepIndex + 1, 0, followUp);
        else if (hkpIntegratesMotionsInPassTail(*header))
            jobQueueAfterMotionsInTail(finished, followUp);
        else
            jobQueueMakeIntegrateMotions(finished, followUp);
        return 0;
    }
    case DYNJOB_INTEGRATE_VELOCITIES: {
        if (--header->openJobs != 0)
            return 1;
        const auto& velocities = hkpJobAs<hkpIntegrateVelocitiesJob>(finishedJob);
        if (!velocities.m_isLastStep) {
            jobQueueMakeSolveBatch(queue, finished, velocities.m_stepIndex + 1, 0, followUp);
            return 0;
        }
        jobQueueMakeIntegrateMotions(finished, followUp);
        return 0;
    }
    case DYNJOB_EXPORT: {
        const auto& exported = hkpJobAs<hkpExportJob>(finishedJob);
        hkpSolverBatchTask* task = exported.m_currentTask;
        for (int t = 0; t < exported.m_numTasks; ++t, task = task->m_next) {
            if (task->m_impulseLimits.m_breaches.getSize() > 0) {
                task->m_impulseLimits.m_next = header->impulseLimitLists;
                header->impulseLimitLists = &task->m_impulseLimits;
            }
        }
        header->openJobs -= exported.m_numTasks;
        if (header->openJobs != 0)
            return 1;
        jobQueueSetExported(*header);
        if (!hkpIntegratesMotionsInPassTail(*header))
            return 1;
        return jobQueueFinishIntegrateParts(finished, hkpNumAccumulatorParts(header->numEntities), followUp);
    }
    case DYNJOB_INTEGRATE_MOTIONS: {
        const auto& motions = hkpJobAs<hkpIntegrateMotionsJob>(finishedJob);
        if (motions.m_numInactiveFrames <= HK_DYNAMICS_JOB_AWAKE_FRAMES)
            header->mayDeactivate = 0;
        return jobQueueFinishIntegrateParts(finished, hkpNumAccumulatorParts(motions.m_numEntities), followUp);
    }
    case DYNJOB_NARROW_PHASE: {
        const auto& narrowPhase = hkpJobAs<hkpNarrowPhaseJob>(finishedJob);
        hkpNarrowPhaseTaskResults* results = narrowPhase.m_taskResults;
        if (!results)
            return 1;
        results->m_numOpenTasks -= hkpNarrowPhaseJobTasks(narrowPhase);
        if (results->m_numOpenTasks != 0)
            return 1;
        auto& job = hkpJobAs<hkpPostCollideJob>(followUp);
        job.setHeader(DYNJOB_POST_COLLIDE, 2, sizeof(hkpPostCollideJob));
        job.copyIslandFrom(finished);
        job.m_taskResults = results;
        return 0;
    }
    default:
        return 1;
    }
}

hkJobQueue::JobStatus processDynamicsJob(hkJobQueue& queue, Entry& job) {
    using Handler = hkJobQueue::JobStatus (*)(hkpMultithreadedJobData&, hkJobQueue&, Entry&);
    // Subtype 2 only marks the end of task creation and is never queued; both narrow-phase kinds share one handler.
    static const Handler handlers[DYNJOB_END] = {
        integrateIslandJob, buildAccumulatorsJob, nullptr,         constraintCallbacksJob, buildJacobiansJob,
        splitIslandJob,     solveIslandJob,       applyGravityJob, solveBatchJob,          integrateVelocitiesJob,
        exportJob,          integrateMotionsJob,  broadPhaseJob,   narrowPhaseJob,         jobQueuePostCollide,
        narrowPhaseJob};
    const auto& header = hkpJobAs<hkpDynamicsJob>(job);
    const int subType = header.m_jobSubType;
    if (subType >= DYNJOB_END || !handlers[subType])
        return hkJobQueue::NO_JOB_AVAILABLE;
    return handlers[subType](*header.m_jobData, queue, job);
}

const hkJobQueue::ProcessJobFunc* hkpGetDynamicsJobFunctions() {
    static const hkJobQueue::ProcessJobFunc functions[DYNJOB_END] = {
        processDynamicsJob, processDynamicsJob, processDynamicsJob, processDynamicsJob,
        processDynamicsJob, processDynamicsJob, processDynamicsJob, processDynamicsJob,
        processDynamicsJob, processDynamicsJob, processDynamicsJob, processDynamicsJob,
        processDynamicsJob, processDynamicsJob, processDynamicsJob, processDynamicsJob};
    return functions;
}

void hkpWorld::registerWithJobQueue(hkJobQueue* queue) {
    // Broad-phase jobs get their own queue, polled first by thread 1.
    queue->registerDedicatedQueue(0, DYNJOB_BROAD_PHASE, 1);
    for (int type = 0; type < 2; ++type)
        queue->registerJobHandler(type, hkpGetDynamicsJobFunctions(), DYNJOB_END, popDynamicsJob, finishDynamicsJob);
    // The query jobs share the queue where it was made with room for their types.
    if (queue->getNumJobTypes() > HK_JOB_TYPE_COLLISION_QUERY)
        hkpRegisterCollisionQueryJobFunctions(*queue);
    if (queue->getNumJobTypes() > HK_JOB_TYPE_RAYCAST_QUERY)
        hkpRegisterRayCastQueryJobFunctions(*queue);
}
