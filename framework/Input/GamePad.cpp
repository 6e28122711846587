/*
 * Reads pad 0 through XInput into one record kept between calls, and tests single keys. A
 * successful poll overwrites the whole record, while a failed one changes only the connected flag.
 * The raw values pass through trigger and stick, which cut off small readings and scale the rest
 * to fractions. The record has no lock, so calls of pollGamePad must not overlap.
 */
#include "framework/Input/GamePad.h"
#include "platform/win32/keys.h"
#include "platform/xinput.h"

namespace Game {
namespace {

GamePadState lastState;

constexpr BYTE triggerThreshold = 30;
constexpr float triggerScale = 1.0f / 255.0f;
constexpr SHORT leftStickDeadZone = 7848;
constexpr SHORT rightStickDeadZone = 8688;
// A SHORT reaches -32768 on one side but 32767 on the other, so each side has its own scale and
// full deflection gives -1 or 1.
constexpr float negativeStickScale = 1.0f / 32768.0f;
constexpr float positiveStickScale = 1.0f / 32767.0f;

// No rescaling above the threshold: 30 gives 30/255.
float trigger(BYTE value) {
    return value >= triggerThreshold ? static_cast<float>(value) * triggerScale : 0.0f;
}

// No rescaling outside the dead zone either: the first value outside it gives about the dead zone's fraction.
float stick(SHORT value, SHORT deadZone) {
    // The bounds are inclusive: on the left stick 7848 gives 0 and 7849 gives about 0.24.
    if (value >= -deadZone && value <= deadZone)
        return 0.0f;
    return static_cast<float>(value) * (value < 0 ? negativeStickScale : positiveStickScale);
}

bool bit(WORD buttons, WORD mask) {
    return (buttons & mask) != 0;
}

} // namespace

GamePadState pollGamePad() {
    XINPUT_STATE state{};
    if (XInputGetState(0, &state) != ERROR_SUCCESS) {
        lastState.connected = false;
        return lastState;
    }
    const XINPUT_GAMEPAD& pad = state.Gamepad;
    lastState.connected = true;
    lastState.dpadUp = bit(pad.wButtons, XINPUT_GAMEPAD_DPAD_UP);
    lastState.dpadDown = bit(pad.wButtons, XINPUT_GAMEPAD_DPAD_DOWN);
    lastState.dpadLeft = bit(pad.wButtons, XINPUT_GAMEPAD_DPAD_LEFT);
    lastState.dpadRight = bit(pad.wButtons, XINPUT_GAMEPAD_DPAD_RIGHT);
    lastState.start = bit(pad.wButtons, XINPUT_GAMEPAD_START);
    lastState.back = bit(pad.wButtons, XINPUT_GAMEPAD_BACK);
    lastState.leftThumb = bit(pad.wButtons, XINPUT_GAMEPAD_LEFT_THUMB);
    lastState.rightThumb = bit(pad.wButtons, XINPUT_GAMEPAD_RIGHT_THUMB);
    lastState.leftShoulder = bit(pad.wButtons, XINPUT_GAMEPAD_LEFT_SHOULDER);
    lastState.rightShoulder = bit(pad.wButtons, XINPUT_GAMEPAD_RIGHT_SHOULDER);
    lastState.a = bit(pad.wButtons, XINPUT_GAMEPAD_A);
    lastState.b = bit(pad.wButtons, XINPUT_GAMEPAD_B);
    lastState.x = bit(pad.wButtons, XINPUT_GAMEPAD_X);
    lastState.y = bit(pad.wButtons, XINPUT_GAMEPAD_Y);
    lastState.leftTrigger = trigger(pad.bLeftTrigger);
    lastState.rightTrigger = trigger(pad.bRightTrigger);
    // Each axis is tested against the dead zone alone, so a stick pushed almost straight up reads
    // 0 sideways.
    lastState.leftStickX = stick(pad.sThumbLX, leftStickDeadZone);
    lastState.leftStickY = stick(pad.sThumbLY, leftStickDeadZone);
    lastState.rightStickX = stick(pad.sThumbRX, rightStickDeadZone);
    lastState.rightStickY = stick(pad.sThumbRY, rightStickDeadZone);
    return lastState;
}

bool isKeyDown(int virtualKey) {
    // The high bit tells that the key is down; the mask drops the low bit, which can speak of an
    // earlier press.
    return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

} // namespace Game
