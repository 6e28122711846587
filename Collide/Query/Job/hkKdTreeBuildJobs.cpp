/*
 * Builds a kd-tree in stages that hand over to one another through the job queue. Each job
 * function casts the queue entry to its record, does its share and leaves through
 * kdTreeBuildJobFinish; hkKdTreeBuildJobFinish then decides by subtype whether to queue the next
 * stage, signal the starter or do neither. The completion fields travel from record to record, so
 * one pending count serves the setup jobs first and the sub-builds later. Linking the sub-trees
 * comes last, after the signal.
 */
#include "Collide/Query/Job/hkKdTreeBuildJobs.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Query/Caster/hkpCollidableMediator.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/System/Error/hkErrStream.h"

#include <cstring>
#include <new>

namespace {

// A zeroed queue record holding a fresh job of type T.
template <class T>
T& kdTreeBuildJobNewRecord(hkJobQueue::JobQueueEntry& entry, int subType) {
    // T has to fit in m_data. The memset clears the bytes beyond T as well, and it must come
    // before the placement new, which sets the members that have default values.
    std::memset(entry.m_data, 0, sizeof(entry.m_data));
    T* job = new (entry.m_data) T();
    hkpInitQueryJobHeader(*job, HK_JOB_TYPE_RAYCAST_QUERY, subType, int(sizeof(T)));
    return *job;
}

// Hands the completion fields of one stage on to the next. m_pendingJobs is a pointer, so the
// later jobs count down the same integer that the earlier stage used.
template <class T>
void kdTreeBuildJobCopyCompletion(T& to, const hkpRayCastQueryJobHeader& from) {
    to.m_semaphore = from.m_semaphore;
    to.m_pendingJobs = from.m_pendingJobs;
    to.m_doneCounter = from.m_doneCounter;
}

// Closes the timer that the job function opened and asks for another job without waiting. The next
// job may be written over entry, so a reference into the finished record must not be used after
// this call.
hkJobQueue::JobStatus kdTreeBuildJobFinish(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    const hkJobQueue::JobStatus status =
        queue.finishJobAndGetNextJob(&entry, entry, hkJobQueue::DO_NOT_WAIT_FOR_NEXT_JOB);
    HK_TIMER_END();
    return status;
}

void kdTreeBuildJobSetDepths(int* depths, int value) {
    if (depths)
        for (int k = 0; k < 4; ++k)
            depths[k] = value;
}

} // namespace

// Keeps raw pointers to the first elements of the tree's arrays, so these must not be reallocated
// until the build is over.
void hkKdTreeInitBuildJobParams(hkKdTreeBuildJobParams& params, hkKdTree& tree, const hkKdTreeBuildArrays& arrays,
                                int* subTreeDepths, int* subTreeNodeCounts) {
    params.buildArrays = arrays;
    params.nodes = tree.nodes.begin();
    params.primitives = tree.primitives.begin();
    params.subTreeDepths = subTreeDepths;
    params.subTreeNodeCounts = subTreeNodeCounts;
    params.numPrimitives = tree.numPrimitives;
    params.numNodes = tree.numReservedNodes + tree.numSpareNodes;
    params.numSpareNodes = tree.numSpareNodes;
}

// The caller still has to point m_pendingJobs at a counter, because the coordinator stores the
// number of setup jobs through it.
void hkKdTreeInitCoordinatorJob(hkKdTreeBuildCoordinatorJob& job, const hkKdTreeBuildJobParams& params,
                                hkpCollidable* const* collidables) {
    std::memset(static_cast<void*>(&job), 0, sizeof(job));
    new (&job) hkKdTreeBuildCoordinatorJob();
    hkpInitQueryJobHeader(job, HK_JOB_TYPE_RAYCAST_QUERY, HK_KD_TREE_JOB_BUILD_COORDINATOR, int(sizeof(job)));
    job.m_params = params;
    job.m_collidables = collidables;
}

void hkKdTreeInitFastBuildJob(hkKdTreeFastBuildJob& job, const hkKdTreeBuildJobParams& params) {
    std::memset(static_cast<void*>(&job), 0, sizeof(job));
    new (&job) hkKdTreeFastBuildJob();
    hkpInitQueryJobHeader(job, HK_JOB_TYPE_RAYCAST_QUERY, HK_KD_TREE_JOB_FAST_BUILD, int(sizeof(job)));
    job.m_params = params;
}

hkJobQueue::JobStatus hkKdTreeFastBuildJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    HK_TIMER_BEGIN("CpuKdTreeFastBuild");
    const hkKdTreeFastBuildJob& job = hkpQueryJobCast<hkKdTreeFastBuildJob>(entry);
    const hkKdTreeBuildJobParams& p = job.m_params;
    // An empty input skips the builder and reports -1, the depth that also marks a tree left
    // unbuilt.
    const int depth = p.numPrimitives > 0 ? hkKdTreeBuildRecursive(p.buildArrays, p.nodes, p.primitives, p.numNodes,
                                                                   p.numPrimitives, p.numSpareNodes)
                                          : -1;
    if (p.subTreeDepths)
        p.subTreeDepths[0] = depth;
    return kdTreeBuildJobFinish(queue, entry);
}

// Splits the top of the tree and queues one sub-build per quarter, or ends the build itself when
// the input is small or the split fails. The outcome goes into m_spawnedSubJobs in the record,
// because the finish step reads it there to tell who signals.
hkJobQueue::JobStatus hkKdTreeBuildDistributedJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    HK_TIMER_BEGIN("CpuKdTreeBuildFastDistributed");
    hkKdTreeBuildDistributedJob& job = hkpQueryJobCast<hkKdTreeBuildDistributedJob>(entry);
    const hkKdTreeBuildJobParams& p = job.m_params;
    const int n = p.numPrimitives;
    job.m_spawnedSubJobs = false;
    // Up to 7 primitives are built whole in this job. hkKdTreeLinkDistributedBuild tests for the
    // same 7, so the two limits have to change together.
    if (n <= 7) {
        const int depth = n > 0 ? hkKdTreeBuildRecursive(p.buildArrays, p.nodes, p.primitives, p.numNodes, n,
                                                         p.numSpareNodes)
                                : -1;
        kdTreeBuildJobSetDepths(p.subTreeDepths, depth);
        return kdTreeBuildJobFinish(queue, entry);
    }

    hkKdTreeBuildNodeInput subInputs[4];
    int counts[4];
    bool ok = hkKdTreeSplitTopFourWay(p.buildArrays, p.nodes, p.numNodes, n, subInputs, counts);
    // The spare nodes are divided evenly and the last quarter takes the remainder: 14 spares give
    // 3, 3, 3 and 5. The odd 3 becomes 4 in the first three counts, so the blocks grow by 4 + 4 +
    // 4 + 5 = 17, which is 3 more than the spares.
    const int share = p.numSpareNodes / 4;
    int bases[4], blocks[4], shares[4];
    if (ok) {
        // The first three counts are rounded up to even; the node array holds the 3 nodes this may add.
        int base = 8;
        for (int k = 0; k < 4; ++k) {
            shares[k] = k < 3 ? share : p.numSpareNodes - 3 * share;
            if (k < 3)
                counts[k] += share + (share & 1);
            // The last count leaves its spares out, so the last block is larger than the number
            // reported for it. No offset depends on that count, since no block follows.
            blocks[k] = k < 3 ? counts[k] : counts[k] + shares[k];
            bases[k] = base;
            base += blocks[k];
        }
        if (base > p.numNodes + 3) {
            HK_ERROR(HK_KD_TREE_FALLBACK_ERROR_ID, "Not enough memory allocated for balanced fallback");
            ok = false;
        }
    }
    if (!ok) {
        // Nothing was built past the top nodes: the tree stays empty and reads as unbuilt.
        hkKdTreeWriteEmptyLeaf(p.nodes[0]);
        kdTreeBuildJobSetDepths(p.subTreeDepths, -1);
        if (p.subTreeNodeCounts)
            for (int k = 0; k < 4; ++k)
                p.subTreeNodeCounts[k] = 0;
        return kdTreeBuildJobFinish(queue, entry);
    }
    // Linking adds these counts up again to find the sub-trees, so the first three must equal the
    // block sizes that bases was made from.
    if (p.subTreeNodeCounts)
        for (int k = 0; k < 4; ++k)
            p.subTreeNodeCounts[k] = counts[k];

    job.m_spawnedSubJobs = true;
    hkJobQueue::JobQueueEntry records[4];
    for (int k = 0; k < 4; ++k) {
        hkKdTreeBuildDistributedSubJob& sub =
            kdTreeBuildJobNewRecord<hkKdTreeBuildDistributedSubJob>(records[k], HK_KD_TREE_JOB_BUILD_DISTRIBUTED_SUB);
        kdTreeBuildJobCopyCompletion(sub, job);
        sub.m_nodeBase = p.nodes + bases[k];
        sub.m_primitives = p.primitives;
        sub.m_input = subInputs[k];
        sub.m_depthOut = p.subTreeDepths ? p.subTreeDepths + k : nullptr;
        sub.m_spareShare = shares[k];
        sub.m_numNodes = blocks[k];
    }
    // The count is set under the same lock that publishes the records, so no sub-build can reach
    // its finish step before it holds 4.
    hkJobQueue::SharedData& data = queue.lockQueue();
    *job.m_pendingJobs = 4;
    for (const hkJobQueue::JobQueueEntry& record : records)
        queue.addFollowUpJobLocked(data, record, hkJobQueue::JOB_HIGH_PRIORITY);
    queue.unlockQueue();
    return kdTreeBuildJobFinish(queue, entry);
}

// Builds one quarter into its own node block, so sub-builds running side by side do not write to
// each other's nodes.
hkJobQueue::JobStatus hkKdTreeBuildDistributedSubJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    HK_TIMER_BEGIN("CpuKdTreeBuildFastDistributedSub");
    const hkKdTreeBuildDistributedSubJob& job = hkpQueryJobCast<hkKdTreeBuildDistributedSubJob>(entry);
    hkKdTreeBuildNodeInput input = job.m_input;
    input.allowedAxes = 14;
    hkKdTreeBuildContext context{job.m_nodeBase, job.m_numNodes, job.m_primitives, 1, job.m_spareShare};
    const int depth = hkKdTreeBuildNode(input, context);
    // The 2 accounts for the levels that the four-way top split put above this sub-tree: a
    // sub-build of depth 5 reports 7.
    if (job.m_depthOut)
        *job.m_depthOut = depth + 2;
    return kdTreeBuildJobFinish(queue, entry);
}

hkJobQueue::JobStatus hkKdTreeBuildSetupJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    HK_TIMER_BEGIN("CpuKdTreeBuildSetup");
    const hkKdTreeBuildSetupJob& job = hkpQueryJobCast<hkKdTreeBuildSetupJob>(entry);
    // The primitives the collidable mediator would hand out for these indices; the serial lookup it builds is not
    // needed here, since every collidable is read by index.
    hkKdTreePrimitive* out = job.m_params.buildArrays.source;
    // Entry i goes to slot i and the ranges of the setup jobs do not overlap, so they fill one
    // array without a lock.
    for (int i = job.m_begin; i < job.m_end; ++i) {
        const hkpCollidable* collidable = job.m_collidables[i];
        hkpCollidableMediator::getCollidableBox(collidable, out[i]);
        // The id is the broad-phase serial and not the index i, so it does not depend on the order
        // of the collidable list.
        out[i].setId(collidable->broadPhaseHandle.getSerial());
    }
    return kdTreeBuildJobFinish(queue, entry);
}

hkJobQueue::JobStatus hkKdTreeBuildCoordinatorJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& entry) {
    HK_TIMER_BEGIN("CpuKdTreeBuildCoord");
    const hkKdTreeBuildCoordinatorJob& job = hkpQueryJobCast<hkKdTreeBuildCoordinatorJob>(entry);
    const int n = job.m_params.numPrimitives;
    // There are never more jobs than primitives, so range is at least 1 and no setup job is empty.
    const int k = n < 4 ? n : 4;
    if (k > 0) {
        hkJobQueue::JobQueueEntry records[4];
        const int range = n / k;
        for (int i = 0; i < k; ++i) {
            hkKdTreeBuildSetupJob& setup =
                kdTreeBuildJobNewRecord<hkKdTreeBuildSetupJob>(records[i], HK_KD_TREE_JOB_BUILD_SETUP);
            kdTreeBuildJobCopyCompletion(setup, job);
            setup.m_params = job.m_params;
            setup.m_collidables = job.m_collidables;
            setup.m_spawnBuild = true;
            setup.m_begin = i * range;
            // The last job also takes the remainder: 10 primitives in four jobs give a range of 2
            // and the spans [0, 2), [2, 4), [4, 6) and [6, 10).
            setup.m_end = i + 1 == k ? n : (i + 1) * range;
        }
        // As with the sub-builds, the count has to stand before the first setup job can be taken
        // and finished.
        hkJobQueue::SharedData& data = queue.lockQueue();
        *job.m_pendingJobs = k;
        for (int i = 0; i < k; ++i)
            queue.addFollowUpJobLocked(data, records[i], hkJobQueue::JOB_HIGH_PRIORITY);
        queue.unlockQueue();
    }
    return kdTreeBuildJobFinish(queue, entry);
}

// Each chain must signal exactly once, so every case either signals, queues a successor or leaves
// the signal to a job still to finish. The count is decremented without atomics and relies on the
// queue's lock.
int hkKdTreeBuildJobFinish(const hkJobQueue::JobQueueEntry& finishedJob, hkJobQueue::JobQueueEntry& followUp,
                           hkJobQueue::JobPriority& followUpPriority) {
    const auto& header = hkpQueryJobCast<hkpRayCastQueryJobHeader>(finishedJob);
    switch (header.m_jobSubType) {
    case HK_KD_TREE_JOB_BUILD_COORDINATOR:
        // With no primitives there is no setup job to signal.
        if (hkpQueryJobCast<hkKdTreeBuildCoordinatorJob>(finishedJob).m_params.numPrimitives <= 0)
            hkpSignalQueryJobDone(header.m_semaphore, header.m_doneCounter);
        return 1;
    case HK_KD_TREE_JOB_BUILD_SETUP: {
        const hkKdTreeBuildSetupJob& setup = hkpQueryJobCast<hkKdTreeBuildSetupJob>(finishedJob);
        if (--*setup.m_pendingJobs > 0)
            return 1;
        if (!setup.m_spawnBuild) {
            hkpSignalQueryJobDone(setup.m_semaphore, setup.m_doneCounter);
            return 1;
        }
        // The source array is complete once the last setup job is done. The count is 0 at this
        // point and free to be set to 4 by the build queued here.
        hkKdTreeBuildDistributedJob& build =
            kdTreeBuildJobNewRecord<hkKdTreeBuildDistributedJob>(followUp, HK_KD_TREE_JOB_BUILD_DISTRIBUTED);
        kdTreeBuildJobCopyCompletion(build, setup);
        build.m_params = setup.m_params;
        followUpPriority = hkJobQueue::JOB_HIGH_PRIORITY;
        return 0;
    }
    case HK_KD_TREE_JOB_BUILD_DISTRIBUTED:
        // A build that queued sub-builds stays silent: a signal now would let the starter link
        // sub-trees that are still being written.
        if (!hkpQueryJobCast<hkKdTreeBuildDistributedJob>(finishedJob).m_spawnedSubJobs)
            hkpSignalQueryJobDone(header.m_semaphore, header.m_doneCounter);
        return 1;
    case HK_KD_TREE_JOB_BUILD_DISTRIBUTED_SUB:
        if (--*header.m_pendingJobs == 0)
            hkpSignalQueryJobDone(header.m_semaphore, header.m_doneCounter);
        return 1;
    default: // the fast build
        hkpSignalQueryJobDone(header.m_semaphore, header.m_doneCounter);
        return 1;
    }
}

// With n above 0 subTreeDepths must not be null, and with n above 7 a successful build needs the
// node counts too.
void hkKdTreeLinkDistributedBuild(hkKdTree& tree, int n, const int* subTreeNodeCounts, const int* subTreeDepths) {
    if (n <= 0)
        return;
    if (n <= 7 || subTreeDepths[0] < 0) {
        tree.depth = subTreeDepths[0];
        return;
    }
    // The offsets repeat the layout of the distributed build, whose first block starts at node 8:
    // counts of 10, 12 and 6 put the sub-trees at 8, 18, 30 and 36.
    int offsets[4];
    offsets[0] = 8;
    for (int k = 1; k < 4; ++k)
        offsets[k] = offsets[k - 1] + subTreeNodeCounts[k - 1];
    hkKdTreeLinkSubTrees(tree, n, offsets, subTreeDepths);
}
