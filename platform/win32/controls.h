#pragma once
// Child windows and the two built-in control classes, "BUTTON" (push buttons) and "COMBOBOX" (drop-down lists
// of the CBS_DROPDOWNLIST kind), with the keyboard focus and the cursor shapes.
#include "platform/win32/gdi.h"
#include "platform/win32/messages.h"

constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_OVERLAPPEDWINDOW = WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE;

constexpr DWORD CBS_DROPDOWNLIST = 0x0003;

constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;

constexpr WORD BN_CLICKED = 0;
constexpr WORD CBN_SELCHANGE = 1;

constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr LRESULT CB_ERR = -1;
constexpr LRESULT CB_ERRSPACE = -2;

constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;

// Integer resource names (MAKEINTRESOURCE).
inline LPCSTR MAKEINTRESOURCEA(WORD id) {
    return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id));
}
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_ICON MAKEINTRESOURCEA(32641)

// Child windows (WS_CHILD with a parent, the menu argument their id) are rectangles in the parent's client area
// without a window of their own: they draw into the parent's pixels, after the parent when both need painting.
// A child's window rectangle is in its parent's client coordinates. Mouse messages go to the child under the
// cursor, and a child pressed with a mouse button keeps the mouse until that button is released. A child sends
// WM_CTLCOLORBTN (buttons) or WM_CTLCOLORLISTBOX (drop-down lists) to its parent with the DC it is about to
// draw with (wParam) and its own handle (lParam) before it paints, so the font the parent selects is the one used.
// Buttons send WM_COMMAND (MAKEWPARAM(id, BN_CLICKED), handle) when pressed and released inside, or when Space
// is released while they have the focus. Drop-down lists open on a click (as tall as their creation height,
// upwards where that would pass the parent's bottom edge), take a click on an item, follow Up and Down while
// they have the focus, and send CBN_SELCHANGE for each change the user makes.

// The keyboard goes to this window (a child of the foreground window, or the window itself); returns the
// window that had the focus.
HWND SetFocus(HWND window);
// Finds registered classes and the built-in ones; returns the class atom, 0 when there is no such class.
BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, WNDCLASSEXA* windowClass);
// Shows the cursor (from LoadCursorA, including IDC_ARROW, IDC_CROSS and IDC_ICON); returns the previous one.
HCURSOR SetCursor(HCURSOR cursor);
