/*
 * Implements a small GDI in software: bitmaps, pens, brushes, fonts and memory DCs are records on
 * the heap, and drawing writes 32-bit pixels straight into arrays. Handles are checked against the
 * registries of live records before they are followed, and a selection count keeps a deleted
 * object in memory until the last DC lets go of it. Drawing calls first resolve a DC into a target
 * with pixels, origin and clip, taken from the selected bitmap or from the top-level window's
 * canvas, which child windows share. They then write only inside that clip.
 */
#include "platform/d3dx9/file_bytes.h"
#include "platform/d3dx9/image_file.h"
#include "platform/testhooks/test_display.h"
#include "platform/win32/sdl_video.h"
#include "platform/win32/window_record.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_set>

namespace {

// Live objects and memory DCs; a handle is only followed after it was found here.
std::unordered_set<GdiObjectRecord*>& gdiObjects() {
    static std::unordered_set<GdiObjectRecord*> objects;
    return objects;
}
std::unordered_set<HDC>& memoryDeviceContexts() {
    static std::unordered_set<HDC> contexts;
    return contexts;
}

// Bitmaps larger than this on an edge are refused, so a bad size cannot ask for gigabytes.
constexpr int largestBitmapEdge = 16384;

// Returns the record behind a handle, or null. Stock objects are not in the registry and are
// recognised by address. The registry test comes before the deleted flag is read, so an unknown
// pointer is compared but not followed. An object deleted while still selected counts as dead
// here, so it can be neither selected again nor deleted twice.
GdiObjectRecord* liveObject(HGDIOBJ handle) {
    auto* record = static_cast<GdiObjectRecord*>(handle);
    if (!handle)
        return nullptr;
    using namespace platform::gdi;
    if (handle == stockBitmap() || handle == stockPen() || handle == stockBrush() || handle == stockFont())
        return record;
    return gdiObjects().count(record) && !record->deleted ? record : nullptr;
}

// A DC is alive when it is a memory DC of ours or the own DC of a live window.
HDC liveDeviceContext(HDC deviceContext) {
    if (!deviceContext)
        return nullptr;
    if (memoryDeviceContexts().count(deviceContext))
        return deviceContext;
    // A window's DC is a member of its record, so its address is the handle. Only addresses are
    // compared, which makes a stale handle harmless to test.
    for (HWND window : platform::liveWindows())
        if (&window->deviceContext == deviceContext)
            return deviceContext;
    return nullptr;
}

// The record is released from the unique_ptr only after the insertion, so it is still freed if the
// insertion throws. From then on freeObject is what ends its life.
template <typename Record> Record* registerObject(std::unique_ptr<Record> record) {
    gdiObjects().insert(record.get());
    return record.release();
}

// Leaves the registry before the memory goes, so the set holds no pointer to a freed record.
void freeObject(GdiObjectRecord* record) {
    gdiObjects().erase(record);
    delete record;
}

// The selected object leaves the DC; one deleted meanwhile is freed with its last selection.
void releaseSelection(GdiObjectRecord* record) {
    // Stock records are statics and must not reach freeObject. swapSelection raises their count
    // too, but nothing lowers it or decides by it.
    if (record->stock)
        return;
    --record->selections;
    if (record->deleted && record->selections == 0)
        freeObject(record);
}

// Puts the replacement in the DC's slot and hands back the former object, as SelectObject returns
// it. If that one was already deleted and this was its last selection, it is freed here and the
// returned handle is no longer registered.
template <typename Handle> Handle swapSelection(Handle& slot, Handle replacement) {
    const Handle previous = slot;
    // Counted up before the old one is released, so selecting the same object again takes its
    // count from 1 to 2 and back, not through 0.
    static_cast<GdiObjectRecord*>(replacement)->selections += 1;
    slot = replacement;
    releaseSelection(previous);
    return previous;
}

HBITMAP makeBitmap(int width, int height) {
    if (width < 0 || height < 0 || width > largestBitmapEdge || height > largestBitmapEdge) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bitmap = std::make_unique<HBITMAP__>();
    // A zero on either edge makes the whole bitmap 1 x 1, so 0 x 50 does not become 1 x 50. The
    // pixel array is therefore never empty.
    bitmap->width = std::max(1, width == 0 || height == 0 ? 1 : width);
    bitmap->height = std::max(1, width == 0 || height == 0 ? 1 : height);
    bitmap->pixels.assign(static_cast<std::size_t>(bitmap->width) * static_cast<std::size_t>(bitmap->height), 0);
    return registerObject(std::move(bitmap));
}

// The window's pixels follow its client size; what is already drawn keeps its place. A window larger than any
// screen keeps a canvas of a bounded size and loses what is drawn beyond it, rather than the memory.
void fitCanvas(HWND__& window) {
    constexpr LONG largestCanvasEdge = 8192;
    const LONG width = std::min(window.clientWidth, largestCanvasEdge);
    const LONG height = std::min(window.clientHeight, largestCanvasEdge);
    // An unchanged size leaves the canvas where it is, so pointers from an earlier resolveTarget
    // stay good.
    if (window.canvasWidth == width && window.canvasHeight == height)
        return;
    std::vector<std::uint32_t> resized(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    const LONG keepWidth = std::min(window.canvasWidth, width);
    // Rows are copied one by one because the row length changes: when the width grows from 100 to
    // 120, row 2 moves from index 200 to index 240. Newly exposed pixels stay 0, which is black.
    for (LONG y = 0; y < std::min(window.canvasHeight, height); ++y)
        std::copy_n(window.canvas.begin() + y * window.canvasWidth, keepWidth, resized.begin() + y * width);
    // This replaces the pixel storage. A DrawingTarget resolved before a resize points at the old
    // array, so targets have to be resolved anew for each drawing operation.
    window.canvas = std::move(resized);
    window.canvasWidth = width;
    window.canvasHeight = height;
}

// Cell and rectangle edges near the ends of the int range stop there instead of wrapping.
LONG saturatedLong(long long value) {
    return static_cast<LONG>(std::clamp<long long>(value, std::numeric_limits<LONG>::min(),
                                                   std::numeric_limits<LONG>::max()));
}

RECT intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet give an empty result instead of one with negative size: 0 to 10
    // with 20 to 30 first gives left 20 and right 10, then right is raised to 20. Cutting such a
    // result again keeps it empty.
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

// The desktop size from the test display or SDL's desktop mode of display 0; 0 x 0 when unknown.
SIZE_T desktopDimension(bool horizontal) {
    // The test display is asked first, so SDL video is not started while one is set.
    if (const auto& display = platform::testhooks::testDisplay())
        return horizontal ? display->desktop.width : display->desktop.height;
    SDL_DisplayMode mode;
    if (!platform::ensureVideo() || SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return 0;
    return static_cast<SIZE_T>(horizontal ? mode.w : mode.h);
}

} // namespace

namespace platform::gdi {

namespace {
// There is one static record for each type, so a second call with the same type returns the same
// object.
template <typename Record> Record* makeStock() {
    static Record record;
    record.stock = true;
    return &record;
}
} // namespace

// A single black pixel, so a DC that has been put back to its stock bitmap still has something
// valid behind it.
HBITMAP stockBitmap() {
    static HBITMAP bitmap = [] {
        HBITMAP made = makeStock<HBITMAP__>();
        made->width = 1;
        made->height = 1;
        made->pixels.assign(1, 0);
        return made;
    }();
    return bitmap;
}

HPEN stockPen() {
    static HPEN pen = [] {
        HPEN made = makeStock<HPEN__>();
        made->description = {PS_SOLID, {1, 0}, 0};
        return made;
    }();
    return pen;
}

HBRUSH stockBrush() {
    static HBRUSH brush = [] {
        HBRUSH made = makeStock<HBRUSH__>();
        made->description = {BS_SOLID, RGB(255, 255, 255), 0};
        return made;
    }();
    return brush;
}

// The font a DC returns to when its own is released: 16 high, normal weight, the other fields as
// the record starts out.
HFONT stockFont() {
    static HFONT font = [] {
        HFONT made = makeStock<HFONT__>();
        made->description.lfHeight = 16;
        made->description.lfWeight = FW_NORMAL;
        return made;
    }();
    return font;
}

// COLORREF keeps red in the low byte, while the pixels keep it in bits 16 to 23. RGB(255, 0, 0) is
// 0x000000FF and becomes 0x00FF0000.
std::uint32_t pixelOf(COLORREF color) {
    return (static_cast<std::uint32_t>(GetRValue(color)) << 16) | (static_cast<std::uint32_t>(GetGValue(color)) << 8) |
           GetBValue(color);
}

// Turns a DC into raw pixels plus an origin, which is added to the DC's coordinates, and a clip in
// the pixels' own coordinates. The pointer is borrowed from the bitmap or canvas and lasts only as
// long as that storage does. False means a dead DC or a window without a top-level window, and the
// target is then left as it was.
bool resolveTarget(HDC deviceContext, DrawingTarget& target) {
    if (!liveDeviceContext(deviceContext))
        return false;
    // A memory DC draws into its selected bitmap, with no offset and the whole bitmap as clip.
    if (!deviceContext->window) {
        HBITMAP bitmap = deviceContext->bitmap;
        target = {bitmap->pixels.data(),
                  bitmap->width,
                  bitmap->width,
                  bitmap->height,
                  0,
                  0,
                  {0, 0, bitmap->width, bitmap->height}};
        return true;
    }
    HWND window = deviceContext->window;
    HWND top = topLevelOf(window);
    if (!top)
        return false;
    // Must come before the data pointer and sizes are read, since it may replace the canvas.
    fitCanvas(*top);
    // Marked when the target is resolved, not when pixels are written, so a BitBlt that only reads
    // from the window marks it as well.
    top->canvasChanged = true;
    const POINT offset = clientOffsetInTopLevel(window);
    // Starts from the whole canvas, which already bounds the top-level window; the loop below
    // therefore stops before that window. A 100 x 100 child at (50, 50) on a canvas 120 wide and
    // 200 high ends up with a clip from 50 to 120 across and 50 to 150 down.
    RECT clip{0, 0, top->canvasWidth, top->canvasHeight};
    // A child draws inside its own rectangle and those of its parents.
    for (HWND each = window; each->parent; each = each->parent) {
        const POINT at = clientOffsetInTopLevel(each);
        clip = intersect(clip, {at.x, at.y, at.x + each->clientWidth, at.y + each->clientHeight});
    }
    target = {top->canvas.data(), top->canvasWidth, top->canvasWidth, top->canvasHeight, offset.x, offset.y, clip};
    return true;
}

void fillRectangle(const DrawingTarget& target, RECT rect, COLORREF color) {
    const auto shifted = [](LONG value, int by) { return saturatedLong(static_cast<long long>(value) + by); };
    // The rectangle is moved by the origin and then cut to the clip. The row writes below have no
    // bounds checks and rely on this cut. With origin 0, a rectangle from -5 to 10 fills only 0 to
    // 10.
    rect = intersect({shifted(rect.left, target.originX), shifted(rect.top, target.originY),
                      shifted(rect.right, target.originX), shifted(rect.bottom, target.originY)},
                     target.clip);
    const std::uint32_t pixel = pixelOf(color);
    for (LONG y = rect.top; y < rect.bottom; ++y)
        std::fill_n(target.pixels + static_cast<std::ptrdiff_t>(y) * target.stride + rect.left, rect.right - rect.left,
                    pixel);
}

} // namespace platform::gdi

// The reference DC is ignored, here and in CreateCompatibleBitmap, because all surfaces share one
// 32-bit pixel format.
HDC CreateCompatibleDC(HDC) {
    auto* deviceContext = new HDC__;
    memoryDeviceContexts().insert(deviceContext);
    return deviceContext;
}

BOOL DeleteDC(HDC deviceContext) {
    // Only memory DCs can be deleted. A window's DC is part of the window's record and was not
    // allocated on its own.
    if (!deviceContext || !memoryDeviceContexts().count(deviceContext)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    memoryDeviceContexts().erase(deviceContext);
    // The selections are given up before the DC goes; otherwise objects deleted while selected
    // here would never be freed.
    releaseSelection(deviceContext->bitmap);
    releaseSelection(deviceContext->pen);
    releaseSelection(deviceContext->brush);
    releaseSelection(deviceContext->font);
    delete deviceContext;
    return TRUE;
}

namespace platform::gdi {

// Lets go of whatever is selected in a window's DC and leaves it usable with the stock objects. A
// second call finds only stock objects and releases nothing.
void releaseWindowDeviceContext(HDC deviceContext) {
    releaseSelection(deviceContext->bitmap);
    releaseSelection(deviceContext->pen);
    releaseSelection(deviceContext->brush);
    releaseSelection(deviceContext->font);
    deviceContext->bitmap = stockBitmap();
    deviceContext->pen = stockPen();
    deviceContext->brush = stockBrush();
    deviceContext->font = stockFont();
}

} // namespace platform::gdi

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    return makeBitmap(width, height);
}

HANDLE LoadImageA(HINSTANCE, LPCSTR name, UINT type, int width, int height, UINT flags) {
    // Only loading a bitmap from a file at its own size is supported: a requested width or height
    // fails instead of scaling.
    if (!name || type != IMAGE_BITMAP || !(flags & LR_LOADFROMFILE) || width != 0 || height != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto bytes = platform::d3dx9::readFileBytes(name);
    if (!bytes) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // Only BMP files are bitmaps; the image reader would take PNG and TGA as well.
    const bool isBmp = bytes->size() >= 2 && (*bytes)[0] == 'B' && (*bytes)[1] == 'M';
    // Files without the BM signature skip the decoder, and both cases end in the same
    // ERROR_INVALID_DATA.
    const auto image =
        isBmp ? platform::d3dx9::decodeImageFile(bytes->data(), bytes->size(), largestBitmapEdge) : std::nullopt;
    if (!image) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    HBITMAP bitmap = makeBitmap(static_cast<int>(image->width), static_cast<int>(image->height));
    if (!bitmap)
        return nullptr;
    // Texels are four bytes with blue first. Bytes 0x10, 0x20, 0x30 become the pixel 0x00302010,
    // and the fourth byte is dropped.
    for (std::size_t i = 0; i < bitmap->pixels.size(); ++i) {
        const unsigned char* texel = &image->texels[i * 4];
        bitmap->pixels[i] =
            (static_cast<std::uint32_t>(texel[2]) << 16) | (static_cast<std::uint32_t>(texel[1]) << 8) | texel[0];
    }
    return bitmap;
}

int GetObjectA(HANDLE object, int bufferSize, LPVOID buffer) {
    GdiObjectRecord* record = liveObject(object);
    // Only bitmaps can be described; a live pen, brush or font fails like a dead handle.
    if (!record || record->kind != GdiObjectRecord::Kind::bitmap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // A null buffer asks for the size needed, so this comes before the check of bufferSize.
    if (!buffer)
        return static_cast<int>(sizeof(BITMAP));
    if (bufferSize < static_cast<int>(sizeof(BITMAP))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto* bitmap = static_cast<HBITMAP__*>(record);
    // The row length in bytes is the width times 4, with one plane of 32 bits. The pixel pointer
    // is null, so callers get no direct access to the pixels.
    BITMAP description{0, bitmap->width, bitmap->height, bitmap->width * 4, 1, 32, nullptr};
    std::memcpy(buffer, &description, sizeof description);
    return static_cast<int>(sizeof description);
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto record = std::make_unique<HPEN__>();
    // The description is copied, so the caller's structure need not outlive the call. Its values
    // are not checked; the same goes for brushes.
    record->description = *pen;
    return registerObject(std::move(record));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto record = std::make_unique<HBRUSH__>();
    record->description = *brush;
    return registerObject(std::move(record));
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto record = std::make_unique<HFONT__>();
    record->description = *font;
    // The face name may arrive without its terminator.
    record->description.lfFaceName[LF_FACESIZE - 1] = '\0';
    return registerObject(std::move(record));
}

// The object's kind decides which slot of the DC it replaces, and the former object of that kind
// is returned so the caller can put it back. Both handles are checked first, and a failed call
// leaves the DC unchanged.
HGDIOBJ SelectObject(HDC deviceContext, HGDIOBJ object) {
    GdiObjectRecord* record = liveObject(object);
    if (!liveDeviceContext(deviceContext) || !record) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    switch (record->kind) {
    case GdiObjectRecord::Kind::bitmap: {
        auto* bitmap = static_cast<HBITMAP>(record);
        // A window's DC draws on the canvas and takes no bitmap. A bitmap may be in one memory DC
        // at a time; exceptions are the stock bitmap, which several DCs can hold, and selecting
        // again the one already in this DC.
        if (deviceContext->window || (bitmap != deviceContext->bitmap && !bitmap->stock && bitmap->selections > 0)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        return swapSelection(deviceContext->bitmap, bitmap);
    }
    case GdiObjectRecord::Kind::pen:
        return swapSelection(deviceContext->pen, static_cast<HPEN>(record));
    case GdiObjectRecord::Kind::brush:
        return swapSelection(deviceContext->brush, static_cast<HBRUSH>(record));
    case GdiObjectRecord::Kind::font:
        return swapSelection(deviceContext->font, static_cast<HFONT>(record));
    }
    return nullptr;
}

// Deleting a selected object succeeds but only marks it. A pen still in a DC keeps drawing there,
// a second DeleteObject on it fails, and selecting another pen in its place frees it.
BOOL DeleteObject(HGDIOBJ object) {
    GdiObjectRecord* record = liveObject(object);
    if (!record) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Stock objects report success and stay as they are.
    if (record->stock)
        return TRUE;
    record->deleted = true;
    if (record->selections == 0)
        freeObject(record);
    return TRUE;
}

int SetBkMode(HDC deviceContext, int mode) {
    if (!liveDeviceContext(deviceContext) || (mode != TRANSPARENT && mode != OPAQUE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int previous = deviceContext->backgroundMode;
    deviceContext->backgroundMode = mode;
    return previous;
}

COLORREF SetTextColor(HDC deviceContext, COLORREF color) {
    if (!liveDeviceContext(deviceContext)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return CLR_INVALID;
    }
    const COLORREF previous = deviceContext->textColor;
    // The top byte is cleared, so a stored colour cannot equal CLR_INVALID and be taken for a
    // failure when a later call returns it.
    deviceContext->textColor = color & 0x00FFFFFF;
    return previous;
}

BOOL TextOutA(HDC deviceContext, int x, int y, LPCSTR text, int length) {
    platform::gdi::DrawingTarget target;
    // Resolving comes first because it also proves the DC alive; its font and background mode are
    // read only after that.
    if (!platform::gdi::resolveTarget(deviceContext, target) || length < 0 || (!text && length > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const LOGFONTA& font = deviceContext->font->description;
    platform::gdi::TextExtent extent;
    // An opaque background needs the text's size, so the text is measured without a target, its
    // box is filled with white, and only then is it drawn. Filling later would cover the letters.
    if (deviceContext->backgroundMode == OPAQUE) {
        if (!platform::gdi::drawText(font, nullptr, x, y, text, length, 0, extent))
            return FALSE;
        platform::gdi::fillRectangle(target,
                                     {x, y, saturatedLong(static_cast<long long>(x) + extent.width),
                                      saturatedLong(static_cast<long long>(y) + extent.height)},
                                     RGB(255, 255, 255));
    }
    return platform::gdi::drawText(font, &target, x, y, text, length, deviceContext->textColor, extent) ? TRUE : FALSE;
}

// Copies a block of pixels between two DCs without scaling; SRCCOPY is the only operation taken.
// Parts outside either clip are left out, and a block with nothing left to copy still counts as
// success.
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
    platform::gdi::DrawingTarget to;
    platform::gdi::DrawingTarget from;
    // Both DCs may belong to the same window. Resolving the second then finds the canvas already
    // fitted, so the first target's pointer stays valid.
    if (rop != SRCCOPY || !platform::gdi::resolveTarget(destination, to) ||
        !platform::gdi::resolveTarget(source, from)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (width <= 0 || height <= 0)
        return TRUE;
    // Both rectangles in their pixels' own coordinates, cut to what both can give and take.
    long long toX = static_cast<long long>(x) + to.originX;
    // Sums are made in long long, so coordinates near the ends of the int range cannot overflow
    // when the origin is added.
    long long toY = static_cast<long long>(y) + to.originY;
    long long fromX = static_cast<long long>(sourceX) + from.originX;
    long long fromY = static_cast<long long>(sourceY) + from.originY;
    long long w = width;
    long long h = height;
    // Trims one axis to the range from low to high. What is cut at the low end moves both starts
    // forward; the high end only shortens. With a = -5, b = 0, extent 20 and a range of 0 to 10,
    // the result is a = 0, b = 5 and extent 15, then 10. The extent can turn negative, which is
    // tested after all four cuts.
    const auto cut = [&](long long& a, long long& b, long long& extent, long long low, long long high) {
        if (a < low) {
            extent -= low - a;
            b += low - a;
            a = low;
        }
        extent = std::min(extent, high - a);
    };
    cut(toX, fromX, w, to.clip.left, to.clip.right);
    cut(toY, fromY, h, to.clip.top, to.clip.bottom);
    // The same cut with the roles swapped. It moves the destination forward by as much as it
    // shortens the block, so the destination's far edge stays put and the first two cuts still
    // hold.
    cut(fromX, toX, w, from.clip.left, from.clip.right);
    cut(fromY, toY, h, from.clip.top, from.clip.bottom);
    if (w <= 0 || h <= 0)
        return TRUE;
    // Source and destination may be the same pixels.
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(w * h));
    for (long long row = 0; row < h; ++row)
        std::copy_n(from.pixels + (fromY + row) * from.stride + fromX, w, rows.begin() + row * w);
    // Written only once the whole block has been read. When a window scrolls itself down by one
    // row, copying row by row in place would read rows that had just been overwritten.
    for (long long row = 0; row < h; ++row)
        std::copy_n(rows.begin() + row * w, w, to.pixels + (toY + row) * to.stride + toX);
    return TRUE;
}

// Drawing reaches the pixels at once, so no batch is waiting to be flushed.
BOOL GdiFlush() {
    return TRUE;
}

// Knows only the desktop's width and height. The DC just has to be alive and does not affect the
// answer; a dead DC, another index and an unknown desktop size all give 0.
int GetDeviceCaps(HDC deviceContext, int index) {
    if (!liveDeviceContext(deviceContext))
        return 0;
    if (index == DESKTOPHORZRES)
        return static_cast<int>(desktopDimension(true));
    if (index == DESKTOPVERTRES)
        return static_cast<int>(desktopDimension(false));
    return 0;
}
