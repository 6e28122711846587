// Bodies of every collision quality, spheres and boxes, converge on a floor and a fixed post while the world holds its
// queued operations back across whole steps, each body in an island of its own. Whatever pairs meet before their
// islands merge, every island's solver figures must stay the sum of its constraints' own, or the next solve sizes its
// buffers from a wrong (even negative) count.
#include "tests/Dynamics/World/Simulation/HeldMixedRing.h"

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
                                 public ::testing::WithParamInterface<HeldMixedScene> {};

TEST_P(HeldMergesMixedSceneTest, IslandFiguresMatchTheirConstraints) {
    const HeldMixedScene& scene = GetParam();
    hkpWorldCinfo info;
    setDefaults(info);
    info.minDesiredIslandSize = 0;
    info.gravity.set(0.0f, 0.0f, -9.8f);
    makeWorld(info);
    addHeldMixedRing(*this, scene.seed, scene.bodies, scene.speedScale);

    world->setBlockExecutingPendingOperations(true);
    for (int k = 0; k < 10 && !HasFailure(); ++k) {
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP)) << "step " << k;
        EXPECT_EQ("", heldMixedIslandMismatch(*world)) << "after step " << k;
    }
    world->setBlockExecutingPendingOperations(false);
}

INSTANTIATE_TEST_SUITE_P(Scenes, HeldMergesMixedSceneTest, ::testing::ValuesIn(heldMixedScenes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
