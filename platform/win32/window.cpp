/*
 * Keeps a table of window records and implements the Windows window calls on top of SDL. A
 * top-level window owns an SDL window, while a child is only a record with a rectangle inside its
 * parent. Calls that take a handle generally look it up in the table, change the record and the
 * SDL window, and tell the window procedure through sent messages. Those handlers run in the
 * middle of a call and can re-enter this code, even to destroy the window, so the order of state
 * changes and messages matters.
 */
#include "platform/testhooks/test_display.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/sdl_video.h"
#include "platform/win32/window_record.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace {

// Windows are freed when destroyed; a handle is only followed after it was found in this table.
std::vector<HWND__*>& windowTable() {
    // A function-local static is built on first use, so the table is ready even when another
    // static initialiser needs it early.
    static std::vector<HWND__*> table;
    return table;
}

// Null or a top-level window, because activateWindow refuses a window that has a parent.
HWND foregroundWindow = nullptr;
// The window that takes the keyboard: the foreground window or one of its children.
HWND focusWindow = nullptr;

// The desktop is a window of its own that no one can change or destroy.
HWND__ desktopRecord;
// The desktop is not in the window table, so liveWindow rejects it. A call that supports the
// desktop has to compare with this address first.
HWND const desktopWindow = &desktopRecord;

// Frame sizes of a classic fixed dialog frame with a caption, in pixels.
constexpr LONG fixedFrame = 3;
constexpr LONG sizingFrame = 8;
constexpr LONG thinBorder = 1;
constexpr LONG captionHeight = 23;
constexpr LONG clientEdge = 2;
constexpr DWORD clientEdgeStyle = 0x00000200;
constexpr DWORD childStyle = 0x40000000;

LONG widthOf(const RECT& rect) {
    return rect.right - rect.left;
}
LONG heightOf(const RECT& rect) {
    return rect.bottom - rect.top;
}

// windowRect is the outer rectangle, but SDL is given the client corner, so the frame is added: a
// window at (100, 100) with a sizing frame and caption puts its SDL window at (108, 131). Children
// have no SDL window and are skipped.
void placeSdlWindow(const HWND__& record) {
    if (!record.sdlWindow)
        return;
    const RECT insets = platform::frameInsets(record.style, record.exStyle);
    SDL_SetWindowPosition(record.sdlWindow, record.windowRect.left + insets.left, record.windowRect.top + insets.top);
}

// Applies a new outer size; sends WM_SIZE when the client area changed.
void resizeWindow(HWND window, HWND__& record, LONG width, LONG height) {
    // A child gets no frame whatever its style says, so its client size equals its outer size.
    const RECT insets = record.parent ? RECT{0, 0, 0, 0} : platform::frameInsets(record.style, record.exStyle);
    record.windowRect.right = record.windowRect.left + width;
    record.windowRect.bottom = record.windowRect.top + height;
    // A frame larger than the window gives 0 rather than a negative size: width 10 with two
    // 8-pixel borders would otherwise be -6.
    const LONG clientWidth = std::max<LONG>(0, width - insets.left - insets.right);
    const LONG clientHeight = std::max<LONG>(0, height - insets.top - insets.bottom);
    if (clientWidth == record.clientWidth && clientHeight == record.clientHeight)
        return;
    record.clientWidth = clientWidth;
    record.clientHeight = clientHeight;
    // A child only uncovers or covers part of its parent, which must then repaint. SDL needs sizes
    // above zero, so it gets at least 1 while the record and WM_SIZE keep the real 0.
    if (record.parent)
        platform::markForPainting(record.parent);
    else
        SDL_SetWindowSize(record.sdlWindow, std::max<LONG>(1, clientWidth), std::max<LONG>(1, clientHeight));
    // Sent last, because the handler may destroy the window and the record must not be used after
    // that.
    platform::sendMessage(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(clientWidth, clientHeight));
}

// A window that is already visible returns early, so repeated calls cause no extra painting.
// Showing a child also repaints the parent around it.
void showWindow(HWND__& record) {
    if (record.visible)
        return;
    record.visible = true;
    platform::markForPainting(&record);
    if (record.sdlWindow)
        SDL_ShowWindow(record.sdlWindow);
    else
        platform::markForPainting(record.parent);
}

void hideWindow(HWND window, HWND__& record) {
    if (!record.visible)
        return;
    record.visible = false;
    if (record.sdlWindow)
        SDL_HideWindow(record.sdlWindow);
    else
        platform::markForPainting(record.parent);
    // The window is already marked hidden when WM_KILLFOCUS goes out, so the handler sees the
    // final state.
    if (foregroundWindow == window)
        platform::deactivateWindow(window);
}

// The window starts hidden so that WM_CREATE can be handled before anything appears on screen;
// showWindow reveals it later.
SDL_Window* createSdlWindow(const char* title, int x, int y, LONG width, LONG height) {
    const int w = std::max<LONG>(1, width);
    const int h = std::max<LONG>(1, height);
    // Every window can carry an OpenGL display; without a usable OpenGL library it is an ordinary window.
    if (SDL_Window* window = SDL_CreateWindow(title, x, y, w, h, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL))
        return window;
    return SDL_CreateWindow(title, x, y, w, h, SDL_WINDOW_HIDDEN);
}

} // namespace

namespace platform {

// The handle is compared as a bare address and only followed once found, so a stale pointer is
// turned away without reading freed memory. A failed lookup also sets the last error, even when
// the caller was merely asking.
HWND__* liveWindow(HWND window) {
    auto& table = windowTable();
    if (window && std::find(table.begin(), table.end(), window) != table.end())
        return window;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

// Finds only top-level windows, since children have no SDL window. An unknown id gives null and
// leaves the last error alone.
HWND windowOfSdlWindow(unsigned sdlWindowId) {
    for (HWND window : windowTable())
        if (window->sdlWindow && SDL_GetWindowID(window->sdlWindow) == sdlWindowId)
            return window;
    return nullptr;
}

// Returns a copy, so a caller can send messages while walking it although handlers may change the
// table. An entry can die during the walk, so check it with liveWindow before use.
std::vector<HWND> liveWindows() {
    return windowTable();
}

// The order of the tests matters: WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so a plain
// captioned window takes the 3-pixel frame and not the 1-pixel border. Its insets are left 3, top
// 26, right 3 and bottom 3; a client edge adds 2 on each side.
RECT frameInsets(DWORD style, DWORD exStyle) {
    LONG border = 0;
    if (style & WS_THICKFRAME)
        border = sizingFrame;
    else if (style & WS_DLGFRAME)
        border = fixedFrame;
    else if (style & WS_BORDER)
        border = thinBorder;
    // WS_CAPTION has two bits, and both must be set; a plain nonzero test would give a caption to
    // a window that has only a border.
    const LONG caption = (style & WS_CAPTION) == WS_CAPTION ? captionHeight : 0;
    // A sunken client edge inside the frame.
    if (exStyle & clientEdgeStyle)
        border += clientEdge;
    return {border, border + caption, border, border};
}

// Both variables change before either message is sent, so a handler that asks for the focus sees
// the new owner, and a nested activation of the same window stops at the first test. Each message
// names the other window, the one gaining or the one losing the focus.
void activateWindow(HWND window) {
    if (foregroundWindow == window || !liveWindow(window) || window->parent)
        return;
    const HWND previous = focusWindow;
    foregroundWindow = window;
    focusWindow = window;
    if (previous)
        sendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    sendMessage(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
}

void deactivateWindow(HWND window) {
    if (foregroundWindow != window)
        return;
    // The focus may be on a child of the foreground window, so its holder is read before both
    // variables are cleared and receives the message.
    const HWND focused = focusWindow;
    foregroundWindow = nullptr;
    focusWindow = nullptr;
    sendMessage(focused, WM_KILLFOCUS, 0, 0);
}

HWND keyboardFocus() {
    return focusWindow;
}

// Leaves foregroundWindow alone, so the focus can move to a child of the active window. The handle
// is not looked up here, and moving the focus to its present holder sends that window both
// messages.
void moveKeyboardFocus(HWND window) {
    const HWND previous = focusWindow;
    focusWindow = window;
    if (previous)
        sendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    sendMessage(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
}

// Only the starting handle is looked up; parents are followed directly, which relies on children
// being destroyed before their parent. A top-level window gives itself, a dead handle null.
HWND topLevelOf(HWND window) {
    HWND__* record = liveWindow(window);
    while (record && record->parent)
        record = record->parent;
    return record;
}

// A child's rectangle is relative to its parent, so the corners add up: a window at (5, 5) inside
// a child at (10, 20) gives (15, 25). The walk stops before the top-level window, whose corner is
// a screen position.
POINT clientOffsetInTopLevel(HWND window) {
    POINT offset{0, 0};
    for (HWND each = window; each && each->parent; each = each->parent) {
        offset.x += each->windowRect.left;
        offset.y += each->windowRect.top;
    }
    return offset;
}

// Painting a window can cover its children, so all descendants are marked with it. Null is
// accepted, which lets callers pass a parent without testing it.
void markForPainting(HWND window) {
    if (!window)
        return;
    window->needsPaint = true;
    for (HWND child : window->children)
        markForPainting(child);
}

// Works the opposite way to resizeWindow: the client size is given and the outer rectangle follows
// from it. A 640 x 480 client with a fixed frame and caption becomes 3 + 640 + 3 = 646 wide and 26
// + 480 + 3 = 509 high.
void noteClientSize(HWND window, LONG width, LONG height, WPARAM sizeType) {
    HWND__* record = liveWindow(window);
    if (!record)
        return;
    // Minimising keeps the last normal size in the record, because ShowWindow reports it again on
    // restore.
    if (sizeType != SIZE_MINIMIZED) {
        const RECT insets = frameInsets(record->style, record->exStyle);
        record->clientWidth = width;
        record->clientHeight = height;
        record->windowRect.right = record->windowRect.left + insets.left + width + insets.right;
        record->windowRect.bottom = record->windowRect.top + insets.top + height + insets.bottom;
    }
    sendMessage(window, WM_SIZE, sizeType, MAKELPARAM(width, height));
}

} // namespace platform

using platform::liveWindow;

namespace {

HWND createChildWindow(const platform::WindowClass& windowClass, DWORD exStyle, LPCSTR windowName, DWORD style, int x,
                       int y, int width, int height, HWND parent, HMENU menu) {
    HWND__* parentRecord = liveWindow(parent);
    // A parent that is being destroyed has already listed the children it will destroy, so a late
    // child would be left pointing at a freed record.
    if (!parentRecord || parentRecord->destroying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto* record = new HWND__;
    record->classAtom = windowClass.atom;
    record->procedure = windowClass.procedure;
    record->title = windowName ? windowName : "";
    // Visibility is kept in the visible field, not in the style; GetWindowLongPtrA adds the bit
    // back when asked.
    record->style = style & ~WS_VISIBLE;
    record->exStyle = exStyle;
    // Rounds the extra bytes up to whole zeroed slots: with 8-byte slots, 4 bytes give (4 + 7) / 8
    // = 1 slot and 12 bytes give 2.
    record->extra.assign(
        (static_cast<std::size_t>(windowClass.windowExtraBytes) + sizeof(LONG_PTR) - 1) / sizeof(LONG_PTR), 0);
    record->windowRect = {x, y, x + std::max(0, width), y + std::max(0, height)};
    record->clientWidth = std::max(0, width);
    record->clientHeight = std::max(0, height);
    record->parent = parentRecord;
    // For a child, the menu argument carries its numeric id instead of a menu.
    record->id = reinterpret_cast<LONG_PTR>(menu);
    record->deviceContext.window = record;
    // Must come before WM_CREATE, whose handler may already pass this handle to calls that look it
    // up.
    windowTable().push_back(record);
    parentRecord->children.push_back(record);
    // A handler refuses creation by returning -1. DestroyWindow then undoes both registrations,
    // and the window also receives WM_DESTROY.
    if (platform::sendMessage(record, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(record);
        return nullptr;
    }
    if (style & WS_VISIBLE)
        showWindow(*record);
    return record;
}

} // namespace

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE, LPVOID) {
    // A child needs both the style bit and a parent. Everything else is treated as top-level,
    // where a parent or a menu is refused.
    if ((style & childStyle) && parent) {
        const platform::WindowClass* windowClass = platform::findWindowClass(className);
        if (!windowClass) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        return createChildWindow(*windowClass, exStyle, windowName, style, x, y, width, height, parent, menu);
    }
    if (parent || menu) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const platform::WindowClass* windowClass = platform::findWindowClass(className);
    if (!windowClass) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (!platform::ensureVideo()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* record = new HWND__;
    record->classAtom = windowClass->atom;
    record->procedure = windowClass->procedure;
    record->title = windowName ? windowName : "";
    record->style = style & ~WS_VISIBLE;
    record->exStyle = exStyle;
    record->extra.assign(
        (static_cast<std::size_t>(windowClass->windowExtraBytes) + sizeof(LONG_PTR) - 1) / sizeof(LONG_PTR), 0);
    record->windowRect = {x, y, x + std::max(0, width), y + std::max(0, height)};
    const RECT insets = platform::frameInsets(style, exStyle);
    record->clientWidth = std::max<LONG>(0, widthOf(record->windowRect) - insets.left - insets.right);
    record->clientHeight = std::max<LONG>(0, heightOf(record->windowRect) - insets.top - insets.bottom);
    record->sdlWindow = createSdlWindow(record->title.c_str(), x + insets.left, y + insets.top, record->clientWidth,
                                        record->clientHeight);
    // The record is not in the table yet and no message has been sent, so deleting it is enough;
    // DestroyWindow would not find it.
    if (!record->sdlWindow) {
        delete record;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (windowClass->icon && windowClass->icon->image)
        SDL_SetWindowIcon(record->sdlWindow, windowClass->icon->image);
    record->deviceContext.window = record;
    windowTable().push_back(record);
    if (platform::sendMessage(record, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(record);
        return nullptr;
    }
    // Showing and activating wait until WM_CREATE has succeeded, so the first focus message
    // reaches a window that is already set up.
    if (style & WS_VISIBLE) {
        showWindow(*record);
        platform::activateWindow(record);
    }
    return record;
}

// The record stays in the table until WM_DESTROY has been handled, so the handler can still use
// its handle. Only then are the links, the SDL window, the device context and the record released.
BOOL DestroyWindow(HWND window) {
    HWND__* record = liveWindow(window);
    if (!record || record->destroying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Set before any message goes out, so a handler that destroys the window again gets FALSE
    // instead of freeing it twice. The loop below walks a copy because each child erases itself
    // from the list.
    record->destroying = true;
    // Children go first, so that a parent's handler never meets a child whose parent is half gone.
    for (HWND child : std::vector<HWND>(record->children))
        DestroyWindow(child);
    platform::deactivateWindow(window);
    // Still true for a focused child, which deactivateWindow does not handle. The focus passes to
    // its top-level window without focus messages, or to none if the parent is going as well.
    if (focusWindow == window)
        focusWindow = record->parent && !record->parent->destroying ? platform::topLevelOf(record->parent) : nullptr;
    platform::sendMessage(window, WM_DESTROY, 0, 0);
    // Cleaning up after WM_DESTROY also covers what its handler posted or changed.
    platform::discardMessagesFor(window);
    platform::forgetMouseTarget(window);
    if (record->parent) {
        auto& siblings = record->parent->children;
        siblings.erase(std::find(siblings.begin(), siblings.end(), record));
        if (!record->parent->destroying)
            platform::markForPainting(record->parent);
    }
    auto& table = windowTable();
    table.erase(std::find(table.begin(), table.end(), record));
    if (record->sdlWindow)
        SDL_DestroyWindow(record->sdlWindow);
    // The device context is part of the record, so it must be released before the delete.
    platform::gdi::releaseWindowDeviceContext(&record->deviceContext);
    delete record;
    return TRUE;
}

// A window in the middle of destruction still counts until it leaves the table.
BOOL IsWindow(HWND window) {
    return window == desktopWindow || liveWindow(window) ? TRUE : FALSE;
}

BOOL IsIconic(HWND window) {
    const HWND__* record = liveWindow(window);
    return record && record->minimised ? TRUE : FALSE;
}

BOOL ShowWindow(HWND window, int command) {
    HWND__* record = liveWindow(window);
    if (!record)
        return FALSE;
    // Saved first, because the commands change it and their messages may run a handler that
    // destroys the window. The result is this earlier state, not success.
    const BOOL wasVisible = record->visible ? TRUE : FALSE;
    switch (command) {
    case SW_HIDE:
        hideWindow(window, *record);
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        showWindow(*record);
        if (!record->minimised) {
            // Set before the message, so IsIconic already answers TRUE inside the handler.
            record->minimised = true;
            SDL_MinimizeWindow(record->sdlWindow);
            platform::sendMessage(window, WM_SIZE, SIZE_MINIMIZED, 0);
        }
        break;
    // A command without a case of its own also lands here and simply shows the window.
    default: // SW_SHOWNORMAL, SW_RESTORE
        showWindow(*record);
        if (record->minimised) {
            record->minimised = false;
            SDL_RestoreWindow(record->sdlWindow);
            platform::sendMessage(window, WM_SIZE, SIZE_RESTORED,
                                  MAKELPARAM(record->clientWidth, record->clientHeight));
        }
        if (!record->parent)
            platform::activateWindow(window);
        break;
    }
    return wasVisible;
}

// Copies at most maxCount - 1 characters and then terminates them: the title Settings with
// maxCount 5 gives Sett and returns 4. On bad arguments the buffer is left untouched.
int GetWindowTextA(HWND window, LPSTR text, int maxCount) {
    const HWND__* record = liveWindow(window);
    if (!record || !text || maxCount <= 0)
        return 0;
    const std::size_t length = std::min(record->title.size(), static_cast<std::size_t>(maxCount - 1));
    std::memcpy(text, record->title.data(), length);
    text[length] = '\0';
    return static_cast<int>(length);
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    HWND__* record = liveWindow(window);
    if (!record)
        return FALSE;
    record->title = text ? text : "";
    if (record->sdlWindow)
        SDL_SetWindowTitle(record->sdlWindow, record->title.c_str());
    return TRUE;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    const HWND__* record = liveWindow(window);
    if (!record)
        return 0;
    if (index == GWL_STYLE)
        return static_cast<LONG_PTR>(record->style | (record->visible ? WS_VISIBLE : 0));
    if (index == GWL_EXSTYLE)
        return record->exStyle;
    // The index counts bytes: with 8-byte slots, 8 is slot 1 and 4 is refused as misaligned. A
    // negative index wraps to a huge slot here, but the next test refuses it before use.
    const auto slot = static_cast<std::size_t>(index) / sizeof(LONG_PTR);
    if (index < 0 || index % sizeof(LONG_PTR) != 0 || slot >= record->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return record->extra[slot];
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    HWND__* record = liveWindow(window);
    if (!record)
        return 0;
    if (index == GWL_STYLE || index == GWL_EXSTYLE) {
        // The previous style includes WS_VISIBLE, but that bit is dropped from the new one, so
        // this call cannot show or hide a window. A changed frame style takes effect when the
        // window is next moved or resized.
        const LONG_PTR previous = GetWindowLongPtrA(window, index);
        if (index == GWL_STYLE)
            record->style = static_cast<DWORD>(value) & ~WS_VISIBLE;
        else
            record->exStyle = static_cast<DWORD>(value);
        return previous;
    }
    const auto slot = static_cast<std::size_t>(index) / sizeof(LONG_PTR);
    if (index < 0 || index % sizeof(LONG_PTR) != 0 || slot >= record->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    const LONG_PTR previous = record->extra[slot];
    record->extra[slot] = value;
    return previous;
}

// Keeps only the low 32 bits, so a pointer stored in a slot must be read with GetWindowLongPtrA on
// a 64-bit system.
LONG GetWindowLongA(HWND window, int index) {
    return static_cast<LONG>(GetWindowLongPtrA(window, index));
}

BOOL GetClientRect(HWND window, RECT* rect) {
    if (!rect)
        return FALSE;
    if (window == desktopWindow) {
        RECT desktop;
        if (!GetWindowRect(window, &desktop))
            return FALSE;
        *rect = {0, 0, widthOf(desktop), heightOf(desktop)};
        return TRUE;
    }
    const HWND__* record = liveWindow(window);
    if (!record)
        return FALSE;
    *rect = {0, 0, record->clientWidth, record->clientHeight};
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    if (!rect)
        return FALSE;
    if (window == desktopWindow) {
        // A test display replaces the real one, so SDL is not asked at all; a zero width or height
        // makes the call fail.
        if (const auto& display = platform::testhooks::testDisplay()) {
            const auto width = static_cast<LONG>(display->desktop.width);
            const auto height = static_cast<LONG>(display->desktop.height);
            if (width == 0 || height == 0)
                return FALSE;
            *rect = {0, 0, width, height};
            return TRUE;
        }
        SDL_Rect bounds;
        if (!platform::ensureVideo() || SDL_GetDisplayBounds(0, &bounds) != 0)
            return FALSE;
        *rect = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
        return TRUE;
    }
    const HWND__* record = liveWindow(window);
    if (!record)
        return FALSE;
    *rect = record->windowRect;
    return TRUE;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    const HWND__* record = liveWindow(window);
    if (!record || !placement)
        return FALSE;
    placement->flags = 0;
    placement->showCmd = record->minimised ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
    placement->ptMinPosition = {-1, -1};
    placement->ptMaxPosition = {-1, -1};
    // Minimising does not touch windowRect, so it still holds the normal position.
    placement->rcNormalPosition = record->windowRect;
    return TRUE;
}

// Turns a wanted client area into an outer rectangle: (0, 0, 640, 480) with WS_CAPTION becomes
// (-3, -26, 643, 483). The menu flag is ignored.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD exStyle) {
    if (!rect)
        return FALSE;
    const RECT insets = platform::frameInsets(style, exStyle);
    rect->left -= insets.left;
    rect->top -= insets.top;
    rect->right += insets.right;
    rect->bottom += insets.bottom;
    return TRUE;
}

// Moves first, then resizes, then shows or hides, and activates last. The stacking argument is
// ignored.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    HWND__* record = liveWindow(window);
    if (!record)
        return FALSE;
    if (!(flags & SWP_NOMOVE)) {
        // The size is read before the rectangle is overwritten, so a move keeps it: (10, 10, 110,
        // 60) moved to (50, 50) becomes (50, 50, 150, 100).
        const LONG outerWidth = widthOf(record->windowRect);
        const LONG outerHeight = heightOf(record->windowRect);
        record->windowRect = {x, y, x + outerWidth, y + outerHeight};
        placeSdlWindow(*record);
        if (record->parent)
            platform::markForPainting(record->parent);
    }
    if (!(flags & SWP_NOSIZE))
        resizeWindow(window, *record, std::max(0, width), std::max(0, height));
    if (!liveWindow(window)) // a WM_SIZE handler may have destroyed it
        return TRUE;
    if (flags & SWP_SHOWWINDOW)
        showWindow(*record);
    else if (flags & SWP_HIDEWINDOW)
        hideWindow(window, *record);
    // A hidden window must not take the keyboard, so only a visible top-level window is activated.
    if (!(flags & SWP_NOACTIVATE) && record->visible && !record->parent)
        platform::activateWindow(window);
    return TRUE;
}

HWND GetDesktopWindow() {
    return desktopWindow;
}

HWND GetForegroundWindow() {
    return foregroundWindow;
}

BOOL SetForegroundWindow(HWND window) {
    const HWND__* record = liveWindow(window);
    if (!record || !record->visible)
        return FALSE;
    platform::activateWindow(window);
    if (record->sdlWindow)
        SDL_RaiseWindow(record->sdlWindow);
    return TRUE;
}

// Returns the one context stored in the record, so repeated calls share its state, and the pointer
// is valid only as long as the window.
HDC GetDC(HWND window) {
    HWND__* record = liveWindow(window);
    return record ? &record->deviceContext : nullptr;
}

// Frees nothing; it only checks that the context belongs to this window. DestroyWindow does the
// release.
int ReleaseDC(HWND window, HDC deviceContext) {
    HWND__* record = liveWindow(window);
    return record && deviceContext == &record->deviceContext ? 1 : 0;
}

// The rectangle and erase flag are ignored, so the whole window is marked with its descendants.
// Null marks every window, without recursion because the table holds the children too.
BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
    if (!window) {
        for (HWND each : windowTable())
            each->needsPaint = true;
        return TRUE;
    }
    HWND__* record = liveWindow(window);
    if (!record)
        return FALSE;
    platform::markForPainting(record);
    return TRUE;
}
