// The car's sounds in the game (SDL's dummy audio driver): what is loaded and played, the values the cues
// receive and when the impact fires, watched through the calls into the audio library.
#include "Dynamics/Entity/hkpRigidBody.h"
#include "framework/Audio/Cue.h"
#include "framework/Settings/SettingsStore.h"
#include "game/Car/Car.h"
#include "game/Car/CarDynamics.h"
#include "game/Car/CarSounds.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "platform/win32.h"
#include "platform/win32/keyboard_state.h"
#include "support/AudioCallLog.h"
#include "tests/game/Car/CarDrivingLevels.h"
#include "tests/game/GameTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Game::Testing::AudioCallLog;

// The value a cue holds for a variable now; NaN when the cue or the variable is missing.
float carCueVariable(const Game::Cue* cue, const char* name) {
    if (!cue || !cue->getCue())
        return NAN;
    const XACTVARIABLEINDEX index = cue->getCue()->GetVariableIndex(name);
    XACTVARIABLEVALUE value = 0.0f;
    if (index == XACTVARIABLEINDEX_INVALID || cue->getCue()->GetVariable(index, &value) != S_OK)
        return NAN;
    return value;
}

int carCallCount(const AudioCallLog& log, const char* call) {
    return static_cast<int>(std::count(log.entries().begin(), log.entries().end(), call));
}

void pressCarKey(int key, bool down) {
    MSG message{};
    message.message = down ? WM_KEYDOWN : WM_KEYUP;
    message.wParam = static_cast<WPARAM>(key);
    platform::noteInputMessageTaken(message);
}

class CarSoundsGpuTest : public Game::Testing::GameTestContext {
protected:
    void TearDown() override {
        pressCarKey('D', false);
        GameTestContext::TearDown();
    }

    // The content's car facing +z on the straight road, followed by the level's camera.
    void loadCar() {
        writeLevel(Game::Testing::carRoadLevel(Game::Testing::carStraightRoad(), false,
                                               Game::Testing::contentCarElement(0.0f, 3.9f, 0.0f, 0.0f)));
        ASSERT_TRUE(core->scene->loadLevel());
        core->mode = 0;
        car = dynamic_cast<Game::Car*>(core->scene->objects->findByName("Car"));
        ASSERT_NE(car, nullptr);
        ASSERT_NE(car->dynamics->chassis, nullptr);
    }

    Game::CarSounds& sounds() const { return *car->sounds; }

    // The chassis moving at forward units/s along the car's +z and sideways units/s along its x.
    void moveAt(float forward, float sideways = 0.0f) const {
        car->dynamics->chassis->setLinearVelocity(hkVector4(sideways, 0.0f, forward, 0.0f));
    }

    // One update of the sounds at this forward speed; true when it started an impact.
    bool impactAt(float forward, AudioCallLog& log) const {
        moveAt(forward);
        log.clear();
        sounds().update();
        return log.contains("FACTSoundBank_Prepare");
    }

    Game::Car* car = nullptr;
};

TEST_F(CarSoundsGpuTest, WithSoundOffNothingIsLoadedOrPlayed) {
    Game::SettingsStore::setBool("Sound", false);
    AudioCallLog log;
    loadCar();
    EXPECT_FALSE(sounds().soundEnabled);
    EXPECT_FALSE(sounds().soundBank.isLoaded() || sounds().waveBank.isLoaded());
    pressCarKey('D', true);
    car->readControls();
    EXPECT_EQ(car->dynamics->gear, 1);
    moveAt(50.0f);
    sounds().update();
    moveAt(0.0f);
    sounds().update();
    EXPECT_TRUE(log.entries().empty()) << log.entries().front();
}

// The three loops are prepared by index, in order, and then each is played once; a gear change plays the gear
// shift, and nothing else.
TEST_F(CarSoundsGpuTest, LoopsStartAtLoadAndAGearChangePlaysTheShift) {
    Game::SettingsStore::setBool("Sound", true);
    AudioCallLog log;
    loadCar();
    ASSERT_TRUE(sounds().soundBank.isLoaded() && sounds().waveBank.isLoaded());
    EXPECT_EQ(carCallCount(log, "FACTSoundBank_Prepare"), 3);
    EXPECT_EQ(carCallCount(log, "FACTCue_Play"), 3);
    std::vector<std::string> order;
    for (const std::string& entry : log.entries())
        if (entry == "FACTSoundBank_Prepare" || entry == "FACTCue_Play")
            order.push_back(entry);
    EXPECT_EQ(order,
              (std::vector<std::string>{"FACTSoundBank_Prepare", "FACTSoundBank_Prepare", "FACTSoundBank_Prepare",
                                        "FACTCue_Play", "FACTCue_Play", "FACTCue_Play"}));
    for (Game::Cue* cue : {sounds().engineCue, sounds().linearSlipCue, sounds().angularSlipCue}) {
        ASSERT_NE(cue, nullptr);
        DWORD state = 0;
        ASSERT_EQ(cue->getCue()->GetState(&state), S_OK);
        EXPECT_TRUE(state & XACT_CUESTATE_PLAYING);
    }
    log.clear();
    pressCarKey('D', true);
    car->readControls();
    EXPECT_EQ(car->dynamics->gear, 1);
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"FACTSoundBank_GetCueIndex", "FACTSoundBank_Play"}));
}

TEST_F(CarSoundsGpuTest, EnginePitchFollowsTheRpmSmoothly) {
    loadCar();
    for (int n = 1; n <= 60; ++n) {
        car->dynamics->engineRpm = 4000.0f;
        sounds().update();
        const double expected = (4000.0 - 3000.0 * std::pow(0.95, n)) * 0.00025;
        ASSERT_NEAR(carCueVariable(sounds().engineCue, "EngineSndPitch"), expected, 1e-5) << n;
    }
}

// A loss of more than 4.5 units/s of forward speed in one update is an impact, as loud as the loss beyond 4.5;
// for 15 updates after one, further losses are not heard.
TEST_F(CarSoundsGpuTest, ImpactsFireOnAbruptLossOfSpeedWithACooldown) {
    loadCar();
    AudioCallLog log;
    moveAt(20.0f);
    sounds().update();
    EXPECT_FALSE(impactAt(15.5f, log)) << "a drop of exactly 4.5";
    EXPECT_FALSE(impactAt(40.0f, log)) << "speeding up";
    EXPECT_FALSE(impactAt(120.0f, log)) << "speeding up";
    EXPECT_FALSE(impactAt(-124.0f, log)) << "the speed's size grew: reversing faster";
    // Slowing down by 4 a update is never heard.
    for (float speed = 120.0f; speed >= 20.0f; speed -= 4.0f)
        EXPECT_FALSE(impactAt(speed, log)) << speed;
    ASSERT_TRUE(impactAt(14.5f, log)) << "a drop of 5.5";
    EXPECT_LT(log.indexOf("FACTSoundBank_Prepare"), log.indexOf("FACTCue_Play"));
    EXPECT_NEAR(carCueVariable(sounds().impactCue, "ImpactVolume"), 0.1f, 1e-5f);
    float speed = 14.5f;
    for (int update = 1; update <= 15; ++update) {
        speed = update % 2 ? speed + 10.0f : speed - 10.0f;
        EXPECT_FALSE(impactAt(speed, log)) << "update " << update << " of the cooldown";
    }
    ASSERT_TRUE(impactAt(speed - 6.0f, log)) << "after the cooldown";
    // The previous impact stops at once and goes before the next is prepared.
    EXPECT_LT(log.indexOf("FACTCue_Stop"), log.indexOf("FACTCue_Destroy"));
    EXPECT_LT(log.indexOf("FACTCue_Destroy"), log.indexOf("FACTSoundBank_Prepare"));
    EXPECT_NE(sounds().impactCue, nullptr);
    EXPECT_NEAR(carCueVariable(sounds().impactCue, "ImpactVolume"), 0.15f, 1e-5f);
}

// The slip loops fade in with the forward speed: the lateral one up to 20 units/s (B), the longitudinal one up
// to 300 (A).
TEST_F(CarSoundsGpuTest, SlipLevelsFadeInWithSpeed) {
    loadCar();
    struct SlipCase {
        float speed;
        float a, b;
    };
    for (const SlipCase& c : {SlipCase{10.0f, 0.05f, 0.5f}, SlipCase{150.0f, 0.75f, 1.0f}, SlipCase{300.0f, 1.5f, 1.0f},
                              SlipCase{600.0f, 1.5f, 1.0f}}) {
        moveAt(c.speed, 3.0f);
        car->filteredThrottle = 0.8f;
        car->filteredBrake = 0.2f;
        sounds().linearSlipLevel = 0.0f;
        sounds().angularSlipLevel = 0.0f;
        const Game::CarDynamics& model = *car->dynamics;
        const float ratio = std::fabs(model.drivenSlipRatio());
        const float angles = std::fabs(model.axleSlipAngle(Game::CarDynamics::steeredAxle) +
                                       model.axleSlipAngle(Game::CarDynamics::drivenAxle));
        ASSERT_GT(ratio, 0.0f);
        ASSERT_GT(angles, 0.0f);
        sounds().update();
        EXPECT_NEAR(sounds().linearSlipLevel / (0.25f * 0.8f * ratio), c.a, 1e-5f) << c.speed;
        EXPECT_NEAR(sounds().angularSlipLevel / (0.65f * 3.0f * angles), c.b, 1e-5f) << c.speed;
        EXPECT_NEAR(carCueVariable(sounds().linearSlipCue, "TyreSlipLinear"), std::min(sounds().linearSlipLevel, 10.0f),
                    1e-5f);
        EXPECT_NEAR(carCueVariable(sounds().angularSlipCue, "TyreSlipAngular"),
                    std::min(sounds().angularSlipLevel, 10.0f), 1e-5f);
    }
}

// A reading the vehicle model could not give (not a number, infinite), as a car whose bodies blew up gives until
// it is reset, leaves the levels and the remembered speed as they were: smoothed in, it would stay for good and
// the loops would never follow the model again.
TEST_F(CarSoundsGpuTest, UnusableReadingsLeaveTheLevelsAsTheyWere) {
    loadCar();
    struct BadReading {
        const char* what;
        float rpm;
        float forward; // units/s
    };
    for (const BadReading& c :
         {BadReading{"rpm not a number", NAN, 20.0f}, BadReading{"rpm infinite", INFINITY, 20.0f},
          BadReading{"speed not a number", 4000.0f, NAN}, BadReading{"speed infinite", 4000.0f, INFINITY}}) {
        car->filteredThrottle = 1.0f;
        car->dynamics->drivenSpin = 1.0f;
        car->dynamics->engineRpm = 4000.0f;
        moveAt(20.0f, 3.0f);
        sounds().update();
        const float pitch = sounds().enginePitch;
        const float linear = sounds().linearSlipLevel, angular = sounds().angularSlipLevel;
        ASSERT_GT(linear, 0.0f) << c.what;
        ASSERT_GT(angular, 0.0f) << c.what;
        car->dynamics->engineRpm = c.rpm;
        moveAt(c.forward, 3.0f);
        sounds().update();
        if (!std::isfinite(c.rpm)) {
            EXPECT_EQ(sounds().enginePitch, pitch) << c.what;
        }
        if (!std::isfinite(c.forward)) {
            EXPECT_EQ(sounds().linearSlipLevel, linear) << c.what;
            EXPECT_EQ(sounds().angularSlipLevel, angular) << c.what;
        }
        EXPECT_EQ(sounds().previousForwardSpeed, 20.0f) << c.what;
        EXPECT_FALSE(sounds().impactCooldown) << c.what << ": no impact";
        // The next good reading is smoothed from there.
        const float before = sounds().enginePitch;
        car->dynamics->engineRpm = 4000.0f;
        moveAt(20.0f, 3.0f);
        sounds().update();
        EXPECT_NEAR(carCueVariable(sounds().engineCue, "EngineSndPitch"),
                    (before * 0.95f + 4000.0f * 0.0500000119f) * 0.00025f, 1e-6f)
            << c.what;
        EXPECT_TRUE(std::isfinite(sounds().linearSlipLevel) && std::isfinite(sounds().angularSlipLevel)) << c.what;
    }
}

// The car's cues go first, then its sound bank, then its wave bank.
TEST_F(CarSoundsGpuTest, DestructionReleasesTheCuesBeforeTheBanks) {
    loadCar();
    moveAt(20.0f);
    sounds().update();
    moveAt(0.0f);
    sounds().update();
    ASSERT_NE(sounds().impactCue, nullptr);
    AudioCallLog log;
    core->scene->objects->remove(car);
    car = nullptr;
    std::vector<std::string> order;
    for (const std::string& entry : log.entries())
        if (entry.find("Destroy") != std::string::npos)
            order.push_back(entry);
    EXPECT_EQ(order, (std::vector<std::string>{"FACTCue_Destroy", "FACTCue_Destroy", "FACTCue_Destroy",
                                               "FACTCue_Destroy", "FACTSoundBank_Destroy", "FACTWaveBank_Destroy"}));
}

} // namespace
