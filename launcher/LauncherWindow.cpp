/*
 * Runs a top-level window with an off-screen picture behind it: drawing calls go to a memory DC,
 * and WM_PAINT copies the result to the screen. Creation stores the object's address in the
 * window's extra bytes, which is how the window procedure gets from a handle back to the object,
 * its callbacks and its controls. A file-wide pointer to the current window lets the free
 * functions at the end work without being handed one, so the window object has to exist before a
 * control is created.
 */
#include "launcher/LauncherWindow.h"

#include <algorithm>
#include <cstring>

namespace Launcher {

namespace {

constexpr const char* windowClassName = "Win32LauncherWindowClass";
constexpr int clientHeight = 460;

// Set by the constructor and cleared by the destructor of the same object; not an owner.
LauncherWindow* currentWindow = nullptr;

// Reads the slot that create fills. It holds zero before that and after the destructor clears it,
// so the result can be null.
LauncherWindow* recordOf(HWND window) {
    return reinterpret_cast<LauncherWindow*>(GetWindowLongPtrA(window, 0));
}

HCURSOR cursorOfKind(HINSTANCE module, int kind) {
    switch (kind) {
    case 0:
        return LoadCursorA(module, IDC_ICON);
    case 2:
        return LoadCursorA(module, IDC_CROSS);
    default:
        return LoadCursorA(module, IDC_ARROW);
    }
}

// The default covers both middle-button messages, as the window procedure calls this for button
// messages alone.
int mouseButtonOf(UINT message) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        return 1;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        return 2;
    default:
        return 4;
    }
}

} // namespace

// The window has to be created first, since the caption and the size are applied to its handle.
LauncherWindow::LauncherWindow() {
    currentWindow = this;
    create();
    setCaption();
    setOuterSize(625, 465);
}

LauncherWindow::~LauncherWindow() {
    // The controls go while the parent handle is still stored; each destructor destroys its own
    // child window and font.
    for (LauncherComponent* control : controls)
        delete control;
    controls.clear();
    DeleteObject(brush);
    DeleteObject(pen);
    DeleteObject(font);
    DeleteObject(backBitmap);
    DeleteDC(backDC);
    DeleteDC(bitmapDC);
    ReleaseDC(window, windowDC);
    // A window still open goes too, without reaching the record being deleted.
    if (IsWindow(window)) {
        SetWindowLongPtrA(window, 0, 0);
        DestroyWindow(window);
    }
    // If a later object has already taken over as current, its registration stays.
    if (currentWindow == this)
        currentWindow = nullptr;
}

LauncherWindow* LauncherWindow::current() {
    return currentWindow;
}

void LauncherWindow::create() {
    module = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    // A window class outlives its windows, so a second launcher in the same process finds it
    // registered and skips this block.
    if (!GetClassInfoExA(module, windowClassName, &windowClass)) {
        windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        // Gives the window a DC of its own, which suits windowDC being fetched once and held until
        // the destructor.
        windowClass.style = CS_OWNDC;
        windowClass.lpfnWndProc = launcherWindowProc;
        // Room for the record pointer.
        windowClass.cbWndExtra = sizeof(LONG_PTR);
        windowClass.hInstance = module;
        windowClass.hIcon = LoadIconA(module, "PROGRAM_ICON");
        windowClass.hIconSm = windowClass.hIcon;
        windowClass.hCursor = LoadCursorA(module, IDC_ARROW);
        windowClass.lpszClassName = windowClassName;
        RegisterClassExA(&windowClass);
    }
    window = CreateWindowExA(WS_EX_OVERLAPPEDWINDOW, windowClassName, "Untitled window", WS_OVERLAPPEDWINDOW, 0, 0, 320,
                             240, nullptr, nullptr, module, nullptr);
    // Messages sent while CreateWindowExA was still running found an empty slot and got default
    // handling. From here on they reach this object, so its handles may still be null when one
    // arrives.
    SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(this));
    SetCursor(LoadCursorA(module, IDC_ARROW));
    cursorKind = 1;

    windowDC = GetDC(window);
    backDC = CreateCompatibleDC(windowDC);
    bitmapDC = CreateCompatibleDC(windowDC);
    // Made from the window DC rather than backDC: a new memory DC holds a monochrome bitmap, and a
    // bitmap compatible with it would be monochrome too.
    backBitmap = CreateCompatibleBitmap(windowDC, getClientWidth(), getClientHeight());
    SelectObject(backDC, backBitmap);
    // Text drawn later leaves the backdrop visible between its strokes instead of filling a box
    // behind it.
    SetBkMode(backDC, TRANSPARENT);

    penDescription = {PS_SOLID, {1, 0}, RGB(255, 255, 255)};
    // The null style leaves shapes unfilled; the colour and hatch values are ignored with it.
    brushDescription = {BS_NULL, RGB(255, 255, 255), 4};
    fontDescription = makeFontDescription("Times new roman");
    pen = CreatePenIndirect(&penDescription);
    SelectObject(backDC, pen);
    brush = CreateBrushIndirect(&brushDescription);
    SelectObject(backDC, brush);
    SetTextColor(backDC, RGB(255, 255, 255));
    font = CreateFontIndirectA(&fontDescription);
    SelectObject(backDC, font);

    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    SetFocus(window);
    centre();
}

// Works from the wanted client area outwards: AdjustWindowRectEx adds the borders and title bar
// for the current styles, without a menu. If the frame took 8 pixels on either side, a width of
// 600 would give an outer width of 616. Only the size is applied, so the window keeps its
// position.
void LauncherWindow::setClientSize(int width) {
    const auto style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE));
    RECT rect{getOuterLeft(), getOuterTop(), 0, 0};
    rect.right = rect.left + width;
    rect.bottom = rect.top + clientHeight;
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    const LONG outerWidth = rect.right - rect.left;
    const LONG outerHeight = rect.bottom - rect.top;
    if (outerWidth > 0 && outerHeight > 0)
        SetWindowPos(window, nullptr, 0, 0, outerWidth, outerHeight, SWP_NOZORDER | SWP_NOMOVE);
}

void LauncherWindow::makeFixedFrame() {
    const auto style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
    SetWindowLongPtrA(window, GWL_STYLE, static_cast<LONG_PTR>(style));
    // Windows caches frame data, so a style change shows up only after SWP_FRAMECHANGED; the other
    // flags keep size, position and stacking as they are.
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
}

// Halves the desktop and the window separately. On a 1920 x 1080 desktop the 320 x 240 window made
// by create lands at 960 - 160 = 800 and 540 - 120 = 420.
void LauncherWindow::centre() {
    const int x = getDesktopWidth() / 2 - getOuterWidth() / 2;
    const int y = getDesktopHeight() / 2 - getOuterHeight() / 2;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
}

void LauncherWindow::present() {
    BitBlt(windowDC, 0, 0, getClientWidth(), getClientHeight(), backDC, 0, 0, SRCCOPY);
}

// A GDI font cannot be altered once made, so a change to fontDescription takes effect by building
// a new font and selecting it. Text already drawn keeps its look.
void LauncherWindow::replaceFont() {
    DeleteObject(font);
    font = CreateFontIndirectA(&fontDescription);
    SelectObject(backDC, font);
}

void LauncherWindow::setFontFace() {
    std::strcpy(fontDescription.lfFaceName, "MS Sans Serif");
    replaceFont();
}

void LauncherWindow::setFontWeight(int weight) {
    // Only the upper end is limited: 1000 becomes 900, while 400 passes through unchanged.
    fontDescription.lfWeight = std::min(weight, 900);
    replaceFont();
}

void LauncherWindow::setFontSize(int height, int width) {
    if (height < 1 || width < 1)
        return;
    fontDescription.lfHeight = height;
    fontDescription.lfWidth = width;
    replaceFont();
}

void LauncherWindow::setTextWhite() {
    SetTextColor(backDC, RGB(255, 255, 255));
}

// Uses the font and colour currently selected in the back DC, so set those first. The text reaches
// the screen with the next present.
void LauncherWindow::drawText(const char* text, int y) {
    if (text)
        TextOutA(backDC, 15, y, text, static_cast<int>(std::strlen(text)));
}

void LauncherWindow::destroy() {
    DestroyWindow(window);
}

int LauncherWindow::getDesktopWidth() const {
    return GetDeviceCaps(windowDC, DESKTOPHORZRES);
}

int LauncherWindow::getDesktopHeight() const {
    return GetDeviceCaps(windowDC, DESKTOPVERTRES);
}

int LauncherWindow::getClientWidth() const {
    RECT client{};
    GetClientRect(window, &client);
    return client.right - client.left;
}

int LauncherWindow::getClientHeight() const {
    RECT client{};
    GetClientRect(window, &client);
    return client.bottom - client.top;
}

namespace {

// Gives the restored rectangle, so a minimized or maximized window still reports its normal size
// and place. The length field must be set before the call.
RECT normalPosition(HWND window) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(window, &placement);
    return placement.rcNormalPosition;
}

} // namespace

int LauncherWindow::getOuterWidth() const {
    const RECT rect = normalPosition(window);
    return rect.right - rect.left;
}

int LauncherWindow::getOuterHeight() const {
    const RECT rect = normalPosition(window);
    return rect.bottom - rect.top;
}

int LauncherWindow::getOuterLeft() const {
    return normalPosition(window).left;
}

int LauncherWindow::getOuterTop() const {
    return normalPosition(window).top;
}

void LauncherWindow::setOuterSize(int width, int height) {
    if (width > 0 && height > 0)
        SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
}

void LauncherWindow::setCaption() {
    SetWindowTextA(window, "Korvalde: Launcher");
}

// Turns false once the window has been destroyed, even though the handle stays stored, so a
// message loop can test it.
bool LauncherWindow::exists() const {
    return IsWindow(window) == TRUE;
}

// Handles one message and blocks until there is one. The null window filter takes messages for any
// window of this thread, which the child controls need in order to work.
void LauncherWindow::processMessage() {
    MSG message{};
    GetMessageA(&message, nullptr, 0, 0);
    TranslateMessage(&message);
    DispatchMessageA(&message);
}

bool LauncherWindow::hasWindow(const LauncherComponent* component) {
    return component && component->window;
}

LauncherComponent* LauncherWindow::findControl(HWND control) const {
    for (LauncherComponent* candidate : controls)
        if (candidate->window == control)
            return candidate;
    return nullptr;
}

// Routes messages to the callbacks of the object behind the window. A message with no callback set
// is either swallowed or, for closing and destroying, given default handling.
LRESULT launcherWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LauncherWindow* record = recordOf(window);
    if (!record)
        return DefWindowProcA(window, message, wParam, lParam);
    // The two halves of lParam are the cursor position for mouse messages and the new client width
    // and height for WM_SIZE.
    const int x = LOWORD(static_cast<std::uintptr_t>(lParam));
    const int y = HIWORD(static_cast<std::uintptr_t>(lParam));
    switch (message) {
    case WM_PAINT:
        SetCursor(cursorOfKind(record->module, record->cursorKind));
        // The callback draws into the back DC, so it has to run before present copies that picture
        // out.
        if (record->onPaint)
            record->onPaint(record);
        record->present();
        GdiFlush();
        // The controls draw over the picture just copied to the window.
        for (LauncherComponent* control : record->controls)
            InvalidateRect(control->window, nullptr, TRUE);
        // Default handling begins and ends the paint, which marks the window as up to date;
        // without that Windows would keep sending WM_PAINT.
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_SIZE:
        // Sizes can arrive during create, before the DCs exist. Afterwards the back bitmap follows
        // the client area, and since the new one does not carry over the old picture, the next
        // paint has to draw it again.
        if (record->windowDC && record->backDC) {
            DeleteObject(record->backBitmap);
            record->backBitmap = CreateCompatibleBitmap(record->windowDC, x, y);
            SelectObject(record->backDC, record->backBitmap);
        }
        if (record->onSize)
            record->onSize(record);
        return 0;
    case WM_CLOSE:
    case WM_DESTROY: {
        // A close callback replaces the default handling that would destroy the window, so it must
        // do that itself if the window is to go. The record is not touched after the callback
        // returns.
        WindowCallback callback = message == WM_CLOSE ? record->onClose : record->onDestroy;
        if (!callback)
            return DefWindowProcA(window, message, wParam, lParam);
        callback(record);
        return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
        if (KeyCallback callback = message == WM_KEYDOWN ? record->onKeyDown : record->onKeyUp)
            callback(record, static_cast<int>(wParam));
        return 0;
    case WM_MOUSEMOVE:
        if (record->onMouseMove)
            record->onMouseMove(record, x, y);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
        const bool down = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
        if (MouseButtonCallback callback = down ? record->onMouseDown : record->onMouseUp)
            callback(record, x, y, mouseButtonOf(message));
        return 0;
    }
    case WM_COMMAND: {
        LauncherComponent* control = record->findControl(reinterpret_cast<HWND>(lParam));
        // The cast gives null for a drop-down list or an unknown handle, so their notifications
        // end here without effect.
        auto* button = dynamic_cast<LauncherButton*>(control);
        // Nothing of the button or the record is read after the callback, which may close the
        // launcher.
        if (button && HIWORD(wParam) == BN_CLICKED && button->onClick)
            button->onClick(button);
        return 0;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        // wParam is the DC the control is about to paint with, so selecting the font now is what
        // gives the control its typeface. The default handling that follows supplies the
        // background brush.
        if (LauncherComponent* control = record->findControl(reinterpret_cast<HWND>(lParam)))
            SelectObject(reinterpret_cast<HDC>(wParam), control->font);
        return DefWindowProcA(window, message, wParam, lParam);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

namespace {

// A control of the current window with its next id, owned by the window.
template <typename Control, typename... Arguments> Control* addLauncherControl(Arguments... arguments) {
    // A LauncherWindow must exist by now, since its handle becomes the parent and its counter
    // gives the id.
    LauncherWindow* window = LauncherWindow::current();
    auto* control = new Control(window->window, window->nextControlId++, arguments...);
    // From here the window deletes the control and findControl can see it; messages sent during
    // its construction matched nothing.
    window->controls.push_back(control);
    return control;
}

} // namespace

LauncherButton* createButton(const char* caption, int y) {
    return addLauncherControl<LauncherButton>(caption, y);
}

LauncherDropList* createDropList(int y) {
    return addLauncherControl<LauncherDropList>(y);
}

// Waits until the user dismisses the box. Without a current window the box simply has no owner.
void showError(const char* text) {
    LauncherWindow* window = LauncherWindow::current();
    MessageBoxA(window ? window->window : nullptr, text, "A non fatal program error has occured",
                MB_TOPMOST | MB_SETFOREGROUND | MB_ICONWARNING);
}

} // namespace Launcher
