// Solver passes shared by however many threads take them: islands around the sizes that cut them into batch
// jobs (and that run a chain of one task in one job), several such islands at once, a queue set up for more or
// fewer threads than run, and two worlds stepped in turn on one queue must all step bit for bit as one thread with
// a queue of its own does.
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/hkpSimulationIsland.h"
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

// `piles` columns of side x side boxes, `boxes` boxes each, along x 40 apart: one island per pile once they settle.
PhysicsScene sharingPiles(int piles, int boxes, int side) {
    PhysicsScene scene = PhysicsScenes::pile();
    scene.bodies.resize(1); // the floor
    scene.name = "piles";
    PhysicsScenes::PhysicsSceneRandom random(PhysicsScenes::PILE_SEED);
    for (int p = 0; p < piles; ++p) {
        const float centre = 40.0f * (float(p) - 0.5f * float(piles - 1));
        for (int b = 0; b < boxes; ++b) {
            const int layer = b / (side * side), i = b / side % side, k = b % side;
            scene.bodies.push_back(PhysicsScenes::pileBox(random, centre + 1.1f * (float(i) - 0.5f * float(side - 1)),
                                                          PhysicsScenes::FLOOR_TOP + 1.5f + 1.1f * float(layer),
                                                          1.1f * (float(k) - 0.5f * float(side - 1))));
        }
    }
    return scene;
}

// A world job queue set up for `queueThreads` and a pool of `workers` beside the calling thread (none if 0).
struct SharingThreads {
    SharingThreads(hkMemory* memory, int queueThreads, int workers) {
        queue = worldJobQueue(queueThreads);
        if (workers > 0)
            pool = std::make_unique<WorkerThreadPool>(memory, workers);
    }
    void step(const PhysicsSceneWorld& scene) {
        scene.world->stepMultithreaded(queue.get(), pool.get(), scene.stepLength);
    }

    std::unique_ptr<hkJobQueue> queue;
    std::unique_ptr<WorkerThreadPool> pool;
};

std::uint64_t sharingRun(hkMemory* memory, const PhysicsScene& description, int queueThreads, int workers, int steps) {
    PhysicsSceneWorld scene(description, nullptr, PhysicsSceneWorldKind::Multithreaded);
    SharingThreads threads(memory, queueThreads, workers);
    for (int s = 0; s < steps; ++s)
        threads.step(scene);
    EXPECT_FALSE(physicsSceneHasNan(scene));
    return scene.hash();
}

// The thread memory has a stack area, so island solves take no heap frames.
class SolverPassSharingTest : public WorldOwningTestContext {};

TEST_F(SolverPassSharingTest, AnyThreadsAndQueueSetupStepAsOneThread) {
    struct Case {
        const char* name;
        int piles, boxes, side;
    };
    const Case cases[] = {
        {"an island of 70", 1, 70, 3},   {"an island of 71", 1, 71, 3},   {"an island of 128", 1, 128, 4},
        {"an island of 129", 1, 129, 4}, {"an island of 200", 1, 200, 5}, {"three islands of 100", 3, 100, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PhysicsScene description = sharingPiles(c.piles, c.boxes, c.side);
        const std::uint64_t alone = sharingRun(m_pool, description, 1, 0, 60);
        for (int queueThreads : {1, 3, 16})
            for (int workers : {0, 2, 7}) {
                SCOPED_TRACE(::testing::Message() << "queue for " << queueThreads << ", " << workers + 1 << " threads");
                EXPECT_EQ(alone, sharingRun(m_pool, description, queueThreads, workers, 60));
            }
    }
}

// Two worlds stepped in turn on one queue (and pool) end as each stepped alone.
TEST_F(SolverPassSharingTest, TwoWorldsOnOneQueueStepAsEachAlone) {
    const PhysicsScene first = sharingPiles(1, 100, 4), second = sharingPiles(2, 90, 3);
    const std::uint64_t alone[2] = {sharingRun(m_pool, first, 1, 0, 80), sharingRun(m_pool, second, 1, 0, 80)};
    for (int workers : {0, 3, 7}) {
        SCOPED_TRACE(::testing::Message() << workers + 1 << " threads");
        PhysicsSceneWorld a(first, nullptr, PhysicsSceneWorldKind::Multithreaded);
        PhysicsSceneWorld b(second, nullptr, PhysicsSceneWorldKind::Multithreaded);
        SharingThreads threads(m_pool, 8, workers);
        for (int s = 0; s < 80; ++s) {
            threads.step(a);
            threads.step(b);
        }
        EXPECT_EQ(alone[0], a.hash());
        EXPECT_EQ(alone[1], b.hash());
    }
}

// A run whose islands change between steps: two piles 8 apart, the second thrown at the first so that their islands
// merge; a band of boxes out of the first pile's middle removed (splitting what stands on it from what is below)
// and put back where it was, into the boxes that fell into the gap; one box's velocity made huge so that its body
// fails; and a stretch of single-threaded steps between the multithreaded ones. Each step's kind and change is
// the same for every thread count, so every run must end on the one-thread run's bits.
std::uint64_t changingRun(hkMemory* memory, const PhysicsScene& description, int queueThreads, int workers) {
    PhysicsSceneWorld scene(description, nullptr, PhysicsSceneWorldKind::Multithreaded);
    SharingThreads threads(memory, queueThreads, workers);
    const size_t perPile = (scene.bodies.size() - 1) / 2;
    std::vector<hkpRigidBody*> band(scene.bodies.begin() + 1 + 32, scene.bodies.begin() + 1 + 48);
    for (int s = 0; s < 100; ++s) {
        if (s == 5)
            for (size_t b = 1 + perPile; b < scene.bodies.size(); ++b)
                scene.bodies[b]->setLinearVelocity(hkVector4(-12.0f, 0.0f, 0.0f));
        if (s == 30)
            for (hkpRigidBody* b : band)
                scene.world->removeEntity(b);
        if (s == 45)
            for (hkpRigidBody* b : band)
                scene.world->addEntity(b);
        if (s == 60)
            scene.bodies[1 + perPile / 2]->setLinearVelocity(hkVector4(1e30f, 0.0f, 1e30f));
        if (s >= 70 && s < 76)
            scene.world->stepDeltaTime(scene.stepLength);
        else
            threads.step(scene);
    }
    return scene.hash();
}

TEST_F(SolverPassSharingTest, IslandsChangedBetweenStepsStepAsOneThread) {
    struct Case {
        int iterations, microSteps;
    };
    const Case cases[] = {{4, 4}, {1, 1}, {16, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.iterations << " iterations, " << c.microSteps << " micro steps");
        PhysicsScene description = sharingPiles(2, 100, 4);
        for (size_t b = 101; b < description.bodies.size(); ++b) // the second pile 8 from the first, not 40
            description.bodies[b].position.x -= 32.0f;
        description.world.solverIterations = c.iterations;
        description.world.solverMicroSteps = c.microSteps;
        const std::uint64_t alone = changingRun(m_pool, description, 1, 0);
        for (int queueThreads : {2, 16})
            for (int workers : {1, 2, 3, 7}) {
                SCOPED_TRACE(::testing::Message() << "queue for " << queueThreads << ", " << workers + 1 << " threads");
                EXPECT_EQ(alone, changingRun(m_pool, description, queueThreads, workers));
            }
    }
}

} // namespace
