/*
 * Keeps two key tables indexed by virtual-key code, and converts between SDL scancodes, key codes
 * and message parameters. Device events reach the first table through setDeviceKey, and
 * GetAsyncKeyState reads it; messages taken from the queue reach the second through
 * noteInputMessageTaken, and GetKeyboardState copies it out, so the second trails the first while
 * messages wait. Both are written by setKey, which holds the down and toggle rules and keeps
 * shared modifier codes in step with their left and right keys.
 */
#include "platform/win32/keyboard_state.h"
#include "platform/win32/keys.h"

#include <SDL.h>

#include <array>
#include <cstring>

namespace {

std::array<BYTE, 256> deviceKeys{};
std::array<BYTE, 256> messageKeys{};

constexpr BYTE downBit = 0x80;
constexpr BYTE toggleBit = 0x01;
constexpr LPARAM extendedKeyBit = LPARAM{1} << 24;

// Left and right modifier keys also move the shared code (VK_SHIFT for VK_LSHIFT and VK_RSHIFT).
int sharedModifier(int virtualKey) {
    switch (virtualKey) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        // Zero means no shared code. VK_SHIFT itself also lands here, which ends the recursion in
        // setKey after one level.
        return 0;
    }
}

bool isRightModifier(int virtualKey) {
    return virtualKey == VK_RSHIFT || virtualKey == VK_RCONTROL || virtualKey == VK_RMENU;
}

// The left or right key behind a shared modifier code.
int specificKey(int virtualKey, bool right) {
    switch (virtualKey) {
    case VK_SHIFT:
        return right ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL:
        return right ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU:
        return right ? VK_RMENU : VK_LMENU;
    default:
        return virtualKey;
    }
}

void setKey(std::array<BYTE, 256>& keys, int virtualKey, bool down) {
    // Codes outside 1 to 255 are ignored, so the 0 that stands for an unmapped scancode changes
    // nothing.
    if (virtualKey <= 0 || virtualKey > 255)
        return;
    auto& state = keys[static_cast<std::size_t>(virtualKey)];
    // Only a change from up to down flips the toggle bit, so auto-repeat leaves it alone. Starting
    // at 0x00, press, release, press, release gives 0x81, 0x01, 0x80, 0x00.
    if (down && !(state & downBit))
        state ^= toggleBit;
    state = static_cast<BYTE>(down ? (state | downBit) : (state & ~downBit));
    if (const int shared = sharedModifier(virtualKey)) {
        const int left = shared == VK_SHIFT ? VK_LSHIFT : shared == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
        // Each right modifier's code is its left one plus 1. The shared key stays down until both
        // sides are up: releasing VK_LSHIFT while VK_RSHIFT is held leaves VK_SHIFT down.
        const bool eitherDown =
            (keys[static_cast<std::size_t>(left)] | keys[static_cast<std::size_t>(left + 1)]) & downBit;
        setKey(keys, shared, eitherDown);
    }
}

} // namespace

namespace platform {

void setDeviceKey(int virtualKey, bool down) {
    // A bare VK_SHIFT is stored as VK_LSHIFT and setKey derives the shared entry from it. Written
    // directly, the shared entry would be overwritten by the next left or right event.
    setKey(deviceKeys, specificKey(virtualKey, false), down);
}

WPARAM keyMessageWParam(int virtualKey) {
    const int shared = sharedModifier(virtualKey);
    return static_cast<WPARAM>(shared ? shared : virtualKey);
}

// In hexadecimal, a first press of 'A' gives 00000001, a repeat 40000001 and a release C0000001;
// releasing VK_RCONTROL gives C1000001.
LPARAM keyMessageLParam(int virtualKey, bool down, bool repeat) {
    LPARAM value = 1; // repeat count
    if (isRightModifier(virtualKey))
        value |= extendedKeyBit;
    if (!down || repeat)
        value |= LPARAM{1} << 30; // the key was down before
    if (!down)
        value |= LPARAM{1} << 31;
    return value;
}

void noteInputMessageTaken(const MSG& message) {
    switch (message.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
        // wParam holds only the shared modifier code, so the extended bit restores the side:
        // VK_CONTROL with the bit set becomes VK_RCONTROL. For other keys specificKey ignores the
        // bit.
        setKey(messageKeys, specificKey(static_cast<int>(message.wParam), (message.lParam & extendedKeyBit) != 0),
               message.message == WM_KEYDOWN);
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        setKey(messageKeys, VK_LBUTTON, message.message == WM_LBUTTONDOWN);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        setKey(messageKeys, VK_RBUTTON, message.message == WM_RBUTTONDOWN);
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        setKey(messageKeys, VK_MBUTTON, message.message == WM_MBUTTONDOWN);
        break;
    default:
        break;
    }
}

int virtualKeyOfScancode(int scancode) {
    // The range tests rely on SDL numbering these scancodes consecutively. SDL puts 0 after 9 on
    // the main row and on the keypad, so both zeros are handled in the switch instead.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return 'A' + (scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return '1' + (scancode - SDL_SCANCODE_1);
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return VK_F1 + (scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return VK_NUMPAD0 + 1 + (scancode - SDL_SCANCODE_KP_1);
    switch (scancode) {
    case SDL_SCANCODE_0:
        return '0';
    case SDL_SCANCODE_KP_0:
        return VK_NUMPAD0;
    case SDL_SCANCODE_RETURN:
        return VK_RETURN;
    // Both Enter keys give the same code, so nothing that works from virtual-key codes can tell
    // them apart.
    case SDL_SCANCODE_KP_ENTER:
        return VK_RETURN;
    case SDL_SCANCODE_ESCAPE:
        return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE:
        return VK_BACK;
    case SDL_SCANCODE_TAB:
        return VK_TAB;
    case SDL_SCANCODE_SPACE:
        return VK_SPACE;
    case SDL_SCANCODE_MINUS:
        return VK_OEM_MINUS;
    case SDL_SCANCODE_EQUALS:
        return VK_OEM_PLUS;
    case SDL_SCANCODE_LEFTBRACKET:
        return VK_OEM_4;
    case SDL_SCANCODE_RIGHTBRACKET:
        return VK_OEM_6;
    case SDL_SCANCODE_BACKSLASH:
        return VK_OEM_5;
    case SDL_SCANCODE_SEMICOLON:
        return VK_OEM_1;
    case SDL_SCANCODE_APOSTROPHE:
        return VK_OEM_7;
    case SDL_SCANCODE_GRAVE:
        return VK_OEM_3;
    case SDL_SCANCODE_COMMA:
        return VK_OEM_COMMA;
    case SDL_SCANCODE_PERIOD:
        return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH:
        return VK_OEM_2;
    case SDL_SCANCODE_CAPSLOCK:
        return VK_CAPITAL;
    case SDL_SCANCODE_SCROLLLOCK:
        return VK_SCROLL;
    case SDL_SCANCODE_PAUSE:
        return VK_PAUSE;
    case SDL_SCANCODE_INSERT:
        return VK_INSERT;
    case SDL_SCANCODE_HOME:
        return VK_HOME;
    case SDL_SCANCODE_PAGEUP:
        return VK_PRIOR;
    case SDL_SCANCODE_DELETE:
        return VK_DELETE;
    case SDL_SCANCODE_END:
        return VK_END;
    case SDL_SCANCODE_PAGEDOWN:
        return VK_NEXT;
    case SDL_SCANCODE_RIGHT:
        return VK_RIGHT;
    case SDL_SCANCODE_LEFT:
        return VK_LEFT;
    case SDL_SCANCODE_DOWN:
        return VK_DOWN;
    case SDL_SCANCODE_UP:
        return VK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR:
        return VK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE:
        return VK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY:
        return VK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS:
        return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS:
        return VK_ADD;
    case SDL_SCANCODE_KP_PERIOD:
        return VK_DECIMAL;
    case SDL_SCANCODE_LCTRL:
        return VK_LCONTROL;
    case SDL_SCANCODE_RCTRL:
        return VK_RCONTROL;
    case SDL_SCANCODE_LSHIFT:
        return VK_LSHIFT;
    case SDL_SCANCODE_RSHIFT:
        return VK_RSHIFT;
    case SDL_SCANCODE_LALT:
        return VK_LMENU;
    case SDL_SCANCODE_RALT:
        return VK_RMENU;
    default:
        return 0;
    }
}

} // namespace platform

// The caller's buffer must hold 256 bytes, one for each virtual-key code.
BOOL GetKeyboardState(BYTE* keyState) {
    if (!keyState) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memcpy(keyState, messageKeys.data(), messageKeys.size());
    return TRUE;
}

// Reports only whether the key is down now, in the top bit; the toggle bit is not passed on. Codes
// outside 1 to 255 read as up.
SHORT GetAsyncKeyState(int virtualKey) {
    if (virtualKey <= 0 || virtualKey > 255)
        return 0;
    return (deviceKeys[static_cast<std::size_t>(virtualKey)] & downBit) ? static_cast<SHORT>(0x8000) : 0;
}
