#pragma once
// What the query job tests share: the split step run as the queue runs it, and a scene: a broad phase holding
// world-object doubles whose kd-tree boxes are the broad phase's integer ones, a kd-tree built over them, and a
// queue on which a job runs (on the calling thread alone or with workers) until it signals.
#include "support/BroadPhaseTestUtil.h"
#include "support/KdTreeJobBuildStarter.h"
#include "support/MathTestUtil.h"
#include "support/MixedConvexShapes.h"
#include "support/WorldObjectDoubles.h"

#include "Collide/Query/Caster/hkpCollidableMediator.h"
#include "Common/Base/Thread/Semaphore/hkSemaphore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// The split step as the queue runs it when threads take pieces: pieceOf of each piece, in order.
template <class JobT, class PieceOf>
auto queryJobPieces(const JobT& job, hkJobQueue::PopJobFunc split, PieceOf pieceOf) {
    hkJobQueue::JobQueueEntry queued;
    std::memset(queued.m_data, 0, sizeof(queued.m_data));
    std::memcpy(queued.m_data, &job, sizeof(job));
    std::vector<decltype(pieceOf(job))> pieces;
    const std::unique_ptr<hkJobQueue> queue = kdMakeJobQueue();
    hkJobQueue::SharedData& data = queue->lockQueue();
    for (int guard = 0; guard < 100; ++guard) {
        hkJobQueue::JobQueueEntry out = queued;
        const int again = split(*queue, data, queued, out);
        pieces.push_back(pieceOf(hkpQueryJobCast<JobT>(out)));
        if (!again)
            break;
    }
    queue->unlockQueue();
    return pieces;
}

class QueryJobScene {
public:
    QueryJobScene() : sweep(makeTestSweep(3)) {
        hkVector4 worldMin, worldMax;
        sweep->getExtents(worldMin, worldMax);
        worldBox = hkAabb(worldMin, worldMax);
    }
    ~QueryJobScene() {
        pool.reset();
        queue.reset();
        tree.reset();
        mediator.reset();
        sweep.reset();
        objects.clear();
        for (const hkpShape* s : shapes)
            s->removeReference();
        collidables.clear();
        hkArrayFreeStorage(collidables, sizeof(hkpCollidable*));
    }
    QueryJobScene(const QueryJobScene&) = delete;
    QueryJobScene& operator=(const QueryJobScene&) = delete;

    // Takes the shape's reference.
    hkpCollidable& add(const hkpShape* shape, const hkTransform& transform) {
        shapes.push_back(shape);
        objects.push_back(std::make_unique<WorldObjectDouble>(shape, transform));
        hkpCollidable& c = objects.back()->collidable;
        hkAabb aabb;
        shape->getAabb(c.getTransform(), 0.0f, aabb);
        hkArray<hkpBroadPhasePair> pairs;
        sweep->addObject(&c.broadPhaseHandle, aabb, pairs);
        // The tree's 16-bit boxes are the broad phase's integer ones divided by 32768.
        for (int a = 0; a < 3; ++a) {
            const hkReal scale = 65535.0f * 32768.0f / (worldBox.max(a) - worldBox.min(a));
            auto convert = [&](hkReal v) {
                return hkUint32(lrintf(std::min(std::max((v - worldBox.min(a)) * scale, 0.0f), 2147352576.0f)));
            };
            c.boundingVolumeData.min[a] = convert(aabb.min(a));
            c.boundingVolumeData.max[a] = convert(aabb.max(a));
        }
        collidables.pushBack(&c);
        return c;
    }

    // count mixed convex bodies placed at random within range (m) of the origin.
    void addMixedBodies(MathRandom& random, int count, hkReal range) {
        for (int i = 0; i < count; ++i)
            add(makeMixedConvexShape(random, i), random.transform(range));
    }

    // The kd-tree over every collidable added, the queue (job types 2 and 3) and numWorkers worker threads; again
    // for other thread counts.
    void finish(hkMemory* mainMemory, int numWorkers, void (*registerMore)(hkJobQueue&) = nullptr) {
        pool.reset();
        mediator = std::make_unique<hkpCollidableMediator>(&collidables, nullptr);
        tree = std::make_unique<KdBuiltTree>();
        kdBuildSingle(tree->tree, *mediator, worldBox, false);
        queue = kdMakeJobQueue();
        if (registerMore)
            registerMore(*queue);
        if (numWorkers > 0)
            pool = std::make_unique<WorkerThreadPool>(mainMemory, numWorkers);
    }

    // Queues the job with pendingJobs set to the given count and runs the queue until the job signals. The
    // number of signals is returned; pendingJobsOut gets the count's final value.
    template <class JobT>
    int run(JobT& job, int pendingJobs, int jobType, int* pendingJobsOut = nullptr) {
        hkSemaphore semaphore(0, 1000);
        int pending = pendingJobs, done = 0;
        job.m_semaphore = &semaphore;
        job.m_pendingJobs = &pending;
        job.m_doneCounter = &done;
        queue->addJob(job, hkJobQueue::JOB_LOW_PRIORITY);
        if (pool)
            pool->processAllJobs(queue.get(), jobType);
        queue->processAllJobs();
        if (pool)
            pool->waitForCompletion();
        semaphore.acquire();
        if (pendingJobsOut)
            *pendingJobsOut = pending;
        return done;
    }

    std::unique_ptr<hkp3AxisSweep, void (*)(hkp3AxisSweep*)> sweep;
    hkAabb worldBox;
    std::vector<std::unique_ptr<WorldObjectDouble>> objects;
    std::vector<const hkpShape*> shapes;
    hkArray<hkpCollidable*> collidables;
    std::unique_ptr<hkpCollidableMediator> mediator;
    std::unique_ptr<KdBuiltTree> tree;
    std::unique_ptr<hkJobQueue> queue;
    std::unique_ptr<WorkerThreadPool> pool;
};
