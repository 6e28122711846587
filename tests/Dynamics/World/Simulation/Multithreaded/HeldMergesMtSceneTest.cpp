// Mixed bodies stepped as jobs (with queued operations held or not, on the calling thread alone or with a pool),
// slow or fast: no job may walk an island that a contact's merge has already freed (UBSan: invalid vptr at
// collideJobUpdateBroadPhase), and every island's figures must equal the sum of its constraints'.
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"
#include "Dynamics/World/Util/hkpWorldOperationQueue.h"
#include "tests/Dynamics/World/Simulation/HeldMixedRing.h"
#include "tests/Dynamics/World/Simulation/Multithreaded/JobThreadsTestContext.h"
#include <cstdio>
#include <string>

namespace {
struct HeldMergesMtScene : JobThreadsTestContext, ::testing::WithParamInterface<int> {
    bool sound(int seed, int step) {
        const std::string mismatch = heldMixedIslandMismatch(*world);
        if (!mismatch.empty())
            std::printf("seed %d step %d: %s\n", seed, step, mismatch.c_str());
        return mismatch.empty();
    }
};

TEST_P(HeldMergesMtScene, Mixed) {
    const int p = GetParam();
    const int workers = (p % 4) - 1;
    const bool held = (p / 4) % 2;
    const bool slow = (p / 8) % 2;
    int bad = 0;
    for (int seed = 0; seed < 150; ++seed) {
        if (world) world->removeReference();
        world = nullptr;
        pool.reset();
        queue.reset();
        hkpWorldCinfo info;
        setDefaults(info);
        info.simulationType = hkpWorldCinfo::SIMULATION_MULTITHREADED;
        info.minDesiredIslandSize = 0;
        info.gravity.set(0.0f, 0.0f, -9.8f);
        queue = std::make_unique<hkJobQueue>(hkJobQueue::Cinfo{});
        hkpWorld::registerWithJobQueue(queue.get());
        if (workers >= 0) pool = std::make_unique<WorkerThreadPool>(m_pool, workers);
        makeWorld(info);
        addHeldMixedRing(*this, unsigned(seed), 3 + seed % 10, slow ? 3.0f : 100.0f);
        world->setBlockExecutingPendingOperations(held);
        for (int k = 0; k < (slow ? 40 : 10); ++k) {
            world->stepMultithreaded(queue.get(), pool.get(), STEP);
            if (!sound(seed, k)) { ++bad; break; }
        }
        world->setBlockExecutingPendingOperations(false);
        world->stepMultithreaded(queue.get(), pool.get(), STEP);
        if (!sound(seed, 99)) ++bad;
    }
    std::printf("workers %d held %d slow %d bad %d\n", workers, held, slow, bad);
    EXPECT_EQ(0, bad);
}
INSTANTIATE_TEST_SUITE_P(M, HeldMergesMtScene, ::testing::Range(0, 16));

// Pairs of touching spheres added with queued operations held: each pair's agent waits for its islands' merge
// when the step starts. No job may collide such a pair while another thread moves one of its bodies
// (ThreadSanitizer: a transform read by the narrow phase while the other island's integration writes it).
TEST_F(HeldMergesMtScene, PairsAddedWhileHeldAreOneIslandBeforeTheJobs) {
    hkpWorldCinfo info;
    setDefaults(info);
    info.simulationType = hkpWorldCinfo::SIMULATION_MULTITHREADED;
    info.minDesiredIslandSize = 0;
    queue = std::make_unique<hkJobQueue>(hkJobQueue::Cinfo{});
    hkpWorld::registerWithJobQueue(queue.get());
    pool = std::make_unique<WorkerThreadPool>(m_pool, 3);
    makeWorld(info);
    world->setBlockExecutingPendingOperations(true);
    constexpr int PAIRS = 16;
    for (int i = 0; i < PAIRS; ++i) {
        const hkReal x = 2.0f * hkReal(i);
        addSphere(0.1f, hkVector4(x, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f), -1);
        addSphere(0.1f, hkVector4(x, 0.19f, 0.0f), hkVector4(0.0f, -1.0f, 0.0f), -1);
    }
    ASSERT_EQ(PAIRS, world->pendingOperations->islandMerges.getSize());
    for (int k = 0; k < 4; ++k)
        world->stepMultithreaded(queue.get(), pool.get(), STEP);
    EXPECT_EQ(PAIRS, world->activeSimulationIslands.getSize());
    EXPECT_TRUE(sound(0, 4));
    world->setBlockExecutingPendingOperations(false);
}
} // namespace
