#include "game/Car/CarDynamics.h"

#include "game/Objects/GuardRail.h"
#include "game/Objects/TrackSegment.h"
#include "game/Scene/CheckpointTrigger.h"
#include "tests/game/Car/CarModelFixture.h"
#include "tests/game/Objects/TrackTestLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using Game::CarWheelContact;
using Game::Matrix3;
using Game::Vector3;

// A straight road along +z from z = 0 to 30 at y = 0 (x from -1 to 1), a rail along x = 3, a checkpoint's box
// over the road at z 3..7, and the car's chassis resting over the road at z 10..22.
class CarContactsTest : public Game::Testing::CarModelFixture {
protected:
    void SetUp() override {
        CarModelFixture::SetUp();
        level = std::make_unique<Game::Testing::TrackTestLevel>();
        level->addChain("l", {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 30.0f}});
        level->addChain("r", {{-1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 30.0f}});
        level->addChain("c", {{3.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 30.0f}});
        road = level->add<Game::TrackSegment>(R"(sl="l1" sr="r1" numSamples="8")");
        level->add<Game::GuardRail>(R"(spline="c1" numSamples="8" scale_y="2")");
        level->add<Game::CheckpointTrigger>(
            R"(position_x="0" position_y="2" position_z="5" scale_x="3" scale_y="0.5" scale_z="2")");
        buildBodies();
        model().chassis->setPosition(hkVector4(0.0f, 1.6f, 16.0f, 0.0f));
        physics->world->addEntity(model().chassis);
    }
    void TearDown() override {
        // The level's bodies leave the world before the fixture ends the physics scene.
        level.reset();
        CarModelFixture::TearDown();
    }

    // The contact of wheel 1 placed at the point, with the car's axes as they are.
    CarWheelContact contactAt(const Vector3& at) const {
        model().wheelBodies[0]->setPosition(hkVector4(at.x, at.y, at.z, 0.0f));
        model().updateWheelContacts();
        return model().wheelContacts[0];
    }

    std::unique_ptr<Game::Testing::TrackTestLevel> level;
    Game::TrackSegment* road = nullptr;
};

TEST_F(CarContactsTest, OnlyTheRoadGivesAWheelContact) {
    const float groundY = -0.85f * Game::PhysicsScene::worldHalfExtent;
    // Tilted 30 degrees about z, the car's down axis points towards -x, so a ray from beside the rail crosses it.
    const float tilt = 0.5235988f;
    const Matrix3 tilted{{std::cos(tilt), -std::sin(tilt), 0, std::sin(tilt), std::cos(tilt), 0, 0, 0, 1}};
    const Matrix3 upright{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    struct ContactCase {
        const char* name;
        Vector3 wheel;
        Matrix3 axes;
        bool grips;
    };
    const ContactCase cases[] = {
        {"over the road", Vector3(0.2f, 3.0f, 2.0f), upright, true},
        {"through a checkpoint's box over the road", Vector3(0.2f, 3.0f, 5.0f), upright, true},
        {"through the car's own chassis", Vector3(0.2f, 3.0f, 16.0f), upright, true},
        {"over the ground plane", Vector3(50.0f, groundY + 1.0f, 50.0f), upright, false},
        {"across the rail", Vector3(3.5f, 3.0f, 8.0f), tilted, false},
        {"beyond the road's end", Vector3(0.0f, 3.0f, 40.0f), upright, false},
    };
    for (const ContactCase& c : cases) {
        SCOPED_TRACE(c.name);
        car->rotation = c.axes;
        const CarWheelContact contact = contactAt(c.wheel);
        if (!c.grips) {
            EXPECT_EQ(contact.shape, nullptr);
            continue;
        }
        ASSERT_NE(contact.shape, nullptr);
        EXPECT_EQ(reinterpret_cast<const Game::GameObjectBase*>(contact.shape->userData), road);
        EXPECT_NEAR(contact.hitPoint.y, 0.0f, 1e-3f);
        EXPECT_NEAR(contact.distance, 3.0f, 1e-3f);
        EXPECT_EQ(contact.rayStart.z, c.wheel.z);
        EXPECT_NEAR(contact.direction.y, -1.0f, 1e-6f);
    }
}

TEST_F(CarContactsTest, ARayThatMeetsNothingButTheCarGivesZeros) {
    const CarWheelContact contact = model().castWheelRay(Vector3(0.0f, 5.0f, 16.0f), Vector3(0.0f, 1.0f, 16.0f));
    EXPECT_EQ(contact.shape, nullptr);
    EXPECT_EQ(contact.distance, 0.0f);
    EXPECT_EQ(contact.hitPoint.y, 0.0f);
}

} // namespace
