/*
 * Draws the built-in controls as plain filled rectangles and clipped text in the pixels behind the
 * control's DC. A ControlCanvas fetches the DC, lets the parent change it through the colour
 * message, and only then resolves where the pixels are. Callers check ready() before drawing,
 * since the target is filled in only when that succeeds. The free functions report user actions to
 * the parent and map class names to window procedures.
 */
#include "platform/win32/control_drawing.h"
#include "platform/win32/controls.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/window_record.h"

#include "platform/win32/ascii.h"

namespace platform::controls {

ControlCanvas::ControlCanvas(HWND window, UINT colorMessage) {
    deviceContext = GetDC(window);
    if (!deviceContext)
        return;
    sendMessage(window->parent, colorMessage, reinterpret_cast<WPARAM>(deviceContext),
                reinterpret_cast<LPARAM>(window));
    // Checked after the message because the parent's handler runs inside sendMessage and may
    // destroy or resize the window; a target resolved earlier could point at replaced pixels.
    isReady = liveWindow(window) && gdi::resolveTarget(deviceContext, target);
}

void ControlCanvas::fill(RECT rect, COLORREF color) const {
    gdi::fillRectangle(target, rect, color);
}

void ControlCanvas::frame(RECT rect, COLORREF color) const {
    fill({rect.left, rect.top, rect.right, rect.top + 1}, color);
    fill({rect.left, rect.bottom - 1, rect.right, rect.bottom}, color);
    fill({rect.left, rect.top, rect.left + 1, rect.bottom}, color);
    fill({rect.right - 1, rect.top, rect.right, rect.bottom}, color);
}

void ControlCanvas::bevel(RECT rect, bool pushed) const {
    const COLORREF light = RGB(255, 255, 255);
    const COLORREF shadow = RGB(160, 160, 160);
    const COLORREF dark = RGB(64, 64, 64);
    fill(rect, RGB(240, 240, 240));
    const COLORREF topLeft = pushed ? dark : light;
    const COLORREF bottomRight = pushed ? light : dark;
    fill({rect.left, rect.top, rect.right, rect.top + 1}, topLeft);
    fill({rect.left, rect.top, rect.left + 1, rect.bottom}, topLeft);
    fill({rect.left, rect.bottom - 1, rect.right, rect.bottom}, bottomRight);
    fill({rect.right - 1, rect.top, rect.right, rect.bottom}, bottomRight);
    // The raised face gets a second, inner line at the bottom and right; a pushed one has only the
    // swapped outer edges.
    if (!pushed) {
        fill({rect.left + 1, rect.bottom - 2, rect.right - 1, rect.bottom - 1}, shadow);
        fill({rect.right - 2, rect.top + 1, rect.right - 1, rect.bottom - 1}, shadow);
    }
}

void ControlCanvas::centredText(const std::string& text, RECT rect, COLORREF color, bool leftAligned) const {
    gdi::TextExtent extent;
    const LOGFONTA& font = deviceContext->font->description;
    const int length = static_cast<int>(text.size());
    // Without a target this call serves only to measure. The extent is needed before the position
    // can be worked out.
    if (!gdi::drawText(font, nullptr, 0, 0, text.data(), length, color, extent))
        return;
    // A 40-pixel text in a rectangle from 10 to 110 starts at 10 + (100 - 40) / 2 = 40.
    const int x = leftAligned ? rect.left : rect.left + (rect.right - rect.left - extent.width) / 2;
    const int y = rect.top + (rect.bottom - rect.top - extent.height) / 2;
    // The text stays inside the rectangle, whatever the font's size.
    gdi::DrawingTarget clipped = target;
    // The rectangle is in the control's coordinates but the clip is in those of the pixels, so the
    // origin is added first.
    const RECT area{rect.left + target.originX, rect.top + target.originY, rect.right + target.originX,
                    rect.bottom + target.originY};
    clipped.clip = {std::max(area.left, target.clip.left), std::max(area.top, target.clip.top),
                    std::min(area.right, target.clip.right), std::min(area.bottom, target.clip.bottom)};
    if (clipped.clip.right <= clipped.clip.left || clipped.clip.bottom <= clipped.clip.top)
        return;
    gdi::drawText(font, &clipped, x, y, text.data(), length, color, extent);
}

void ControlCanvas::arrow(RECT rect, COLORREF color) const {
    const int centreX = (rect.left + rect.right) / 2;
    const int top = (rect.top + rect.bottom) / 2 - 2;
    // The rows are 7, 5, 3 and 1 pixels wide, from centreX - 3 up to centreX + 4 at the top.
    for (int row = 0; row < 4; ++row)
        fill({centreX - 3 + row, top + row, centreX + 4 - row, top + row + 1}, color);
}

void notifyParent(HWND window, WORD code) {
    sendMessage(window->parent, WM_COMMAND, MAKEWPARAM(static_cast<int>(window->id), code),
                reinterpret_cast<LPARAM>(window));
}

} // namespace platform::controls

namespace platform {

WNDPROC builtInControlProcedure(LPCSTR className) {
    if (equalIgnoringAsciiCase(className, "BUTTON"))
        return controls::buttonWindowProcedure();
    if (equalIgnoringAsciiCase(className, "COMBOBOX"))
        return controls::comboBoxWindowProcedure();
    return nullptr;
}

} // namespace platform
