// Pairs of boxes face to face slide down a slope in one island solved in batches; one box's velocity turns NaN
// mid-slide. The solver zeroes that velocity; every other body must move on as in the single-threaded step, bit for
// bit, on any thread count.
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/hkpWorld.h"
#include "scenes/PhysicsSceneWorld.h"
#include "scenes/PhysicsScenes.h"
#include "support/PhysicsTestContext.h"
#include "support/WorkerThreadPool.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace {

constexpr float FAILED_VELOCITY_DEGREES = 30.0f;
constexpr int FAILED_VELOCITY_PAIRS = 40; // 80 bodies: the island is solved in batches

// Pairs 4 apart up the slope in 3 columns, each box touching its partner downhill.
PhysicsScene failedVelocityPairs() {
    PhysicsScene d = PhysicsScenes::slope(FAILED_VELOCITY_DEGREES, 0.3f);
    const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(FAILED_VELOCITY_DEGREES);
    const PhysicsSceneBody box = d.bodies[1];
    d.bodies.resize(1);
    for (int p = 0; p < FAILED_VELOCITY_PAIRS; ++p) {
        PhysicsSceneBody b = box;
        const float up = 4.0f * float(p / 3);
        b.position = {box.position.x - up * downhill.x, box.position.y - up * downhill.y, 3.0f * float(p % 3 - 1)};
        d.bodies.push_back(b);
        const float length = 2.0f * box.halfExtents.x;
        b.position = {b.position.x + length * downhill.x, b.position.y + length * downhill.y, b.position.z};
        d.bodies.push_back(b);
    }
    d.world.enableDeactivation = false;
    return d;
}

} // namespace

class SlidingPairsWithAFailedVelocityTest : public PhysicsTestContext {
protected:
    // threads 0: the single-threaded step; otherwise the job-stepped world on the calling thread and threads - 1
    // workers. The hash after 400 steps; the velocity fails before step 100.
    std::uint64_t run(int threads) {
        PhysicsSceneWorld s(failedVelocityPairs(), nullptr,
                            threads == 0 ? PhysicsSceneWorldKind::Discrete : PhysicsSceneWorldKind::Multithreaded);
        s.world->minDesiredIslandSize = 1u << 20;
        for (std::size_t i = 1; i < s.bodies.size(); ++i) {
            s.world->removeEntity(s.bodies[i]);
            s.world->addEntity(s.bodies[i]);
        }
        hkJobQueue queue(hkJobQueue::Cinfo{});
        hkpWorld::registerWithJobQueue(&queue);
        std::unique_ptr<WorkerThreadPool> pool;
        if (threads > 0)
            pool = std::make_unique<WorkerThreadPool>(m_pool, threads - 1);
        for (int k = 0; k < 400; ++k) {
            if (k == 100) {
                const float nan = std::numeric_limits<float>::quiet_NaN();
                s.bodies[5]->setLinearVelocity(hkVector4(nan, 0.0f, 0.0f));
            }
            if (threads == 0)
                EXPECT_TRUE(s.step());
            else
                s.world->stepMultithreaded(&queue, pool.get(), s.stepLength);
        }
        EXPECT_FALSE(physicsSceneHasNan(s));
        return s.hash();
    }
};

TEST_F(SlidingPairsWithAFailedVelocityTest, EveryThreadCountEndsAsTheSingleThreadedStep) {
    const std::uint64_t single = run(0);
    for (const int threads : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        EXPECT_EQ(single, run(threads));
    }
}
