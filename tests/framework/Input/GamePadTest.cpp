/*
 * Checks the pad polling against a virtual pad: the tests set raw triggers, sticks or buttons on
 * it, poll, and compare the fields of the state that comes back. The virtual pad is shared through
 * virtualPad(), so the fixture connects it before a test and disconnects it after. The trigger and
 * stick tables compare floats exactly, which fixes the divisors as well as the thresholds.
 */
#include "framework/Input/GamePad.h"
#include "support/Headless.h"
#include "platform/testhooks/virtual_pad.h"
#include "platform/xinput.h"

#include <gtest/gtest.h>

namespace {

using platform::testhooks::virtualPad;

class GamePadTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::useHeadlessDrivers();
        virtualPad().connect();
    }
    // The unplug test has already disconnected the pad itself, so there this is a second
    // disconnect.
    void TearDown() override { virtualPad().disconnect(); }
};

TEST_F(GamePadTest, TriggersHaveAThresholdAndNoRescaling) {
    // 30 gives 30 / 255 = 0.1176, not 0: a trigger past the threshold keeps its plain fraction
    // instead of being stretched to start from zero.
    const std::pair<BYTE, float> cases[] = {{0, 0.0f}, {29, 0.0f}, {30, 0.11764707f}, {128, 0.5019608f}, {255, 1.0f}};
    for (const auto& [value, expected] : cases) {
        virtualPad().setTrigger(0, value);
        virtualPad().setTrigger(1, value);
        const Game::GamePadState pad = Game::pollGamePad();
        EXPECT_EQ(pad.leftTrigger, expected) << int{value};
        EXPECT_EQ(pad.rightTrigger, expected) << int{value};
    }
}

TEST_F(GamePadTest, SticksHaveDeadZonesAndSignDependentScales) {
    struct Case {
        SHORT value;
        float left;
        float right;
    };
    // Positive values divide by 32767 and negative ones by 32768, so the ends reach exactly 1 and
    // -1. 8688 lies between the two dead zones: the left stick gives 8688 / 32767 = 0.2651 and the
    // right still gives 0.
    const Case cases[] = {
        {7848, 0.0f, 0.0f},          {-7848, 0.0f, 0.0f},        {7849, 0.23953979f, 0.0f},
        {-7849, -0.23953247f, 0.0f}, {8688, 0.265144825f, 0.0f}, {8689, 0.26517534f, 0.26517534f},
        {32767, 1.0f, 1.0f},         {-32768, -1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        // With both axes at 7848 the stick is about 11099 from the centre, yet it reads 0, so the
        // dead zone applies to each axis by itself.
        for (int axis : {0, 1}) {
            virtualPad().setStick(0, axis, c.value);
            virtualPad().setStick(1, axis, c.value);
        }
        const Game::GamePadState pad = Game::pollGamePad();
        EXPECT_EQ(pad.leftStickX, c.left) << c.value;
        EXPECT_EQ(pad.leftStickY, c.left) << c.value;
        EXPECT_EQ(pad.rightStickX, c.right) << c.value;
        EXPECT_EQ(pad.rightStickY, c.right) << c.value;
    }
}

TEST_F(GamePadTest, ButtonsMapToTheirFields) {
    const std::pair<WORD, bool Game::GamePadState::*> buttons[] = {
        {XINPUT_GAMEPAD_A, &Game::GamePadState::a},
        {XINPUT_GAMEPAD_B, &Game::GamePadState::b},
        {XINPUT_GAMEPAD_X, &Game::GamePadState::x},
        {XINPUT_GAMEPAD_Y, &Game::GamePadState::y},
        {XINPUT_GAMEPAD_DPAD_UP, &Game::GamePadState::dpadUp},
        {XINPUT_GAMEPAD_DPAD_DOWN, &Game::GamePadState::dpadDown},
        {XINPUT_GAMEPAD_DPAD_LEFT, &Game::GamePadState::dpadLeft},
        {XINPUT_GAMEPAD_DPAD_RIGHT, &Game::GamePadState::dpadRight},
        {XINPUT_GAMEPAD_LEFT_THUMB, &Game::GamePadState::leftThumb},
        {XINPUT_GAMEPAD_RIGHT_THUMB, &Game::GamePadState::rightThumb},
        {XINPUT_GAMEPAD_LEFT_SHOULDER, &Game::GamePadState::leftShoulder},
        {XINPUT_GAMEPAD_RIGHT_SHOULDER, &Game::GamePadState::rightShoulder},
        {XINPUT_GAMEPAD_START, &Game::GamePadState::start},
        {XINPUT_GAMEPAD_BACK, &Game::GamePadState::back},
    };
    for (const auto& [bit, field] : buttons) {
        virtualPad().setButton(bit, true);
        const Game::GamePadState pad = Game::pollGamePad();
        int pressed = 0;
        // Adding the bools counts the fields that are set, so a bit that also sets a second field
        // fails.
        for (const auto& [otherBit, other] : buttons)
            pressed += pad.*other;
        EXPECT_TRUE(pad.*field) << bit;
        EXPECT_EQ(pressed, 1) << bit;
        // Released before the next round, or the count there would be 2.
        virtualPad().setButton(bit, false);
    }
}

TEST_F(GamePadTest, UnpluggedPadKeepsItsLastInputAndReportsNotConnected) {
    virtualPad().setButton(XINPUT_GAMEPAD_BACK, true);
    virtualPad().setTrigger(1, 200);
    // This poll comes before the unplugging, with the input that the later poll must still show.
    // The trigger is then 200 / 255 = 0.784, hence the bound of 0.78.
    EXPECT_TRUE(Game::pollGamePad().connected);
    virtualPad().disconnect();
    const Game::GamePadState pad = Game::pollGamePad();
    EXPECT_FALSE(pad.connected);
    EXPECT_TRUE(pad.back);
    EXPECT_GT(pad.rightTrigger, 0.78f);
}

} // namespace
