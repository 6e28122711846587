// The race driver on the race level, without drawing: it must get round the circuit on the road, in a time a
// steady driver makes, with its shifts at the engine speeds it promises.
#include "game/Car/Car.h"
#include "game/Car/CarDynamics.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "game/Scene/LapTimer.h"
#include "platform/testhooks/virtual_pad.h"
#include "platform/xinput.h"
#include "support/EnvironmentGuard.h"
#include "tests/game/GameTestContext.h"
#include "tests/pilot/RaceController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

class RaceControllerGpuTest : public Game::Testing::GameTestContext {
protected:
    void SetUp() override {
        // Lap times count GetTickCount, which this clock ties to the message loop's turns.
        environment.set("KORVALDE_FIXED_CLOCK", "1");
        GameTestContext::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        writeLevel(testing_support::readFile(KORVALDE_DATA_DIR "/Levels/Level.xml"));
        ASSERT_TRUE(core->scene->loadLevel());
        core->mode = 0;
        car = dynamic_cast<Game::Car*>(core->scene->objects->findByName("PlayerCar"));
        ASSERT_NE(car, nullptr);
        platform::testhooks::virtualPad().connect();
    }
    void TearDown() override {
        platform::testhooks::virtualPad().disconnect();
        GameTestContext::TearDown();
    }

    // One update with the driver's input on the pad; a message-loop turn first, so the clock moves 1/60 s.
    pilot::PadInput step(pilot::RaceController& driver) {
        const pilot::PadInput input = driver.drive(*car);
        auto& pad = platform::testhooks::virtualPad();
        pad.setStick(0, 0, input.leftStickX);
        pad.setTrigger(1, input.rightTrigger);
        pad.setButton(XINPUT_GAMEPAD_B, input.b);
        pad.setButton(XINPUT_GAMEPAD_X, input.x);
        pad.setButton(XINPUT_GAMEPAD_A, input.a);
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
        core->update();
        return input;
    }

    EnvironmentGuard environment;
    Game::Car* car = nullptr;
};

TEST_F(RaceControllerGpuTest, CentreLineFollowsTheLapAndIsClosed) {
    const pilot::RaceController driver(*core->scene->objects);
    const auto& centre = driver.centreLine();
    ASSERT_GT(centre.size(), 100u);
    // The circuit is about 3,000 units, its tightest corner the hairpin of radius about 150.
    EXPECT_NEAR(driver.lapLength(), 3000.0f, 300.0f);
    float sharpest = 0.0f;
    for (const auto& point : centre)
        sharpest = std::max(sharpest, point.curvature);
    EXPECT_GT(1.0f / sharpest, 110.0f);
    EXPECT_LT(1.0f / sharpest, 170.0f);
    const Game::Vector3& first = centre.front().position;
    const Game::Vector3& last = centre.back().position;
    EXPECT_LT(std::hypot(first.x - last.x, first.z - last.z), 3.0f * driver.lapLength() / centre.size());
}

TEST_F(RaceControllerGpuTest, DrivesTwoLapsOnTheRoadAndShiftsWhereItShould) {
    pilot::RaceController driver(*core->scene->objects);
    const auto& centre = driver.centreLine();
    float worstOffset = 0.0f;
    int upShifts = 0, downShifts = 0;
    float lowestUpShiftRpm = 1e9f, highestDownShiftRpm = 0.0f;
    const std::uint32_t firstLastLap = Game::LapTimer::instance->lastLapTime;
    int laps = 0;
    std::uint32_t seenLast = firstLastLap;
    int frame = 0;
    for (; frame < 60 * 150 && laps < 2; ++frame) {
        const float rpm = car->dynamics->engineRpm;
        const pilot::PadInput input = step(driver);
        if (input.x) {
            ++upShifts;
            lowestUpShiftRpm = std::min(lowestUpShiftRpm, rpm);
        }
        if (input.a) {
            ++downShifts;
            highestDownShiftRpm = std::max(highestDownShiftRpm, rpm);
        }
        const auto& near = centre[driver.nearestPoint()].position;
        worstOffset = std::max(worstOffset, std::hypot(car->position.x - near.x, car->position.z - near.z));
        if (Game::LapTimer::instance->lastLapTime != seenLast) {
            seenLast = Game::LapTimer::instance->lastLapTime;
            ++laps;
        }
    }
    EXPECT_EQ(laps, 2) << "after " << frame << " updates";
    // The road is about 40 wide: the car's centre stays on it.
    EXPECT_LT(worstOffset, 16.0f);
    EXPECT_GT(upShifts, 0);
    EXPECT_GE(lowestUpShiftRpm, 3900.0f);
    EXPECT_LT(highestDownShiftRpm, 2000.0f);
}

} // namespace
