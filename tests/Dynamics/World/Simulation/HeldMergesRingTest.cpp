// Fast spheres of a random ring, each in its own island, converge while the world holds its queued operations back
// across whole steps: no island merge queued by the broad phase runs, so the step's own narrow phase meets pairs
// whose islands still wait to merge, and their first contacts must join the islands without pulling one out from
// under the walk. Every step must succeed, the spheres must never pass into each other and their momentum is kept.
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousConvergingRing.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct HeldMergesRing {
    const char* name;
    hkpWorldCinfo::hkpSimulationType simulation;
    unsigned seed;
    int spheres;
    hkReal minSpeed;    // (m/s)
    hkReal speedSpread; // each sphere's speed lies in [minSpeed, minSpeed + speedSpread] (m/s)
    hkReal restitution;
};

void PrintTo(const HeldMergesRing& c, std::ostream* os) {
    *os << c.name;
}

// Continuous worlds take the speeds that tunnel a discrete step (up to 2.3 m a step, spheres 0.2 m across); the
// discrete rows converge slowly enough for the solver to part the spheres before they pass.
const HeldMergesRing heldMergesRings[] = {
    {"ContinuousSeed7", hkpWorldCinfo::SIMULATION_CONTINUOUS, 7, 9, 60.0f, 80.0f, 1.0f},
    {"ContinuousSeed3", hkpWorldCinfo::SIMULATION_CONTINUOUS, 3, 5, 60.0f, 80.0f, 0.8f},
    {"ContinuousSeed15", hkpWorldCinfo::SIMULATION_CONTINUOUS, 15, 6, 60.0f, 80.0f, 0.8f},
    {"DiscreteSeed7", hkpWorldCinfo::SIMULATION_DISCRETE, 7, 9, 2.0f, 2.0f, 1.0f},
    {"DiscreteSeed11", hkpWorldCinfo::SIMULATION_DISCRETE, 11, 13, 2.0f, 2.0f, 0.8f},
};

class HeldMergesRingTest : public ContinuousSimulationTestContext,
                           public ::testing::WithParamInterface<HeldMergesRing> {};

TEST_P(HeldMergesRingTest, StepsSucceedWithoutOverlapAndKeepMomentum) {
    const HeldMergesRing& ring = GetParam();
    constexpr hkReal radius = 0.1f;
    hkpWorldCinfo info;
    setDefaults(info);
    info.simulationType = static_cast<hkInt8>(ring.simulation);
    info.minDesiredIslandSize = 0; // every sphere starts in an island of its own
    makeWorld(info);
    std::mt19937 rng(ring.seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<hkpRigidBody*> spheres;
    for (int i = 0; i < ring.spheres; ++i) {
        const float angle = 2.0f * 3.14159265f * i / ring.spheres + 0.3f * unit(rng);
        const float ringRadius = 1.0f + 0.1f * unit(rng);
        const float speed = ring.minSpeed + ring.speedSpread * unit(rng);
        spheres.push_back(
            addSphere(radius, hkVector4(ringRadius * std::cos(angle), ringRadius * std::sin(angle), 0.05f * unit(rng)),
                      hkVector4(-speed * std::cos(angle), -speed * std::sin(angle), 0), 6, ring.restitution));
    }
    hkVector4 startMomentum;
    const double startEnergy = spheresMomentumAndEnergy(spheres, startMomentum);
    const hkReal allowed = spheres[0]->getCollidable()->allowedPenetrationDepth;
    // A discrete step lets a pair sink by up to their closing speed times a step before the solver answers.
    const hkReal sink =
        ring.simulation == hkpWorldCinfo::SIMULATION_DISCRETE ? 2.0f * (ring.minSpeed + ring.speedSpread) * STEP : 0.0f;
    const int steps = ring.simulation == hkpWorldCinfo::SIMULATION_DISCRETE ? 40 : 6;

    world->setBlockExecutingPendingOperations(true);
    for (int k = 0; k < steps; ++k) {
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP)) << "step " << k;
        for (int i = 0; i < ring.spheres; ++i)
            for (int j = i + 1; j < ring.spheres; ++j) {
                hkVector4 apart;
                apart.setSub4(spheres[i]->getMotion()->getCenterOfMassInWorld(),
                              spheres[j]->getMotion()->getCenterOfMassInWorld());
                EXPECT_GE(apart.length3(), 2.0f * radius - allowed - sink - 1e-3f)
                    << "spheres " << i << " and " << j << " overlap after step " << k;
            }
    }
    world->setBlockExecutingPendingOperations(false);

    // Nothing but the spheres is in the world: their momentum is kept, and the impacts never make energy.
    hkVector4 endMomentum;
    const double endEnergy = spheresMomentumAndEnergy(spheres, endMomentum);
    hkVector4 change;
    change.setSub4(endMomentum, startMomentum);
    const hkReal oneSphere = spheres[0]->getMass() * ring.minSpeed;
    EXPECT_LE(change.length3(), 0.02f * oneSphere);
    EXPECT_LE(endEnergy, startEnergy * 1.001);
    EXPECT_GE(endEnergy, 0.2 * startEnergy) << "the ring lost more than its impacts allow";
}

INSTANTIATE_TEST_SUITE_P(Rings, HeldMergesRingTest, ::testing::ValuesIn(heldMergesRings),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
