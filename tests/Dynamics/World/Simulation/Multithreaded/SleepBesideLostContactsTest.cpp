// Islands falling asleep on job threads while the jobs of other islands drop contacts and wake what loses them:
// each island's sleep and wake flags are marked under one lock, so the job-stepped world sleeps and wakes its
// islands at the same steps as the single-threaded one, and moves its bodies alike.
#include "Common/Base/Object/hkReferencedObjectLock.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"
#include "support/PhysicsTestContext.h"
#include "support/WorkerThreadPool.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct SleepBesideLostContactsRun {
    std::vector<std::string> awake; // per step, one character per body: whether it is awake
    std::vector<hkVector4> positions;
};

class SleepBesideLostContactsTest : public PhysicsTestContext, public ::testing::WithParamInterface<int> {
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

    // workers -1: the single-threaded discrete step. Boxes set down apart settle and sleep; beside them, boxes side by side are sent apart (their contact dropped on a job thread) and balls roll into
    // sleeping boxes; once all sleep, a box is taken out.
    SleepBesideLostContactsRun run(int workers) {
        pool.reset();
        queue.reset();
        hkpWorldCinfo info;
        setGameSettings(info);
        info.minDesiredIslandSize = 0; // each loose body its own island, each island its own jobs
        if (workers >= 0)
            info.simulationType = hkpWorldCinfo::SIMULATION_MULTITHREADED;
        makeWorld(info);
        if (workers >= 0) {
            queue = std::make_unique<hkJobQueue>(hkJobQueue::Cinfo{});
            hkpWorld::registerWithJobQueue(queue.get());
            pool = std::make_unique<WorkerThreadPool>(m_pool, workers);
        }
        addBox(hkVector4(200.0f, 0.5f, 200.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED);
        std::vector<hkpRigidBody*> bodies;
        for (int i = 0; i < 16; ++i)
            bodies.push_back(addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(4.0f * hkReal(i), 0.52f, 0.0f)));
        for (int i = 0; i < 8; ++i) {
            const hkReal x = 4.0f * hkReal(i);
            hkpRigidBody* left = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(x - 0.5f, 0.5f, 6.0f));
            hkpRigidBody* right = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(x + 0.5f, 0.5f, 6.0f));
            left->setLinearVelocity(hkVector4(-4.0f, 0.0f, 0.0f));
            right->setLinearVelocity(hkVector4(4.0f, 0.0f, 0.0f));
            bodies.push_back(left);
            bodies.push_back(right);
        }
        for (int i = 0; i < 6; ++i) {
            // Each rolls into a sleeping box well after the boxes have settled.
            hkpRigidBody* ball = addSphere(0.5f, 1.0f, hkVector4(8.0f * hkReal(i), 0.5f, -16.0f));
            ball->setLinearVelocity(hkVector4(0.0f, 0.0f, 20.0f));
            bodies.push_back(ball);
        }
        SleepBesideLostContactsRun r;
        for (int k = 0; k < 480; ++k) {
            // Taken out once all sleep: what its contacts held wakes.
            if (k == 400) {
                EXPECT_TRUE(world->removeEntity(bodies[0]));
            }
            if (queue)
                world->stepMultithreaded(queue.get(), pool.get(), STEP);
            else
                EXPECT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP));
            std::string awake;
            for (const hkpRigidBody* b : bodies)
                awake += b->isActive() ? '1' : '0';
            r.awake.push_back(awake);
        }
        for (const hkpRigidBody* b : bodies)
            r.positions.push_back(b->getTransform().getTranslation());
        return r;
    }

    std::unique_ptr<hkJobQueue> queue;
    std::unique_ptr<WorkerThreadPool> pool;
};

TEST_P(SleepBesideLostContactsTest, IslandsSleepAndWakeAsInTheSingleThreadedStep) {
    const SleepBesideLostContactsRun single = run(-1);
    // The scene must do what it is there for: the boxes set down sleep, and some wake again.
    int slept = 0;
    int woken = 0;
    for (std::size_t k = 1; k < single.awake.size(); ++k)
        for (int i = 1; i < 16; ++i) {
            slept += single.awake[k - 1][i] == '1' && single.awake[k][i] == '0';
            woken += single.awake[k - 1][i] == '0' && single.awake[k][i] == '1';
        }
    ASSERT_GE(slept, 15) << "the boxes set down never fell asleep";
    ASSERT_GT(woken, 0) << "no sleeping box woke";
    const SleepBesideLostContactsRun jobs = run(GetParam());
    int differentSteps = 0;
    for (std::size_t k = 0; k < single.awake.size(); ++k)
        if (single.awake[k] != jobs.awake[k] && differentSteps++ == 0)
            ADD_FAILURE() << "step " << k << ": awake " << jobs.awake[k] << ", single-threaded " << single.awake[k];
    std::printf("[ sleep beside lost contacts ] %d workers: %d falls asleep, %d wakes; %d steps differ\n", GetParam(),
                slept, woken, differentSteps);
    for (std::size_t i = 0; i < single.positions.size(); ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(single.positions[i](c), jobs.positions[i](c)) << "body " << i << ", axis " << c;
}

INSTANTIATE_TEST_SUITE_P(Workers, SleepBesideLostContactsTest, ::testing::Values(1, 2, 4, 8));

} // namespace
