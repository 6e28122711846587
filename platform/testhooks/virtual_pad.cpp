/*
 * Drives an SDL virtual joystick with XInput's button bits and value ranges. connect() attaches
 * the device and opens it, and the open handle doubles as the connected flag: the setters do
 * nothing while it is null. The setters translate XInput's conventions into SDL's before writing
 * to the device. disconnect() closes the handle and detaches the device, and the destructor runs
 * it too.
 */
#include "platform/testhooks/virtual_pad.h"
#include "platform/xinput.h"
#include "platform/xinput/game_controllers.h"

#include <SDL.h>

namespace platform::testhooks {
namespace {

// SDL gives a virtual controller with these counts the standard layout: buttons in SDL_GameControllerButton
// order (A, B, X, Y, BACK, GUIDE, START, sticks, shoulders, d-pad), axes left x/y, right x/y, left/right trigger.
constexpr int axisCount = 6;
constexpr int buttonCount = 15;

// Takes a single button bit. A combination such as A | B matches no case and gives -1, which
// setButton drops, so buttons held together need one call each.
int virtualButtonOf(WORD xinputButton) {
    switch (xinputButton) {
    case XINPUT_GAMEPAD_A: return SDL_CONTROLLER_BUTTON_A;
    case XINPUT_GAMEPAD_B: return SDL_CONTROLLER_BUTTON_B;
    case XINPUT_GAMEPAD_X: return SDL_CONTROLLER_BUTTON_X;
    case XINPUT_GAMEPAD_Y: return SDL_CONTROLLER_BUTTON_Y;
    case XINPUT_GAMEPAD_BACK: return SDL_CONTROLLER_BUTTON_BACK;
    case XINPUT_GAMEPAD_START: return SDL_CONTROLLER_BUTTON_START;
    case XINPUT_GAMEPAD_LEFT_THUMB: return SDL_CONTROLLER_BUTTON_LEFTSTICK;
    case XINPUT_GAMEPAD_RIGHT_THUMB: return SDL_CONTROLLER_BUTTON_RIGHTSTICK;
    case XINPUT_GAMEPAD_LEFT_SHOULDER: return SDL_CONTROLLER_BUTTON_LEFTSHOULDER;
    case XINPUT_GAMEPAD_RIGHT_SHOULDER: return SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
    case XINPUT_GAMEPAD_DPAD_UP: return SDL_CONTROLLER_BUTTON_DPAD_UP;
    case XINPUT_GAMEPAD_DPAD_DOWN: return SDL_CONTROLLER_BUTTON_DPAD_DOWN;
    case XINPUT_GAMEPAD_DPAD_LEFT: return SDL_CONTROLLER_BUTTON_DPAD_LEFT;
    case XINPUT_GAMEPAD_DPAD_RIGHT: return SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    default: return -1;
    }
}

} // namespace

VirtualPad::~VirtualPad() { disconnect(); }

// Each failure leaves joystick null, so a later call can try again from the start.
void VirtualPad::connect() {
    if (joystick || !ensureGameControllers())
        return;
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, axisCount, buttonCount, 0);
    if (index < 0)
        return;
    joystick = SDL_JoystickOpen(index);
    // Without the detach, a device that nobody holds a handle to would stay attached, and
    // disconnect() could not remove it.
    if (!joystick) {
        SDL_JoystickDetachVirtual(index);
        return;
    }
    // Triggers rest at their lowest raw value, which reads as 0.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, rawTriggerAxis(0));
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, rawTriggerAxis(0));
}

void VirtualPad::disconnect() {
    if (!joystick)
        return;
    // Device indices move when devices come and go; the instance id does not.
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
    // The id had to be read first, since the handle is no longer usable after this call.
    SDL_JoystickClose(joystick);
    joystick = nullptr;
    for (int index = 0; index < SDL_NumJoysticks(); ++index)
        if (SDL_JoystickGetDeviceInstanceID(index) == id) {
            SDL_JoystickDetachVirtual(index);
            break;
        }
}

void VirtualPad::setButton(WORD xinputButton, bool down) {
    const int button = virtualButtonOf(xinputButton);
    if (joystick && button >= 0)
        SDL_JoystickSetVirtualButton(joystick, button, down ? SDL_PRESSED : SDL_RELEASED);
}

void VirtualPad::setTrigger(int side, BYTE value) {
    if (joystick)
        SDL_JoystickSetVirtualAxis(joystick, side == 0 ? SDL_CONTROLLER_AXIS_TRIGGERLEFT : SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
                                   rawTriggerAxis(value));
}

// The two axes of a stick are neighbours in SDL's numbering: the right stick's y is
// SDL_CONTROLLER_AXIS_RIGHTX + 1. Only y is converted, because XInput counts it upwards and SDL
// downwards.
void VirtualPad::setStick(int side, int axis, SHORT value) {
    if (!joystick)
        return;
    const int first = side == 0 ? SDL_CONTROLLER_AXIS_LEFTX : SDL_CONTROLLER_AXIS_RIGHTX;
    SDL_JoystickSetVirtualAxis(joystick, first + axis, axis == 0 ? value : sdlStickY(value));
}

// One pad for the whole process, created unplugged at the first call.
VirtualPad& virtualPad() {
    static VirtualPad pad;
    return pad;
}

} // namespace platform::testhooks
