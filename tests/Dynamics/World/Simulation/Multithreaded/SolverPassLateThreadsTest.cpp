// Solver passes are shared out by the threads a queue has seen fetch. Threads that join a queue late, after a pass
// was opened without them, that never join, that carry indices with gaps or one the queue refuses, a queue that is
// new on every step (so no thread has fetched when the first pass opens) and worlds stepped on different queues in
// turn must all step bit for bit as one thread with a queue of its own does.
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/hkBaseSystem.h"
#include "Common/Base/Thread/Pool/hkThreadPool.h"
#include "Dynamics/World/hkpWorld.h"
#include "scenes/PhysicsSceneWorld.h"
#include "scenes/PhysicsScenes.h"
#include "support/PhysicsTestContext.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A worker of the pool: its job-queue index, the first round it takes part in (never, if negative) and how long it
// waits in each round before it looks for a job, so that passes open before it has fetched.
struct LateWorker {
    int index;
    int firstRound;
    int delayMicroseconds;
};

class LateThreadPool : public hkThreadPool {
public:
    LateThreadPool(hkMemory* mainMemory, const std::vector<LateWorker>& workers) {
        for (const LateWorker& w : workers)
            m_threads.emplace_back([this, mainMemory, w] { workerMain(mainMemory, w); });
    }
    ~LateThreadPool() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_roundStarted.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }
    void processAllJobs(hkJobQueue* queue, int) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue = queue;
            m_workersInRound = int(m_threads.size());
            ++m_round;
        }
        m_roundStarted.notify_all();
    }
    void waitForCompletion() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_roundEnded.wait(lock, [this] { return m_workersInRound == 0; });
    }

private:
    void workerMain(hkMemory* mainMemory, LateWorker w) {
        constexpr int stackBytes = 2 * 1024 * 1024;
        hkThreadMemory* memory = new hkThreadMemory(mainMemory);
        void* stack = std::aligned_alloc(64, stackBytes);
        memory->setStackArea(stack, stackBytes);
        hkBaseSystem::initThread(memory);
        memory->removeReference();
        hkJobQueue::setThreadIndex(w.index);
        unsigned seen = 0;
        for (;;) {
            hkJobQueue* queue;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_roundStarted.wait(lock, [&] { return m_quit || m_round != seen; });
                if (m_quit)
                    break;
                seen = m_round;
                queue = m_queue;
            }
            if (w.firstRound >= 0 && int(seen) > w.firstRound) {
                if (w.delayMicroseconds > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(w.delayMicroseconds));
                queue->processAllJobs();
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                --m_workersInRound;
            }
            m_roundEnded.notify_all();
        }
        hkBaseSystem::quitThread();
        std::free(stack);
    }

    std::mutex m_mutex;
    std::condition_variable m_roundStarted, m_roundEnded;
    hkJobQueue* m_queue = nullptr;
    unsigned m_round = 0;
    int m_workersInRound = 0;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

// One pile of `boxes` boxes, `side` x `side` a layer: one island once it settles.
PhysicsScene latePile(int boxes, int side) {
    PhysicsScene scene = PhysicsScenes::pile();
    scene.bodies.resize(1); // the floor
    scene.name = "late pile";
    PhysicsScenes::PhysicsSceneRandom random(PhysicsScenes::PILE_SEED);
    for (int b = 0; b < boxes; ++b) {
        const int layer = b / (side * side), i = b / side % side, k = b % side;
        scene.bodies.push_back(PhysicsScenes::pileBox(random, 1.1f * (float(i) - 0.5f * float(side - 1)),
                                                      PhysicsScenes::FLOOR_TOP + 1.5f + 1.1f * float(layer),
                                                      1.1f * (float(k) - 0.5f * float(side - 1))));
    }
    return scene;
}

constexpr int STEPS = 40;

std::unique_ptr<hkJobQueue> lateQueue(int queueThreads) {
    hkJobQueue::Cinfo cinfo;
    cinfo.m_jobQueueHwSetup.m_numProcessingThreads = queueThreads;
    auto queue = std::make_unique<hkJobQueue>(cinfo);
    hkpWorld::registerWithJobQueue(queue.get());
    return queue;
}

// Steps the scene on a queue set up for `queueThreads` (a new one each step if `freshQueue`) with the given workers.
std::uint64_t lateRun(hkMemory* memory, const PhysicsScene& description, int queueThreads,
                      const std::vector<LateWorker>& workers, bool freshQueue) {
    PhysicsSceneWorld scene(description, nullptr, PhysicsSceneWorldKind::Multithreaded);
    std::unique_ptr<hkJobQueue> queue = lateQueue(queueThreads);
    std::unique_ptr<LateThreadPool> pool;
    if (!workers.empty())
        pool = std::make_unique<LateThreadPool>(memory, workers);
    for (int s = 0; s < STEPS; ++s) {
        if (freshQueue && s > 0)
            queue = lateQueue(queueThreads);
        scene.world->stepMultithreaded(queue.get(), pool.get(), scene.stepLength);
    }
    EXPECT_FALSE(physicsSceneHasNan(scene));
    return scene.hash();
}

std::vector<LateWorker> onTime(int n) {
    std::vector<LateWorker> workers;
    for (int i = 1; i <= n; ++i)
        workers.push_back({i, 0, 0});
    return workers;
}

class SolverPassLateThreadsTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        m_threadMemory->setStackArea(m_stack.data(), int(m_stack.size() * sizeof(float)));
    }
    void TearDown() override {
        m_threadMemory->setStackArea(nullptr, 0);
        BaseTestContext::TearDown();
    }
    std::vector<float> m_stack = std::vector<float>(1 << 20);
};

TEST_F(SolverPassLateThreadsTest, AnyThreadCountOnAnyQueueSetUpStepsAsOneThread) {
    const PhysicsScene description = latePile(200, 5);
    const std::uint64_t alone = lateRun(m_pool, description, 1, {}, false);
    for (int queueThreads : {2, 4, 8, 16})
        for (int threads : {1, 2, 3, 4, 8}) {
            SCOPED_TRACE(::testing::Message() << "queue for " << queueThreads << ", " << threads << " threads");
            EXPECT_EQ(alone, lateRun(m_pool, description, queueThreads, onTime(threads - 1), false));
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
        std::unique_ptr<hkJobQueue> queues[2] = {lateQueue(2), lateQueue(16)};
        LateThreadPool small(m_pool, onTime(1)), large(m_pool, {{2, 0, 0}, {7, 0, 0}, {11, 0, 0}});
        hkThreadPool* pools[2] = {&small, &large};
        for (int s = 0; s < STEPS; ++s)
            a.world->stepMultithreaded(queues[s % 2].get(), pools[s % 2], a.stepLength);
        EXPECT_EQ(alone[0], a.hash());
    }
    {
        PhysicsSceneWorld a(first, nullptr, PhysicsSceneWorldKind::Multithreaded);
        PhysicsSceneWorld b(second, nullptr, PhysicsSceneWorldKind::Multithreaded);
        std::unique_ptr<hkJobQueue> queueA = lateQueue(4), queueB = lateQueue(8);
        LateThreadPool pool(m_pool, onTime(3));
        for (int s = 0; s < STEPS; ++s) {
            a.world->stepMultithreaded(queueA.get(), &pool, a.stepLength);
            b.world->stepMultithreaded(queueB.get(), &pool, b.stepLength);
        }
        EXPECT_EQ(alone[0], a.hash());
        EXPECT_EQ(alone[1], b.hash());
    }
}

} // namespace
