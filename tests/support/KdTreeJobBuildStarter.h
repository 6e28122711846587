#pragma once
// The starter of a kd-tree job build as its owner runs it: scratch arrays, the two four-int blocks and the
// semaphore live here for the whole chain; one coordinator job is queued, the pool's workers (if any) and the
// calling thread process jobs, the semaphore is awaited and the sub-trees are linked.
#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Query/Job/hkKdTreeBuildJobs.h"
#include "Collide/Query/Job/hkpRayCastQueryJobs.h"
#include "Common/Base/Thread/Semaphore/hkSemaphore.h"
#include "support/KdTreeTestUtil.h"
#include "support/WorkerThreadPool.h"

#include <memory>
#include <vector>

struct KdJobBuildOutcome {
    int doneCount = 0;
    int depths[4] = {-1, -1, -1, -1};
    int nodeCounts[4] = {0, 0, 0, 0};
};

// The tree must have been made by hkKdTreeConstruct; guards are written past its node array.
inline KdJobBuildOutcome kdRunBuildChain(hkKdTree& tree, hkpCollidable* const* collidables, hkJobQueue& queue,
                                         WorkerThreadPool* pool, const hkKdTreeBuildJobParams* paramsOverride = nullptr) {
    KdJobBuildOutcome outcome;
    const int n = tree.numPrimitives;
    hkKdTreeBuildArrays arrays;
    hkKdTreeAllocBuildArrays(arrays, n);
    hkSemaphore semaphore(0, 1000);
    int pending = 0;
    hkKdTreeBuildJobParams params;
    hkKdTreeInitBuildJobParams(params, tree, arrays, outcome.depths, outcome.nodeCounts);
    if (paramsOverride) {
        params.numNodes = paramsOverride->numNodes;
        params.numSpareNodes = paramsOverride->numSpareNodes;
    }
    hkKdTreeBuildCoordinatorJob job;
    hkKdTreeInitCoordinatorJob(job, params, collidables);
    job.m_semaphore = &semaphore;
    job.m_pendingJobs = &pending;
    job.m_doneCounter = &outcome.doneCount;
    queue.addJob(job, hkJobQueue::JOB_LOW_PRIORITY);
    if (pool)
        pool->processAllJobs(&queue, HK_JOB_TYPE_RAYCAST_QUERY);
    queue.processAllJobs();
    if (pool)
        pool->waitForCompletion();
    semaphore.acquire();
    hkKdTreeLinkDistributedBuild(tree, n, outcome.nodeCounts, outcome.depths);
    hkKdTreeFreeBuildArrays(arrays, n);
    return outcome;
}

// Shape-less collidables whose broad-phase boxes reduce to the given 16-bit boxes.
struct KdBoxCollidables {
    hkTransform transform = hkTransform::getIdentity();
    std::vector<std::unique_ptr<hkpCollidable>> owned;
    hkArray<hkpCollidable*> pointers;

    explicit KdBoxCollidables(const std::vector<hkKdTreePrimitive>& boxes) {
        for (const hkKdTreePrimitive& b : boxes) {
            owned.push_back(std::make_unique<hkpCollidable>(nullptr, &transform));
            hkpCollidable* c = owned.back().get();
            for (int a = 0; a < 3; ++a) {
                c->boundingVolumeData.min[a] = hkUint32(b.getMin(a)) << 15;
                // The reduction adds one to the maximum.
                c->boundingVolumeData.max[a] = b.getMax(a) > 0 ? hkUint32(b.getMax(a) - 1) << 15 : 0;
            }
            pointers.pushBack(c);
        }
    }
};

// A queue of the collision job types (2 and 3) with the ray-cast query jobs registered.
inline std::unique_ptr<hkJobQueue> kdMakeJobQueue() {
    hkJobQueue::Cinfo cinfo;
    cinfo.m_maxNumJobTypes = 4;
    auto queue = std::make_unique<hkJobQueue>(cinfo);
    hkpRegisterRayCastQueryJobFunctions(*queue);
    return queue;
}
