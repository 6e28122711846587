// 100 fast small spheres sprayed inside a closed box of thin fixed walls (six boxes, or one triangle mesh) in the
// default continuous world: over 120 steps none may ever leave the box or turn NaN. The discrete world lets them
// through; how many escape there is reported, not checked.
#include "Dynamics/World/Simulation/Continuous/hkpContinuousSimulation.h"
#include "Dynamics/World/hkpWorld.h"
#include "scenes/PhysicsSceneWorld.h"
#include "scenes/TunnellingScenes.h"
#include "support/PhysicsTestContext.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int CLOSED_BOX_STEPS = 120;

// Whether the body's centre lies past a wall's inner face.
bool closedBoxOutside(const hkpRigidBody* body) {
    const hkVector4& c = body->getMotion()->getCenterOfMassInWorld();
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(c(i)) <= TunnellingScenes::BOX_INNER_HALF))
            return true;
    return false;
}

// The spheres outside after the steps; a sphere out once counts even if it came back.
int closedBoxEscapes(PhysicsSceneWorld& scene, bool stopAtFirst) {
    const std::size_t first = scene.bodies.size() - 100;
    std::vector<bool> escaped(scene.bodies.size(), false);
    int escapes = 0;
    for (int step = 0; step < CLOSED_BOX_STEPS; ++step) {
        EXPECT_TRUE(scene.step()) << step;
        EXPECT_FALSE(physicsSceneHasNan(scene)) << "step " << step;
        for (std::size_t i = first; i < scene.bodies.size(); ++i) {
            if (escaped[i] || !closedBoxOutside(scene.bodies[i]))
                continue;
            escaped[i] = true;
            ++escapes;
            if (stopAtFirst) {
                const hkVector4& c = scene.bodies[i]->getMotion()->getCenterOfMassInWorld();
                ADD_FAILURE() << "sphere " << i - first << " left the box in step " << step << " at (" << c(0)
                              << ", " << c(1) << ", " << c(2) << ")";
                return escapes;
            }
        }
    }
    return escapes;
}

struct ClosedBoxCase {
    const char* name;
    bool mesh;
    // The world's hash after the steps in the continuous world, as pinned.
    std::uint64_t continuousHash;
};

void PrintTo(const ClosedBoxCase& c, std::ostream* os) {
    *os << c.name;
}

class ClosedBoxTunnellingSceneTest : public PhysicsTestContext, public ::testing::WithParamInterface<ClosedBoxCase> {
protected:
    void TearDown() override {
        scene.reset();
        PhysicsTestContext::TearDown();
    }
    int run(bool continuous, bool stopAtFirst) {
        scene = std::make_unique<PhysicsSceneWorld>(TunnellingScenes::spheresInClosedBox(GetParam().mesh, continuous));
        return closedBoxEscapes(*scene, stopAtFirst);
    }
    std::unique_ptr<PhysicsSceneWorld> scene;
};

TEST_P(ClosedBoxTunnellingSceneTest, NoSphereEverLeavesTheBoxInTheContinuousWorld) {
    EXPECT_EQ(0, run(true, true));
    EXPECT_GT(static_cast<hkpContinuousSimulation*>(scene->world->simulation)->toiCounter, 0);
}

// The broad phase's pair order, the tree queries, the contact agents and the time-of-impact handling all shape the
// run; making them faster must leave it bit for bit the same. Update the pin only for a deliberate change of the
// step's arithmetic, with the reason in the commit.
TEST_P(ClosedBoxTunnellingSceneTest, ContinuousRunStaysAsPinned) {
    run(true, false);
    EXPECT_EQ(scene->hash(), GetParam().continuousHash) << std::hex << "0x" << scene->hash();
}

TEST_P(ClosedBoxTunnellingSceneTest, DiscreteWorldEscapesAreReported) {
    const int escapes = run(false, false);
    std::printf("%s, discrete world: %d of 100 spheres escaped in %d steps\n", GetParam().name, escapes,
                CLOSED_BOX_STEPS);
    RecordProperty("escapes", escapes);
}

INSTANTIATE_TEST_SUITE_P(Walls, ClosedBoxTunnellingSceneTest,
                         ::testing::Values(ClosedBoxCase{"SixBoxes", false, 0xb1bcb27fe035489b},
                                           ClosedBoxCase{"Mesh768", true, 0x16f6fa62f1b0f024}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ClosedBoxSprayCase {
    bool mesh;
    unsigned seed;
    float speedScale;
};

void PrintTo(const ClosedBoxSprayCase& c, std::ostream* os) {
    *os << (c.mesh ? "mesh" : "boxes") << ", seed " << c.seed << ", speeds x" << c.speedScale;
}

class ClosedBoxSprayTest : public PhysicsTestContext, public ::testing::WithParamInterface<ClosedBoxSprayCase> {};

// The pinned seed is one spray among many: the walls must hold for any directions and speeds, not only that one.
TEST_P(ClosedBoxSprayTest, NoSphereEverLeavesTheBox) {
    const ClosedBoxSprayCase& c = GetParam();
    PhysicsSceneWorld scene(TunnellingScenes::spheresInClosedBox(c.mesh, true, c.seed, c.speedScale));
    EXPECT_EQ(0, closedBoxEscapes(scene, true));
}

std::vector<ClosedBoxSprayCase> closedBoxSprays() {
    std::vector<ClosedBoxSprayCase> cases;
    for (bool mesh : {false, true})
        for (float speedScale : {1.0f, 1.5f})
            for (unsigned k = 1; k <= 8; ++k)
                cases.push_back({mesh, 7919u * k, speedScale});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Seeds, ClosedBoxSprayTest, ::testing::ValuesIn(closedBoxSprays()), [](const auto& info) {
    const ClosedBoxSprayCase& c = info.param;
    return std::string(c.mesh ? "Mesh" : "Boxes") + "Seed" + std::to_string(c.seed) + "Speed" +
           std::to_string(int(c.speedScale * 10.0f));
});

} // namespace
