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

// A box of moving quality at rest on a thin fixed floor, hit from above by a fast sphere: the response pushes the box
// into the floor, so the box must join the local solve with its floor contact, which holds it up.
class ContinuousBoxOnFloorTest : public ContinuousSimulationTestContext {};

TEST_F(ContinuousBoxOnFloorTest, HitBoxJoinsTheSolveAndStaysOnTheFloor) {
    hkpWorldCinfo info; // the default world: continuous, gravity 9.8 down
    makeWorld(info);
    ContinuousRecordingSimulation* sim = ContinuousRecordingSimulation::install(world);
    hkpRigidBody* floor = addFixedBox(hkVector4(5.0f, 0.01f, 5.0f), hkVector4(0.0f, -0.01f, 0.0f), 0.5f);
    hkpRigidBody* box = addMovingBox(hkVector4(0.0f, 0.5f, 0.0f), hkpMotion::MOTION_BOX_INERTIA, true, 4);
    hkpRigidBody* sphere = addSphere(0.05f, hkVector4(0.1f, 20.0f, 0.1f), hkVector4(0.0f, -200.0f, 0.0f), 6, 0.5f);
    const hkReal allowed = box->getCollidable()->allowedPenetrationDepth;
    bool boxSolved = false;
    for (int i = 0; i < 60; ++i) {
        const hkReal start = sim->currentTime;
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP)) << i;
        const hkReal bottom = box->getMotion()->getCenterOfMassInWorld()(1) - 0.5f;
        ASSERT_GE(bottom, -allowed - 0.01f) << "the box sank into the floor in step " << i;
        // Moved on from an impact within the step by the local solve.
        if (box->getMotion()->motionState.sweptTransform.getBaseTime() > start)
            boxSolved = true;
    }
    EXPECT_TRUE(boxSolved);
    bool boxCollided = false;
    for (const std::vector<hkpEntity*>& list : sim->collided) {
        for (hkpEntity* e : list) {
            EXPECT_NE(floor, e) << "the floor is never collided again";
            boxCollided = boxCollided || e == box;
        }
    }
    EXPECT_TRUE(boxCollided);
    EXPECT_GT(sphere->getMotion()->getCenterOfMassInWorld()(1), 1.0f) << "the sphere never passed the box";
}
