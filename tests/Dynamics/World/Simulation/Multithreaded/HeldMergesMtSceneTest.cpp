// Mixed bodies stepped as jobs, on the calling thread alone or with a pool, queued operations held across whole
// steps or not, slow or fast: no job may walk an island that a contact's merge has already freed (UBSan: invalid
// vptr at collideJobUpdateBroadPhase), and every island's figures must equal the sum of its constraints'.
#include "Common/Base/Object/hkReferencedObjectLock.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "support/WorkerThreadPool.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

namespace {
struct HeldMergesMtScene : ContinuousSimulationTestContext, ::testing::WithParamInterface<int> {
    void SetUp() override {
        ContinuousSimulationTestContext::SetUp();
        hkReferencedObject::setLockModeAndCreateLock(hkReferencedObject::LOCK_MODE_AUTO);
    }
    void TearDown() override {
        pool.reset();
        queue.reset();
        hkReferencedObjectLock::replaceInstance(nullptr);
        ContinuousSimulationTestContext::TearDown();
    }
    bool sound(int seed, int step) {
        bool ok = true;
        for (const auto* list : {&world->activeSimulationIslands, &world->inactiveSimulationIslands})
            for (const hkpSimulationIsland* island : *list) {
                int constraints = 0, temps = 0, schemas = 0, results = 0;
                for (const hkpEntity* e : island->entities)
                    for (const hkpConstraintInternal& c : e->getConstraintMasters()) {
                        ++constraints;
                        temps += c.numSolverElemTemps;
                        schemas += c.sizeOfSchemas;
                        results += c.numSolverResults;
                    }
                if (constraints != island->numConstraints || temps != island->constraintInfo.numSolverElemTemps ||
                    schemas != island->constraintInfo.sizeOfSchemas ||
                    results != island->constraintInfo.numSolverResults) {
                    std::printf("seed %d step %d: island c %d/%d t %d/%d s %d/%d r %d/%d\n", seed, step, constraints,
                                island->numConstraints, temps, island->constraintInfo.numSolverElemTemps, schemas,
                                island->constraintInfo.sizeOfSchemas, results, island->constraintInfo.numSolverResults);
                    ok = false;
                }
            }
        return ok;
    }
    std::unique_ptr<hkJobQueue> queue;
    std::unique_ptr<WorkerThreadPool> pool;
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
        addFixedBox(hkVector4(5.0f, 5.0f, 0.1f), hkVector4(0.0f, 0.0f, -0.5f));
        addFixedSphere(0.2f, hkVector4(0.0f, 0.0f, 0.0f));
        const int qualities[] = {-1, 1, 2, 3, 4, 5, 6};
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const int bodies = 3 + seed % 10;
        for (int i = 0; i < bodies; ++i) {
            const float angle = 2.0f * 3.14159265f * i / bodies + 0.3f * unit(rng);
            const float ringRadius = 1.0f + 0.3f * unit(rng);
            const float speed = (slow ? 3.0f : 100.0f) * (0.5f + unit(rng));
            const int quality = qualities[int(unit(rng) * 7) % 7];
            const hkVector4 position(ringRadius * std::cos(angle), ringRadius * std::sin(angle), 0.1f * unit(rng));
            const hkVector4 velocity(-speed * std::cos(angle), -speed * std::sin(angle), 0.0f);
            if (unit(rng) < 0.3f) {
                addMovingBox(position, hkpMotion::MOTION_BOX_INERTIA, true, quality)->setLinearVelocity(velocity);
            } else {
                const float radius = 0.1f + 0.2f * unit(rng);
                addSphere(radius, position, velocity, quality, unit(rng));
            }
        }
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
} // namespace
