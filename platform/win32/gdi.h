#pragma once
// Device contexts, bitmaps, pens, brushes and fonts, and the drawing calls the launcher makes: text through
// FreeType with DejaVu faces, and rectangle copies. Bitmaps are 32 bits a pixel (B, G, R, unused), rows top first.
#include "platform/win32/window.h"

struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HPEN__;
using HPEN = HPEN__*;
struct HFONT__;
using HFONT = HFONT__*;
using HGDIOBJ = void*;
using COLORREF = DWORD;

// 0x00BBGGRR.
inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
inline constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
inline constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
inline constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}

struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth; // x: width in pixels; y unused
    COLORREF lopnColor;
};

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
};

constexpr int LF_FACESIZE = 32;
struct LOGFONTA {
    LONG lfHeight; // pixel height of the glyphs (either sign); 0: 16
    LONG lfWidth;  // pixel width of the glyphs; 0: as high as wide
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight; // 600 and above draw with the bold face
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

constexpr UINT PS_SOLID = 0;
constexpr UINT PS_NULL = 5;
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_HOLLOW = BS_NULL;

constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_SEMIBOLD = 600;
constexpr LONG FW_BOLD = 700;
constexpr LONG FW_HEAVY = 900;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE PROOF_QUALITY = 2;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr DWORD SRCCOPY = 0x00CC0020;

constexpr int DESKTOPVERTRES = 117;
constexpr int DESKTOPHORZRES = 118;

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT LR_LOADFROMFILE = 0x0010;

constexpr DWORD CLR_INVALID = 0xFFFFFFFFu;
constexpr DWORD ERROR_INVALID_DATA = 13;

// A memory DC starts with a 1 x 1 bitmap, a black pen, a white brush, the DejaVu Sans 16-pixel font, black text
// and an opaque background. The DC argument only names the display; null is allowed.
HDC CreateCompatibleDC(HDC deviceContext);
// Only memory DCs are deleted; objects selected into one go back to being unselected.
BOOL DeleteDC(HDC deviceContext);
// A 32-bit bitmap of black pixels; a zero edge gives a 1 x 1 bitmap, as on Windows.
HBITMAP CreateCompatibleBitmap(HDC deviceContext, int width, int height);
// IMAGE_BITMAP with LR_LOADFROMFILE only: a BMP file by its Windows-style name (the size arguments must be 0).
HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags);
// Bitmaps only: fills a BITMAP (bmBits null) and returns its size, or with a null buffer returns the size.
int GetObjectA(HANDLE object, int bufferSize, LPVOID buffer);

HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
HFONT CreateFontIndirectA(const LOGFONTA* font);
// Returns the object of the same kind that was selected before, or null for an object that cannot be selected
// there (a bitmap into a window's DC, or one already in another DC).
HGDIOBJ SelectObject(HDC deviceContext, HGDIOBJ object);
// An object still selected into a DC is freed when it leaves that DC; the handle is unusable at once.
BOOL DeleteObject(HGDIOBJ object);

// Both return the previous value; 0 (or CLR_INVALID) for an unknown DC.
int SetBkMode(HDC deviceContext, int mode);
COLORREF SetTextColor(HDC deviceContext, COLORREF color);
// (x, y) is the top left of the text's cell. Glyphs are blended in the text colour; with OPAQUE the cell is
// filled white first.
BOOL TextOutA(HDC deviceContext, int x, int y, LPCSTR text, int length);
// SRCCOPY only; the rectangle is clipped to both DCs' pixels.
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
// Drawing is done when the call returns; this only reports success.
BOOL GdiFlush();
// DESKTOPHORZRES and DESKTOPVERTRES: the desktop's size in pixels; any other index 0.
int GetDeviceCaps(HDC deviceContext, int index);
