// Bodies of every collision quality, spheres and boxes, converge on a floor and a fixed post while the world holds its
// queued operations back across whole steps, each body in an island of its own. Whatever pairs meet before their
// islands merge, every island's solver figures must stay the sum of its constraints' own, or the next solve sizes its
// buffers from a wrong (even negative) count.
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include <cmath>
#include <random>
#include <string>

namespace {

struct HeldMixedScene {
    const char* name;
    unsigned seed;
    int bodies;
    hkReal speedScale; // each body's speed lies in [0.5, 1.5] times this (m/s)
};

void PrintTo(const HeldMixedScene& c, std::ostream* os) {
    *os << c.name;
}

const HeldMixedScene heldMixedScenes[] = {
    {"Seed240", 240, 8, 100.0f},
};

class HeldMergesMixedSceneTest : public ContinuousSimulationTestContext,
                                 public ::testing::WithParamInterface<HeldMixedScene> {
protected:
    // Every listed island's figures against the sum of its constraints' records.
    void expectIslandFiguresSound(int step) {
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
                EXPECT_EQ(constraints, island->numConstraints) << "after step " << step;
                EXPECT_EQ(temps, island->constraintInfo.numSolverElemTemps) << "after step " << step;
                EXPECT_EQ(schemas, island->constraintInfo.sizeOfSchemas) << "after step " << step;
                EXPECT_EQ(results, island->constraintInfo.numSolverResults) << "after step " << step;
            }
    }
};

TEST_P(HeldMergesMixedSceneTest, IslandFiguresMatchTheirConstraints) {
    const HeldMixedScene& scene = GetParam();
    hkpWorldCinfo info;
    setDefaults(info);
    info.minDesiredIslandSize = 0;
    info.gravity.set(0.0f, 0.0f, -9.8f);
    makeWorld(info);
    addFixedBox(hkVector4(5.0f, 5.0f, 0.1f), hkVector4(0.0f, 0.0f, -0.5f));
    addFixedSphere(0.2f, hkVector4(0.0f, 0.0f, 0.0f));
    const int qualities[] = {-1, 1, 2, 3, 4, 5, 6};
    std::mt19937 rng(scene.seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < scene.bodies; ++i) {
        const float angle = 2.0f * 3.14159265f * i / scene.bodies + 0.3f * unit(rng);
        const float ringRadius = 1.0f + 0.3f * unit(rng);
        const float speed = scene.speedScale * (0.5f + unit(rng));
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

    world->setBlockExecutingPendingOperations(true);
    for (int k = 0; k < 10 && !HasFailure(); ++k) {
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP)) << "step " << k;
        expectIslandFiguresSound(k);
    }
    world->setBlockExecutingPendingOperations(false);
}

INSTANTIATE_TEST_SUITE_P(Scenes, HeldMergesMixedSceneTest, ::testing::ValuesIn(heldMixedScenes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
