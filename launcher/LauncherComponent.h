#pragma once
// The launcher's child controls: push buttons and drop-down lists on the built-in BUTTON and COMBOBOX classes.
#include "platform/win32.h"

#include <string>

namespace Launcher {

// The launcher's 16 x 12 pixel, weight 400, proof-quality font of the given face.
LOGFONTA makeFontDescription(const char* face);

// A child control of the launcher window. The window owns its controls and deletes them through this base.
class LauncherComponent {
public:
    LauncherComponent(const LauncherComponent&) = delete;
    LauncherComponent& operator=(const LauncherComponent&) = delete;
    // Destroys the control's window and deletes its font.
    virtual ~LauncherComponent();

    HWND window = nullptr;
    HWND parent = nullptr;
    int id = 0;
    // Never sent to the control: the window procedure selects it into the DC the control paints with.
    LOGFONTA fontDescription{};
    HFONT font = nullptr;

protected:
    LauncherComponent(HWND parent, int id);
};

class LauncherButton : public LauncherComponent {
public:
    using ClickCallback = void (*)(LauncherButton* button);

    // 200 x 24 at x 390.
    LauncherButton(HWND parent, int id, const char* caption, int y);

    ClickCallback onClick = nullptr;
};

class LauncherDropList : public LauncherComponent {
public:
    // 200 wide at x 140; the opened list is up to 200 high.
    LauncherDropList(HWND parent, int id, int y);

    // The first item added becomes the selection; later ones leave it alone.
    void addItem(const char* text);
    // An index at or past the item count (a negative one too) selects the last item; an empty list clears.
    void select(int index);
    // 0 when nothing is selected.
    int getSelection() const;
    int getCount() const;
    // With nothing selected, the first item's text; empty for an empty list.
    std::string getSelectedText() const;
};

} // namespace Launcher
