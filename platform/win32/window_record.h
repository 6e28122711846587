#pragma once
// Internal: the records behind window handles, device contexts, icons and cursors, and the live-window table.
#include "platform/win32/window.h"

#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Surface;
struct SDL_Cursor;

struct HICON__ {
    SDL_Surface* image = nullptr; // icons
    SDL_Cursor* cursor = nullptr; // cursors; null where the video driver has none
};

struct HDC__ {
    HWND window = nullptr;
};

struct HWND__ {
    ATOM classAtom = 0;
    WNDPROC procedure = nullptr;
    std::string title;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT windowRect{};  // desktop coordinates, frame included
    LONG clientWidth = 0;
    LONG clientHeight = 0;
    std::vector<LONG_PTR> extra; // the class's cbWndExtra, in whole pointer-sized values
    SDL_Window* sdlWindow = nullptr;
    bool visible = false;
    bool minimised = false;
    bool needsPaint = false;
    bool destroying = false;
    HDC__ deviceContext;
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

// Client size changed from outside (the window manager, minimising): records it and sends WM_SIZE.
void noteClientSize(HWND window, LONG width, LONG height, WPARAM sizeType);

} // namespace platform
