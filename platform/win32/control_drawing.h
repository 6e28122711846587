#pragma once
// Internal: what the built-in controls share: drawing into their own DC after asking the parent for its
// colours and font, and telling the parent about the user's actions.
#include "platform/win32/gdi_records.h"
#include "platform/win32/messages.h"

#include <string>

namespace platform::controls {

// The control's DC, offered to the parent with the colour message first; not ready when the DC is gone or the
// parent destroyed the control meanwhile.
class ControlCanvas {
public:
    ControlCanvas(HWND window, UINT colorMessage);
    bool ready() const { return isReady; }
    void fill(RECT rect, COLORREF color) const;
    // A raised face (sunken when pushed) filling the rectangle.
    void bevel(RECT rect, bool pushed) const;
    // A one-pixel frame just inside the rectangle.
    void frame(RECT rect, COLORREF color) const;
    // Text in the DC's font, transparent, centred in the rectangle (horizontally unless leftAligned).
    void centredText(const std::string& text, RECT rect, COLORREF color, bool leftAligned = false) const;
    // A small downward triangle centred in the rectangle.
    void arrow(RECT rect, COLORREF color) const;

private:
    HDC deviceContext = nullptr;
    gdi::DrawingTarget target;
    bool isReady = false;
};

// WM_COMMAND with MAKEWPARAM(id, code) and the control's handle, sent to the parent.
void notifyParent(HWND window, WORD code);

WNDPROC buttonWindowProcedure();
WNDPROC comboBoxWindowProcedure();

} // namespace platform::controls
