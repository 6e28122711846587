#include "platform/xinput/game_controllers.h"

#include <SDL.h>

namespace platform {

bool ensureGameControllers() {
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER))
        return true;
    // XInput reports the pad whatever window has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Termination signals keep their default effect: nothing in the program would answer SDL's quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    // The pad is polled; its events would only fill SDL's queue.
    SDL_GameControllerEventState(SDL_IGNORE);
    SDL_JoystickEventState(SDL_IGNORE);
    return true;
}

BYTE triggerByte(SHORT sdlTrigger) {
    const int value = sdlTrigger < 0 ? 0 : sdlTrigger;
    return static_cast<BYTE>((value * 255 + 16383) / 32767);
}

// Bitwise complement maps -32768..32767 onto itself reversed, so no value is lost at either end.
SHORT xinputStickY(SHORT sdlStickY) { return static_cast<SHORT>(~sdlStickY); }
SHORT sdlStickY(SHORT xinputStickY) { return static_cast<SHORT>(~xinputStickY); }

SHORT rawTriggerAxis(BYTE xinputTrigger) {
    // SDL maps a full-range raw axis onto 0..32767 by truncating (raw + 32768) * 32767 / 65535; one step above
    // 2t - 32768 lands exactly on t.
    const int target = (xinputTrigger * 32767 + 127) / 255;
    return static_cast<SHORT>(target == 0 ? -32768 : 2 * target - 32768 + 1);
}

} // namespace platform
