#pragma once
// A kd-tree over many collidables built by several threads through the job queue. A coordinator job splits the
// gathering of primitives into up to four setup jobs; the last setup job to finish queues the distributed build,
// which makes the four-way top split and queues one sub-build per quarter; the last sub-build signals. A fast-build
// job builds a whole tree from gathered primitives in one go. The starter owns the scratch arrays, the two four-int
// blocks and the semaphore, processes jobs until the semaphore is released and then links the sub-trees
// (hkKdTreeLinkDistributedBuild).
#include "Collide/KdTree/Build/hkKdTreeBuilder.h"
#include "Collide/Query/Job/hkpQueryJob.h"

class hkpCollidable;

enum hkKdTreeBuildJobSubType {
    HK_KD_TREE_JOB_FAST_BUILD = 3,
    HK_KD_TREE_JOB_BUILD_DISTRIBUTED = 4,
    HK_KD_TREE_JOB_BUILD_DISTRIBUTED_SUB = 5,
    HK_KD_TREE_JOB_BUILD_SETUP = 6,
    HK_KD_TREE_JOB_BUILD_COORDINATOR = 7,
};

// Shared by the coordinator, setup and distributed-build records in this order, so that one record's parameters
// are copied into the next.
struct hkKdTreeBuildJobParams {
    // Two scratch arrays of numPrimitives entries each; setup jobs gather into `source`.
    hkKdTreeBuildArrays buildArrays;
    hkKdTreeNode* nodes = nullptr;
    hkKdTreePrimitive* primitives = nullptr;
    // Four depths out, or null. The fast build writes its one depth into the first.
    int* subTreeDepths = nullptr;
    // Four node counts out, written by the distributed build.
    int* subTreeNodeCounts = nullptr;
    int numPrimitives = 0;
    // numReservedNodes + numSpareNodes; the node array must hold 3 more, for the rounding of the sub-tree counts.
    int numNodes = 0;
    int numSpareNodes = 0;
};

// The parameters of a tree made by hkKdTreeConstruct, over the caller's scratch arrays and four-int blocks.
void hkKdTreeInitBuildJobParams(hkKdTreeBuildJobParams& params, hkKdTree& tree, const hkKdTreeBuildArrays& arrays,
                                int* subTreeDepths, int* subTreeNodeCounts);

struct hkKdTreeFastBuildJob : hkpRayCastQueryJobHeader {
    hkKdTreeBuildJobParams m_params;
};

struct hkKdTreeBuildDistributedJob : hkpRayCastQueryJobHeader {
    hkKdTreeBuildJobParams m_params;
    // Set by the job when it queued the four sub-builds (they signal); otherwise its own finish step signals.
    hkBool m_spawnedSubJobs;
};

struct hkKdTreeBuildDistributedSubJob : hkpRayCastQueryJobHeader {
    // The sub-tree's node block, with room for numNodes nodes.
    hkKdTreeNode* m_nodeBase;
    hkKdTreePrimitive* m_primitives;
    hkKdTreeBuildNodeInput m_input;
    // Receives the sub-build depth + 2, or null.
    int* m_depthOut;
    int m_spareShare;
    int m_numNodes;
};

struct hkKdTreeBuildSetupJob : hkpRayCastQueryJobHeader {
    hkKdTreeBuildJobParams m_params;
    // The tree's collidables; entries [begin, end) are gathered.
    hkpCollidable* const* m_collidables;
    // Set: the last setup job queues the distributed build; clear: it signals completion.
    hkBool m_spawnBuild;
    int m_begin;
    int m_end;
};

struct hkKdTreeBuildCoordinatorJob : hkpRayCastQueryJobHeader {
    hkKdTreeBuildJobParams m_params;
    hkpCollidable* const* m_collidables;
};

// Records with their headers set (type 3, subtype, size) and no completion fields.
void hkKdTreeInitCoordinatorJob(hkKdTreeBuildCoordinatorJob& job, const hkKdTreeBuildJobParams& params,
                                hkpCollidable* const* collidables);
void hkKdTreeInitFastBuildJob(hkKdTreeFastBuildJob& job, const hkKdTreeBuildJobParams& params);

hkJobQueue::JobStatus hkKdTreeFastBuildJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus hkKdTreeBuildDistributedJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus hkKdTreeBuildDistributedSubJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus hkKdTreeBuildSetupJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);
hkJobQueue::JobStatus hkKdTreeBuildCoordinatorJobFunc(hkJobQueue& queue, hkJobQueue::JobQueueEntry& job);

// The finish step of the build subtypes (3 to 7), with the queue's lock held; 0 when it wrote a follow-up job.
int hkKdTreeBuildJobFinish(const hkJobQueue::JobQueueEntry& finishedJob, hkJobQueue::JobQueueEntry& followUp,
                           hkJobQueue::JobPriority& followUpPriority);

// After the chain signalled: joins the four sub-trees (the distributed build wrote the node counts), or takes the
// whole-tree depth of a small build. A build that ended early (depths -1) leaves the tree empty and unbuilt.
void hkKdTreeLinkDistributedBuild(hkKdTree& tree, int n, const int* subTreeNodeCounts, const int* subTreeDepths);
