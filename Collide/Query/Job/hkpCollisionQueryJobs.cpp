/*
 * Answers batches of collision queries as queue jobs: box queries against MOPP code and kd-trees,
 * and closest points and linear casts for given pairs or against a broad phase. A job function
 * walks the commands of its record, writes into the buffers they point at and leaves through
 * hkpQueryJobFinishAndNext. The split step cuts batches into parts, and the finish step keeps the
 * pending count and signals when it comes to 0. World closest points differs from the others in
 * that it can spawn pair jobs, which share its completion fields.
 */
#include "Collide/Query/Job/hkpCollisionQueryJobs.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Filter/hkpCollidableCollidableFilter.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Collide/KdTree/hkKdTree.h"
#include "Collide/Mopp/Machine/hkpMoppObbVirtualMachine.h"
#include "Collide/Query/Caster/hkpWorldRayCaster.h"
#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/System/Error/hkErrStream.h"

#include <cstring>

namespace {

// Handed to the queue together with the number of subtypes, so a function has to stand at the
// position of its subtype. The last subtype has no function.
const hkJobQueue::ProcessJobFunc collisionQueryJobFunctions[HK_COLLISION_QUERY_NUM_SUBTYPES] = {
    hkpMoppAabbQueryJobFunc,
    hkpPairGetClosestPointsJobFunc,
    hkpWorldGetClosestPointsJobFunc,
    hkpPairLinearCastJobFunc,
    hkpWorldLinearCastJobFunc,
    hkpKdTreeAabbJobFunc,
    nullptr,
};

// Capacities of the pair commands as their local buffers can take them.
int collisionQueryLocalCapacity(int capacity) {
    // A negative capacity becomes 0, with which the collector ignores every point. The upper bound
    // keeps the collector inside the fixed local array, whatever the command asks for.
    return capacity < 0 ? 0 : (capacity > HK_PAIR_QUERY_MAX_RESULTS ? HK_PAIR_QUERY_MAX_RESULTS : capacity);
}

// The test on count matters for commands without a buffer: memcpy must not be given a null
// pointer, even for 0 bytes.
void collisionQueryCopyPoints(hkpRootCdPoint* to, const hkpRootCdPoint* from, int count) {
    if (count > 0)
        std::memcpy(static_cast<void*>(to), from, sizeof(hkpRootCdPoint) * size_t(count));
}

} // namespace

// This and the following init functions tie a record type to its subtype. The job functions and
// the split step cast the raw record by that subtype, so a mismatched pair would read the wrong
// layout.
void hkpInitMoppAabbQueryJob(hkpMoppAabbQueryJob& job) {
    hkpInitQueryJob(job, HK_JOB_TYPE_COLLISION_QUERY, HK_COLLISION_QUERY_MOPP_AABB);
}
void hkpInitPairGetClosestPointsJob(hkpPairGetClosestPointsJob& job) {
    hkpInitQueryJob(job, HK_JOB_TYPE_COLLISION_QUERY, HK_COLLISION_QUERY_PAIR_GET_CLOSEST_POINTS);
}
void hkpInitWorldGetClosestPointsJob(hkpWorldGetClosestPointsJob& job) {
    hkpInitQueryJob(job, HK_JOB_TYPE_COLLISION_QUERY, HK_COLLISION_QUERY_WORLD_GET_CLOSEST_POINTS);
}
void hkpInitPairLinearCastJob(hkpPairLinearCastJob& job) {
    hkpInitQueryJob(job, HK_JOB_TYPE_COLLISION_QUERY, HK_COLLISION_QUERY_PAIR_LINEAR_CAST);
}
void hkpInitWorldLinearCastJob(hkpWorldLinearCastJob& job) {
    hkpInitQueryJob(job, HK_JOB_TYPE_COLLISION_QUERY, HK_COLLISION_QUERY_WORLD_LINEAR_CAST);
}
void hkpInitKdTreeAabbJob(hkpKdTreeAabbJob& job) {
    hkpInitQueryJob(job, HK_JOB_TYPE_COLLISION_QUERY, HK_COLLISION_QUERY_KD_TREE_AABB);
}

// Keeps the nearest points that fit the buffer. hkpKeepNearestSlot picks the slot, a free one or
// that of a point to be replaced, and a negative slot means the new point is not kept.
void hkpFixedBufferCdPointCollector::addCdPoint(const hkpCdPoint& point) {
    if (capacity <= 0)
        return;
    const hkReal distance = point.contact.getDistance();
    hkReal replaced;
    const int slot = hkpKeepNearestSlot(
        count, capacity, distance, [this](int i) { return results[i].m_contact.getDistance(); }, replaced);
    if (slot >= 0) {
        // Derived from count after the slot was chosen, so that it stays right whether the point
        // was added or took the place of another.
        nextFree = results + count;
        hkpRootCdPoint& record = results[slot];
        record.m_contact = point.contact;
        record.m_rootCollidableA = point.cdBodyA->getRootCollidable();
        record.m_shapeKeyA = point.cdBodyA->shapeKey;
        record.m_rootCollidableB = point.cdBodyB->getRootCollidable();
        record.m_shapeKeyB = point.cdBodyB->shapeKey;
    }
    // The bound follows the nearest point seen, not the farthest one kept: distances 0.5, 0.2 and
    // 0.4 leave it at 0.2. With a capacity of 0 the early return above leaves it unchanged.
    if (distance < earlyOutDistance)
        earlyOutDistance = distance;
}

// Called by the broad-phase cast for each candidate. The returned distance is the collector's
// current bound, and a skipped candidate returns it unchanged. The shape is tested first, because
// the agent lookup below needs its type.
hkReal hkCpuWorldLinearCastCollector::addBroadPhaseHandle(const hkpBroadPhaseHandle* handle, int) {
    const hkpCollidable* collidable = hkpGetHandleCollidable(handle);
    // A world without a filter allows every pair.
    if (!collidable->shape || collidable == movingCollidable ||
        (filter && !filter->isCollisionEnabled(*movingCollidable, *collidable)))
        return hitCollector->earlyOutDistance;
    // The agent is looked up by the ordered pair of shape types, so the moving collidable has to
    // come first here and in the call. The null argument means that no start points are collected.
    const hkpCollisionAgentFuncs& funcs =
        agentInput.dispatcher->getCollisionAgentFuncs(movingShapeType, collidable->shape->getType());
    funcs.linearCastFunc(*movingCollidable, *collidable, agentInput, *hitCollector, nullptr);
    return hitCollector->earlyOutDistance;
}

// Measures each pair into a local buffer and copies the points out afterwards, since the room
// needed in a shared result buffer is known only once the pair is done. World closest points also
// calls it directly for pairs it does not pass on as jobs.
void hkpCollQueryPairClosestPointsKernel(const hkpCollisionInput& collisionInput, hkReal tolerance,
                                         hkpCollidablePairQuery* commands, int numCommands) {
    // The tolerance belongs to the query, so it is set in a copy; the caller's input is const and
    // may serve other jobs at the same time.
    hkpCollisionInput input = collisionInput;
    input.tolerance = tolerance;
    const hkpCollisionDispatcher& dispatcher = *input.dispatcher;
    for (int c = 0; c < numCommands; ++c) {
        hkpCollidablePairQuery& cmd = commands[c];
        hkpRootCdPoint local[HK_PAIR_QUERY_MAX_RESULTS];
        hkpFixedBufferCdPointCollector collector(local, collisionQueryLocalCapacity(cmd.m_resultsCapacity));
        const hkpCollidable& a = *cmd.m_collidableA;
        const hkpCollidable& b = *cmd.m_collidableB;
        dispatcher.getCollisionAgentFuncs(a.shape->getType(), b.shape->getType())
            .getClosestPointsFunc(a, b, input, collector);
        const int count = collector.count;
        int first = 0;
        // With a shared count several pairs append to one buffer, and the reservation gives this
        // pair its first index. If 8 of 10 places are taken, a pair with 3 points gets a negative
        // index and is left out, its m_numResults untouched. Without a shared count the pair owns
        // the buffer and writes from 0.
        if (cmd.m_sharedCount) {
            // All of the pair's points or none: a partial set would not be the pair's nearest.
            first = hkpQueryJobReserve(cmd.m_sharedCount, count, cmd.m_resultsCapacity);
            if (first < 0)
                continue;
        }
        cmd.m_numResults = count;
        collisionQueryCopyPoints(cmd.m_results + first, local, count);
    }
}

// Writes the keys found for each box into the command's buffer and ends them with a mark. No count
// is stored, so a reader has to go by the mark, and each buffer must hold the full
// HK_MOPP_AABB_QUERY_RESULTS_CAPACITY keys.
hkJobQueue::JobStatus hkpMoppAabbQueryJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    HK_TIMER_BEGIN("CollQueryMoppAabbQuery");
    const hkpMoppAabbQueryJob& job = hkpQueryJobCast<hkpMoppAabbQueryJob>(entry);
    hkpMoppObbVirtualMachine machine;
    for (int c = 0; c < job.m_numCommands; ++c) {
        hkpMoppAabbQueryCommand& cmd = job.m_commands[c];
        // The caller's buffer is the array's storage; only a query that outgrows it moves to the heap.
        hkArray<hkpShapeKey> keys(cmd.m_results, 0, HK_MOPP_AABB_QUERY_RESULTS_CAPACITY);
        machine.runAabbQuery(job.m_moppCode, cmd.m_aabb, keys);
        int kept = keys.getSize();
        // The end mark needs the buffer's last word, so at most 4095 keys fit.
        if (kept >= HK_MOPP_AABB_QUERY_RESULTS_CAPACITY) {
            HK_WARN(HK_MOPP_AABB_QUERY_OVERFLOW_WARNING_ID,
                    "MOPP box query found " << kept << " keys; only the first "
                                            << HK_MOPP_AABB_QUERY_RESULTS_CAPACITY - 1 << " are kept");
            // Exactly 4096 keys still lie in the caller's buffer, and the last one gives way to
            // the mark. With 5000 keys the array has moved to the heap, so the first 4095 are
            // copied back.
            kept = HK_MOPP_AABB_QUERY_RESULTS_CAPACITY - 1;
            if (keys.begin() != cmd.m_results)
                std::memcpy(cmd.m_results, keys.begin(), sizeof(hkpShapeKey) * size_t(kept));
        }
        cmd.m_results[kept] = hkpShapeKey(-1);
    }
    return hkpQueryJobFinishAndNext(queue, entry);
}

hkJobQueue::JobStatus hkpPairGetClosestPointsJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    HK_TIMER_BEGIN("CollQueryPairGetClosestPoints");
    const hkpPairGetClosestPointsJob& job = hkpQueryJobCast<hkpPairGetClosestPointsJob>(entry);
    hkpCollQueryPairClosestPointsKernel(*job.m_collisionInput, job.m_tolerance, job.m_commands, job.m_numCommands);
    return hkpQueryJobFinishAndNext(queue, entry);
}

// Finds the neighbours of each collidable in the broad phase and measures them as pairs, either at
// once or through pair jobs. The pairs go to jobs only if the caller's pair buffer has room for
// them, because the commands must outlive this function's stack.
hkJobQueue::JobStatus hkpWorldGetClosestPointsJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    HK_TIMER_BEGIN("CollQueryWorldGetClosestPoints");
    hkpWorldGetClosestPointsJob& job = hkpQueryJobCast<hkpWorldGetClosestPointsJob>(entry);
    const hkpCollisionInput& collisionInput = *job.m_collisionInput;
    // The amount by which the query box is enlarged: a job tolerance of 0.1 and an input tolerance
    // of 0.04 give 0.08.
    const hkReal widen = job.m_tolerance - 0.5f * collisionInput.tolerance;
    // Storage for the usual case; the arrays built on it move to the heap when a collidable has
    // more than 256 overlaps.
    hkpBroadPhasePair overlapStorage[256];
    hkpCollidablePairQuery pairStorage[256];
    for (int c = 0; c < job.m_numCommands; ++c) {
        hkpWorldGetClosestPointsCommand& cmd = job.m_commands[c];
        const hkpCollidable& collidable = *cmd.m_collidable;
        hkAabb box;
        collidable.shape->getAabb(collidable.getTransform(), widen, box);
        hkArray<hkpBroadPhasePair> overlaps(overlapStorage, 0, 256);
        job.m_broadPhase->querySingleAabb(box, overlaps);
        hkArray<hkpCollidablePairQuery> pairs(pairStorage, 0, 256);
        for (int i = 0; i < overlaps.getSize(); ++i) {
            const hkpCollidable* other = hkpGetHandleCollidable(overlaps[i].b);
            // A shape-less owner (a phantom without shape) has nothing to measure against.
            if (other == &collidable || !other->shape)
                continue;
            // Each pair carries the command's own buffer and a pointer to its m_numResults as the
            // shared count, so the pairs of one collidable fill a single list in no fixed order.
            // The count goes on from the value the command came with.
            pairs.pushBack({&collidable, other, cmd.m_results, cmd.m_resultsCapacity, 0, &cmd.m_numResults});
        }
        const int n = pairs.getSize();
        if (n == 0)
            continue;
        // Decided anew for each command: one with too many pairs is measured here, while a later,
        // smaller one may still fit what is left of the buffer.
        if (!job.m_pairBuffer || job.m_pairBufferCapacity < n) {
            hkpCollQueryPairClosestPointsKernel(collisionInput, job.m_tolerance, pairs.begin(), n);
            continue;
        }
        std::memcpy(static_cast<void*>(job.m_pairBuffer), pairs.begin(), sizeof(hkpCollidablePairQuery) * size_t(n));
        // Pair jobs no larger than a piece, so that each finishes once and the count of spawned jobs is the
        // count of finish steps still to come.
        for (int first = 0; first < n; first += HK_WORLD_CLOSEST_POINTS_PAIRS_PER_JOB) {
            hkpPairGetClosestPointsJob pairJob;
            hkpInitPairGetClosestPointsJob(pairJob);
            pairJob.m_semaphore = job.m_semaphore;
            pairJob.m_pendingJobs = job.m_pendingJobs;
            pairJob.m_collisionInput = job.m_collisionInput;
            // The job that brings the count to 0 signals, so it must be able to count the query done.
            pairJob.m_doneCounter = job.m_doneCounter;
            pairJob.m_tolerance = job.m_tolerance;
            pairJob.m_numCommandsPerTask = HK_WORLD_CLOSEST_POINTS_PAIRS_PER_JOB;
            pairJob.m_commands = job.m_pairBuffer + first;
            pairJob.m_numCommands = n - first < HK_WORLD_CLOSEST_POINTS_PAIRS_PER_JOB
                                        ? n - first
                                        : HK_WORLD_CLOSEST_POINTS_PAIRS_PER_JOB;
            hkJobQueue::JobQueueEntry record;
            // The record is larger than the job, so it is cleared first and then takes the m_size
            // bytes of the job.
            std::memset(record.m_data, 0, sizeof(record.m_data));
            std::memcpy(record.m_data, &pairJob, pairJob.m_size);
            // A full ring that cannot grow refuses the piece: it is measured here, and nothing waits for it.
            if (!queue.addJobRecord(record, hkJobQueue::JOB_LOW_PRIORITY)) {
                hkpCollQueryPairClosestPointsKernel(collisionInput, job.m_tolerance, pairJob.m_commands,
                                                    pairJob.m_numCommands);
                continue;
            }
            // Counted in the job's own record, not in the shared count; the finish step adds the
            // sum in one go. Pieces measured on the spot are left out, as no finish step will come
            // for them.
            ++job.m_numSpawnedJobs;
        }
        // Moves past the commands just handed out, because queued pair jobs still point at them.
        // The next command gets the remainder.
        job.m_pairBuffer += n;
        job.m_pairBufferCapacity -= n;
    }
    return hkpQueryJobFinishAndNext(queue, entry);
}

// Casts collidable A of each command along its path against B. One agent input serves the whole
// batch, with the path replaced for each command.
hkJobQueue::JobStatus hkpPairLinearCastJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    HK_TIMER_BEGIN("CollQueryPairLinearCast");
    const hkpPairLinearCastJob& job = hkpQueryJobCast<hkpPairLinearCastJob>(entry);
    hkpLinearCastAgentInput agentInput;
    // Assigns the base part alone and has to come before the next lines, or it would overwrite the
    // job's tolerance.
    static_cast<hkpCollisionInput&>(agentInput) = *job.m_collisionInput;
    agentInput.tolerance = job.m_tolerance;
    agentInput.extraPenetrationLimit = job.m_extraPenetrationLimit;
    agentInput.agentConfig = &job.m_agentConfig;
    const hkpCollisionDispatcher& dispatcher = *agentInput.dispatcher;
    for (int c = 0; c < job.m_numCommands; ++c) {
        hkpPairLinearCastCommand& cmd = job.m_commands[c];
        agentInput.path.setSub4(cmd.m_to, cmd.m_from);
        // The fourth component is cleared so that the path is a pure direction: from (1, 0, 0) to
        // (4, 4, 0) it is (3, 4, 0) with length 5.
        agentInput.path(3) = 0.0f;
        agentInput.pathLength = agentInput.path.length3();
        hkpRootCdPoint hits[HK_PAIR_QUERY_MAX_RESULTS];
        hkpRootCdPoint starts[HK_PAIR_QUERY_MAX_RESULTS];
        hkpFixedBufferCdPointCollector castCollector(hits, collisionQueryLocalCapacity(cmd.m_resultsCapacity));
        hkpFixedBufferCdPointCollector startCollector(starts,
                                                      collisionQueryLocalCapacity(cmd.m_startResultsCapacity));
        const hkpCollidable& a = *cmd.m_collidableA;
        const hkpCollidable& b = *cmd.m_collidableB;
        dispatcher.getCollisionAgentFuncs(a.shape->getType(), b.shape->getType())
            .linearCastFunc(a, b, agentInput, castCollector, cmd.m_startResults ? &startCollector : nullptr);
        // The counts come from the collectors, so they never exceed the clamped capacities. The
        // start count is written only if the command has a start buffer.
        cmd.m_numResults = castCollector.count;
        collisionQueryCopyPoints(cmd.m_results, hits, castCollector.count);
        if (cmd.m_startResults) {
            cmd.m_numStartResults = startCollector.count;
            collisionQueryCopyPoints(cmd.m_startResults, starts, startCollector.count);
        }
    }
    return hkpQueryJobFinishAndNext(queue, entry);
}

// Casts each collidable through the broad phase, which calls the caster for the candidates along
// the way. The collector is new for each command, so neither its count nor its bound carries over.
hkJobQueue::JobStatus hkpWorldLinearCastJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    HK_TIMER_BEGIN("CollQueryWorldLinearCast");
    const hkpWorldLinearCastJob& job = hkpQueryJobCast<hkpWorldLinearCastJob>(entry);
    const hkpProcessCollisionInput& collisionInput = *job.m_collisionInput;
    for (int c = 0; c < job.m_numCommands; ++c) {
        hkpWorldLinearCastCommand& cmd = job.m_commands[c];
        // Writes straight into the command's buffer, so unlike in the pair cast the capacity needs
        // no clamping to a local array.
        hkpFixedBufferCdPointCollector collector(cmd.m_results, cmd.m_resultsCapacity);
        hkCpuWorldLinearCastCollector caster;
        caster.filter = collisionInput.filter;
        caster.hitCollector = &collector;
        caster.movingCollidable = cmd.m_collidable;
        caster.movingShapeType = cmd.m_collidable->shape->getType();
        hkpBroadPhase::hkpCastAabbInput request;
        // Fills the agent input, including the path, and the start and half extents of the box.
        // The end point below is derived from these, so this call has to come first.
        hkpSetUpLinearCast(caster.agentInput, *cmd.m_collidable, cmd.m_input, collisionInput,
                           collisionInput.collisionAgentConfig, request.from, request.halfExtents);
        request.to.setAdd4(request.from, caster.agentInput.path);
        job.m_broadPhase->castAabb(request, caster);
        cmd.m_numResults = collector.count;
    }
    return hkpQueryJobFinishAndNext(queue, entry);
}

// Queries up to four trees for each box and joins their results in one buffer. Slots without a
// tree are skipped.
hkJobQueue::JobStatus hkpKdTreeAabbJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    HK_TIMER_BEGIN("CpuKdTreeAabb");
    const hkpKdTreeAabbJob& job = hkpQueryJobCast<hkpKdTreeAabbJob>(entry);
    const int numTrees = job.m_numTrees < 4 ? job.m_numTrees : 4;
    for (int c = 0; c < job.m_numCommands; ++c) {
        hkpKdTreeAabbCommand& cmd = job.m_commands[c];
        cmd.m_numResults = 0;
        for (int t = 0; t < numTrees; ++t) {
            // Each tree gets the room the earlier ones left: with a capacity of 10 and 7 results
            // from the first tree, the second may add 3. A full buffer skips the remaining trees.
            const int room = cmd.m_resultsCapacity - cmd.m_numResults;
            if (job.m_trees[t] && room > 0)
                cmd.m_numResults +=
                    hkKdTreeQueryAabbToBuffer(*job.m_trees[t], cmd.m_aabb, cmd.m_results + cmd.m_numResults, room);
        }
    }
    return hkpQueryJobFinishAndNext(queue, entry);
}

void hkpRegisterCollisionQueryJobFunctions(hkJobQueue& queue) {
    queue.registerJobHandler(HK_JOB_TYPE_COLLISION_QUERY, collisionQueryJobFunctions,
                             HK_COLLISION_QUERY_NUM_SUBTYPES, hkpCollisionQueryJobSplit, hkpCollisionQueryJobFinish);
}

// Cuts a batch record so that several threads can share it. Both records are cast to the same
// type, chosen by the subtype of the queued one.
int hkpCollisionQueryJobSplit(hkJobQueue&, hkJobQueue::SharedData&, hkJobQueue::JobQueueEntry& queuedJob,
                              hkJobQueue::JobQueueEntry& jobOut) {
    switch (queuedJob.job().m_jobSubType) {
    case HK_COLLISION_QUERY_MOPP_AABB:
        return hkpQueryJobSplitBatch(hkpQueryJobCast<hkpMoppAabbQueryJob>(queuedJob),
                                     hkpQueryJobCast<hkpMoppAabbQueryJob>(jobOut));
    case HK_COLLISION_QUERY_PAIR_GET_CLOSEST_POINTS:
        return hkpQueryJobSplitBatch(hkpQueryJobCast<hkpPairGetClosestPointsJob>(queuedJob),
                                     hkpQueryJobCast<hkpPairGetClosestPointsJob>(jobOut));
    case HK_COLLISION_QUERY_PAIR_LINEAR_CAST:
        return hkpQueryJobSplitBatch(hkpQueryJobCast<hkpPairLinearCastJob>(queuedJob),
                                     hkpQueryJobCast<hkpPairLinearCastJob>(jobOut));
    case HK_COLLISION_QUERY_WORLD_LINEAR_CAST:
        return hkpQueryJobSplitBatch(hkpQueryJobCast<hkpWorldLinearCastJob>(queuedJob),
                                     hkpQueryJobCast<hkpWorldLinearCastJob>(jobOut));
    // World closest points lands here and must stay whole: it advances m_pairBuffer in its own
    // record, so two parts would write their pairs over each other.
    default:
        return 0;
    }
}

// Brings the shared count up to date after each job and signals at 0. The count is a plain int, so
// finish steps must not run at the same time. No follow-up job is written, hence the constant 1.
int hkpCollisionQueryJobFinish(hkJobQueue&, hkJobQueue::SharedData&, const hkJobQueue::JobQueueEntry& finishedJob,
                               hkJobQueue::JobQueueEntry&, hkJobQueue::JobPriority&) {
    const auto& header = hkpQueryJobCast<hkpCollisionQueryJobHeader>(finishedJob);
    int& pending = *header.m_pendingJobs;
    // Pair jobs may finish before the world job that spawned them, and the bias keeps the count
    // from reaching 0 meanwhile. It must have been counted in for each world job beforehand. With
    // bias B and 3 pair jobs, two early finishes leave B - 2, this step makes it B - 2 + 3 - B =
    // 1, and the last pair job brings it to 0.
    if (header.m_jobSubType == HK_COLLISION_QUERY_WORLD_GET_CLOSEST_POINTS)
        pending += hkpQueryJobCast<hkpWorldGetClosestPointsJob>(finishedJob).m_numSpawnedJobs -
                   HK_WORLD_CLOSEST_POINTS_PENDING_BIAS;
    else
        --pending;
    if (pending == 0)
        hkpSignalQueryJobDone(header.m_semaphore, header.m_doneCounter);
    return 1;
}
