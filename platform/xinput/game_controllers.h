#pragma once
// Internal: SDL's game-controller subsystem, polled by XInputGetState rather than through events.
#include "platform/win32/types.h"

namespace platform {

// Starts SDL's game controllers once; false when they cannot start.
bool ensureGameControllers();

// Conversions between SDL's controller values and XInput's.
BYTE triggerByte(SHORT sdlTrigger);       // 0..32767 -> 0..255
SHORT xinputStickY(SHORT sdlStickY);      // SDL's y grows downwards, XInput's upwards
SHORT sdlStickY(SHORT xinputStickY);      // the inverse of xinputStickY
SHORT rawTriggerAxis(BYTE xinputTrigger); // the raw joystick axis that reads back as that byte

} // namespace platform
