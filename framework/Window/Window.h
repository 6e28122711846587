#pragma once
// The game's one top-level window of the class "FrameworkWindowClass". It owns the display that renders into
// it and turns window messages into calls of its listener; every WM_PAINT is one listener paint, so painting
// never validates the window and the frame loop gets a paint whenever no other message waits.
#include "platform/win32/messages.h"

namespace Game {

class Display;
class WindowEventListener;

struct WindowSize {
    int width = 0;
    int height = 0;
};

struct WindowPosition {
    int x = 0;
    int y = 0;
};

// Not reference counted: created with new and deleted by its owner.
class Window final {
public:
    // Registers the class once, creates, sizes, centres and shows the window, then creates its display. When
    // the window cannot be made the handle stays null and isValid is false; the display exists all the same.
    Window(const char* title, WindowSize clientSize, bool fullScreen);
    // Destroys the window unless that happened already, then releases the listener (normally its last
    // reference), the device context and the display.
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    virtual bool isValid() const;

    // Adds a reference to the new listener, then releases the previous one.
    void setListener(WindowEventListener* listener);
    WindowEventListener* getListener() const { return listener; }
    Display* getDisplay() const { return display; }
    // Null once the window has been destroyed.
    HWND getHandle() const { return handle; }

    WindowSize getClientSize() const;
    WindowPosition getPosition() const;
    WindowSize getOuterSize() const;
    // Resizes the frame so that the client area gets this size; nothing for a zero width or height.
    void setClientSize(WindowSize clientSize);
    void setWindowSize(int width, int height);
    void centreOnDesktop();
    void hideCursor();
    void show();
    void invalidate();
    void destroy();
    bool isForeground() const;
    void bringToForeground();
    bool isMinimised() const;
    bool exists() const;
    void releaseDeviceContext();
    // Takes one message for this window, if any, and dispatches it.
    void pumpOneMessage();

    static LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    static void registerWindowClass();
    void create(const char* title, WindowSize clientSize);
    LRESULT dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND handle = nullptr;
    HDC deviceContext = nullptr;
    Display* display = nullptr;
    WindowEventListener* listener = nullptr;

    static HINSTANCE moduleHandle;
    static ATOM classAtom;
};

// The desktop's size; 0 x 0 when it cannot be read.
WindowSize getDesktopSize();

} // namespace Game
