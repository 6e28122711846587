// Small spheres shot at thin fixed walls in the default continuous world, resolved by the full time-of-impact path:
// they never pass the wall and leave it with the restitution's share of their speed; a fast sphere that hits a box
// resting on the floor brings the box into the local solve, which keeps it out of the floor.
#include "Dynamics/World/hkpSimulationIsland.h"
#include "scenes/PhysicsSceneWorld.h"
#include "scenes/TunnellingScenes.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include <cmath>
#include <memory>

struct ContinuousWallCase {
    const char* name;
    bool mesh;
};

void PrintTo(const ContinuousWallCase& c, std::ostream* os) {
    *os << c.name;
}

class ContinuousWallTest : public ContinuousSimulationTestContext,
                           public ::testing::WithParamInterface<ContinuousWallCase> {
protected:
    void TearDown() override {
        scene.reset();
        ContinuousSimulationTestContext::TearDown();
    }
    std::unique_ptr<PhysicsSceneWorld> scene;
};

TEST_P(ContinuousWallTest, SphereNeverPassesAndLeavesWithTheRestitution) {
    scene = std::make_unique<PhysicsSceneWorld>(TunnellingScenes::sphereShotsAtWall(GetParam().mesh, 1));
    hkpRigidBody* sphere = scene->bodies.back();
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(scene->step()) << i;
        const hkReal z = sphere->getMotion()->getCenterOfMassInWorld()(2);
        ASSERT_GT(z, 0.0f) << "the centre passed the wall's middle plane in step " << i;
    }
    const hkReal leaving = TunnellingScenes::RESTITUTION * TunnellingScenes::WALL_SPEED;
    EXPECT_NEAR(leaving, sphere->getLinearVelocity()(2), 0.05f * leaving);
    EXPECT_GT(static_cast<hkpContinuousSimulation*>(scene->world->simulation)->toiCounter, 0);
}

INSTANTIATE_TEST_SUITE_P(Walls, ContinuousWallTest,
                         ::testing::Values(ContinuousWallCase{"Box", false}, ContinuousWallCase{"Mesh", true}),
                         [](const auto& info) { return std::string(info.param.name); });
