#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Shape/Compound/Collection/ExtendedMeshShape/hkpExtendedMeshShape.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Entity/hkpRigidBodyCinfo.h"
#include "Dynamics/Inertia/hkpInertiaTensorComputer.h"
#include "Dynamics/Motion/hkpMotion.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCinfo.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "game/Objects/GuardRail.h"
#include "game/Objects/TrackSegment.h"
#include "game/Scene/PhysicsScene.h"
#include "tests/game/Objects/TrackTestLevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Game::CarWheelContact;
using Game::GuardRail;
using Game::TrackMeshObject;
using Game::TrackSegment;
using Game::Vector3;

// The physics scene outlives the level: declared first, it is released after the level's objects left its world.
struct TrackPhysicsHolder {
    ~TrackPhysicsHolder() { Game::releaseReference(scene); }
    Game::PhysicsScene* scene = new Game::PhysicsScene();
};

// Moving bodies dropped or thrown into the physics scene's world; the holder lets go of them before the scene
// shuts the engine down.
struct TrackTestBodies {
    ~TrackTestBodies() {
        for (hkpRigidBody* body : bodies) {
            if (hkpWorld* world = body->getWorld())
                world->removeEntity(body);
            body->removeReference();
        }
    }
    // Half extents (units), mass (kg), centre (units).
    hkpRigidBody* addBox(hkpWorld* world, const hkVector4& halfExtents, float mass, const hkVector4& centre) {
        hkpMassProperties properties;
        hkpInertiaTensorComputer::computeBoxVolumeMassProperties(halfExtents, mass, properties);
        return add(world, new hkpBoxShape(halfExtents, 0.0f), properties, centre, hkpMotion::MOTION_BOX_INERTIA);
    }
    hkpRigidBody* addSphere(hkpWorld* world, float radius, float mass, const hkVector4& centre) {
        hkpMassProperties properties;
        hkpInertiaTensorComputer::computeSphereVolumeMassProperties(radius, mass, properties);
        return add(world, new hkpSphereShape(radius), properties, centre, hkpMotion::MOTION_SPHERE_INERTIA);
    }

    std::vector<hkpRigidBody*> bodies;

private:
    hkpRigidBody* add(hkpWorld* world, hkpShape* shape, const hkpMassProperties& mass, const hkVector4& centre,
                      int motionType) {
        hkpRigidBodyCinfo info;
        info.shape = shape;
        info.setMassProperties(mass);
        info.position = centre;
        info.motionType = static_cast<hkInt8>(motionType);
        bodies.push_back(new hkpRigidBody(info));
        shape->removeReference();
        world->addEntity(bodies.back());
        return bodies.back();
    }
};

// A straight road along +z from z = 0 to z = 20 at y = 0 (left edge x = +1, right x = -1) and a chain for a rail
// along it at x = 3, in a level whose objects build their bodies into the physics scene's world.
class TrackCollisionBodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        level.addChain("l", {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 10.0f}, {1.0f, 0.0f, 20.0f}});
        level.addChain("r", {{-1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 10.0f}, {-1.0f, 0.0f, 20.0f}});
        level.addChain("c", {{3.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 10.0f}, {3.0f, 0.0f, 20.0f}});
    }

    // The level object in the user data of the shape each hit of the ray met.
    std::vector<const Game::GameObjectBase*> ownersAlong(const Vector3& from, const Vector3& to) const {
        std::vector<CarWheelContact> hits;
        physics.scene->castRay(from, to, hits);
        std::vector<const Game::GameObjectBase*> owners;
        for (const CarWheelContact& hit : hits)
            owners.push_back(reinterpret_cast<const Game::GameObjectBase*>(hit.shape->userData));
        return owners;
    }

    static const hkpExtendedMeshShape& meshOf(const TrackMeshObject& object) {
        const auto* tree = static_cast<const hkpMoppBvTreeShape*>(object.body->getCollidable()->shape);
        return *static_cast<const hkpExtendedMeshShape*>(tree->child.childShape);
    }

    // Steps of the game's world (1/240 s each), the check run after every one; false at the first that fails.
    template <class Check> bool stepWorld(float seconds, Check check) const {
        const int steps = static_cast<int>(std::lround(seconds / Game::PhysicsScene::stepDeltaTime));
        for (int i = 0; i < steps; ++i) {
            if (physics.scene->world->stepDeltaTime(Game::PhysicsScene::stepDeltaTime) != HK_STEP_RESULT_SUCCESS)
                return false;
            check(i);
        }
        return true;
    }

    TrackPhysicsHolder physics;
    Game::Testing::TrackTestLevel level;
    TrackTestBodies bodies;
};

TEST_F(TrackCollisionBodyTest, ARayFromAboveFindsTheRoadUntilTheSegmentLeavesTheManager) {
    TrackSegment* segment = level.add<TrackSegment>(R"(sl="l1" sr="r1" numSamples="8")");
    ASSERT_NE(segment->body, nullptr);
    EXPECT_EQ(segment->body->getWorld(), physics.scene->world);
    EXPECT_EQ(segment->body->getMaterial().friction, 0.89f);
    EXPECT_EQ(segment->body->getMaterial().restitution, 0.1f);
    EXPECT_EQ(segment->body->getMotion()->getType(), hkpMotion::MOTION_FIXED);
    std::vector<CarWheelContact> hits;
    physics.scene->castRay(Vector3(0.2f, 10.0f, 5.0f), Vector3(0.2f, -10.0f, 5.0f), hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(reinterpret_cast<const TrackSegment*>(hits[0].shape->userData), segment);
    EXPECT_NEAR(hits[0].hitPoint.y, 0.0f, 1e-3f);

    level.manager->remove(segment);
    EXPECT_EQ(segment->body, nullptr);
    EXPECT_TRUE(ownersAlong(Vector3(0.2f, 10.0f, 5.0f), Vector3(0.2f, -10.0f, 5.0f)).empty());
}

TEST_F(TrackCollisionBodyTest, TheMeshBoxCoversTheTrianglesGrownByTheirRadius) {
    const TrackSegment* segment = level.add<TrackSegment>(R"(sl="l1" sr="r1" numSamples="4")");
    ASSERT_NE(segment->body, nullptr);
    const hkpExtendedMeshShape& mesh = meshOf(*segment);
    EXPECT_EQ(mesh.triangleRadius, 0.5f);
    EXPECT_NEAR(mesh.aabbHalfExtents(1), 0.5f, 1e-6f) << "a flat road's box reaches 0.5 above and below it";
    EXPECT_EQ(reinterpret_cast<const TrackSegment*>(mesh.userData), segment);
    // The box the broad phase holds for the road, as the tree shape reports it.
    hkAabb box;
    segment->body->getCollidable()->shape->getAabb(hkTransform::getIdentity(), 0.0f, box);
    EXPECT_LE(box.min(1), -0.5f);
    EXPECT_GE(box.max(1), 0.5f);
}

TEST_F(TrackCollisionBodyTest, TheRailIsASlipperySpringyWallFarAboveAndBelowItsChain) {
    GuardRail* rail = level.add<GuardRail>(R"(spline="c1" numSamples="8" scale_y="2")");
    ASSERT_NE(rail->body, nullptr);
    EXPECT_EQ(rail->body->getMaterial().friction, 0.35f);
    EXPECT_EQ(rail->body->getMaterial().restitution, 0.8f);
    // Well above the drawn top (2) the wall still stands.
    EXPECT_EQ(ownersAlong(Vector3(0.0f, 50.0f, 5.0f), Vector3(6.0f, 50.0f, 5.0f)),
              (std::vector<const Game::GameObjectBase*>{rail}));
    level.manager->remove(rail);
    EXPECT_TRUE(ownersAlong(Vector3(0.0f, 50.0f, 5.0f), Vector3(6.0f, 50.0f, 5.0f)).empty());
}

TEST_F(TrackCollisionBodyTest, NoBodyForAnEdgeOfNoLengthOrSamplesBeyondTheLimit) {
    level.addChain("single", {{1.0f, 0.0f, 0.0f}});
    struct Case {
        const char* label;
        bool rail;
        const char* attributes;
        bool meshDrawn;
    };
    const Case cases[] = {
        {"road edge of no length", false, R"(sl="single1" sr="r1" numSamples="4")", true},
        {"rail of no length", true, R"(spline="single1" numSamples="4")", true},
        {"road of 4294967295 samples", false, R"(sl="l1" sr="r1" numSamples="4294967295")", false},
        {"rail of 4294967295 samples", true, R"(spline="c1" numSamples="4294967295")", false},
    };
    const int bodiesBefore = physics.scene->world->getFixedIsland()->entities.getSize();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.label);
        TrackMeshObject* object = each.rail ? static_cast<TrackMeshObject*>(level.add<GuardRail>(each.attributes))
                                            : level.add<TrackSegment>(each.attributes);
        EXPECT_EQ(object->body, nullptr);
        EXPECT_EQ(!object->positions.empty(), each.meshDrawn);
    }
    EXPECT_EQ(physics.scene->world->getFixedIsland()->entities.getSize(), bodiesBefore);
}

// A road 20 wide from z = 0 to z = 10 (one span) with a rail along its left edge, in the stepped world.
class TrackSteppedWorldTest : public TrackCollisionBodyTest {
protected:
    void SetUp() override {
        TrackCollisionBodyTest::SetUp();
        level.addChain("wl", {{10.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 10.0f}});
        level.addChain("wr", {{-10.0f, 0.0f, 0.0f}, {-10.0f, 0.0f, 10.0f}});
        road = level.add<TrackSegment>(R"(sl="wl1" sr="wr1" numSamples="8")");
        rail = level.add<GuardRail>(R"(spline="wl1" numSamples="8")");
        ASSERT_NE(road->body, nullptr);
        ASSERT_NE(rail->body, nullptr);
    }

    static bool isFinite(const hkVector4& v) {
        return std::isfinite(v(0)) && std::isfinite(v(1)) && std::isfinite(v(2));
    }

    TrackSegment* road = nullptr;
    GuardRail* rail = nullptr;
};

// The triangles carry a radius of 0.5, so a resting box's underside lies 0.5 above them. The first contact can
// come a step after the box reaches that shell; it may sink into the shell then, but never through the triangles.
TEST_F(TrackSteppedWorldTest, ABoxDroppedOnTheRoadComesToRestOnItsTriangles) {
    // Within the span (z 0 to 10): past its end there is no road to land on.
    hkpRigidBody* box =
        bodies.addBox(physics.scene->world, hkVector4(1.0f, 1.0f, 1.0f), 1.0f, hkVector4(0.0f, 5.0f, 5.0f));
    float lowestUnderside = 1e30f;
    bool finite = true;
    ASSERT_TRUE(stepWorld(5.0f, [&](int) {
        const hkTransform& pose = box->getTransform();
        finite = finite && isFinite(pose.getTranslation()) && isFinite(box->getLinearVelocity()) &&
                 isFinite(box->getAngularVelocity());
        // The lowest corner: the centre less the box's reach along y in its turned frame.
        const hkRotation& r = pose.getRotation();
        const float reach = std::fabs(r(1, 0)) + std::fabs(r(1, 1)) + std::fabs(r(1, 2));
        lowestUnderside = std::min(lowestUnderside, pose.getTranslation()(1) - reach);
    }));
    EXPECT_TRUE(finite);
    EXPECT_GT(lowestUnderside, 0.0f) << "the box passed below the road's triangles";
    EXPECT_GT(lowestUnderside, 0.5f - 0.2f) << "sank deeper into the radius than one late step explains";
    const hkVector4& centre = box->getTransform().getTranslation();
    EXPECT_NEAR(centre(1), 1.5f, 0.05f) << "rests on the shell 0.5 above the triangles";
    EXPECT_NEAR(centre(0), 0.0f, 0.5f);
    EXPECT_NEAR(centre(2), 5.0f, 0.5f);
}

// The road's shape in a world of the game's step, gravity, tolerance and solver whose broad phase spans only
// 200 units, so its boxes are exact to 0.01 (the game's world, 524288 units across, rounds them to 8-unit cells,
// which hide a short box). A box released at rest with its underside 0.45 above the triangles, already inside
// their 0.5 shell, must be held from the first step and lifted onto the shell; were the road's broad-phase box
// short of the shell, no agent would exist until the box sank into that box.
TEST_F(TrackSteppedWorldTest, ABoxReleasedWithinTheShellIsHeldAtOnce) {
    auto* info = new hkpWorldCinfo();
    info->gravity.set(0.0f, Game::PhysicsScene::gravityY, 0.0f, 0.0f);
    info->restingVelocity = 25.0f;
    info->broadPhaseExtents[0].set(-100.0f, -100.0f, -100.0f, 0.0f);
    info->broadPhaseExtents[1].set(100.0f, 100.0f, 100.0f, 0.0f);
    info->collisionTolerance = 0.1f;
    info->expectedMaxLinearVelocity = 1000.0f;
    info->expectedMinPsiDeltaTime = Game::PhysicsScene::stepDeltaTime;
    info->contactPointGeneration = 1;
    info->solverTau = 0.25f;
    info->solverDamp = 0.95f;
    info->solverIterations = 4;
    info->solverMicrosteps = 4;
    info->simulationType = hkpWorldCinfo::SIMULATION_DISCRETE;
    auto* world = new hkpWorld(*info, HK_PHYSICS_WORLD_VERSION);
    info->removeReference();
    hkpRegisterAllCollisionAgents(world->getCollisionDispatcher());
    hkpRigidBodyCinfo roadInfo;
    roadInfo.shape = road->body->getCollidable()->shape;
    roadInfo.motionType = hkpMotion::MOTION_FIXED;
    auto* roadBody = new hkpRigidBody(roadInfo);
    world->addEntity(roadBody);
    roadBody->removeReference();

    hkpRigidBody* box = bodies.addBox(world, hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(0.0f, 0.95f, 5.0f));
    float lowestUnderside = 1e30f;
    const int steps = static_cast<int>(std::lround(1.0f / Game::PhysicsScene::stepDeltaTime));
    for (int i = 0; i < steps; ++i) {
        if (world->stepDeltaTime(Game::PhysicsScene::stepDeltaTime) != HK_STEP_RESULT_SUCCESS) {
            ADD_FAILURE() << "step " << i << " failed";
            break;
        }
        lowestUnderside = std::min(lowestUnderside, box->getTransform().getTranslation()(1) - 0.5f);
    }
    EXPECT_GT(lowestUnderside, 0.4f) << "the box fell into the shell before the road caught it";
    EXPECT_LE(lowestUnderside, 0.45f);
    EXPECT_NEAR(box->getTransform().getTranslation()(1), 1.0f, 0.05f) << "rests on the shell 0.5 above the road";
    world->removeEntity(box);
    world->removeReference();
}

TEST_F(TrackSteppedWorldTest, ASphereThrownIntoTheRailComesBackOnTheRoadsSide) {
    // Resting on the road's shell, 9 short of the rail, and sent at it.
    hkpRigidBody* ball = bodies.addSphere(physics.scene->world, 0.5f, 1.0f, hkVector4(0.0f, 1.0f, 5.0f));
    ball->setLinearVelocity(hkVector4(50.0f, 0.0f, 0.0f));
    float farthest = -1e30f;
    ASSERT_TRUE(stepWorld(1.0f, [&](int) { farthest = std::max(farthest, ball->getTransform().getTranslation()(0)); }));
    const hkVector4& centre = ball->getTransform().getTranslation();
    EXPECT_GT(farthest, 8.0f) << "it reached the rail";
    EXPECT_LT(farthest, 10.0f) << "it went through the rail";
    EXPECT_LT(centre(0), 9.0f);
    EXPECT_LT(ball->getLinearVelocity()(0), 0.0f) << "on its way back";
    EXPECT_GT(centre(1), 0.0f) << "still above the road";
}

} // namespace
