#pragma once
// The jobs of a multithreaded step. Every active island travels along its own chain of jobs: integrate, then for a
// large island accumulators, Jacobians, solver passes and motion integration, then broad phase, narrow phase and
// post-collide. A queued job may be handed out in parts (popDynamicsJob), and the finish of the last job of a phase
// creates the next one (finishDynamicsJob); both run inside the job queue's lock, so the open counts of an island's
// task header change only there.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Memory/System/hkSystemMemory.h"
#include "Common/serialization/JobQueue/hkJobQueue.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "constraints/Solver/hkpSolverConstraintTable.h"
#include "constraints/Solver/hkpSolverExport.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <atomic>
#include <cstddef>

struct hkpConstraintAtom;
class hkpConstraintInstance;
class hkpEntity;
class hkpSimulation;
class hkpSimulationIsland;
class hkpVelocityAccumulator;
class hkpWorld;
struct hkpConstraintInternal;
struct hkpIslandTaskHeader;
struct hkpJacobianTask;
struct hkpSolverBatchTask;

enum hkpDynamicsJobType : hkUint8 {
    DYNJOB_INTEGRATE = 0,
    DYNJOB_BUILD_ACCUMULATORS = 1,
    DYNJOB_JACOBIAN_TASKS_DONE = 2,
    DYNJOB_CONSTRAINT_CALLBACKS = 3,
    DYNJOB_BUILD_JACOBIANS = 4,
    DYNJOB_SPLIT_ISLAND = 5,
    DYNJOB_SOLVE = 6,
    DYNJOB_APPLY_GRAVITY = 7,
    DYNJOB_SOLVE_BATCH = 8,
    DYNJOB_INTEGRATE_VELOCITIES = 9,
    DYNJOB_EXPORT = 10,
    DYNJOB_INTEGRATE_MOTIONS = 11,
    DYNJOB_BROAD_PHASE = 12,
    DYNJOB_NARROW_PHASE = 13,
    DYNJOB_POST_COLLIDE = 14,
    DYNJOB_NARROW_PHASE_TOI = 15,
    DYNJOB_END = 16,
};

// Entities per accumulator and integrate-motions part; body records per gravity and velocity chunk.
inline constexpr int HK_DYNAMICS_JOB_ENTITIES_PER_PART = 128;
inline constexpr int HK_DYNAMICS_JOB_RECORD_CHUNK_BYTES = 0x4000;
inline constexpr int HK_DYNAMICS_JOB_RECORDS_PER_CHUNK =
    HK_DYNAMICS_JOB_RECORD_CHUNK_BYTES / int(sizeof(hkpVelocityAccumulator));
// Words of a pass tail's chunk marks: a batched island names its records in 16 bits, so it has at most 0x10000.
inline constexpr int HK_DYNAMICS_JOB_TAIL_CHUNK_WORDS = (0x10000 / HK_DYNAMICS_JOB_RECORDS_PER_CHUNK + 63) / 64;
// Constraints per Jacobian task: a task of 144 entries stays inside thread memory's largest block.
inline constexpr int HK_JACOBIAN_TASK_MAX_CONSTRAINTS = 144;
// A deactivation frame count at or below this keeps an island awake.
inline constexpr int HK_DYNAMICS_JOB_AWAKE_FRAMES = 5;

// What initMtStep fills once per step and every dynamics job reads. Its size is its sizeof: pointers are 64-bit.
struct hkpMultithreadedJobData {
    hkpWorld* world;
    hkpSolverStepInput solverStepInput; // the per-step part; jobs copy the whole record
    hkpWorldCollisionInput collisionInput;
    hkpSimulation* simulation;
    const hkpStepInfo* stepInfo;
    hkReal collisionTolerance; // (m)
    const void* jobFunctions;  // the record that holds the dynamics job-function table
};

// The common part of every dynamics job, after the queue's own 8-byte header and 8 bytes left unwritten.
struct hkpDynamicsJob : hkJob {
    hkUint8 m_unwritten[8];
    hkUint32 m_islandIndex;        // the island's storageIndex in activeSimulationIslands
    hkpSimulationIsland* m_island; // refreshed from the index on every pop
    hkpIslandTaskHeader* m_taskHeader;
    hkpMultithreadedJobData* m_jobData;

    // Writes the queue header: subtype, job type, placement byte, size and the -1 word.
    void setHeader(hkpDynamicsJobType subType, int placement, int size) {
        m_jobSubType = subType;
        m_jobType = (subType == DYNJOB_NARROW_PHASE || subType == DYNJOB_NARROW_PHASE_TOI) ? 1 : 0;
        m_marker = static_cast<hkUint8>(placement);
        m_size = static_cast<hkUint16>(size);
        m_userField = 0xFFFF;
    }
    // The common fields of a follow-up: island index, island, task header and job data.
    void copyIslandFrom(const hkpDynamicsJob& other) {
        m_islandIndex = other.m_islandIndex;
        m_island = other.m_island;
        m_taskHeader = other.m_taskHeader;
        m_jobData = other.m_jobData;
    }
};
static_assert(sizeof(hkJob) + sizeof(hkpDynamicsJob::m_unwritten) == 16 && sizeof(hkpDynamicsJob) == 48);

struct hkpIntegrateJob : hkpDynamicsJob {
    hkInt32 m_numIslands; // the job covers this many islands from the island index
};
struct hkpBuildAccumulatorsJob : hkpDynamicsJob {
    hkpEntity* const* m_entities;
    hkInt32 m_firstEntity;
    hkInt32 m_numEntities;
};
using hkpJacobianTasksDoneJob = hkpDynamicsJob;
using hkpConstraintCallbacksJob = hkpDynamicsJob;
// A pass over every batch task of an island that each thread taking part joins: every thread the queued job is
// handed to claims tasks one at a time through the island's claim count, those of its own share first (see
// hkpSolverBatchShareIsOwn), so a thread works until no task is left without a trip through the queue.
struct hkpSharedPassJob : hkpDynamicsJob {
    hkInt32 m_numTasks;
    // Queued: how many more threads the job may be handed to.
    hkInt32 m_joinersLeft;
    hkInt32 m_numClaimed; // written by the handler: the tasks this thread claimed
    // The threads that took part in the queue when the pass was opened (a bit per thread index), and how many of
    // them share its tasks out: each first claims its own share.
    hkUint32 m_sharers;
    hkInt32 m_numSharers;
    hkInt32 m_pass; // the island's count of passes opened, this one included: the tasks' claim mark
};
// The Jacobians of one stream are built a task per pop along the list. A batched island's are built as a shared
// pass over its batch tasks, so that each task's records are written by the thread that will most likely solve
// them first, and its bodies' records are read where they will be solved; the pass ends with the gravity pass over
// the island's records, shared by the same threads.
struct hkpBuildJacobiansJob : hkpSharedPassJob {
    hkpJacobianTask* m_currentTask;
    const hkpSolverStepInput* m_solverStepInput;
    hkUint8 m_chainTasks; // the tasks form one record stream
};
using hkpSplitIslandJob = hkpDynamicsJob;
struct hkpSolveIslandJob : hkpDynamicsJob {
    void* m_buffer;
    hkInt32 m_bufferSize;
    hkInt32 m_bodyRecordsOffset;
    hkInt32 m_jacobiansOffset;
    hkInt32 m_resultsOffset;
    hkInt32 m_numSolverResults;
    hkInt32 m_numSolverElemTemps;
};
struct hkpApplyGravityJob : hkpDynamicsJob {
    hkpVelocityAccumulator* m_first;
    hkpVelocityAccumulator* m_end;
};
// One solver pass over every batch task of an island, set after set, shared by the threads that join it. A task is
// claimed once the tasks it waits for are solved (see hkpSolverBatchTask::m_after): each body meets its rows in the
// same order whoever solves them, so the result never changes. The last pass of a solver step ends with the step's
// velocity pass over the island's records, shared by the same threads (see hkpIslandTaskHeader::tailPass).
struct hkpSolveBatchJob : hkpSharedPassJob {
    hkInt32 m_stepIndex;
    hkInt32 m_numIterations; // written by the handler
    hkInt32 m_iterationIndex;
    hkpSolverBatchTask* m_currentTask; // the first set's first task
    hkInt32 m_numSteps;                // written by the handler
};
struct hkpIntegrateVelocitiesJob : hkpDynamicsJob {
    hkpVelocityAccumulator* m_first;
    hkpVelocityAccumulator* m_end;
    hkInt32 m_stepIndex;
    hkUint8 m_isLastStep; // written by the handler
};
// The exports of a run of batch tasks along the list: a pop hands out a share of the tasks left, as for a narrow
// phase, since each task's export takes a few microseconds, about as long as a trip through the queue.
struct hkpExportJob : hkpDynamicsJob {
    hkpSolverBatchTask* m_currentTask;
    hkInt32 m_numTasks;  // the tasks from the current one that the job covers
    hkInt32 m_tasksLeft; // queued: the tasks from the current one not handed out yet
};
struct hkpIntegrateMotionsJob : hkpDynamicsJob {
    hkpSolverBatchTask* m_exportTasks; // may be null
    void* m_solverBuffer;
    hkInt32 m_numEntities;
    hkInt32 m_firstEntity;
    hkInt32 m_numInactiveFrames; // written by the handler
};
struct hkpBroadPhaseJob : hkpDynamicsJob {
    hkInt32 m_numIslands;
};

struct hkpNarrowPhaseTaskResults;
struct hkpAgentNnSector;
struct hkpAgentNnEntry;

struct hkpNarrowPhaseJob : hkpDynamicsJob {
    hkpNarrowPhaseTaskResults* m_taskResults; // may be null
    hkUint16 m_taskIndex;
    hkUint16 m_numTasks; // written only with task results
    hkUint16 m_numSectors;
    hkUint16 m_sectorsPerTask;
    hkpAgentNnSector** m_sectors;
    hkReal m_stepInfo[4];
    hkInt32 m_firstSector;
    hkUint16 m_bytesUsedInLastSector;
};
// The narrow-phase tasks a job covers: whole tasks of m_sectorsPerTask sectors, the island's last one perhaps shorter.
inline int hkpNarrowPhaseJobTasks(const hkpNarrowPhaseJob& job) {
    const int perTask = job.m_sectorsPerTask > 0 ? int(job.m_sectorsPerTask) : 1;
    const int tasks = (int(job.m_numSectors) + perTask - 1) / perTask;
    return tasks > 0 ? tasks : 1;
}
struct hkpPostCollideJob : hkpDynamicsJob {
    hkpNarrowPhaseTaskResults* m_taskResults;
};
struct hkpNarrowPhaseToiJob : hkpDynamicsJob {
    hkpNarrowPhaseTaskResults* m_taskResults;
    hkUint16 m_taskIndex;
    hkUint16 m_unwrittenTaskCount;
    hkUint16 m_numEntries;
    hkUint16 m_entriesPerTask;
    hkpAgentNnEntry** m_entries;
    hkReal m_stepInfo[4];
    hkUint8 m_qualityOverride; // every entry is processed with collision-quality record 7
};

// Every job record fits one queue record; its size field is its sizeof.
#define HK_DYNAMICS_JOB_FITS(T) static_assert(sizeof(T) <= sizeof(hkJobQueue::JobQueueEntry), #T " fits a queue record")
HK_DYNAMICS_JOB_FITS(hkpIntegrateJob);
HK_DYNAMICS_JOB_FITS(hkpBuildAccumulatorsJob);
HK_DYNAMICS_JOB_FITS(hkpBuildJacobiansJob);
HK_DYNAMICS_JOB_FITS(hkpSolveIslandJob);
HK_DYNAMICS_JOB_FITS(hkpApplyGravityJob);
HK_DYNAMICS_JOB_FITS(hkpSolveBatchJob);
HK_DYNAMICS_JOB_FITS(hkpIntegrateVelocitiesJob);
HK_DYNAMICS_JOB_FITS(hkpExportJob);
HK_DYNAMICS_JOB_FITS(hkpIntegrateMotionsJob);
HK_DYNAMICS_JOB_FITS(hkpBroadPhaseJob);
HK_DYNAMICS_JOB_FITS(hkpNarrowPhaseJob);
HK_DYNAMICS_JOB_FITS(hkpPostCollideJob);
HK_DYNAMICS_JOB_FITS(hkpNarrowPhaseToiJob);
#undef HK_DYNAMICS_JOB_FITS
// An export job is made in place of an integrate-motions entry, so it must not be the larger of the two.
static_assert(sizeof(hkpExportJob) <= sizeof(hkpIntegrateMotionsJob));

// The task results of a narrow phase cut into several tasks: a head and one pointer per task record.
struct hkpNarrowPhaseTaskResults {
    hkInt32 m_numTasks;
    hkInt32 m_numOpenTasks; // starts at the task count
    hkInt32 m_taskRecordSize;
    void* m_tasks[1];
};

// The breaches of one export, chained onto the island's list for the broad-phase job to fire.
struct hkpImpulseLimitList {
    hkpImpulseLimitList* m_next = nullptr;
    hkpImpulseLimitBreachedList m_breaches;
};

// One constraint of a Jacobian task. 64-bit: five pointers and four 16-bit figures, 48 bytes.
struct hkpJacobianTaskEntry {
    const hkpConstraintAtom* m_atoms;
    hkpConstraintInstance* m_instance;
    void* m_runtime;
    const hkTransform* m_transformA; // the entities' motion transforms
    const hkTransform* m_transformB;
    hkUint16 m_atomsSize;
    hkUint16 m_callbackRequest; // the internal record's callback requests
    hkUint16 m_bodyRecordA;     // body record index; 0 is the fixed record
    hkUint16 m_bodyRecordB;
};
static_assert(sizeof(hkpJacobianTaskEntry) == 48);

// Beyond an entry's named fields: what rebuilding its joint rows between solver steps takes besides the entry.
struct hkpJacobianTaskRecords {
    hkUint32 offset;        // (bytes) of the entry's first record from the task's block start, written by its build job
    hkUint16 sizeOfSchemas; // (bytes) the most its records take
    hkUint16 runtimeSize;   // (bytes)
};

struct hkpJacobianTask {
    hkpJacobianTask* m_next;
    hkpIslandTaskHeader* m_taskHeader;
    hkpVelocityAccumulator* m_bodyRecords;
    hkUint8* m_jacobians;    // write position of its records
    hkUint8* m_jacobiansEnd; // end of its block
    hkInt32 m_numConstraints;
    // Not in the record's named fields: where the task's header entries go in the island's constraint table, so
    // tasks built in parallel never share a table slot.
    hkInt32 m_firstTableEntry;
    hkInt32 m_endTableEntry;
    hkpJacobianTaskEntry m_entries[HK_JACOBIAN_TASK_MAX_CONSTRAINTS];
    hkpJacobianTaskRecords m_records[HK_JACOBIAN_TASK_MAX_CONSTRAINTS];
};
static_assert(sizeof(hkpJacobianTask) <= 8192, "a full Jacobian task fits thread memory's largest block");

struct hkpSolverBatchTask {
    hkpSolverBatchTask* m_next;
    hkpIslandTaskHeader* m_taskHeader;
    hkpVelocityAccumulator* m_bodyRecords;
    hkUint8* m_jacobians;
    hkReal* m_results;
    hkInt32 m_jacobiansSize; // bytes
    hkInt32 m_resultsSize;   // bytes
    hkUint8 m_lastInSet;
    hkUint16 m_numTasksInNextSet;
    hkpSolverBatchTask* m_nextSetFirst;
    // The breaches its export found.
    hkpImpulseLimitList m_impulseLimits;
    // The Jacobian task whose records it solves: its joints' rows are rebuilt before each later solver step.
    hkpJacobianTask* m_jacobianTask;
    // The earlier tasks of an iteration that last touched one of its bodies: it may be solved as soon as these have
    // been in the same pass, so that each body still meets its rows in the order of the sets while a set's tasks
    // need not wait for the whole set before it.
    hkpSolverBatchTask** m_after = nullptr;
    hkInt32 m_numAfter = 0;
    // Where its rows' bodies lie in the island, in groups of about equal rows (see hkpSolverBatchShareIsOwn): the
    // thread whose share holds it prefers it, so that a body's rows stay in one share from set to set and pass to
    // pass, and its record in one core's cache.
    hkUint16 m_shareGroup = 0;
    // The marks are written once a pass and polled by every thread looking for work: a line of their own, whatever
    // the record's alignment, so that the polls do not fetch the fields above again after each write.
    char m_marksLineBefore[HK_CACHE_LINE_SIZE];
    // The pass (the Jacobian build or a solver pass) that last claimed it; a thread claims it for a pass by writing
    // that pass's mark.
    std::atomic<hkInt32> m_claimedPass{0};
    // The pass it has last been solved in, written once its rows are solved.
    std::atomic<hkInt32> m_solvedPass{0};
    char m_marksLineAfter[HK_CACHE_LINE_SIZE];
};

// The groups a pass's tasks are placed in, and whether the thread in `slot` of `sharers` prefers a task of `group`:
// the sharers cut the groups into as many runs as there are sharers. The count divides evenly by every thread count
// up to 8, so that each thread's run holds its part of the rows however many threads share the pass.
inline constexpr int HK_SOLVER_BATCH_SHARE_GROUPS = 840;
inline bool hkpSolverBatchShareIsOwn(int group, int slot, int sharers) {
    return group * sharers / HK_SOLVER_BATCH_SHARE_GROUPS == slot;
}

// One accumulator part of an island whose constraints are gathered beside its accumulator jobs: the first thread to
// claim it (its accumulator job, or the integrate job that waits for the cut) gathers its bodies' constraints into
// the gather's blocks, and the integrate job joins the parts in body order, so that the cut sees the lists a gather
// on one thread gives.
struct hkpGatherPart {
    std::atomic<hkInt32> state{0}; // 0 unclaimed, 1 being gathered, 2 gathered
    hkInt32 firstItem = -1;        // its slots in the gather's blocks; -1 when they were full
    hkInt32 numNormal = 0;         // from firstItem on
    hkInt32 numLate = 0;           // from the slots' end down, in body order
    hkInt32 numCallbacks = 0;
    hkUint8 notNormalType = 0;
    hkUint8 joints = 0;
};

// One per island and step that is solved by several jobs or split.
struct hkpIslandTaskHeader {
    hkInt32 openJobs;
    hkInt32 openIntegrateParts;
    hkInt32 mayDeactivate;
    // The broad-phase barrier: decremented by the island's broad-phase jobs on several threads.
    std::atomic<hkInt32> broadPhaseCounter;
    hkInt32 broadPhaseParticipants;
    void* solverBuffer;
    hkInt32 solverBufferSize;
    // 0 solving, 1 exported, 2 impulse-limit events fired; broad-phase jobs spin on it.
    std::atomic<hkUint8> exportState;
    hkUint8 splitRequested;
    hkpImpulseLimitList* impulseLimitLists;
    hkpVelocityAccumulator* bodyRecords;
    hkpVelocityAccumulator* bodyRecordsEnd;
    hkUint16 numGravityChunks;
    hkUint16 numVelocityChunks;
    void* jacobians;
    void* results;
    hkInt32 numSolverResults;
    hkInt32 numSolverElemTemps;
    const hkpSolverStepInput* solverStepInput;
    hkpEntity* const* entities;
    // Islands may hold more than 65,535 entities: the counts are full width.
    hkInt32 numEntities;
    hkInt32 entitiesCapacity;
    hkUint8 solveAsOneStream;
    hkUint8 solveAsOneStreamCopy;
    hkArray<hkpSimulationIsland*> newIslands;
    hkpJacobianTask* jacobianTasks;
    hkInt32 numJacobianTasks;
    hkpConstraintInternal** callbackConstraints;
    hkInt32 numCallbackConstraints;
    hkpSolverBatchTask* firstBatchSet;
    hkUint16 numTasksInFirstSet;

    // Beyond the named fields. The entity array is the header's own copy when the island is split, since the split
    // rewrites the island's array while the integrate jobs still read it.
    hkUint8 ownsEntities;
    // The island's constraint table, one slot range per Jacobian task (see hkpJacobianTask).
    hkpSolverConstraintTable::Entry* tableEntries;
    hkInt32 numTableEntries;
    hkpSolverBatchTask* batchTasks; // every batch task in creation order, for the export and the release
    hkInt32 callbackCapacity;
    hkpImpulseLimitList streamImpulseLimits; // the breaches of a one-stream solve
    // The body records as a batched solve begins, indexed as the live ones (fixed record copies included), kept by
    // the gravity jobs: the joint rows rebuilt between solver steps are placed from them. Null when the island is
    // solved as one stream or holds no joint.
    hkpVelocityAccumulator* startRecords;
    hkInt32 numStartRecords;
    // The passes opened, the Jacobian build's included (under the queue's lock).
    hkInt32 solvePasses;
    // The contact groups of a batched island span its batches, so they are judged once a solver step's last pass
    // has solved every task: 1 when the first step linked any group.
    hkUint8 hasContactGroups;
    // An island of more than one accumulator part gathers its constraints beside its accumulator jobs, which are
    // queued before the cut: the parts' marks, and what the gather needs until the cut (freed by the cut). Each
    // part keeps its bodies' velocities as the accumulators found them (two per body, the linear first), so that
    // after a failed cut the island is solved on one thread from the velocities it started the step with.
    hkpGatherPart* gatherParts; // the kept velocities follow in the same block
    hkInt32 numGatherParts;
    hkInt32 gatherMarksBytes;
    hkVector4* velocitiesBeforeAccumulators;
    void* constraintGather; // the cut's own record of the gather
    hkInt32 gatherBlockBytes;
    // The cut failed after the accumulators were queued: the island is solved by one solve job on one thread.
    hkUint8 solveOnOneThread;
    // Every solving thread writes the counts below as it claims a task and ends a step's last pass: a line of their
    // own, whatever the header's alignment, apart from the fields every solving thread reads.
    char countsLineBefore[HK_CACHE_LINE_SIZE];
    // The tasks of the pass under way (the Jacobian build or a solver pass) claimed so far.
    std::atomic<hkInt32> batchTasksClaimed;
    // A pass with a tail (the Jacobian build, a solver step's last pass) ends with a pass over the island's record
    // chunks (gravity, velocities) that the threads of the pass share: the tasks done so far, the thread that does
    // the last one opening the tail (the contact groups judged first) by writing the pass's mark, and the chunks
    // taken so far (a bit per chunk). The open of the next pass clears them, once every thread of this one has left.
    // The mask covers 0x10000 records: createJacobianTasks solves an island as one stream, with no pass tail, once
    // its records and fixed-record copies pass 0xFFFF.
    std::atomic<hkInt32> passTasksDone;
    std::atomic<hkInt32> tailPass;
    std::atomic<hkUint64> tailChunksTaken[HK_DYNAMICS_JOB_TAIL_CHUNK_WORDS];
    char countsLineAfter[HK_CACHE_LINE_SIZE];
};

// The job functions of type 0 and 1 (16 entries, each processDynamicsJob).
hkJobQueue::JobStatus processDynamicsJob(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
// Answers 0 when the queued job left whole, else how many threads what stays queued can still be handed to.
int popDynamicsJob(hkJobQueue& queue, hkJobQueue::SharedData& data, hkJobQueue::JobQueueEntry& queuedJob,
                   hkJobQueue::JobQueueEntry& jobOut);
int finishDynamicsJob(hkJobQueue& queue, hkJobQueue::SharedData& data, const hkJobQueue::JobQueueEntry& finishedJob,
                      hkJobQueue::JobQueueEntry& followUp, hkJobQueue::JobPriority& followUpPriority);
// The table of 16 job functions the world registers.
const hkJobQueue::ProcessJobFunc* hkpGetDynamicsJobFunctions();
// The parts of the pop and the finish that need no queue lock when one thread owns the island's whole chain: the
// next part cut off a queued job (its island left as it is; 1 when a part stays queued), and the count and
// follow-up of a finished part (0 when `followUp` was written).
int hkpCutDynamicsJob(const hkJobQueue& queue, hkJobQueue::JobQueueEntry& queuedJob, hkJobQueue::JobQueueEntry& jobOut);
int hkpFinishDynamicsJobPart(hkJobQueue& queue, const hkJobQueue::JobQueueEntry& finishedJob,
                             hkJobQueue::JobQueueEntry& followUp);
// The accumulator parts of an island of numEntities bodies.
int hkpNumAccumulatorParts(int numEntities);
// Ring room for an integrate job over these islands: the islands' records and the accumulator parts each island
// may queue at once; on one thread every island's parts are queued before the first runs.
int hkpIntegrateJobRecordsToReserve(const hkArray<hkpSimulationIsland*>& islands);

// Cuts the island's constraints into Jacobian tasks (and, unless they form one stream, solver batch sets) and
// hands them, the callback list and the first set to the header. The header's jacobians and results give where the
// blocks start; returns false, the header's lists left empty, when a task cannot be allocated.
bool createJacobianTasks(hkpSimulationIsland* island, hkpIslandTaskHeader& header, int solverFlag);
// createJacobianTasks in two halves around the queueing of an island's accumulator jobs, whose parts gather their
// bodies' constraints beside it. The first writes the bodies' solver data and the entity map (on this thread's stack
// area) and readies the part marks; false, nothing kept, when memory refused them: createJacobianTasks then cuts
// the island alone. The second gathers the parts no job has claimed, waits for those being gathered, joins them in
// body order and cuts them as createJacobianTasks does, with its answer.
bool hkpBeginConstraintGather(hkpSimulationIsland* island, hkpIslandTaskHeader& header);
bool hkpCutGatheredConstraints(hkpSimulationIsland* island, hkpIslandTaskHeader& header, int solverFlag);
// An accumulator job's share of the gather: the part's constraints, unless another thread claimed the part first.
void hkpGatherConstraintsOfPart(hkpIslandTaskHeader& header, int part);
// The bytes of Jacobian blocks and of result areas the tasks of the header take (valid after createJacobianTasks).
void hkpGetJacobianTaskAreaSizes(const hkpIslandTaskHeader& header, int& jacobiansBytes, int& resultsBytes);

// The body record a batch task uses for the fixed world: a copy of record 0 after the island's end slot, one per
// task, so that batches solved side by side never write one record; 0 (record 0 itself) when the index would not
// fit a record index.
inline hkUint16 hkpFixedRecordCopyIndex(int numEntities, int task) {
    const int index = numEntities + 2 + task;
    return index <= 0xFFFF ? hkUint16(index) : hkUint16(0);
}

// Task header life: made by the integrate job (null when its memory is refused), freed by the island's last
// broad-phase job.
hkpIslandTaskHeader* hkpCreateIslandTaskHeader(hkpSimulationIsland* island);
void hkpFreeIslandTaskHeader(hkpIslandTaskHeader* header);
// Frees the header's task lists, callback list and constraint table.
void hkpFreeJacobianTasks(hkpIslandTaskHeader& header);

// A batched island whose constraints fit one Jacobian task and whose bodies fit one accumulator part has one solver
// batch and one part of body work, so each of its jobs can only wait for the one before: its chain from the
// accumulators to the export runs inside its integrate job instead (same jobs, same order, same results), sparing
// the queue trips and wake-ups of some thirty jobs a step. An island of many bodies keeps its parts spread.
bool hkpRunsIslandChainInOneJob(const hkpIslandTaskHeader& header);
// A batched island whose chain runs through the queue integrates its bodies' motions in the tail of its last solver
// pass, chunk by chunk as each chunk's last velocities are written; its chain then goes on with the export and the
// broad phase. An island run in one job keeps its integrate-motions job.
bool hkpIntegratesMotionsInPassTail(const hkpIslandTaskHeader& header);
// Runs the chain that starts with `first` on this thread until it runs dry; the island's broad-phase job, made on
// the way, is written to `broadPhase` for the caller to queue.
void hkpRunIslandChain(hkpMultithreadedJobData& data, hkJobQueue& queue, hkJobQueue::JobQueueEntry first,
                       hkJobQueue::JobQueueEntry& broadPhase);
// The work of a chain job (accumulators to export) without ending it through the queue.
void hkpRunDynamicsJobWork(hkpMultithreadedJobData& data, hkJobQueue::JobQueueEntry& job);

// The handlers: each runs its job and ends it through the queue, returning the queue's answer.
hkJobQueue::JobStatus integrateIslandJob(hkpMultithreadedJobData& data, hkJobQueue& queue,
                                         hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus buildAccumulatorsJob(hkpMultithreadedJobData& data, hkJobQueue& queue,
                                           hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus constraintCallbacksJob(hkpMultithreadedJobData& data, hkJobQueue& queue,
                                             hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus buildJacobiansJob(hkpMultithreadedJobData& data, hkJobQueue& queue,
                                        hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus splitIslandJob(hkpMultithreadedJobData& data, hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus solveIslandJob(hkpMultithreadedJobData& data, hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus applyGravityJob(hkpMultithreadedJobData& data, hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus solveBatchJob(hkpMultithreadedJobData& data, hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus integrateVelocitiesJob(hkpMultithreadedJobData& data, hkJobQueue& queue,
                                             hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus exportJob(hkpMultithreadedJobData& data, hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus integrateMotionsJob(hkpMultithreadedJobData& data, hkJobQueue& queue,
                                          hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus broadPhaseJob(hkpMultithreadedJobData& data, hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus narrowPhaseJob(hkpMultithreadedJobData& data, hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
// Without a queue (an island's tasks collided on the calling thread) it returns ALL_JOBS_FINISHED instead of ending
// the job.
hkJobQueue::JobStatus postCollideJob(hkpMultithreadedJobData& data, hkJobQueue* queue, hkJobQueue::JobQueueEntry& job);

template <class T> T& hkpJobAs(hkJobQueue::JobQueueEntry& entry) {
    return *reinterpret_cast<T*>(entry.m_data);
}
template <class T> const T& hkpJobAs(const hkJobQueue::JobQueueEntry& entry) {
    return *reinterpret_cast<const T*>(entry.m_data);
}
