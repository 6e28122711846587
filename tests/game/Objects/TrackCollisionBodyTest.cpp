#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Shape/Compound/Collection/ExtendedMeshShape/hkpExtendedMeshShape.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Motion/hkpMotion.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "game/Objects/GuardRail.h"
#include "game/Objects/TrackSegment.h"
#include "game/Scene/PhysicsScene.h"
#include "tests/game/Objects/TrackTestLevel.h"

#include <gtest/gtest.h>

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

    TrackPhysicsHolder physics;
    Game::Testing::TrackTestLevel level;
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

TEST_F(TrackCollisionBodyTest, TheMeshBoxGrowsByTheRadiusAtItsAdditionBeforeTheTrianglesGetTheirs) {
    const TrackSegment* segment = level.add<TrackSegment>(R"(sl="l1" sr="r1" numSamples="4")");
    ASSERT_NE(segment->body, nullptr);
    const hkpExtendedMeshShape& mesh = meshOf(*segment);
    EXPECT_EQ(mesh.triangleRadius, 0.5f);
    EXPECT_NEAR(mesh.aabbHalfExtents(1), 0.05f, 1e-6f) << "a flat road's box is only as thick as 0.05 each way";
    EXPECT_EQ(reinterpret_cast<const TrackSegment*>(mesh.userData), segment);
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

} // namespace
