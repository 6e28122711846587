#pragma once
// What the game window tells its one listener. Every operation does nothing unless the listener overrides it.
#include "framework/Core/ObjectBase.h"
#include "platform/win32/types.h"

namespace Game {

class WindowEventListener : public ObjectBase {
public:
    // Mouse positions are the client coordinates as 16-bit unsigned values: left of or above the client area
    // they arrive as large numbers (x = -1 is 65535).
    virtual void onMouseMove(int /*x*/, int /*y*/) {}
    // button: 1 left, 2 right, 4 middle.
    virtual void onMouseButtonDown(int /*x*/, int /*y*/, int /*button*/) {}
    virtual void onMouseButtonUp(int /*x*/, int /*y*/, int /*button*/) {}
    // delta: wheel notches, positive away from the user.
    virtual void onMouseWheel(float /*delta*/) {}
    virtual void onKeyDown(WPARAM /*virtualKey*/) {}
    virtual void onKeyUp(WPARAM /*virtualKey*/) {}
    // The new size is the window's to ask (Window::getClientSize).
    virtual void onSize() {}
    virtual void onClose() {}
    virtual void onDestroy() {}
    virtual void onPaint() {}
    virtual void onFocusLost() {}
    virtual void onFocusGained() {}
};

} // namespace Game
