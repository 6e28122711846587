#pragma once
// Internal: the records behind GDI handles and the drawing surfaces that DCs resolve to.
#include "platform/win32/gdi.h"

#include <cstdint>
#include <string>
#include <vector>

// Pens, brushes and fonts may be selected into many DCs, a bitmap into one memory DC at a time. A deleted
// object that is still selected is freed when it leaves its last DC.
struct GdiObjectRecord {
    enum class Kind { bitmap, pen, brush, font };
    explicit GdiObjectRecord(Kind kind) : kind(kind) {}
    virtual ~GdiObjectRecord() = default;
    Kind kind;
    int selections = 0;
    bool deleted = false;
    bool stock = false;
};

struct HBITMAP__ : GdiObjectRecord {
    HBITMAP__() : GdiObjectRecord(Kind::bitmap) {}
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0x00RRGGBB, rows top first
};

struct HPEN__ : GdiObjectRecord {
    HPEN__() : GdiObjectRecord(Kind::pen) {}
    LOGPEN description{};
};

struct HBRUSH__ : GdiObjectRecord {
    HBRUSH__() : GdiObjectRecord(Kind::brush) {}
    LOGBRUSH description{};
};

struct HFONT__ : GdiObjectRecord {
    HFONT__() : GdiObjectRecord(Kind::font) {}
    LOGFONTA description{};
};

namespace platform::gdi {

HBITMAP stockBitmap();
HPEN stockPen();
HBRUSH stockBrush();
HFONT stockFont();

} // namespace platform::gdi

struct HDC__ {
    HWND window = nullptr; // the window whose own DC this is; null for a memory DC
    HBITMAP bitmap = platform::gdi::stockBitmap();
    HPEN pen = platform::gdi::stockPen();
    HBRUSH brush = platform::gdi::stockBrush();
    HFONT font = platform::gdi::stockFont();
    int backgroundMode = OPAQUE;
    COLORREF textColor = 0;
};

namespace platform::gdi {

// The pixels a DC draws into, and where: pixel (x, y) of the DC is pixels[(originY + y) * stride + originX + x]
// and only pixels inside clip (in the pixels' own coordinates) are drawn.
struct DrawingTarget {
    std::uint32_t* pixels = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
    int originX = 0;
    int originY = 0;
    RECT clip{};
};

// Null for a DC that is not alive or a window DC of a window that is gone; drawing into a window's DC marks the
// window's pixels for showing.
bool resolveTarget(HDC deviceContext, DrawingTarget& target);
// A window's own DC goes with its window: the objects selected into it leave it, so deleted ones are freed.
void releaseWindowDeviceContext(HDC deviceContext);
// Fills a rectangle in the DC's coordinates, clipped; colour as COLORREF.
void fillRectangle(const DrawingTarget& target, RECT rect, COLORREF color);
// COLORREF 0x00BBGGRR to pixel 0x00RRGGBB and back.
std::uint32_t pixelOf(COLORREF color);

// Text in a font: the cell's width (sum of advances) and height (the face's line height); nothing drawn when
// target is null. False when the font's face file cannot be loaded.
struct TextExtent {
    int width = 0;
    int height = 0;
};
bool drawText(const LOGFONTA& font, const DrawingTarget* target, int x, int y, const char* text, int length,
              COLORREF color, TextExtent& extent);

// The face file a font description maps to.
std::string faceFileOf(const LOGFONTA& font);

} // namespace platform::gdi
