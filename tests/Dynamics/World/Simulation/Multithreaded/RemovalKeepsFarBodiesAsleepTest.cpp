// Bodies taken out of a world whose bodies sleep on the floor, far apart: the loose bodies left asleep stay asleep,
// however the world groups loose bodies into islands, single-threaded and on job threads, while other bodies fall.
#include "Common/Base/Object/hkReferencedObjectLock.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"
#include "support/PhysicsTestContext.h"
#include "support/WorkerThreadPool.h"

#include <memory>
#include <vector>

namespace {

struct FarAsleepCase {
    const char* name;
    int islandSize; // the world's least desired island size: 0 gives each loose body its own island
    int workers;    // -1: the single-threaded discrete step
    int removed;    // bodies taken out, from the first
    bool batch;
};

class RemovalKeepsFarBodiesAsleepTest : public PhysicsTestContext,
                                        public ::testing::WithParamInterface<FarAsleepCase> {
protected:
    void SetUp() override {
        PhysicsTestContext::SetUp();
        hkReferencedObject::setLockModeAndCreateLock(hkReferencedObject::LOCK_MODE_AUTO);
    }
    void TearDown() override {
        pool.reset();
        queue.reset();
        hkReferencedObjectLock::replaceInstance(nullptr);
        PhysicsTestContext::TearDown();
    }
    bool stepOnce() {
        if (!queue)
            return world->stepDeltaTime(STEP) == HK_STEP_RESULT_SUCCESS;
        world->stepMultithreaded(queue.get(), pool.get(), STEP);
        return true;
    }
    std::unique_ptr<hkJobQueue> queue;
    std::unique_ptr<WorkerThreadPool> pool;
};

TEST_P(RemovalKeepsFarBodiesAsleepTest, OnlyTheRemovedBodiesNeighboursWake) {
    const FarAsleepCase& c = GetParam();
    hkpWorldCinfo info;
    setGameSettings(info);
    info.minDesiredIslandSize = c.islandSize;
    if (c.workers >= 0)
        info.simulationType = hkpWorldCinfo::SIMULATION_MULTITHREADED;
    makeWorld(info);
    if (c.workers >= 0) {
        queue = std::make_unique<hkJobQueue>(hkJobQueue::Cinfo{});
        hkpWorld::registerWithJobQueue(queue.get());
        pool = std::make_unique<WorkerThreadPool>(m_pool, c.workers);
    }
    addBox(hkVector4(200.0f, 0.5f, 200.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED);
    std::vector<hkpRigidBody*> resting;
    for (int i = 0; i < 16; ++i)
        resting.push_back(addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(4.0f * hkReal(i), 0.5f, 0.0f)));
    int steps = 0;
    const auto anyAwake = [&](int from) {
        for (int i = from; i < int(resting.size()); ++i)
            if (resting[i]->isActive())
                return true;
        return false;
    };
    while (anyAwake(0) && steps < 960) {
        ASSERT_TRUE(stepOnce());
        ++steps;
    }
    ASSERT_FALSE(anyAwake(0)) << "the boxes never fell asleep";
    // Far from the rest: bodies that fall keep the jobs busy while the removals are handled.
    for (int i = 0; i < 4; ++i)
        addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(4.0f * hkReal(i), 10.0f, 60.0f));
    if (c.batch) {
        world->removeEntityBatch(reinterpret_cast<hkpEntity* const*>(resting.data()), c.removed);
    } else {
        for (int i = 0; i < c.removed; ++i)
            ASSERT_TRUE(world->removeEntity(resting[i]));
    }
    // The same removal again, and one of a body never added, change nothing.
    EXPECT_FALSE(world->removeEntity(resting[0]));
    hkpRigidBody* stranger = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(0.0f, 0.5f, 30.0f));
    ASSERT_TRUE(world->removeEntity(stranger));
    EXPECT_FALSE(world->removeEntity(stranger));
    int woken = 0;
    for (int k = 0; k < 16; ++k) {
        ASSERT_TRUE(stepOnce());
        for (int i = c.removed; i < int(resting.size()); ++i)
            woken += resting[i]->isActive() ? 1 : 0;
    }
    std::printf("[ far asleep ] %s: asleep after %d steps, %d body-steps awake after the removal\n", c.name, steps,
                woken);
    EXPECT_EQ(0, woken) << "bodies far from the removed ones woke";
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, RemovalKeepsFarBodiesAsleepTest,
    ::testing::Values(FarAsleepCase{"OwnIslandsSingleThread", 0, -1, 1, false},
                      FarAsleepCase{"GroupedSingleThread", 64, -1, 1, false},
                      FarAsleepCase{"GroupedSingleThreadBatch", 64, -1, 4, true},
                      FarAsleepCase{"OwnIslandsTwoWorkers", 0, 2, 4, true},
                      FarAsleepCase{"GroupedOneWorker", 64, 1, 1, false},
                      FarAsleepCase{"GroupedFourWorkers", 64, 4, 4, false},
                      FarAsleepCase{"GroupedEightWorkersBatch", 64, 8, 8, true}),
    [](const ::testing::TestParamInfo<FarAsleepCase>& info) { return info.param.name; });

} // namespace
