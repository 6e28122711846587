#pragma once
// The launcher's one top-level window: drawn into a memory DC first and copied to the window on paint, with
// callbacks for its messages and the child controls it owns.
#include "launcher/LauncherComponent.h"

#include <vector>

namespace Launcher {

class LauncherWindow;

using MouseMoveCallback = void (*)(LauncherWindow* window, int x, int y);
// button: 1 left, 2 right, 4 middle.
using MouseButtonCallback = void (*)(LauncherWindow* window, int x, int y, int button);
using KeyCallback = void (*)(LauncherWindow* window, int virtualKey);
using WindowCallback = void (*)(LauncherWindow* window);

LRESULT launcherWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

class LauncherWindow {
public:
    // Creates the window, captions it and gives it a 625 x 465 frame. Becomes the current window.
    LauncherWindow();
    LauncherWindow(const LauncherWindow&) = delete;
    LauncherWindow& operator=(const LauncherWindow&) = delete;
    // Deletes the controls, then the GDI objects and DCs, and releases the window DC.
    ~LauncherWindow();

    // The one window of the process, or null.
    static LauncherWindow* current();

    void create();
    // The client height is always 460.
    void setClientSize(int width);
    void makeFixedFrame();
    void centre();
    // Copies the client-sized back DC onto the window.
    void present();

    void setFontFace();
    // Above 900 counts as 900.
    void setFontWeight(int weight);
    // Either below 1 leaves the font as it is.
    void setFontSize(int height, int width);
    void setTextWhite();
    // At x 15; nothing for a null text.
    void drawText(const char* text, int y);
    void destroy();
    int getDesktopWidth() const;
    int getDesktopHeight() const;
    int getClientWidth() const;
    int getClientHeight() const;
    int getOuterWidth() const;
    int getOuterHeight() const;
    int getOuterLeft() const;
    int getOuterTop() const;
    // Ignored unless both are positive.
    void setOuterSize(int width, int height);
    void setCaption();
    bool exists() const;
    void processMessage();
    static bool hasWindow(const LauncherComponent* component);

    // The control whose window this is, first in creation order, or null.
    LauncherComponent* findControl(HWND control) const;

    HINSTANCE module = nullptr;
    HWND window = nullptr;
    HDC windowDC = nullptr;
    HDC backDC = nullptr;
    HDC bitmapDC = nullptr;
    HBITMAP backBitmap = nullptr;
    LOGPEN penDescription{};
    LOGBRUSH brushDescription{};
    LOGFONTA fontDescription{};
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    HFONT font = nullptr;
    MouseMoveCallback onMouseMove = nullptr;
    MouseButtonCallback onMouseDown = nullptr;
    MouseButtonCallback onMouseUp = nullptr;
    KeyCallback onKeyDown = nullptr;
    KeyCallback onKeyUp = nullptr;
    WindowCallback onSize = nullptr;
    WindowCallback onClose = nullptr;
    WindowCallback onDestroy = nullptr;
    WindowCallback onPaint = nullptr;
    std::vector<LauncherComponent*> controls;
    int nextControlId = 1;
    int cursorKind = 1; // 0 IDC_ICON, 1 IDC_ARROW, 2 IDC_CROSS

private:
    void replaceFont();
};

// A control of the current window, with the next control id.
LauncherButton* createButton(const char* caption, int y);
LauncherDropList* createDropList(int y);
// A warning box over the current window.
void showError(const char* text);

} // namespace Launcher
