#pragma once
// Window classes, top-level windows, their geometry, focus, painting and cursors, on SDL2 windows.
#include "platform/win32/types.h"

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HMENU__;
using HMENU = HMENU__*;
struct HDC__;
using HDC = HDC__*;
using ATOM = WORD;
using ULONG_PTR = std::uintptr_t;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_OWNDC = 0x0020;

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_POPUP = 0x80000000;

constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_STYLE = -16;
constexpr int GCLP_HCURSOR = -12;

constexpr HWND HWND_TOP = nullptr;
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
// Accepted and ignored: the frame is not drawn, so a style change keeps the client area as it is.
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_INVALID_INDEX = 1413;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

// The module handle is one fixed value for the whole program; names of other modules are unknown.
HMODULE GetModuleHandleA(LPCSTR moduleName);

// The program's icon and cursor resources are built in: "PROGRAM_ICON" and "BLANK_CURSOR".
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
// Returns the new display count; the cursor is hidden while the count is below 0.
int ShowCursor(BOOL show);

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass);
// Only GCLP_HCURSOR is kept; returns the previous value.
ULONG_PTR SetClassLongPtrA(HWND window, int index, LONG_PTR value);

// A top-level window (no parent, no menu) has an SDL window of its own; a WS_CHILD window with a parent is a
// rectangle in the parent's client area whose menu argument is its id (see controls.h). The window is hidden until
// shown (WS_VISIBLE or SetWindowPos with SWP_SHOWWINDOW); showing it without SWP_NOACTIVATE makes it the foreground
// window.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Sends WM_KILLFOCUS (when it has the focus) and WM_DESTROY, then frees the window; any later call on the
// handle fails with ERROR_INVALID_WINDOW_HANDLE.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsIconic(HWND window);
// SW_HIDE, SW_SHOWNORMAL, SW_RESTORE, SW_MINIMIZE and SW_SHOWMINIMIZED; returns whether it was visible before.
BOOL ShowWindow(HWND window, int command);
int GetWindowTextA(HWND window, LPSTR text, int maxCount);
BOOL SetWindowTextA(HWND window, LPCSTR text);

// Window extra bytes hold whole pointer-sized values (cbWndExtra of the class); GWL_STYLE and GWL_EXSTYLE
// read and set the styles (WS_VISIBLE follows the window's visibility and is not set this way).
LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LONG GetWindowLongA(HWND window, int index);

// Window rectangles are in desktop coordinates and include the frame; the client area is what SDL shows.
BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
HWND GetDesktopWindow();

HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND window);

// A window's device context is its own (CS_OWNDC): GetDC hands out the same one every time.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC deviceContext);

// Marks the whole client area as needing paint (the rectangle is not tracked); a null window marks every window.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
