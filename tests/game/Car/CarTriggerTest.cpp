#include "game/Objects/SplinePoint.h"
#include "game/Objects/TrackSegment.h"
#include "game/Scene/CheckpointTrigger.h"
#include "game/Scene/LapTimer.h"
#include "platform/testhooks/tick_count.h"
#include "support/TemporaryFolder.h"
#include "tests/game/Car/CarBodyFixture.h"
#include "tests/game/Objects/TrackTestLevel.h"

#include <gtest/gtest.h>

namespace {

using Game::Vector3;

// The car on its own bodies rolls at 100 units/s along a straight road through a checkpoint's box, the only
// checkpoint. Reported in every update the car spends inside, it would complete a lap each update and store a
// best of one update.
class CarTriggerTest : public Game::Testing::CarBodyFixture {
protected:
    void SetUp() override {
        for (const char* edge : {"l", "r"}) {
            const float x = edge[0] == 'l' ? 20.0f : -20.0f;
            for (int k = 0; k < 2; ++k) {
                auto* point = new Game::SplinePoint();
                point->name = std::string(edge) + std::to_string(k + 1);
                point->position = Vector3(x, 0.0f, k == 0 ? -100.0f : 100.0f);
                (k == 0 ? point->next : point->prev) = std::string(edge) + std::to_string(2 - k);
                manager->add(point);
                Game::releaseReference(point);
            }
        }
        addObject(new Game::TrackSegment(), R"(sl="l1" sr="r1" numSamples="8")");
        trigger = new Game::CheckpointTrigger();
        addObject(trigger, R"(position_y="5" scale_x="30" scale_y="10" scale_z="2" checkpointNum="0")");
        platform::testhooks::pinTickCount(1000);
        timer = new Game::LapTimer(manager);
    }
    void TearDown() override {
        Game::releaseReference(timer);
        platform::testhooks::unpinTickCount();
    }

    void addObject(Game::GameObjectBase* object, const std::string& attributes) const {
        Game::Testing::TrackTestLevel::read(*object, attributes);
        manager->add(object);
        Game::releaseReference(object);
    }

    // The scene's order: the objects in id order (the car first), then the world's four steps.
    void runUpdate() const {
        timer->advanceClock();
        car->update(1.0f / 60.0f);
        trigger->update(1.0f / 60.0f);
        for (int step = 0; step < 4; ++step)
            physics->world->stepDeltaTime(Game::PhysicsScene::stepDeltaTime);
    }

    testing_support::TemporaryConfigHome configHome;
    Game::CheckpointTrigger* trigger = nullptr;
    Game::LapTimer* timer = nullptr;
};

TEST_F(CarTriggerTest, TheCarDrivenThroughACheckpointReportsItOnceAsItEnters) {
    car->setPosition(Vector3(0.0f, 3.9f, -40.0f));
    addCar();
    ASSERT_NE(dynamics().chassis, nullptr);
    for (hkpRigidBody* body : {dynamics().chassis, dynamics().wheelBodies[0], dynamics().wheelBodies[1],
                               dynamics().wheelBodies[2], dynamics().wheelBodies[3]})
        body->setLinearVelocity(hkVector4(0.0f, 0.0f, 100.0f, 0.0f));
    int reports = 0;
    int updatesInside = 0;
    for (int update = 1; update <= 60; ++update) {
        // A report sets the last checkpoint to the trigger's 0; none leaves it at "none".
        timer->lastCheckpoint = Game::LapTimer::noCheckpoint;
        runUpdate();
        reports += timer->lastCheckpoint == 0;
        updatesInside += trigger->carInside;
    }
    // The 40 units of chassis pass the 4 of the box in about 26 updates.
    EXPECT_GT(updatesInside, 15);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(timer->lastLapTime, Game::LapTimer::noTime);
    EXPECT_EQ(timer->bestTime, Game::LapTimer::noTime);
    EXPECT_GT(car->position.z, 40.0f);
}

} // namespace
