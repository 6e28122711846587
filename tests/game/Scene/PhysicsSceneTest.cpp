/*
 * Checks the physics scene directly, without a game around it: the settings its world is created
 * with, the contacts its ray cast reports, and its memory after shutdown. Each test gets a new
 * scene from the fixture and, where it needs something to hit, adds fixed boxes to that scene's
 * world. Ray casts append to a vector owned by the caller, so the tests look at both the new
 * entries and those already there. The last test releases the scene itself and then reads static
 * members, which outlive it.
 */
#include "game/Scene/PhysicsScene.h"

#include "Collide/Filter/Pair/hkpPairCollisionFilter.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Entity/hkpRigidBodyCinfo.h"
#include "Dynamics/Motion/hkpMotion.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCinfo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Game::CarWheelContact;
using Game::PhysicsScene;
using Game::Vector3;

class PhysicsSceneTest : public ::testing::Test {
protected:
    // A test may release or replace the scene, so this releases whatever the pointer holds at the
    // end, if anything.
    void TearDown() override {
        if (scene)
            Game::releaseReference(scene);
    }

    // A fixed box of half extents 1 and no convex radius centred on (0, y, 0), held by the world.
    const hkpShape* addBox(float y) {
        auto* box = new hkpBoxShape(hkVector4(1.0f, 1.0f, 1.0f, 0.0f), 0.0f);
        hkpRigidBodyCinfo info;
        info.shape = box;
        info.motionType = hkpMotion::MOTION_FIXED;
        info.position.set(0.0f, y, 0.0f, 0.0f);
        auto* body = new hkpRigidBody(info);
        scene->world->addEntity(body);
        // The world holds its own reference to the body and the body one to the shape, so the
        // creator's references are dropped here. The returned pointer stays valid as long as the
        // world keeps the body; the tests only compare it.
        body->removeReference();
        box->removeReference();
        return box;
    }

    PhysicsScene* scene = new PhysicsScene();
};

TEST_F(PhysicsSceneTest, TheWorldHasTheGamesSettings) {
    hkpWorldCinfo info;
    scene->world->getCinfo(info);
    EXPECT_EQ(info.gravity(1), -98.0f);
    EXPECT_EQ(info.gravity(0), 0.0f);
    EXPECT_EQ(info.gravity(2), 0.0f);
    EXPECT_EQ(info.restingVelocity, 25.0f);
    EXPECT_EQ(info.collisionTolerance, 0.1f);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(info.broadPhaseExtents[0](axis), -262144.0f);
        EXPECT_EQ(info.broadPhaseExtents[1](axis), 262144.0f);
    }
    EXPECT_EQ(info.collisionFilter, scene->pairFilter);
    EXPECT_EQ(info.expectedMaxLinearVelocity, 1000.0f);
    // A quarter of the 1/60 s game update, matching four world steps an update.
    EXPECT_EQ(info.expectedMinPsiDeltaTime, 1.0f / 240.0f);
    EXPECT_EQ(info.contactPointGeneration, 1);
    EXPECT_EQ(info.solverTau, 0.25f);
    EXPECT_EQ(info.solverDamp, 0.95f);
    EXPECT_EQ(info.solverIterations, 4);
    EXPECT_EQ(info.solverMicrosteps, 4);
    EXPECT_EQ(info.simulationType, hkpWorldCinfo::SIMULATION_DISCRETE);
    EXPECT_EQ(PhysicsScene::instance, scene);
}

// The ray starts at y = 10 and the ground lies at -111411.2, so the distance is 10 + 111411.2 =
// 111421.2. Neighbouring floats are about 0.008 apart at that size, hence the tolerance of 0.02.
TEST_F(PhysicsSceneTest, ARayDownAnEmptyLevelEndsOnTheGroundPlane) {
    std::vector<CarWheelContact> hits;
    scene->castRay(Vector3(0.0f, 10.0f, 0.0f), Vector3(0.0f, -200000.0f, 0.0f), hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].hitPoint.y, -111411.2f, 0.02f);
    EXPECT_EQ(hits[0].hitPoint.x, 0.0f);
    EXPECT_NEAR(hits[0].distance, 111421.2f, 0.02f);
    EXPECT_EQ(hits[0].direction.y, -1.0f);
    EXPECT_EQ(hits[0].direction.x, 0.0f);
    EXPECT_EQ(hits[0].rayStart.y, 10.0f);
    EXPECT_NE(hits[0].shape, nullptr);
}

// Boxes added in either order, and the ground plane beyond them: the hits come out by distance whatever order
// the world finds them in.
TEST_F(PhysicsSceneTest, HitsAreAppendedNearestFirst) {
    for (const bool upperFirst : {false, true}) {
        SCOPED_TRACE(upperFirst ? "upper box added first" : "lower box added first");
        // Each order needs a world without the boxes of the previous round, so the scene is
        // replaced rather than reused.
        Game::releaseReference(scene);
        scene = new PhysicsScene();
        const hkpShape* upper = upperFirst ? addBox(0.0f) : nullptr;
        const hkpShape* lower = addBox(-20.0f);
        if (!upperFirst)
            upper = addBox(0.0f);
        std::vector<CarWheelContact> hits(1);
        hits[0].distance = -7.0f; // an earlier caller's entry stays first
        scene->castRay(Vector3(0.0f, 10.0f, 0.0f), Vector3(0.0f, -200000.0f, 0.0f), hits);
        // One earlier entry, one hit for each box and one for the ground: leaving a box through
        // its underside adds no hit.
        ASSERT_EQ(hits.size(), 4u);
        EXPECT_EQ(hits[0].distance, -7.0f);
        EXPECT_EQ(hits[1].shape, upper);
        // The upper box's top is at 0 + 1 = 1, so 10 - 1 = 9; the lower one's is at -20 + 1 = -19,
        // so 10 + 19 = 29.
        EXPECT_NEAR(hits[1].distance, 9.0f, 1e-2f);
        EXPECT_EQ(hits[2].shape, lower);
        EXPECT_NEAR(hits[2].distance, 29.0f, 1e-2f);
        EXPECT_NEAR(hits[2].hitPoint.y, -19.0f, 1e-2f);
        EXPECT_NEAR(hits[3].distance, 111421.2f, 0.02f) << "the ground plane, last";
    }
}

// The top of the box is at y = 1, exactly where the ray starts, so start and hit point coincide
// and there is no length to normalise by. The direction must come out as zero; a NaN from dividing
// by zero would fail these comparisons.
TEST_F(PhysicsSceneTest, ARayStartingOnASurfaceHitsAtDistanceZeroWithoutDirection) {
    addBox(0.0f);
    std::vector<CarWheelContact> hits;
    scene->castRay(Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, -0.5f, 0.0f), hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].distance, 0.0f);
    EXPECT_EQ(hits[0].direction.x, 0.0f);
    EXPECT_EQ(hits[0].direction.y, 0.0f);
    EXPECT_EQ(hits[0].direction.z, 0.0f);
    EXPECT_EQ(hits[0].hitPoint.y, 1.0f);
}

// The ray runs level at y = 0 through an empty world, far above the ground and parallel to it, so
// it meets nothing.
TEST_F(PhysicsSceneTest, AMissLeavesTheHitsAsTheyWere) {
    std::vector<CarWheelContact> hits(2);
    scene->castRay(Vector3(-10.0f, 0.0f, 0.0f), Vector3(10.0f, 0.0f, 0.0f), hits);
    EXPECT_EQ(hits.size(), 2u);
}

TEST_F(PhysicsSceneTest, AfterShutdownThePhysicsMemoryHoldsNothing) {
    addBox(0.0f);
    std::vector<CarWheelContact> hits;
    scene->castRay(Vector3(0.0f, 10.0f, 0.0f), Vector3(0.0f, -200000.0f, 0.0f), hits);
    // Casting and stepping with a body in place make the physics engine do real work first, so the
    // check covers more than an idle world.
    for (int step = 0; step < 4; ++step)
        scene->world->stepDeltaTime(PhysicsScene::stepDeltaTime);
    // A value that a shutdown without leftovers cannot report, so the 0 below has to be written by
    // this release and not be left from an earlier test.
    PhysicsScene::memoryInUseAfterShutdown = -1;
    Game::releaseReference(scene);
    EXPECT_EQ(PhysicsScene::memoryInUseAfterShutdown, 0);
    EXPECT_EQ(PhysicsScene::instance, nullptr);
}

} // namespace
