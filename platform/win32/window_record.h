#pragma once
// Internal: the records behind window handles, device contexts, icons and cursors, and the live-window table.
#include "platform/win32/gdi_records.h"
#include "platform/win32/window.h"

#include <cstdint>

#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Surface;
struct SDL_Cursor;

struct HICON__ {
    SDL_Surface* image = nullptr; // icons
    SDL_Cursor* cursor = nullptr; // cursors; null where the video driver has none
};

struct HWND__ {
    ATOM classAtom = 0;
    WNDPROC procedure = nullptr;
    std::string title;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT windowRect{}; // desktop coordinates, frame included
    LONG clientWidth = 0;
    LONG clientHeight = 0;
    std::vector<LONG_PTR> extra; // the class's cbWndExtra, in whole pointer-sized values
    SDL_Window* sdlWindow = nullptr;
    bool visible = false;
    bool minimised = false;
    bool needsPaint = false;
    bool destroying = false;
    HDC__ deviceContext;
    // Child windows: windowRect is in the parent's client coordinates and there is no SDL window.
    HWND parent = nullptr;
    std::vector<HWND> children; // bottom first: later ones are drawn over earlier ones and hit first
    LONG_PTR id = 0;
    // A top-level window's pixels, drawn through its DC and its children's, client-sized, 0x00RRGGBB.
    std::vector<std::uint32_t> canvas;
    LONG canvasWidth = 0;
    LONG canvasHeight = 0;
    bool canvasChanged = false;
};

namespace platform {

struct WindowClass {
    ATOM atom = 0;
    std::string name;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    int windowExtraBytes = 0;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
};

// The window procedure of a built-in control class ("BUTTON", "COMBOBOX"), or null.
WNDPROC builtInControlProcedure(LPCSTR className);

// The registered class of that name (letter case ignored), or null.
const WindowClass* findWindowClass(LPCSTR name);

// The live window behind a handle, or null for null, destroyed and unknown handles (sets the last error).
HWND__* liveWindow(HWND window);
// The live window shown in the SDL window with this id, or null.
HWND windowOfSdlWindow(unsigned sdlWindowId);
// Every live window, oldest first.
std::vector<HWND> liveWindows();

// The frame that a window of this style adds around its client area, as insets (left, top, right, bottom).
RECT frameInsets(DWORD style, DWORD exStyle);

// Makes the window the foreground window with the focus: WM_KILLFOCUS to the previous one, then WM_SETFOCUS.
void activateWindow(HWND window);
// The window lost the focus to another program: WM_KILLFOCUS, and no window of ours is in the foreground.
void deactivateWindow(HWND window);

// The window that takes the keyboard, or null.
HWND keyboardFocus();
// Gives the keyboard to a window of the foreground window: WM_KILLFOCUS to the one that had it, WM_SETFOCUS.
void moveKeyboardFocus(HWND window);
// Internal SetCapture: every mouse message goes to this window (null releases it).
void setMouseCapture(HWND window);
// A window being destroyed stops being a mouse target.
void forgetMouseTarget(HWND window);

// The top-level window a window belongs to (itself for a top-level one).
HWND topLevelOf(HWND window);
// The offset of a window's client area in its top-level window's client area.
POINT clientOffsetInTopLevel(HWND window);
// Marks the window and its children for painting.
void markForPainting(HWND window);

// Client size changed from outside (the window manager, minimising): records it and sends WM_SIZE.
void noteClientSize(HWND window, LONG width, LONG height, WPARAM sizeType);

} // namespace platform
