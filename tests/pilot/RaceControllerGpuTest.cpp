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
#include "tests/pilot/PilotRun.h"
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

// The race as the player sees it at named places of the lap, drawn from the state the driver brought the car to:
// sky at the top, no black holes where the scene is, the dials at the bottom left, the times at the top right.
TEST_F(RaceControllerGpuTest, RaceViewsAlongTheLapAreDrawn) {
    pilot::RaceController driver(*core->scene->objects);
    const auto& centre = driver.centreLine();
    // The lap starts on the main straight; the hairpin, its tightest corner, ends it, and the back straight
    // follows the hairpin. The lake lies beside the main straight, ahead of the grid.
    float sharpest = 0.0f;
    for (const auto& point : centre)
        sharpest = std::max(sharpest, point.curvature);
    std::size_t hairpinEntry = 0;
    while (hairpinEntry < centre.size() && centre[hairpinEntry].curvature < 0.8f * sharpest)
        ++hairpinEntry;
    std::size_t backStraight = hairpinEntry;
    while (backStraight < centre.size() && centre[backStraight].curvature > 1e-4f)
        ++backStraight;
    ASSERT_LT(backStraight, centre.size());
    const float hairpinS = centre[hairpinEntry].s + 0.5f * 3.14159265f / sharpest * 0.5f;
    const float backStraightS = centre[backStraight].s + 60.0f;
    // The sweeper's exit eases into the straight past the lap's first point, which therefore still bends.
    std::size_t mainStraightEnd = 0;
    while (mainStraightEnd < centre.size() && centre[mainStraightEnd].curvature >= 1e-3f)
        ++mainStraightEnd;
    while (mainStraightEnd < centre.size() && centre[mainStraightEnd].curvature < 1e-3f)
        ++mainStraightEnd;
    const float lakeS = 0.4f * centre[std::min(mainStraightEnd, centre.size() - 1)].s;

    const char* shots = std::getenv("KORVALDE_SHOTS_DIR");
    const std::string folder = shots && *shots ? shots : data.path();
    struct View {
        const char* name;
        float s;      // (units) where the car passes, or below 0: after that many updates
        bool nextLap; // the place on the lap after the first
        double water; // the least share of the left third's middle that shows the lake
    };
    const View views[] = {{"race-start", -5.0f, false, 0.15},
                          {"hairpin", hairpinS, false, 0.0},
                          {"back-straight", backStraightS, false, 0.0},
                          {"lake", lakeS, true, 0.35}};
    const std::uint32_t firstLapStart = Game::LapTimer::instance->startTick;
    int update = 0;
    for (const View& view : views) {
        SCOPED_TRACE(view.name);
        if (view.nextLap) {
            while (update < 60 * 60 && Game::LapTimer::instance->startTick == firstLapStart) {
                step(driver);
                ++update;
            }
            // Past the line, where the centre line's arc length starts again.
            while (update < 60 * 60 && centre[driver.nearestPoint()].s > 0.5f * driver.lapLength()) {
                step(driver);
                ++update;
            }
        }
        if (view.s < 0.0f) {
            while (update < -view.s) {
                step(driver);
                ++update;
            }
        } else {
            // Within the first lap: the car passes the place once, going forward.
            while (update < 60 * 60 && centre[driver.nearestPoint()].s < view.s) {
                step(driver);
                ++update;
            }
            ASSERT_LT(update, 60 * 60);
        }
        const std::string png = folder + "/" + view.name + ".png";
        ASSERT_TRUE(renderToPng(png));
        const pilot::testing::Picture picture(png);
        using pilot::testing::blue;
        using pilot::testing::green;
        using pilot::testing::red;
        EXPECT_GT(picture.share(0.3, 0.0, 0.7, 0.06, [](unsigned p) { return blue(p) >= red(p) && blue(p) > 120; }),
                  0.8)
            << "sky colours at the top";
        EXPECT_LT(picture.share(0.0, 0.1, 1.0, 0.75, pilot::testing::isBlack), 0.01) << "black where the scene is";
        EXPECT_GT(picture.distinctColours(0.0, 0.75, 0.45, 1.0), 200) << "the dials";
        EXPECT_GT(picture.share(0.65, 0.0, 1.0, 0.14,
                                [](unsigned p) { return red(p) > 200 && green(p) > 200 && blue(p) > 200; }),
                  0.01)
            << "the times";
        // Below the horizon, where nothing but the lake is this blue.
        EXPECT_GE(picture.share(
                      0.0, 0.25, 0.3, 0.65,
                      [](unsigned p) { return blue(p) > 120 && blue(p) >= red(p) + 40 && blue(p) >= green(p) + 15; }),
                  view.water)
            << "the lake on the left";
    }
    // A lap later the last lap's line holds a time where the race start showed none.
    const pilot::testing::Picture start(folder + "/race-start.png"), later(folder + "/lake.png");
    ASSERT_EQ(start.width, later.width);
    int changed = 0;
    for (int y = static_cast<int>(0.07 * start.height); y < static_cast<int>(0.11 * start.height); ++y)
        for (int x = static_cast<int>(0.75 * start.width); x < start.width; ++x)
            changed += start.at(x, y) != later.at(x, y) ? 1 : 0;
    EXPECT_GT(changed, 20) << "the last lap's time";
}

} // namespace
