// Islands falling asleep on job threads while the jobs of other islands drop contacts and wake islands: each island's
// sleep and wake flags are read and marked under one lock, so however many threads run the jobs, the world sleeps
// and wakes its islands at the same steps and moves its bodies alike. Bodies are set far apart: the
// broad phase of a world the game's size sees a few units as one cell, and bodies in one cell share an island.
#include "Common/Base/Object/hkReferencedObjectLock.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"
#include "support/PhysicsTestContext.h"
#include "support/WorkerThreadPool.h"

#include <algorithm>
#include <cmath>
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

    // workers -1: the single-threaded discrete step. Boxes set down apart settle and sleep; beside them, boxes side by
    // side are sent apart (their contact dropped on a job thread) and balls roll into sleeping boxes, waking them.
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
        std::vector<hkpRigidBody*> bodies;
        addBox(hkVector4(200.0f, 0.5f, 200.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED);
        for (int i = 0; i < 16; ++i)
            bodies.push_back(
                addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(24.0f * hkReal(i) - 180.0f, 0.52f, 0.0f)));
        for (int i = 0; i < 8; ++i) {
            const hkReal x = 48.0f * hkReal(i) - 180.0f;
            hkpRigidBody* left = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(x - 0.5f, 0.5f, 24.0f));
            hkpRigidBody* right = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(x + 0.5f, 0.5f, 24.0f));
            left->setLinearVelocity(hkVector4(-40.0f, 0.0f, 0.0f));
            right->setLinearVelocity(hkVector4(40.0f, 0.0f, 0.0f));
            bodies.push_back(left);
            bodies.push_back(right);
        }
        for (int i = 0; i < 6; ++i) {
            // Each rolls into a sleeping box well after the boxes have settled.
            hkpRigidBody* ball = addSphere(0.5f, 1.0f, hkVector4(48.0f * hkReal(i) - 180.0f, 0.5f, -40.0f));
            ball->setLinearVelocity(hkVector4(0.0f, 0.0f, 40.0f));
            bodies.push_back(ball);
        }
        SleepBesideLostContactsRun r;
        for (int k = 0; k < 480; ++k) {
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

TEST_P(SleepBesideLostContactsTest, IslandsSleepAndWakeAlikeOnAnyNumberOfWorkers) {
    const SleepBesideLostContactsRun single = run(-1);
    // The scene must do what it is there for: the boxes set down sleep, and the balls wake some of them.
    int slept = 0;
    int woken = 0;
    for (std::size_t k = 1; k < single.awake.size(); ++k)
        for (int i = 0; i < 16; ++i) {
            slept += single.awake[k - 1][i] == '1' && single.awake[k][i] == '0';
            woken += single.awake[k - 1][i] == '0' && single.awake[k][i] == '1';
        }
    ASSERT_GE(slept, 16) << "the boxes set down never fell asleep";
    ASSERT_GT(woken, 0) << "no ball woke a sleeping box";
    const SleepBesideLostContactsRun one = run(1);
    const SleepBesideLostContactsRun jobs = run(GetParam());
    // Against one worker: the same islands asleep at every step and the bodies where it leaves them, bit for bit.
    int differentSteps = 0;
    for (std::size_t k = 0; k < one.awake.size(); ++k)
        if (one.awake[k] != jobs.awake[k] && differentSteps++ == 0)
            ADD_FAILURE() << "step " << k << ": awake " << jobs.awake[k] << ", on one worker " << one.awake[k];
    double apart = 0.0;
    for (std::size_t i = 0; i < one.positions.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(one.positions[i](c), jobs.positions[i](c)) << "body " << i << ", axis " << c;
            apart = std::max(apart, std::fabs(double(single.positions[i](c)) - double(jobs.positions[i](c))));
        }
    // Against the single-threaded step: the same bodies asleep at the end, each near where it leaves them (the jobs
    // wake a box that a ball reaches one step sooner, and it settles again a little differently: within a millimetre
    // of the box's unit size, since the ball no longer brakes on it across the last gap).
    EXPECT_EQ(single.awake.back(), jobs.awake.back());
    EXPECT_LT(apart, 1e-3);
    std::printf("[ sleep beside lost contacts ] %d workers: %d falls asleep, %d wakes; %d steps differ from one "
                "worker; %.3g from the single-threaded step\n",
                GetParam(), slept, woken, differentSteps, apart);
}

INSTANTIATE_TEST_SUITE_P(Workers, SleepBesideLostContactsTest, ::testing::Values(2, 4, 8));

} // namespace
