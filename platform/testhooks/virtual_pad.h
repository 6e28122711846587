#pragma once
// Internal: the pad of the input script, an SDL virtual game controller that XInputGetState reads like any other.
#include "platform/win32/types.h"

struct _SDL_Joystick;

namespace platform::testhooks {

class VirtualPad {
public:
    VirtualPad() = default;
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;
    ~VirtualPad();

    // Plugging in an already connected pad, or unplugging an absent one, does nothing.
    void connect();
    void disconnect();
    // Changes on an unplugged pad are dropped, as a real one's would be.
    void setButton(WORD xinputButton, bool down);
    void setTrigger(int side, BYTE value);             // side: 0 left, 1 right; XInput's 0..255
    void setStick(int side, int axis, SHORT value);    // axis: 0 x, 1 y; XInput's ranges and directions

private:
    int deviceIndex = -1;
    _SDL_Joystick* joystick = nullptr;
};

VirtualPad& virtualPad();

} // namespace platform::testhooks
