/*
 * Sets values on a virtual pad and checks that XInputGetState reports them. The pad is connected
 * before each test and disconnected after it, so every test starts with a pad for user 0. Most
 * values go in through virtualPad and come back through poll, which asks for the state afresh on
 * each call.
 */
#include "platform/xinput.h"
#include "support/Headless.h"
#include "platform/testhooks/virtual_pad.h"

#include <gtest/gtest.h>

namespace {

using platform::testhooks::virtualPad;

class XInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::useHeadlessDrivers();
        virtualPad().connect();
    }
    void TearDown() override { virtualPad().disconnect(); }

    XINPUT_GAMEPAD poll() {
        XINPUT_STATE state{};
        EXPECT_EQ(XInputGetState(0, &state), ERROR_SUCCESS);
        return state.Gamepad;
    }
};

// The script writes XInput values through SDL's controller mapping; each must come back unchanged.
TEST_F(XInputTest, EveryTriggerByteComesBackExactly) {
    for (int value = 0; value <= 255; ++value) {
        virtualPad().setTrigger(0, static_cast<BYTE>(value));
        // The triggers run in opposite directions, for example 3 on the left with 252 on the
        // right. The two values are never equal, so a mix-up of the triggers fails at every step.
        virtualPad().setTrigger(1, static_cast<BYTE>(255 - value));
        const XINPUT_GAMEPAD pad = poll();
        ASSERT_EQ(pad.bLeftTrigger, value);
        ASSERT_EQ(pad.bRightTrigger, 255 - value);
    }
}

TEST_F(XInputTest, SticksKeepXInputRangeAndUpIsPositive) {
    // Both ends of the range, zero and its neighbours. The range is lopsided: -32768 has no
    // positive partner in a SHORT, so a plain sign flip of the vertical axis would break at that
    // end.
    for (int value : {-32768, -7849, -1, 0, 1, 7849, 32767}) {
        const auto axis = static_cast<SHORT>(value);
        virtualPad().setStick(0, 0, axis);
        virtualPad().setStick(0, 1, axis);
        virtualPad().setStick(1, 0, axis);
        virtualPad().setStick(1, 1, axis);
        const XINPUT_GAMEPAD pad = poll();
        EXPECT_EQ(pad.sThumbLX, value);
        EXPECT_EQ(pad.sThumbLY, value);
        EXPECT_EQ(pad.sThumbRX, value);
        EXPECT_EQ(pad.sThumbRY, value);
    }
}

TEST_F(XInputTest, ButtonsSetTheirOwnBits) {
    // Shifting 0x8000 left and cutting the result to 16 bits gives 0, which ends the loop after
    // the top bit.
    for (WORD bit = 1; bit != 0; bit = static_cast<WORD>(bit << 1)) {
        if (bit == 0x0400 || bit == 0x0800) // no XInput button has these bits
            continue;
        virtualPad().setButton(bit, true);
        EXPECT_EQ(poll().wButtons, bit);
        virtualPad().setButton(bit, false);
    }
    EXPECT_EQ(poll().wButtons, 0);
}

TEST_F(XInputTest, OnlyUserZeroIsThereAndUnpluggingDisconnects) {
    XINPUT_STATE state{};
    // Index 1 is a valid user without a pad, while 4 is past XInput's four users (0 to 3), hence
    // the two different errors.
    EXPECT_EQ(XInputGetState(1, &state), ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(XInputGetState(4, &state), ERROR_INVALID_PARAMETER);
    XInputGetState(0, &state);
    const DWORD before = state.dwPacketNumber;
    XInputGetState(0, &state);
    EXPECT_EQ(state.dwPacketNumber, before) << "nothing changed";
    virtualPad().setButton(XINPUT_GAMEPAD_A, true);
    XInputGetState(0, &state);
    // Only the difference matters: the packet number must stay the same between equal states and
    // change with the button, by whatever step.
    EXPECT_NE(state.dwPacketNumber, before);
    virtualPad().disconnect();
    EXPECT_EQ(XInputGetState(0, &state), ERROR_DEVICE_NOT_CONNECTED);
    virtualPad().connect();
    EXPECT_EQ(XInputGetState(0, &state), ERROR_SUCCESS);
}

} // namespace
