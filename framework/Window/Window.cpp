/*
 * Wraps one Win32 window together with its device context, its display and an optional listener.
 * Creation stores the object's pointer in the window's extra bytes; windowProc reads it back and
 * passes messages to dispatch, which informs the listener and resets the display where needed. The
 * window can be destroyed by the user or by the destructor, and both ways go through WM_DESTROY,
 * which clears the handle. Most methods therefore test the handle first and do nothing, or return
 * zeros, once it is gone.
 */
#include "framework/Window/Window.h"
#include "framework/Graphics/Display.h"
#include "framework/Window/WindowEventListener.h"

namespace Game {
namespace {

constexpr const char* className = "FrameworkWindowClass";
// There is no sizing border or maximise box, so the user cannot drag the window to another size.
constexpr DWORD windowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr UINT showFlags = SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW | SWP_NOOWNERZORDER;
// The window's extra bytes hold the Window pointer: one pointer-sized value at index 0.
constexpr int windowPointerIndex = 0;
// One wheel notch (120) gives exactly 1.
constexpr float wheelNotch = 1.0f / 120.0f;

} // namespace

HINSTANCE Window::moduleHandle = nullptr;
ATOM Window::classAtom = 0;

// The order is fixed: the window needs the registered class, and the display is given this window
// once it has its final client size. The module handle and class atom are shared, so only the
// first window registers the class.
Window::Window(const char* title, WindowSize clientSize, bool fullScreen) {
    if (!moduleHandle)
        moduleHandle = GetModuleHandleA(nullptr);
    if (classAtom == 0)
        registerWindowClass();
    create(title, clientSize);
    setClientSize(clientSize);
    display = new Display(this, fullScreen, static_cast<unsigned>(clientSize.width),
                          static_cast<unsigned>(clientSize.height));
}

// destroy comes first because DestroyWindow sends WM_DESTROY before it returns, and dispatch then
// still calls the listener and releases the device context. The listener and display references
// must be alive until that is over.
Window::~Window() {
    destroy();
    releaseReference(listener);
    releaseDeviceContext();
    releaseReference(display);
}

void Window::registerWindowClass() {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // CS_OWNDC gives the window a device context of its own, which lets the one fetched in create
    // be held until the window is destroyed.
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
    windowClass.lpfnWndProc = &Window::windowProc;
    // Reserves the room in which create stores the Window pointer.
    windowClass.cbWndExtra = sizeof(LONG_PTR);
    windowClass.hInstance = moduleHandle;
    windowClass.hIcon = LoadIconA(moduleHandle, "PROGRAM_ICON");
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.lpszClassName = className;
    classAtom = RegisterClassExA(&windowClass);
}

// On failure the handle stays null and no error is raised; isValid tells the caller.
void Window::create(const char* title, WindowSize clientSize) {
    if (!classAtom || !moduleHandle)
        return;
    handle = CreateWindowExA(0, className, title, windowStyle, 0, 0, clientSize.width, clientSize.height, nullptr,
                             nullptr, moduleHandle, nullptr);
    if (!handle)
        return;
    // From here on messages reach dispatch, including those caused by the calls below. The
    // constructor assigns display only after create returns, so dispatch has to test it for null.
    SetWindowLongPtrA(handle, windowPointerIndex, reinterpret_cast<LONG_PTR>(this));
    deviceContext = GetDC(handle);
    setClientSize(clientSize);
    centreOnDesktop();
    show();
}

bool Window::isValid() const {
    return classAtom && moduleHandle && handle && deviceContext;
}

// The new reference is taken before the old one is released, so passing the current listener again
// cannot drop its last reference.
void Window::setListener(WindowEventListener* next) {
    addReference(next);
    WindowEventListener* previous = listener;
    listener = next;
    releaseReference(previous);
}

WindowSize Window::getClientSize() const {
    RECT client{};
    if (!handle || !GetClientRect(handle, &client))
        return {};
    return {client.right - client.left, client.bottom - client.top};
}

WindowPosition Window::getPosition() const {
    RECT frame{};
    if (!handle || !GetWindowRect(handle, &frame))
        return {};
    return {frame.left, frame.top};
}

// Uses the restored rectangle from the placement, so a minimised window still reports its normal
// size.
WindowSize Window::getOuterSize() const {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!handle || !GetWindowPlacement(handle, &placement))
        return {};
    const RECT& normal = placement.rcNormalPosition;
    return {normal.right - normal.left, normal.bottom - normal.top};
}

// Grows the wanted client rectangle by the caption and borders that the current styles need. For
// instance, 640 x 480 at (100, 50) is the rectangle 100, 50, 740, 530; if the frame widens it to
// 97, 21, 743, 533, the window is set to 646 x 512.
void Window::setClientSize(WindowSize clientSize) {
    if (!handle || clientSize.width == 0 || clientSize.height == 0)
        return;
    const auto style = static_cast<DWORD>(GetWindowLongA(handle, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongA(handle, GWL_EXSTYLE));
    const WindowPosition position = getPosition();
    RECT frame{position.x, position.y, position.x + clientSize.width, position.y + clientSize.height};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const LONG width = frame.right - frame.left;
    const LONG height = frame.bottom - frame.top;
    // SWP_NOZORDER makes the call ignore HWND_TOPMOST, and SWP_NOMOVE makes it ignore the zero
    // position.
    if (width != 0 && height != 0)
        SetWindowPos(handle, HWND_TOPMOST, 0, 0, width, height, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
}

void Window::setWindowSize(int width, int height) {
    if (handle && width != 0 && height != 0)
        SetWindowPos(handle, nullptr, 0, 0, width, height, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE);
}

void Window::centreOnDesktop() {
    if (!handle)
        return;
    // A 646 x 512 window on a 1920 x 1080 desktop is placed at (637, 284).
    const WindowSize desktop = getDesktopSize();
    const WindowSize outer = getOuterSize();
    // Truncating halves: a window larger than the desktop gets a negative position.
    SetWindowPos(handle, nullptr, (desktop.width - outer.width) / 2, (desktop.height - outer.height) / 2, 0, 0,
                 SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
}

void Window::hideCursor() {
    // ShowCursor lowers a display counter by one rather than setting a state, so each call needs
    // its own ShowCursor(TRUE) to undo it. The blank cursor is set on the class and so applies to
    // every window of it.
    ShowCursor(FALSE);
    SetClassLongPtrA(handle, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorA(moduleHandle, "BLANK_CURSOR")));
}

void Window::show() {
    if (handle)
        SetWindowPos(handle, nullptr, 0, 0, 0, 0, showFlags);
}

void Window::invalidate() {
    // The null rectangle marks the whole client area, and FALSE leaves the background unerased,
    // which avoids flicker between frames.
    if (handle)
        InvalidateRect(handle, nullptr, FALSE);
}

// The handle is forgotten when the window is destroyed (WM_DESTROY), so a second destroy never reaches a
// handle that may by then name another window.
void Window::destroy() {
    if (handle)
        DestroyWindow(handle);
}

bool Window::isForeground() const {
    // GetForegroundWindow can return null, so without the first test a destroyed window would
    // count as the foreground one.
    return handle && handle == GetForegroundWindow();
}

void Window::bringToForeground() {
    if (handle && !isForeground())
        SetForegroundWindow(handle);
}

bool Window::isMinimised() const {
    return handle && IsIconic(handle);
}

bool Window::exists() const {
    return handle && IsWindow(handle);
}

void Window::releaseDeviceContext() {
    // ReleaseDC needs the window handle, so WM_DESTROY must call this before it clears the handle.
    // A later call finds nothing left to release.
    if (handle && deviceContext)
        ReleaseDC(handle, deviceContext);
    deviceContext = nullptr;
}

void Window::pumpOneMessage() {
    if (!exists())
        return;
    MSG message{};
    // PeekMessageA returns at once when nothing is waiting. Dispatching may destroy the window, so
    // the handle can be null afterwards.
    if (PeekMessageA(&message, handle, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

LRESULT Window::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null while CreateWindowExA runs, before the pointer is stored.
    auto* self = reinterpret_cast<Window*>(GetWindowLongPtrA(window, windowPointerIndex));
    if (!self)
        return DefWindowProcA(window, message, wParam, lParam);
    return self->dispatch(window, message, wParam, lParam);
}

LRESULT Window::dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The low and high 16 bits of lParam: 0x00C80064 gives x 100 and y 200. Only the mouse cases
    // use them.
    const int x = LOWORD(static_cast<std::uintptr_t>(lParam));
    const int y = HIWORD(static_cast<std::uintptr_t>(lParam));
    switch (message) {
    case WM_DESTROY:
        if (listener)
            listener->onDestroy();
        releaseDeviceContext();
        handle = nullptr;
        return 0;
    case WM_SIZE:
        if (listener)
            listener->onSize();
        if (display)
            display->reset();
        break;
    case WM_SETFOCUS:
        if (listener)
            listener->onFocusGained();
        break;
    case WM_KILLFOCUS:
        if (listener)
            listener->onFocusLost();
        break;
    case WM_PAINT:
        // Without a listener the default procedure handles the paint and validates the window.
        if (!listener)
            break;
        // A lost device is reset before the listener gets to draw.
        if (display && display->isDeviceLost())
            display->reset();
        listener->onPaint();
        return 0; // not validated, so the next turn of the loop paints again
    case WM_CLOSE:
        if (listener)
            listener->onClose();
        // Sends WM_DESTROY through this same function before it returns, so the handle is already
        // null here afterwards. Returning 0 keeps the default procedure from destroying the window
        // a second time.
        DestroyWindow(window);
        return 0;
    case WM_KEYDOWN:
        if (listener)
            listener->onKeyDown(wParam);
        break;
    case WM_KEYUP:
        if (listener)
            listener->onKeyUp(wParam);
        break;
    case WM_MOUSEMOVE:
        if (listener)
            listener->onMouseMove(x, y);
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // The button codes are separate bits: 1 for left, 2 for right and 4 for middle.
        if (listener)
            listener->onMouseButtonDown(x, y, message == WM_LBUTTONDOWN ? 1 : message == WM_RBUTTONDOWN ? 2 : 4);
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        if (listener)
            listener->onMouseButtonUp(x, y, message == WM_LBUTTONUP ? 1 : message == WM_RBUTTONUP ? 2 : 4);
        break;
    case WM_MOUSEWHEEL:
        // The delta is signed: -240, two notches towards the user, gives -2.
        if (listener)
            listener->onMouseWheel(static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) * wheelNotch);
        break;
    default:
        break;
    }
    // Cases that end in break also get the default handling, after the listener has been told.
    return DefWindowProcA(window, message, wParam, lParam);
}

// The size of the desktop window's rectangle, or zeros when it cannot be read.
WindowSize getDesktopSize() {
    RECT desktop{};
    if (!GetWindowRect(GetDesktopWindow(), &desktop))
        return {};
    return {desktop.right - desktop.left, desktop.bottom - desktop.top};
}

} // namespace Game
