#pragma once
// Pad 0 polled into a plain record: buttons as booleans, triggers and sticks as floats with fixed dead zones;
// and the asynchronous key test.
#include "platform/win32/types.h"

namespace Game {

struct GamePadState {
    bool connected = false; // the last poll reached pad 0
    bool a = false;
    bool b = false;
    bool x = false;
    bool y = false;
    bool dpadUp = false;
    bool dpadDown = false;
    bool dpadLeft = false;
    bool dpadRight = false;
    bool leftThumb = false;
    bool rightThumb = false;
    bool leftShoulder = false;
    bool rightShoulder = false;
    bool start = false;
    bool back = false;
    float leftTrigger = 0.0f;  // 0, or 30/255 to 1
    float rightTrigger = 0.0f;
    float leftStickX = 0.0f;   // 0 inside the dead zone, else about +-0.24 to +-1
    float leftStickY = 0.0f;   // up is positive
    float rightStickX = 0.0f;  // 0 inside the dead zone, else about +-0.27 to +-1
    float rightStickY = 0.0f;
};
static_assert(sizeof(GamePadState) == 40);

// Polls pad 0 into the process-wide last state and returns a copy. A failed poll clears only connected: a pad
// unplugged with a button held keeps reporting it, so callers that must not act on stale input test connected.
GamePadState pollGamePad();

// True while the key is down now.
bool isKeyDown(int virtualKey);

} // namespace Game
