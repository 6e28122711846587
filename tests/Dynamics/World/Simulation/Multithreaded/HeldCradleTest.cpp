// A fast sphere strikes the first of two resting spheres added 5 cm apart while the world holds its queued operations
// back: the two resting ones stay in islands that wait for their merge. The impact's collision must still meet that
// pair, or the struck sphere runs on with its neighbour for a whole step (1.7 m) before it passes its speed on. An
// elastic cradle of equal masses: the striker stops, the middle sphere stops where it meets the last, and the last
// leaves at the striker's speed.
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"
#include "Dynamics/World/Util/hkpWorldOperationQueue.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousConvergingRing.h"
#include "tests/Dynamics/World/Simulation/Multithreaded/JobThreadsTestContext.h"

#include <ostream>
#include <string>
#include <vector>

namespace {

struct HeldCradleCase {
    const char* name;
    hkpWorldCinfo::hkpSimulationType simulation;
    int workers; // pool threads beside the caller; multithreaded worlds only
};

void PrintTo(const HeldCradleCase& c, std::ostream* os) {
    *os << c.name;
}

const HeldCradleCase heldCradles[] = {
    {"Continuous", hkpWorldCinfo::SIMULATION_CONTINUOUS, 0},
    {"JobsOnTheCaller", hkpWorldCinfo::SIMULATION_MULTITHREADED, 0},
    {"JobsWithAPool", hkpWorldCinfo::SIMULATION_MULTITHREADED, 2},
};

class HeldCradleTest : public JobThreadsTestContext, public ::testing::WithParamInterface<HeldCradleCase> {};

TEST_P(HeldCradleTest, TheStruckSphereNeverSinksIntoItsNeighbour) {
    const HeldCradleCase& c = GetParam();
    constexpr hkReal radius = 0.1f;
    constexpr hkReal speed = 100.0f; // (m/s): 1.7 m a step, through both spheres without the impact
    hkpWorldCinfo info;
    setDefaults(info);
    info.simulationType = static_cast<hkInt8>(c.simulation);
    info.minDesiredIslandSize = 0;
    const bool jobs = c.simulation == hkpWorldCinfo::SIMULATION_MULTITHREADED;
    if (jobs) {
        queue = std::make_unique<hkJobQueue>(hkJobQueue::Cinfo{});
        hkpWorld::registerWithJobQueue(queue.get());
        if (c.workers > 0)
            pool = std::make_unique<WorkerThreadPool>(m_pool, c.workers);
    }
    makeWorld(info);
    world->setBlockExecutingPendingOperations(true);
    const std::vector<hkpRigidBody*> spheres = {
        addSphere(radius, hkVector4(0.0f, 0.0f, 0.0f), hkVector4(speed, 0.0f, 0.0f), 6, 1.0f),
        addSphere(radius, hkVector4(1.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f), 6, 1.0f),
        addSphere(radius, hkVector4(1.25f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f), 6, 1.0f)};
    ASSERT_EQ(1, world->pendingOperations->islandMerges.getSize()) << "the resting pair's merge must wait";
    hkVector4 momentum;
    const double startEnergy = spheresMomentumAndEnergy(spheres, momentum);
    const hkReal allowed = spheres[0]->getCollidable()->allowedPenetrationDepth;

    for (int k = 0; k < 3; ++k) {
        if (jobs)
            world->stepMultithreaded(queue.get(), pool.get(), STEP);
        else
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP));
        for (int i = 0; i + 1 < 3; ++i) {
            const hkReal gap = spheres[i + 1]->getMotion()->getCenterOfMassInWorld()(0) -
                               spheres[i]->getMotion()->getCenterOfMassInWorld()(0);
            EXPECT_GE(gap, 2.0f * radius - allowed - 1e-3f) << "spheres " << i << " and " << i + 1 << ", step " << k;
        }
        const double energy = spheresMomentumAndEnergy(spheres, momentum);
        // Restitution 1 leaves the impacts a rounding's gain (0.1 %); the fault doubles the energy.
        EXPECT_LE(energy, startEnergy * 1.01) << "step " << k;
        EXPECT_GE(energy, 0.5 * startEnergy) << "step " << k;
    }
    world->setBlockExecutingPendingOperations(false);
    const hkReal middleStops = 1.25f - 2.0f * radius; // where the middle sphere meets the last (m)
    EXPECT_NEAR(spheres[1]->getMotion()->getCenterOfMassInWorld()(0), middleStops + 0.5f * allowed, allowed);
    EXPECT_NEAR(spheres[2]->getLinearVelocity()(0), speed, 0.02f * speed);
    EXPECT_NEAR(spheres[0]->getLinearVelocity()(0), 0.0f, 0.02f * speed);
}

INSTANTIATE_TEST_SUITE_P(Cradles, HeldCradleTest, ::testing::ValuesIn(heldCradles),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
