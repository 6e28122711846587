/*
 * Polls one SDL controller and hands its state out in XInput's form. A call starts SDL's
 * controller support if needed, refreshes its values, settles which controller is open, then
 * converts buttons, triggers and sticks and compares the result with the previous one. The open
 * controller, the last state and the packet number live in file-level variables and carry over
 * from call to call.
 */
#include "platform/xinput.h"
#include "platform/xinput/game_controllers.h"

#include <SDL.h>

#include <cstring>

namespace {

SDL_GameController* pad = nullptr;
// The packet number changes only when the pad's state does.
DWORD packetNumber = 0;
XINPUT_GAMEPAD lastGamepad{};

// The open controller, after dropping one that was unplugged and opening the first one present.
SDL_GameController* currentPad() {
    if (pad && !SDL_GameControllerGetAttached(pad)) {
        SDL_GameControllerClose(pad);
        pad = nullptr;
    }
    // A pad that is still open skips the loop through !pad. A failed open leaves pad null, so the
    // search goes on to the next index.
    for (int index = 0; !pad && index < SDL_NumJoysticks(); ++index)
        if (SDL_IsGameController(index))
            pad = SDL_GameControllerOpen(index);
    return pad;
}

WORD buttonWord(SDL_GameController* controller) {
    static constexpr struct {
        SDL_GameControllerButton button;
        WORD bit;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, XINPUT_GAMEPAD_DPAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, XINPUT_GAMEPAD_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, XINPUT_GAMEPAD_DPAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, XINPUT_GAMEPAD_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, XINPUT_GAMEPAD_START},
        {SDL_CONTROLLER_BUTTON_BACK, XINPUT_GAMEPAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, XINPUT_GAMEPAD_LEFT_THUMB},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, XINPUT_GAMEPAD_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, XINPUT_GAMEPAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, XINPUT_GAMEPAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, XINPUT_GAMEPAD_A},
        {SDL_CONTROLLER_BUTTON_B, XINPUT_GAMEPAD_B},
        {SDL_CONTROLLER_BUTTON_X, XINPUT_GAMEPAD_X},
        {SDL_CONTROLLER_BUTTON_Y, XINPUT_GAMEPAD_Y},
    };
    WORD word = 0;
    for (const auto& entry : buttons)
        if (SDL_GameControllerGetButton(controller, entry.button))
            word |= entry.bit;
    return word;
}

SHORT axis(SDL_GameController* controller, SDL_GameControllerAxis which) {
    return static_cast<SHORT>(SDL_GameControllerGetAxis(controller, which));
}

} // namespace

DWORD XInputGetState(DWORD userIndex, XINPUT_STATE* state) {
    // Arguments are checked before SDL is touched, so users 1 to 3 get their answer without
    // starting it. state is written only on success.
    if (!state || userIndex > 3)
        return ERROR_INVALID_PARAMETER;
    if (userIndex != 0 || !platform::ensureGameControllers())
        return ERROR_DEVICE_NOT_CONNECTED;
    // The attachment check in currentPad and the reads below depend on this refresh.
    SDL_GameControllerUpdate();
    const bool wasOpen = pad != nullptr;
    SDL_GameController* controller = currentPad();
    if (!controller)
        return ERROR_DEVICE_NOT_CONNECTED;
    // Opening a controller puts its triggers back to rest: read the pad's state afresh.
    if (!wasOpen)
        SDL_GameControllerUpdate();
    XINPUT_GAMEPAD gamepad;
    gamepad.wButtons = buttonWord(controller);
    gamepad.bLeftTrigger = platform::triggerByte(axis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    gamepad.bRightTrigger = platform::triggerByte(axis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    gamepad.sThumbLX = axis(controller, SDL_CONTROLLER_AXIS_LEFTX);
    gamepad.sThumbLY = platform::xinputStickY(axis(controller, SDL_CONTROLLER_AXIS_LEFTY));
    gamepad.sThumbRX = axis(controller, SDL_CONTROLLER_AXIS_RIGHTX);
    gamepad.sThumbRY = platform::xinputStickY(axis(controller, SDL_CONTROLLER_AXIS_RIGHTY));
    // The struct's twelve bytes are all members, with no padding to upset memcmp. A centred
    // stick's y of 0 becomes -1, so a resting pad already differs from the zeroed lastGamepad on
    // its first read and gets packet number 1.
    if (std::memcmp(&gamepad, &lastGamepad, sizeof gamepad) != 0)
        ++packetNumber;
    lastGamepad = gamepad;
    state->Gamepad = gamepad;
    state->dwPacketNumber = packetNumber;
    return ERROR_SUCCESS;
}
