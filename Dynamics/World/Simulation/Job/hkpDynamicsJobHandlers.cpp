#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintAtom.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"
#include "constraints/Jacobian/hkpContactJacobianRecords.h"
#include "constraints/Solver/hkpContactGroups.h"
#include "constraints/Solver/hkpIslandIntegration.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpJointRowRebuild.h"
#include "constraints/Solver/hkpSolver.h"
#include "constraints/Solver/hkpSolverExport.h"
#include "constraints/Solver/hkpSolverSetup.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <thread>

namespace {

using Entry = hkJobQueue::JobQueueEntry;

constexpr HK_MEMORY_CLASS JOB_SOLVER_BUFFER_MEMORY_CLASS = static_cast<HK_MEMORY_CLASS>(44);

// A thread that finds no job waits for one instead of leaving the round: an island's broad-phase job waits for its
// exports, and a round that every other thread had left would leave them to nobody.
hkJobQueue::JobStatus jobHandlersEnd(hkJobQueue& queue, Entry& job) {
    return queue.finishJobAndGetNextJob(&job, job, hkJobQueue::WAIT_FOR_NEXT_JOB);
}

int jobHandlersRound16(int bytes) {
    return (bytes + 15) & ~15;
}

// The island's constraint table as every header of its stream names it.
struct JobHandlersTableView {
    explicit JobHandlersTableView(hkpIslandTaskHeader& header)
        : table(header.tableEntries, 0, header.numTableEntries, header.numTableEntries) {}
    hkpSolverConstraintTable table;
};

// The split decision of the integrate job; bumps the island's split counter.
bool jobHandlersDecideSplit(hkpWorld* world, hkpSimulationIsland* island) {
    island->splitCheckCounter = static_cast<hkUint8>(island->splitCheckCounter + 1);
    const hkUint8 counter = island->splitCheckCounter;
    const hkUint32 n = hkUint32(island->entities.getSize() > island->numConstraints ? island->entities.getSize()
                                                                                    : island->numConstraints);
    if (island->sparse) {
        if (n >= world->minDesiredIslandSize) {
            island->sparse = 0;
            return counter % 4 == 0;
        }
        return counter % 8 == 0;
    }
    return island->splitRequested && counter % 8 == 0 && world->wantSimulationIslands;
}

void jobHandlersSplit(hkpWorld* world, hkpSimulationIsland* island, hkpIslandTaskHeader& header) {
    HK_TIMER_BEGIN("SplitIsle");
    island->splitRequested = 0;
    // The split rewrites its entities' islands, which other islands' broad-phase jobs compare inside this section.
    world->enterModifyConstraintSection();
    hkpWorldOperationUtil::splitIsland(island, world, header.newIslands);
    world->leaveModifyConstraintSection();
    HK_TIMER_END();
}

// The solver buffer of a large island: the usual layout, its Jacobian and result areas grown where the tasks'
// closing records and 16-byte result alignment could need more than it counts for (every task holds at least one
// constraint, so one closing record and 12 alignment bytes per constraint always suffice).
bool jobHandlersAllocateBuffer(hkpSimulationIsland* island, hkpIslandTaskHeader& header) {
    const hkpSolverBufferAreas areas = hkpGetSolverBufferAreas(island);
    const int constraints = island->numConstraints > 0 ? island->numConstraints : 0;
    const hkpConstraintOwnerInfo& totals = island->constraintInfo;
    int jacobians = totals.sizeOfSchemas + 16 * (constraints + 1);
    int results = 4 * totals.numSolverElemTemps + 16 * (constraints + 1);
    jacobians = areas.jacobiansSize > jacobians ? areas.jacobiansSize : jacobians;
    results = areas.resultsSize > results ? areas.resultsSize : results;
    // Room for a copy of the fixed record per batch task; a task holds at least one constraint.
    const int numEntities = island->entities.getSize();
    const int recordsEnd = int(sizeof(hkpVelocityAccumulator)) * (numEntities + 2 + constraints);
    const int records = areas.recordsSize > recordsEnd ? areas.recordsSize : recordsEnd;
    const int total = records + jacobians + results;
    hkMemory* memory = hkThreadMemory::getInstance().getMainMemoryManager();
    char* buffer = static_cast<char*>(memory->allocateRuntimeBlock(total, JOB_SOLVER_BUFFER_MEMORY_CLASS));
    if (!buffer)
        return false;
    header.solverBuffer = buffer;
    header.solverBufferSize = total;
    header.bodyRecords = reinterpret_cast<hkpVelocityAccumulator*>(buffer);
    header.jacobians = buffer + records;
    header.results = buffer + records + jacobians;
    hkpWriteSolverBufferFrame(island, buffer);
    return true;
}

void jobHandlersPointAtBodies(hkpSolverStepInput& input, hkpVelocityAccumulator* records,
                              const hkpJacobianTaskEntry& entry) {
    input.accumulatorA = records + entry.m_bodyRecordA;
    input.accumulatorB = records + entry.m_bodyRecordB;
    input.accumulatorIndexA = entry.m_bodyRecordA;
    input.accumulatorIndexB = entry.m_bodyRecordB;
    input.transformA = entry.m_transformA;
    input.transformB = entry.m_transformB;
    input.constraintInstance = entry.m_instance;
    input.constraintRuntime = static_cast<hkpSolverResult*>(entry.m_runtime);
    input.constraintRuntimeAgain = input.constraintRuntime;
}

// The joints of a Jacobian task, for the rebuild of their rows between solver steps.
void jobHandlersAddJoints(const hkpJacobianTask& task, hkpJointRowRebuild& joints) {
    for (int i = 0; i < task.m_numConstraints; ++i) {
        const hkpJacobianTaskEntry& e = task.m_entries[i];
        if (e.m_atoms->type == hkpConstraintAtom::TYPE_CONTACT)
            continue;
        const hkpJacobianTaskRecords& r = task.m_records[i];
        joints.add({e.m_atoms, e.m_instance, e.m_runtime, e.m_transformA, e.m_transformB, task.m_jacobians + r.offset,
                    e.m_bodyRecordA, e.m_bodyRecordB, e.m_atomsSize, r.sizeOfSchemas, r.runtimeSize});
    }
}

// Rebuilds the joint rows of one batch task at the positions the steps so far predict. Only the batch's own rows
// are written and only its own bodies' summed velocities read, which no other batch of its set touches, and the
// velocity jobs that wrote those sums finished before the step's first set was handed out.
void jobHandlersRebuildBatchJoints(const hkpIslandTaskHeader& header, const hkpSolverBatchTask& batch) {
    hkpJointRowRebuild joints(*header.solverStepInput);
    jobHandlersAddJoints(*batch.m_jacobianTask, joints);
    if (joints.isEmpty())
        return;
    joints.shareStartRecords(header.startRecords, header.numStartRecords);
    joints.rebuild(header.bodyRecords);
}

// The velocities of the part's bodies as the step's single-threaded solve would find them after a failed cut: a
// body the accumulators stop is kept stopped, so that it is stopped and reported once.
void jobHandlersKeepVelocities(const hkpBuildAccumulatorsJob& job) {
    hkVector4* kept = job.m_taskHeader->velocitiesBeforeAccumulators + 2 * job.m_firstEntity;
    for (int i = 0; i < job.m_numEntities; ++i, kept += 2) {
        const hkpEntity& body = *job.m_entities[job.m_firstEntity + i];
        if (hkpBodyStartsWithFailedVelocity(body)) {
            kept[0].setZero4();
            kept[1].setZero4();
        } else {
            kept[0] = body.getMotion()->linearVelocity;
            kept[1] = body.getMotion()->angularVelocity;
        }
    }
}

void buildAccumulatorsWork(hkpMultithreadedJobData& data, Entry& entry) {
    auto& job = hkpJobAs<hkpBuildAccumulatorsJob>(entry);
    hkMonitorStream::timerBeginList("LtIntegrate", "StBuildAccumulators");
    if (job.m_taskHeader->gatherParts) {
        // The integrate job may be waiting for this part's constraints to cut the island.
        hkpGatherConstraintsOfPart(*job.m_taskHeader, job.m_firstEntity / HK_DYNAMICS_JOB_ENTITIES_PER_PART);
        jobHandlersKeepVelocities(job);
    }
    hkpBuildBodyVelocityRecords(data.collisionInput.stepInfo, job.m_entities + job.m_firstEntity, job.m_numEntities,
                                job.m_taskHeader->bodyRecords + job.m_firstEntity + 1);
    HK_TIMER_END_LIST();
}

void constraintCallbacksWork(hkpMultithreadedJobData& data, Entry& entry) {
    hkpIslandTaskHeader& header = *hkpJobAs<hkpConstraintCallbacksJob>(entry).m_taskHeader;
    if (header.numCallbackConstraints > 0) {
        hkMonitorStream::timerBeginList("LtIntegrate", "StConstraintCallbacks");
        hkpSolverStepInput input = data.solverStepInput;
        char* records = reinterpret_cast<char*>(header.bodyRecords);
        for (int i = 0; i < header.numCallbackConstraints; ++i) {
            const hkpConstraintInternal& internal = *header.callbackConstraints[i];
            hkpEntity* a = internal.entities[0];
            hkpEntity* b = internal.entities[1];
            input.constraintInstance = internal.constraint;
            input.constraintRuntime = static_cast<hkpSolverResult*>(internal.runtime);
            input.accumulatorA = reinterpret_cast<hkpVelocityAccumulator*>(records + a->solverData);
            input.accumulatorB = reinterpret_cast<hkpVelocityAccumulator*>(records + b->solverData);
            input.transformA = &a->getMotion()->getTransform();
            input.transformB = &b->getMotion()->getTransform();
            hkpConstraintData* constraintData = internal.constraint->getData();
            if ((internal.callbackRequest & hkpConstraintAtom::CALLBACK_REQUEST_NEW_CONTACT_POINT) &&
                constraintData->getType() == hkpConstraintData::CONSTRAINT_TYPE_CONTACT)
                static_cast<hkpSimpleContactConstraintData*>(constraintData)->handleNewContactPoints(input);
            if (internal.callbackRequest & hkpConstraintAtom::CALLBACK_REQUEST_SETUP_CALLBACK)
                constraintData->setupCallback(input);
        }
        HK_TIMER_END_LIST();
    }
    hkThreadMemory::getInstance().deallocateChunk(
        header.callbackConstraints, header.callbackCapacity * int(sizeof(void*)), static_cast<HK_MEMORY_CLASS>(3));
    header.callbackConstraints = nullptr;
    header.callbackCapacity = 0;
    header.numCallbackConstraints = 0;
}

// Builds one task's records into its block, closed by an end record, or by a jump to the next task's block when the
// tasks form one stream.
void jobHandlersBuildJacobianTask(hkpJacobianTask& task, const hkpSolverStepInput& stepInput, bool chain) {
    hkpIslandTaskHeader& header = *task.m_taskHeader;
    hkpSolverStepInput input = stepInput;
    // The task's own slots of the island's table: tasks build in parallel.
    hkpSolverConstraintTable table(header.tableEntries, task.m_firstTableEntry, task.m_endTableEntry,
                                   task.m_firstTableEntry);
    input.constraintTable = &table;
    hkUint8* cursor = task.m_jacobians;
    for (int i = 0; i < task.m_numConstraints; ++i) {
        const hkpJacobianTaskEntry& e = task.m_entries[i];
        jobHandlersPointAtBodies(input, task.m_bodyRecords, e);
        task.m_records[i].offset = hkUint32(cursor - task.m_jacobians);
        if (e.m_atoms->type == hkpConstraintAtom::TYPE_CONTACT) {
            auto* atom = static_cast<hkpSimpleContactConstraintAtom*>(const_cast<hkpConstraintAtom*>(e.m_atoms));
            hkpBuildContactJacobianRecords(atom, input, true, cursor);
        } else {
            hkpBuildJacobianRecordsFromAtoms(e.m_atoms, e.m_atomsSize, input, cursor);
        }
    }
    const long distance = task.m_jacobiansEnd - cursor;
    if (chain && task.m_next) {
        if (distance > 0) {
            hkpTagEmptyJacobianRecord(cursor, hkpJacobianRecord::JACOBIAN_JUMP);
            const hkInt32 offset = hkInt32(distance);
            std::memcpy(cursor + offsetof(hkpJacobianJumpRecord, offset), &offset, sizeof(offset));
        }
    } else {
        const hkUint32 endWord = 0;
        std::memcpy(cursor, &endWord, sizeof(endWord));
    }
}

// The gravity pass over a range of the island's records. It turns the records' centres and frames into the steps'
// sums: the joint rebuild keeps them first, each range its own records, the first also the end slot and the fixed
// record copies after it.
void jobHandlersApplyGravity(const hkpSolverInfo& info, const hkpIslandTaskHeader& header,
                             hkpVelocityAccumulator* first, hkpVelocityAccumulator* end) {
    if (header.startRecords) {
        const long at = first - header.bodyRecords;
        std::memcpy(static_cast<void*>(header.startRecords + at), first,
                    sizeof(hkpVelocityAccumulator) * size_t(end - first));
        const long tail = header.bodyRecordsEnd - header.bodyRecords;
        if (at == 0)
            std::memcpy(static_cast<void*>(header.startRecords + tail), header.bodyRecordsEnd,
                        sizeof(hkpVelocityAccumulator) * size_t(header.numStartRecords - tail));
    }
    hkpApplyGravityToBodyVelocityRecords(info, first, end);
}

// The velocity pass of a solver step over a range of the island's records; answers whether it was the last step.
bool jobHandlersIntegrateVelocities(const hkpSolverInfo& info, const hkpIslandTaskHeader& header, int step,
                                    hkpVelocityAccumulator* first, hkpVelocityAccumulator* end) {
    hkUint8 isLastStep = 0;
    hkpIntegrateBodyVelocityRecords(info, step, first, end, &isLastStep, header.bodyRecords);
    // The solve's last writer of these records: the integrate and export jobs that follow read them side by side.
    if (isLastStep) {
        const long from = std::max(first - header.bodyRecords, 1L);
        const long to = std::min(end - header.bodyRecords, long(header.numEntities) + 1);
        if (from < to)
            hkpStopFailedBodyRecords(header.bodyRecords + from, header.entities + from - 1, int(to - from));
    }
    return isLastStep != 0;
}

// The motions of the island's bodies whose records lie in [first, end), from their records once the solve has
// last written them. Each body reads its own record only, so any cut of the records gives the same motions.
void jobHandlersIntegrateMotions(hkpMultithreadedJobData& data, hkpIslandTaskHeader& header,
                                 const hkpVelocityAccumulator* first, const hkpVelocityAccumulator* end) {
    const long from = std::max(first - header.bodyRecords, 1L);
    const long to = std::min(end - header.bodyRecords, long(header.numEntities) + 1);
    if (from >= to)
        return;
    hkpEntity* const* entities = header.entities + from - 1;
    const int count = int(to - from);
    const int inactiveFrames = hkpIntegrateFromBodyVelocityRecords(data.world->solverInfo, *data.stepInfo,
                                                                   header.bodyRecords + from, entities, count);
    hkpRecalcEntityAabbsBatch(*data.world->collisionInput, entities, count);
    // The threads of a pass tail may clear it side by side; it is read once the pass has ended.
    if (inactiveFrames <= HK_DYNAMICS_JOB_AWAKE_FRAMES)
        std::atomic_ref<hkInt32>(header.mayDeactivate).store(0, std::memory_order_relaxed);
}

void applyGravityWork(hkpMultithreadedJobData& data, Entry& entry) {
    auto& job = hkpJobAs<hkpApplyGravityJob>(entry);
    HK_TIMER_BEGIN("AppGrav");
    jobHandlersApplyGravity(data.world->solverInfo, *job.m_taskHeader, job.m_first, job.m_end);
    HK_TIMER_END();
}

// The thread's place among the pass's sharers, so that thread indices with gaps still spread over every share; a
// thread that joined the queue after the pass was opened takes a share by its index.
int jobHandlersShareSlot(hkUint32 sharers, int threadIndex) {
    if (threadIndex < 0 || threadIndex >= 32)
        return 0;
    const hkUint32 bit = 1u << threadIndex;
    return (sharers & bit) ? std::popcount(sharers & (bit - 1)) : threadIndex;
}

// This thread's share of a pass: its slot among the pass's sharers.
struct JobHandlersShare {
    int slot;
    int sharers;
};
JobHandlersShare jobHandlersShareOf(const hkpSharedPassJob& job) {
    const int sharers = std::max(1, int(job.m_numSharers));
    return {jobHandlersShareSlot(job.m_sharers, hkJobQueue::getThreadIndex()) % sharers, sharers};
}

// Takes a chunk of a pass's tail for this thread; false when another thread took it first.
bool jobHandlersTakeTailChunk(hkpIslandTaskHeader& header, int chunk) {
    const hkUint64 bit = hkUint64(1) << (chunk % 64);
    std::atomic<hkUint64>& word = header.tailChunksTaken[chunk / 64];
    return (word.load(std::memory_order_relaxed) & bit) == 0 &&
           (word.fetch_or(bit, std::memory_order_relaxed) & bit) == 0;
}

// The end of a pass with a tail: once every task of the pass is done, `open` runs on the thread that did the last
// one, and then every thread of the pass claims chunks of the island's records, as many as the body-record jobs
// cut, and hands each to `chunk`. A thread that did none of the last tasks waits for the tail here rather than in
// the queue: its part of the tail is a few microseconds, far less than a trip through the queue and a wake.
template <class Open, class Chunk>
void jobHandlersRunPassTail(const hkpSharedPassJob& job, int numChunks, Open open, Chunk chunk) {
    hkpIslandTaskHeader& header = *job.m_taskHeader;
    const int done = job.m_numClaimed;
    // Every task done before the count reaches the total is seen by the thread that makes it reach it, and through
    // the mark by every thread that waited for it. A pass of no task goes to one thread alone.
    if (job.m_numTasks <= 0 ||
        (done > 0 && header.passTasksDone.fetch_add(done, std::memory_order_acq_rel) + done == job.m_numTasks)) {
        open();
        header.tailPass.store(job.m_pass, std::memory_order_release);
    } else {
        while (header.tailPass.load(std::memory_order_acquire) != job.m_pass)
            std::this_thread::yield();
    }
    // A thread takes the chunks of its own share first: the shares cut the island in entity order, as the records
    // lie, so the records its tasks solved stay in its core's cache. Then, from there on round, any chunk left.
    const JobHandlersShare share = jobHandlersShareOf(job);
    const int ownFirst = share.slot * numChunks / share.sharers;
    for (int i = ownFirst; i < ownFirst + numChunks; ++i) {
        const int c = i % numChunks;
        if (!jobHandlersTakeTailChunk(header, c))
            continue;
        hkpVelocityAccumulator* first = header.bodyRecords + long(c) * HK_DYNAMICS_JOB_RECORDS_PER_CHUNK;
        hkpVelocityAccumulator* end = std::min(first + HK_DYNAMICS_JOB_RECORDS_PER_CHUNK, header.bodyRecordsEnd);
        chunk(first, end);
    }
}

// The contact groups span the whole island: they are judged after every batch has solved a step's last pass and
// before the step's velocity pass, over every record in record order as the whole-island solve judges them, by the
// thread that solved the pass's last task. Which thread that is changes nothing. The first step links them first;
// the headers and the records' links do not change while the island is solved.
void jobHandlersJudgeContactGroups(const hkpSolverInfo& info, hkpIslandTaskHeader& header,
                                   const hkpSolveBatchJob& job) {
    if (job.m_stepIndex == 0) {
        hkpContactGroupLinker linker(header.bodyRecords);
        for (const hkpJacobianTask* t = header.jacobianTasks; t; t = t->m_next)
            linker.addStream(t->m_jacobians);
        header.hasContactGroups = linker.finish() ? 1 : 0;
    }
    if (header.hasContactGroups)
        hkpJudgeContactGroups(info, job.m_stepIndex, header.bodyRecords);
}

// Solves one claimed task of a pass.
void jobHandlersSolveBatchTask(const hkpSolverInfo& info, const hkpSolveBatchJob& job, hkpSolverBatchTask& task) {
    if (job.m_stepIndex == 0 && job.m_iterationIndex == 0)
        std::memset(task.m_results, 0, size_t(jobHandlersRound16(task.m_resultsSize)));
    else if (job.m_iterationIndex == 0 && job.m_taskHeader->startRecords)
        jobHandlersRebuildBatchJoints(*job.m_taskHeader, task);
    hkpSolveJacobianRecordsIteration(info, job.m_stepIndex, job.m_iterationIndex, task.m_jacobians, task.m_bodyRecords,
                                     task.m_results);
}

// A task may be solved in the pass once every task it waits for has been.
bool jobHandlersBatchReady(const hkpSolverBatchTask& task, int pass) {
    for (int i = 0; i < task.m_numAfter; ++i)
        if (task.m_after[i]->m_solvedPass.load(std::memory_order_acquire) != pass)
            return false;
    return true;
}

// Claims the tasks of a shared pass, from `first`, one at a time until none is left, and hands each to `work`;
// answers how many this thread claimed. A thread prefers the tasks of its share in every pass, so that a task's rows
// and results stay in its cache from one pass to the next and its bodies mostly stay with it from set to set; then
// it takes whatever else is ready, so that the pass waits for no thread that is late or busy elsewhere. A task is
// claimed only once `ready` holds for it, so no thread holds a task while it waits: the pass always moves on.
template <class Ready, class Work>
int jobHandlersClaimPassTasks(const hkpSharedPassJob& job, hkpSolverBatchTask* first, Ready ready, Work work) {
    std::atomic<hkInt32>& claims = job.m_taskHeader->batchTasksClaimed;
    const int pass = job.m_pass;
    const auto [slot, sharers] = jobHandlersShareOf(job);
    int claimed = 0;
    // Where the tasks not all claimed begin: the tasks before were claimed in this pass.
    struct Place {
        hkpSolverBatchTask* task;
        int at;
        void next() {
            task = task->m_next;
            ++at;
        }
    };
    Place unclaimed{first, 0};
    for (;;) {
        while (unclaimed.task && unclaimed.at < job.m_numTasks &&
               unclaimed.task->m_claimedPass.load(std::memory_order_relaxed) == pass)
            unclaimed.next();
        if (!unclaimed.task || unclaimed.at >= job.m_numTasks)
            break;
        hkpSolverBatchTask* found = nullptr;
        hkpSolverBatchTask* ownFound = nullptr;
        for (Place p = unclaimed; p.task && p.at < job.m_numTasks && !ownFound; p.next()) {
            hkpSolverBatchTask* task = p.task;
            if (task->m_claimedPass.load(std::memory_order_relaxed) == pass || !ready(*task))
                continue;
            const bool own = hkpSolverBatchShareIsOwn(task->m_shareGroup, slot, sharers);
            if (own)
                ownFound = task;
            else if (!found)
                found = task;
        }
        hkpSolverBatchTask* task = ownFound ? ownFound : found;
        // Nothing ready: the tasks waited for are being solved by threads that may need this core.
        if (!task) {
            std::this_thread::yield();
            continue;
        }
        if (task->m_claimedPass.exchange(pass, std::memory_order_relaxed) == pass)
            continue;
        claims.fetch_add(1, std::memory_order_relaxed);
        ++claimed;
        work(*task);
    }
    return claimed;
}

void buildJacobiansWork(hkpMultithreadedJobData& data, Entry& entry) {
    auto& job = hkpJobAs<hkpBuildJacobiansJob>(entry);
    hkMonitorStream::timerBeginList("LtIntegrate", "StBuildJacobians");
    if (job.m_chainTasks) {
        jobHandlersBuildJacobianTask(*job.m_currentTask, *job.m_solverStepInput, true);
    } else {
        job.m_numClaimed = jobHandlersClaimPassTasks(
            job, job.m_taskHeader->batchTasks, [](const hkpSolverBatchTask&) { return true; },
            [&](hkpSolverBatchTask& task) {
                jobHandlersBuildJacobianTask(*task.m_jacobianTask, *job.m_solverStepInput, false);
            });
        HK_TIMER_SPLIT_LIST("StAppGrav");
        const hkpSolverInfo& info = data.world->solverInfo;
        const hkpIslandTaskHeader& header = *job.m_taskHeader;
        jobHandlersRunPassTail(
            job, header.numGravityChunks, [] {},
            [&](hkpVelocityAccumulator* first, hkpVelocityAccumulator* end) {
                jobHandlersApplyGravity(info, header, first, end);
            });
    }
    HK_TIMER_END_LIST();
}

void solveBatchWork(hkpMultithreadedJobData& data, Entry& entry) {
    auto& job = hkpJobAs<hkpSolveBatchJob>(entry);
    const hkpSolverInfo& info = data.world->solverInfo;
    HK_TIMER_BEGIN("Solve");
    job.m_numIterations = info.numMicroSteps;
    job.m_numSteps = info.numSteps;
    const int pass = job.m_pass;
    job.m_numClaimed = jobHandlersClaimPassTasks(
        job, job.m_currentTask, [pass](const hkpSolverBatchTask& task) { return jobHandlersBatchReady(task, pass); },
        [&](hkpSolverBatchTask& task) {
            jobHandlersSolveBatchTask(info, job, task);
            task.m_solvedPass.store(pass, std::memory_order_release);
        });
    HK_TIMER_END();
    if (job.m_iterationIndex + 1 < job.m_numIterations)
        return;
    HK_TIMER_BEGIN("IntVel");
    hkpIslandTaskHeader& header = *job.m_taskHeader;
    // The last step's velocities are the records' last write: each chunk's bodies move on at once, on the thread
    // that holds their records, instead of in jobs of their own after the pass.
    const bool motionsHere = hkpIntegratesMotionsInPassTail(header);
    jobHandlersRunPassTail(
        job, header.numVelocityChunks, [&] { jobHandlersJudgeContactGroups(info, header, job); },
        [&](hkpVelocityAccumulator* first, hkpVelocityAccumulator* end) {
            if (jobHandlersIntegrateVelocities(info, header, job.m_stepIndex, first, end) && motionsHere)
                jobHandlersIntegrateMotions(data, header, first, end);
        });
    HK_TIMER_END();
}

void integrateVelocitiesWork(hkpMultithreadedJobData& data, Entry& entry) {
    auto& job = hkpJobAs<hkpIntegrateVelocitiesJob>(entry);
    HK_TIMER_BEGIN("IntVel");
    job.m_isLastStep = jobHandlersIntegrateVelocities(data.world->solverInfo, *job.m_taskHeader, job.m_stepIndex,
                                                      job.m_first, job.m_end)
                           ? 1
                           : 0;
    HK_TIMER_END();
}

void exportWork(hkpMultithreadedJobData& data, Entry& entry) {
    auto& job = hkpJobAs<hkpExportJob>(entry);
    HK_TIMER_BEGIN("SolverExport");
    JobHandlersTableView view(*job.m_taskHeader);
    hkpSolverBatchTask* task = job.m_currentTask;
    for (int t = 0; t < job.m_numTasks; ++t, task = task->m_next)
        hkpExportSolverResults(data.world->solverInfo, task->m_results, task->m_jacobians, task->m_bodyRecords,
                               view.table, task->m_impulseLimits.m_breaches);
    HK_TIMER_END();
}

void integrateMotionsWork(hkpMultithreadedJobData& data, Entry& entry) {
    auto& job = hkpJobAs<hkpIntegrateMotionsJob>(entry);
    hkpIslandTaskHeader& header = *job.m_taskHeader;
    HK_TIMER_BEGIN("IntegrateMotions");
    hkpEntity* const* entities = header.entities + job.m_firstEntity;
    job.m_numInactiveFrames =
        hkpIntegrateFromBodyVelocityRecords(data.world->solverInfo, *data.stepInfo,
                                            header.bodyRecords + job.m_firstEntity + 1, entities, job.m_numEntities);
    hkpRecalcEntityAabbsBatch(*data.world->collisionInput, entities, job.m_numEntities);
    HK_TIMER_END();
}

// A job of the chain as the queue runs it: its work, then its end through the queue.
template <void (*Work)(hkpMultithreadedJobData&, Entry&)>
hkJobQueue::JobStatus jobHandlersWorkThenEnd(hkpMultithreadedJobData& data, hkJobQueue& queue, Entry& entry) {
    Work(data, entry);
    return jobHandlersEnd(queue, entry);
}

// Accumulator work the queue refused to hold (its ring could not grow) is done by the calling thread, whose island
// job is still open, so the island's count of open jobs cannot reach zero here: the island is still stepped.
void jobHandlersBuildAccumulatorsHere(hkpMultithreadedJobData& data, hkJobQueue& queue, Entry& accumulators,
                                      int numParts) {
    buildAccumulatorsWork(data, accumulators);
    queue.lockQueue();
    hkpJobAs<hkpBuildAccumulatorsJob>(accumulators).m_taskHeader->openJobs -= numParts;
    queue.unlockQueue();
}

// The accumulator jobs of an island gathered beside them, a queued job a part: each wakes a sleeping thread at once.
// Queued as one job, the parts would wake threads one after another as each thread splits off its part, and the
// integrate job would have gathered most parts itself before they came. Same parts, same order.
void jobHandlersQueueAccumulatorParts(hkpMultithreadedJobData& data, hkJobQueue& queue, const Entry& accumulators) {
    Entry part = accumulators;
    auto& build = hkpJobAs<hkpBuildAccumulatorsJob>(part);
    const int end = build.m_firstEntity + build.m_numEntities;
    for (int first = build.m_firstEntity; first < end; first += HK_DYNAMICS_JOB_ENTITIES_PER_PART) {
        build.m_firstEntity = first;
        build.m_numEntities = std::min(HK_DYNAMICS_JOB_ENTITIES_PER_PART, end - first);
        if (!queue.addJobRecord(part, hkJobQueue::JOB_LOW_PRIORITY))
            jobHandlersBuildAccumulatorsHere(data, queue, part, 1);
    }
}

// Runs the island's whole chain on this thread, its split (if due) after it, and queues its broad-phase job.
hkJobQueue::JobStatus jobHandlersRunChainHere(hkpMultithreadedJobData& data, hkJobQueue& queue,
                                              const Entry& accumulators, const Entry& tasksDone, Entry& entry) {
    hkpIslandTaskHeader& header = *hkpJobAs<hkpDynamicsJob>(tasksDone).m_taskHeader;
    // The split job would count down the island's parts under the queue's lock while this thread counts without
    // it: the split runs here after the chain instead.
    const bool split = header.splitRequested != 0;
    if (split) {
        header.splitRequested = 0;
        header.openIntegrateParts--;
    }
    HK_TIMER_END_LIST();
    Entry broadPhase;
    hkpRunIslandChain(data, queue, accumulators, broadPhase);
    hkpRunIslandChain(data, queue, tasksDone, broadPhase);
    if (split)
        jobHandlersSplit(data.world, hkpJobAs<hkpDynamicsJob>(tasksDone).m_island, header);
    entry = broadPhase;
    return queue.finishAddAndGetNextJob(0, entry, hkJobQueue::JOB_LOW_PRIORITY, entry, hkJobQueue::WAIT_FOR_NEXT_JOB);
}

// Without a task header the island is solved here and not split; its broad-phase job runs without one, and the
// island does not go to sleep in this step.
hkJobQueue::JobStatus jobHandlersStepWithoutHeader(hkpMultithreadedJobData& data, hkJobQueue& queue, Entry& entry,
                                                   hkpSimulationIsland* island) {
    HK_WARN(0x5C3D7A10, "integrateIslandJob: no memory for the island's task header; the island is stepped on one "
                        "thread and not split in this step");
    hkpWorld* world = data.world;
    hkpEntity* const* entities = island->entities.begin();
    const int numEntities = island->entities.getSize();
    if (island->constraintInfo.sizeOfSchemas != 0) {
        hkpSolverStepInput input = data.solverStepInput;
        hkpSolveConstrainedIsland(*data.stepInfo, world->solverInfo, input, island, entities, numEntities);
    } else {
        hkpIntegrateUnconstrainedIsland(world->solverInfo, *data.stepInfo, world->solverInfo.gravityPerStep, entities,
                                        numEntities);
        hkpRecalcEntityAabbsBatch(*world->collisionInput, entities, numEntities);
    }
    HK_TIMER_END_LIST();
    auto& broadPhase = hkpJobAs<hkpBroadPhaseJob>(entry);
    broadPhase.setHeader(DYNJOB_BROAD_PHASE, 2, sizeof(hkpBroadPhaseJob));
    broadPhase.m_taskHeader = nullptr;
    broadPhase.m_numIslands = 1;
    return queue.finishAddAndGetNextJob(0, entry, hkJobQueue::JOB_LOW_PRIORITY, entry, hkJobQueue::WAIT_FOR_NEXT_JOB);
}

} // namespace

hkJobQueue::JobStatus integrateIslandJob(hkpMultithreadedJobData& data, hkJobQueue& queue, Entry& entry) {
    auto& job = hkpJobAs<hkpIntegrateJob>(entry);
    hkpWorld* world = data.world;
    hkpSimulationIsland* island = job.m_island;
    hkMonitorStream::timerBeginList("LtIntegrate", "StInit");
    if (!world->processActionsInSingleThread) {
        HK_TIMER_SPLIT_LIST("Actions");
        for (hkpAction* action : island->actions)
            if (action)
                action->applyAction(world->stepInfo);
    }

    hkpIslandTaskHeader* header = hkpCreateIslandTaskHeader(island);
    if (!header)
        return jobHandlersStepWithoutHeader(data, queue, entry, island);
    HK_TIMER_SPLIT_LIST("Island Splitting");
    HK_TIMER_SPLIT_LIST("SplitIslands");
    const bool split = jobHandlersDecideSplit(world, island);
    const int numEntities = island->entities.getSize();
    const int n = numEntities > island->numConstraints ? numEntities : island->numConstraints;
    const int config = static_cast<hkpMultiThreadedSimulation*>(data.simulation)->multithreadConfig.m_value;

    if (island->constraintInfo.sizeOfSchemas != 0 && n >= config && numEntities > 0) {
        HK_TIMER_SPLIT_LIST("SetupJobs");
        if (split) {
            // The split rewrites the island's entity array while the integrate jobs read it: they read a copy.
            // Without the copy the island is solved here, before the split.
            auto* copy = static_cast<hkpEntity**>(hkThreadMemory::getInstance().allocateChunk(
                numEntities * int(sizeof(hkpEntity*)), HK_MEMORY_CLASS_ARRAY));
            if (copy) {
                std::memcpy(copy, island->entities.begin(), sizeof(hkpEntity*) * size_t(numEntities));
                header->entities = copy;
                header->entitiesCapacity = numEntities;
                header->ownsEntities = 1;
            }
        }
        if ((!split || header->ownsEntities) && jobHandlersAllocateBuffer(island, *header)) {
            header->numSolverResults = island->constraintInfo.numSolverResults;
            header->numSolverElemTemps = island->constraintInfo.numSolverElemTemps;
            header->solverStepInput = &data.solverStepInput;
            header->splitRequested = split ? 1 : 0;
            header->exportState = 0;
            const int parts = (numEntities - 1) / HK_DYNAMICS_JOB_ENTITIES_PER_PART;
            header->openIntegrateParts = parts + 1 + (split ? 1 : 0);
            header->openJobs = parts + 2;

            Entry accumulators;
            std::memcpy(accumulators.m_data, entry.m_data, sizeof(accumulators.m_data));
            auto& build = hkpJobAs<hkpBuildAccumulatorsJob>(accumulators);
            build.setHeader(DYNJOB_BUILD_ACCUMULATORS, 1, sizeof(hkpBuildAccumulatorsJob));
            build.m_taskHeader = header;
            build.m_entities = header->entities;
            build.m_firstEntity = 0;
            build.m_numEntities = numEntities;

            Entry done;
            std::memset(done.m_data, 0, sizeof(done.m_data));
            auto& finished = hkpJobAs<hkpJacobianTasksDoneJob>(done);
            finished.setHeader(DYNJOB_JACOBIAN_TASKS_DONE, 1, sizeof(hkpJacobianTasksDoneJob));
            finished.copyIslandFrom(job);
            finished.m_taskHeader = header;

            // An island of several accumulator parts queues them before the cut, and they gather their bodies'
            // constraints for it. Otherwise the tasks come first: an accumulator job already queued could not be
            // called back if they failed.
            const bool beside =
                numEntities > HK_DYNAMICS_JOB_ENTITIES_PER_PART && hkpBeginConstraintGather(island, *header);
            if (beside)
                jobHandlersQueueAccumulatorParts(data, queue, accumulators);
            const int solverFlag = world->solverInfo.solverFlag;
            if (beside ? hkpCutGatheredConstraints(island, *header, solverFlag)
                       : createJacobianTasks(island, *header, solverFlag)) {
                // The Jacobian builders read the fixed record of their task.
                if (!header->solveAsOneStream)
                    for (int t = 0; t < header->numJacobianTasks; ++t)
                        if (const hkUint16 copy = hkpFixedRecordCopyIndex(numEntities, t))
                            header->bodyRecords[copy] = header->bodyRecords[0];
                if (hkpRunsIslandChainInOneJob(*header))
                    return jobHandlersRunChainHere(data, queue, accumulators, done, entry);
                if (!beside && !queue.addJobRecord(accumulators, hkJobQueue::JOB_LOW_PRIORITY))
                    jobHandlersBuildAccumulatorsHere(data, queue, accumulators,
                                                     hkpNumAccumulatorParts(numEntities));
                HK_TIMER_END_LIST();
                entry = done;
                return jobHandlersEnd(queue, entry);
            }
            if (beside) {
                // The accumulators are under way: once they are done, the solve job solves the island on one thread.
                header->solveOnOneThread = 1;
                HK_TIMER_END_LIST();
                entry = done;
                return jobHandlersEnd(queue, entry);
            }
            // Without its tasks the island is solved here after all.
            hkThreadMemory::getInstance().getMainMemoryManager()->deallocateRuntimeBlock(
                header->solverBuffer, header->solverBufferSize, JOB_SOLVER_BUFFER_MEMORY_CLASS);
            header->solverBuffer = nullptr;
        }
        if (header->ownsEntities) {
            hkThreadMemory::getInstance().deallocateChunk(const_cast<hkpEntity**>(header->entities),
                                                          header->entitiesCapacity * int(sizeof(hkpEntity*)),
                                                          HK_MEMORY_CLASS_ARRAY);
            header->entities = island->entities.begin();
            header->ownsEntities = 0;
        }
    }

    int inactiveFrames;
    hkpEntity* const* entities = island->entities.begin();
    if (island->constraintInfo.sizeOfSchemas != 0) {
        HK_TIMER_SPLIT_LIST("Solver 1Cpu");
        hkpSolverStepInput input = data.solverStepInput;
        inactiveFrames =
            hkpSolveConstrainedIsland(*data.stepInfo, world->solverInfo, input, island, entities, numEntities);
    } else {
        HK_TIMER_SPLIT_LIST("SingleObj");
        inactiveFrames = hkpIntegrateUnconstrainedIsland(world->solverInfo, *data.stepInfo,
                                                         world->solverInfo.gravityPerStep, entities, numEntities);
        hkpRecalcEntityAabbsBatch(*world->collisionInput, entities, numEntities);
    }
    if (inactiveFrames <= HK_DYNAMICS_JOB_AWAKE_FRAMES)
        header->mayDeactivate = 0;
    if (split)
        jobHandlersSplit(world, island, *header);
    HK_TIMER_END_LIST();
    header->exportState = 1;
    auto& broadPhase = hkpJobAs<hkpBroadPhaseJob>(entry);
    broadPhase.setHeader(DYNJOB_BROAD_PHASE, 2, sizeof(hkpBroadPhaseJob));
    broadPhase.m_taskHeader = header;
    broadPhase.m_numIslands = 1;
    return queue.finishAddAndGetNextJob(0, entry, hkJobQueue::JOB_LOW_PRIORITY, entry, hkJobQueue::WAIT_FOR_NEXT_JOB);
}

hkJobQueue::JobStatus splitIslandJob(hkpMultithreadedJobData& data, hkJobQueue& queue, Entry& entry) {
    auto& job = hkpJobAs<hkpSplitIslandJob>(entry);
    jobHandlersSplit(data.world, job.m_island, *job.m_taskHeader);
    return jobHandlersEnd(queue, entry);
}

namespace {

// The island's cut failed after its accumulators ran: its bodies get the velocities they started the step with, and
// the island is solved, moved and split as the integrate job would have without a queue.
hkJobQueue::JobStatus jobHandlersSolveOnOneThread(hkpMultithreadedJobData& data, hkJobQueue& queue, Entry& entry) {
    auto& job = hkpJobAs<hkpSolveIslandJob>(entry);
    hkpIslandTaskHeader& header = *job.m_taskHeader;
    hkpSimulationIsland* island = job.m_island;
    hkMonitorStream::timerBeginList("LtIntegrate", "Solver 1Cpu");
    const hkVector4* kept = header.velocitiesBeforeAccumulators;
    for (int i = 0; i < header.numEntities; ++i, kept += 2) {
        hkpMotion& motion = *header.entities[i]->getMotion();
        motion.linearVelocity = kept[0];
        motion.angularVelocity = kept[1];
    }
    hkpSolverStepInput input = data.solverStepInput;
    const int inactiveFrames = hkpSolveConstrainedIsland(*data.stepInfo, data.world->solverInfo, input, island,
                                                         header.entities, header.numEntities);
    if (inactiveFrames <= HK_DYNAMICS_JOB_AWAKE_FRAMES)
        header.mayDeactivate = 0;
    if (header.splitRequested)
        jobHandlersSplit(data.world, island, header);
    HK_TIMER_END_LIST();
    return jobHandlersEnd(queue, entry);
}

} // namespace

hkJobQueue::JobStatus solveIslandJob(hkpMultithreadedJobData& data, hkJobQueue& queue, Entry& entry) {
    auto& job = hkpJobAs<hkpSolveIslandJob>(entry);
    hkpIslandTaskHeader& header = *job.m_taskHeader;
    if (header.solveOnOneThread)
        return jobHandlersSolveOnOneThread(data, queue, entry);
    const hkpSolverInfo& info = data.world->solverInfo;
    char* buffer = static_cast<char*>(job.m_buffer);
    auto* records = reinterpret_cast<hkpVelocityAccumulator*>(buffer + job.m_bodyRecordsOffset);
    void* stream = buffer + job.m_jacobiansOffset;
    auto* temps = reinterpret_cast<hkReal*>(buffer + job.m_resultsOffset);
    hkMonitorStream::timerBeginList("LtIntegrate", "StSolve");
    std::memset(temps, 0, size_t(jobHandlersRound16(4 * job.m_numSolverElemTemps)));
    hkpJointRowRebuild joints(*header.solverStepInput);
    for (const hkpJacobianTask* t = header.jacobianTasks; t; t = t->m_next)
        jobHandlersAddJoints(*t, joints);
    joints.keepStartRecords(records, header.numEntities + 1);
    const hkpSolverStepHook rebuildJoints{&hkpJointRowRebuild::beforeStep, &joints};
    hkpSolveJacobianRecordsAllSteps(info, stream, records, temps, joints.isEmpty() ? nullptr : &rebuildJoints);
    // Before the integrate job is queued: it and this job's export read the records side by side.
    hkpStopFailedBodyRecords(records + 1, header.entities, header.numEntities);

    Entry motions;
    std::memset(motions.m_data, 0, sizeof(motions.m_data));
    auto& integrate = hkpJobAs<hkpIntegrateMotionsJob>(motions);
    integrate.setHeader(DYNJOB_INTEGRATE_MOTIONS, 2, sizeof(hkpIntegrateMotionsJob));
    integrate.copyIslandFrom(job);
    integrate.m_exportTasks = header.firstBatchSet;
    integrate.m_solverBuffer = buffer;
    integrate.m_numEntities = header.numEntities;
    integrate.m_firstEntity = 0;
    queue.addJobRecord(motions, hkJobQueue::JOB_LOW_PRIORITY);

    HK_TIMER_SPLIT_LIST("SolverExport");
    JobHandlersTableView view(header);
    hkpImpulseLimitBreachedList& breaches = header.streamImpulseLimits.m_breaches;
    hkpExportSolverResults(info, temps, stream, records, view.table, breaches);
    // The list is handed over inside this job, which alone touches the header's list until the export state
    // says the solve is exported.
    if (breaches.getSize() > 0) {
        header.streamImpulseLimits.m_next = header.impulseLimitLists;
        header.impulseLimitLists = &header.streamImpulseLimits;
    }
    HK_TIMER_END_LIST();
    return jobHandlersEnd(queue, entry);
}

hkJobQueue::JobStatus buildAccumulatorsJob(hkpMultithreadedJobData& data, hkJobQueue& queue, Entry& entry) {
    return jobHandlersWorkThenEnd<buildAccumulatorsWork>(data, queue, entry);
}

hkJobQueue::JobStatus constraintCallbacksJob(hkpMultithreadedJobData& data, hkJobQueue& queue, Entry& entry) {
    return jobHandlersWorkThenEnd<constraintCallbacksWork>(data, queue, entry);
}

hkJobQueue::JobStatus buildJacobiansJob(hkpMultithreadedJobData& data, hkJobQueue& queue, Entry& entry) {
    return jobHandlersWorkThenEnd<buildJacobiansWork>(data, queue, entry);
}

hkJobQueue::JobStatus applyGravityJob(hkpMultithreadedJobData& data, hkJobQueue& queue, Entry& entry) {
    return jobHandlersWorkThenEnd<applyGravityWork>(data, queue, entry);
}

hkJobQueue::JobStatus solveBatchJob(hkpMultithreadedJobData& data, hkJobQueue& queue, Entry& entry) {
    return jobHandlersWorkThenEnd<solveBatchWork>(data, queue, entry);
}

hkJobQueue::JobStatus integrateVelocitiesJob(hkpMultithreadedJobData& data, hkJobQueue& queue, Entry& entry) {
    return jobHandlersWorkThenEnd<integrateVelocitiesWork>(data, queue, entry);
}

hkJobQueue::JobStatus exportJob(hkpMultithreadedJobData& data, hkJobQueue& queue, Entry& entry) {
    return jobHandlersWorkThenEnd<exportWork>(data, queue, entry);
}

hkJobQueue::JobStatus integrateMotionsJob(hkpMultithreadedJobData& data, hkJobQueue& queue, Entry& entry) {
    return jobHandlersWorkThenEnd<integrateMotionsWork>(data, queue, entry);
}

void hkpRunDynamicsJobWork(hkpMultithreadedJobData& data, Entry& job) {
    using Work = void (*)(hkpMultithreadedJobData&, Entry&);
    // The chain between the integrate job and the broad phase; the end of task creation has no work of its own.
    static const Work works[DYNJOB_END] = {nullptr,
                                           buildAccumulatorsWork,
                                           nullptr,
                                           constraintCallbacksWork,
                                           buildJacobiansWork,
                                           nullptr,
                                           nullptr,
                                           applyGravityWork,
                                           solveBatchWork,
                                           integrateVelocitiesWork,
                                           exportWork,
                                           integrateMotionsWork,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr};
    const int subType = hkpJobAs<hkpDynamicsJob>(job).m_jobSubType;
    if (subType < DYNJOB_END && works[subType])
        works[subType](data, job);
}
