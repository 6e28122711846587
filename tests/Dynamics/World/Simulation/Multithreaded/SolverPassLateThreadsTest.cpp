// Solver passes are shared out by the threads a queue has seen fetch. Threads that join a queue late, after a pass
// was opened without them, that never join, that carry indices with gaps or one the queue refuses, a queue that is
// new on every step (so no thread has fetched when the first pass opens) and worlds stepped on different queues in
// turn must all step bit for bit as one thread with a queue of its own does.
#include "Dynamics/World/hkpWorld.h"
#include "scenes/PhysicsSceneWorld.h"
#include "scenes/PhysicsScenes.h"
#include "support/WorkerThreadPool.h"
#include "support/WorldJobQueue.h"
#include "support/WorldOwningTestContext.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using LateWorker = WorkerThreadPool::Worker;

// One pile of `boxes` boxes, `side` x `side` a layer: one island once it settles.
PhysicsScene latePile(int boxes, int side) {
    PhysicsScene scene = PhysicsScenes::pileInRows(boxes, side);
    scene.name = "late pile";
    return scene;
}

constexpr int STEPS = 40;

// Steps the scene on a queue set up for `queueThreads` (a new one each step if `freshQueue`) with the given workers.
std::uint64_t lateRun(hkMemory* memory, const PhysicsScene& description, int queueThreads,
                      const std::vector<LateWorker>& workers, bool freshQueue) {
    PhysicsSceneWorld scene(description, nullptr, PhysicsSceneWorldKind::Multithreaded);
    std::unique_ptr<hkJobQueue> queue = worldJobQueue(queueThreads);
    std::unique_ptr<WorkerThreadPool> pool;
    if (!workers.empty())
        pool = std::make_unique<WorkerThreadPool>(memory, workers);
    for (int s = 0; s < STEPS; ++s) {
        if (freshQueue && s > 0)
            queue = worldJobQueue(queueThreads);
        scene.world->stepMultithreaded(queue.get(), pool.get(), scene.stepLength);
    }
    EXPECT_FALSE(physicsSceneHasNan(scene));
    return scene.hash();
}

// The thread memory has a stack area, so island solves take no heap frames.
class SolverPassLateThreadsTest : public WorldOwningTestContext {};

TEST_F(SolverPassLateThreadsTest, AnyThreadCountOnAnyQueueSetUpStepsAsOneThread) {
    const PhysicsScene description = latePile(200, 5);
    const std::uint64_t alone = lateRun(m_pool, description, 1, {}, false);
    for (int queueThreads : {2, 4, 8, 16})
        for (int threads : {1, 2, 3, 4, 8}) {
            SCOPED_TRACE(::testing::Message() << "queue for " << queueThreads << ", " << threads << " threads");
            EXPECT_EQ(alone, lateRun(m_pool, description, queueThreads, WorkerThreadPool::onTime(threads - 1), false));
        }
}

TEST_F(SolverPassLateThreadsTest, ThreadsJoiningLateOrNeverStepAsOneThread) {
    struct Case {
        const char* name;
        int queueThreads;
        std::vector<LateWorker> workers;
        bool freshQueue;
    };
    const Case cases[] = {
        {"indices with gaps", 4, {{3, 0, 0}, {9, 0, 0}, {15, 0, 0}}, false},
        {"two join at steps 10 and 25", 8, {{1, 0, 0}, {2, 10, 0}, {3, 25, 0}}, false},
        {"one never joins", 4, {{1, 0, 0}, {2, -1, 0}, {3, 0, 0}}, false},
        {"a worker late in every step", 4, {{1, 0, 0}, {2, 0, 300}, {3, 0, 0}}, false},
        {"a new queue every step", 8, {{1, 0, 0}, {2, 0, 200}, {5, 0, 0}}, true},
        {"a new queue every step, master alone", 16, {}, true},
        {"a worker the queue refuses (index 16)", 4, {{1, 0, 0}, {16, 0, 0}}, false},
        {"a worker the queue refuses (index 40)", 4, {{1, 0, 0}, {40, 0, 0}}, false},
    };
    const PhysicsScene description = latePile(200, 5);
    const std::uint64_t alone = lateRun(m_pool, description, 1, {}, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(alone, lateRun(m_pool, description, c.queueThreads, c.workers, c.freshQueue));
    }
}

// One world stepped on two queues in turn, each with its own pool, and two worlds each on its own queue stepped
// in turn on one pool.
TEST_F(SolverPassLateThreadsTest, WorldsSteppedOnDifferentQueuesInTurnStepAsOneThread) {
    const PhysicsScene first = latePile(200, 5), second = latePile(130, 4);
    const std::uint64_t alone[2] = {lateRun(m_pool, first, 1, {}, false), lateRun(m_pool, second, 1, {}, false)};
    {
        PhysicsSceneWorld a(first, nullptr, PhysicsSceneWorldKind::Multithreaded);
        std::unique_ptr<hkJobQueue> queues[2] = {worldJobQueue(2), worldJobQueue(16)};
        WorkerThreadPool small(m_pool, 1), large(m_pool, {{2, 0, 0}, {7, 0, 0}, {11, 0, 0}});
        hkThreadPool* pools[2] = {&small, &large};
        for (int s = 0; s < STEPS; ++s)
            a.world->stepMultithreaded(queues[s % 2].get(), pools[s % 2], a.stepLength);
        EXPECT_EQ(alone[0], a.hash());
    }
    {
        PhysicsSceneWorld a(first, nullptr, PhysicsSceneWorldKind::Multithreaded);
        PhysicsSceneWorld b(second, nullptr, PhysicsSceneWorldKind::Multithreaded);
        std::unique_ptr<hkJobQueue> queueA = worldJobQueue(4), queueB = worldJobQueue(8);
        WorkerThreadPool pool(m_pool, 3);
        for (int s = 0; s < STEPS; ++s) {
            a.world->stepMultithreaded(queueA.get(), &pool, a.stepLength);
            b.world->stepMultithreaded(queueB.get(), &pool, b.stepLength);
        }
        EXPECT_EQ(alone[0], a.hash());
        EXPECT_EQ(alone[1], b.hash());
    }
}

} // namespace
