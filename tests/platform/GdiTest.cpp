/*
 * Checks the drawing calls by looking at the pixels they leave: text, bitmap loading, block
 * copies, object selection and drawing into windows. Most tests draw into a memory DC with a
 * bitmap of its own and read the result from the bitmap's pixel array. The window tests read the
 * top-level window's canvas instead, which its children draw into as well. Several cases go past
 * the edges or to the ends of the int range, because positions and sizes must be clipped before
 * they become indices.
 */
#include "platform/testhooks/test_display.h"
#include "platform/win32.h"
#include "platform/win32/gdi_records.h"
#include "platform/win32/window_record.h"
#include "support/Headless.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

// The structure starts zeroed and at most LF_FACESIZE - 1 characters are copied, so the face name
// always ends in a zero, even when a long one is cut.
LOGFONTA gdiTestFont(const char* face, LONG height, LONG width, LONG weight) {
    LOGFONTA font{};
    font.lfHeight = height;
    font.lfWidth = width;
    font.lfWeight = weight;
    font.lfQuality = PROOF_QUALITY;
    std::strncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    return font;
}

// A memory DC with a fresh bitmap of that size selected; both freed with the fixture.
struct GdiCanvas {
    // Members are initialised in this order, so both the DC and the bitmap exist when the
    // constructor's body selects the one into the other.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap;
    HGDIOBJ previous;
    GdiCanvas(int width, int height) : bitmap(CreateCompatibleBitmap(nullptr, width, height)) {
        previous = SelectObject(dc, bitmap);
    }
    // The former bitmap is selected back first, so this one is no longer in use when it is
    // deleted. The DC goes last.
    ~GdiCanvas() {
        SelectObject(dc, previous);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // Pixels are stored row by row from the top as 0x00RRGGBB. The caller keeps x and y inside the
    // bitmap, since the index isn't checked.
    std::uint32_t at(int x, int y) const { return bitmap->pixels[static_cast<std::size_t>(y * bitmap->width + x)]; }
};

// Draws white text with a transparent background and returns the box the text measures.
RECT drawGdiTestText(GdiCanvas& canvas, const LOGFONTA& description, int x, int y, const char* text) {
    HFONT font = CreateFontIndirectA(&description);
    const HGDIOBJ before = SelectObject(canvas.dc, font);
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, RGB(255, 255, 255));
    EXPECT_TRUE(TextOutA(canvas.dc, x, y, text, static_cast<int>(std::strlen(text))));
    // The font is taken out of the DC before it is deleted, and the canvas is left with the font
    // it had before.
    SelectObject(canvas.dc, before);
    DeleteObject(font);
    platform::gdi::TextExtent extent;
    // There are no pixels to draw into here, so the call serves to fill in the extent. It takes
    // the same font description as the drawing above, so the box fits the text drawn.
    EXPECT_TRUE(
        platform::gdi::drawText(description, nullptr, 0, 0, text, static_cast<int>(std::strlen(text)), 0, extent));
    return {x, y, x + extent.width, y + extent.height};
}

// A fresh canvas is black, so whatever isn't zero has been drawn.
int litPixels(const GdiCanvas& canvas) {
    int lit = 0;
    for (std::uint32_t pixel : canvas.bitmap->pixels)
        lit += pixel != 0 ? 1 : 0;
    return lit;
}

// Goes over the whole canvas and requires each changed pixel to lie in the measured box and to be
// grey. At least one must be pure white, which shows that the text colour is reached and not just
// approached at soft edges.
TEST(GdiTest, TransparentTextChangesOnlyItsMeasuredBoxInTheTextColour) {
    struct Case {
        const char* face;
        LONG height;
        LONG width;
        LONG weight;
    };
    for (const Case& c : {Case{"MS Sans Serif", 8, 8, 900}, Case{"MS Sans Serif", 24, 24, 900},
                          Case{"Times new roman", 16, 12, 400}, Case{"MS Sans Serif", 16, 12, 400}}) {
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.height));
        GdiCanvas canvas(200, 60);
        const RECT box =
            drawGdiTestText(canvas, gdiTestFont(c.face, c.height, c.width, c.weight), 15, 12, "Display resolution:");
        bool fullyCovered = false;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 200; ++x) {
                const std::uint32_t pixel = canvas.at(x, y);
                if (pixel == 0)
                    continue;
                // The right and bottom edges are outside the box, as in a Win32 RECT.
                ASSERT_TRUE(x >= box.left && x < box.right && y >= box.top && y < box.bottom)
                    << x << "," << y << " box " << box.left << "," << box.top << "," << box.right << "," << box.bottom;
                // White blended over black stays grey.
                ASSERT_EQ(pixel & 0xFF, (pixel >> 8) & 0xFF);
                ASSERT_EQ(pixel & 0xFF, (pixel >> 16) & 0xFF);
                fullyCovered = fullyCovered || pixel == 0xFFFFFF;
            }
        EXPECT_TRUE(fullyCovered);
    }
}

// A colon shows its two dots apart at every size the launcher draws, the 8-pixel heavy face of its labels too:
// down its inkiest column, two runs of ink with a clear row between.
TEST(GdiTest, AColonKeepsItsTwoDotsApart) {
    struct Case {
        const char* face;
        LONG height;
        LONG width;
        LONG weight;
    };
    for (const Case& c : {Case{"MS Sans Serif", 8, 8, 900}, Case{"MS Sans Serif", 16, 12, 400},
                          Case{"Times new roman", 16, 12, 400}, Case{"MS Sans Serif", 24, 24, 900}}) {
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.height));
        GdiCanvas canvas(40, 40);
        drawGdiTestText(canvas, gdiTestFont(c.face, c.height, c.width, c.weight), 10, 5, ":");
        // Starting below zero lets column 0 win at first even without ink. A later column must
        // have strictly more ink, so the leftmost of equal columns is kept.
        int inkiest = 0, most = -1;
        for (int x = 0; x < 40; ++x) {
            int ink = 0;
            for (int y = 0; y < 40; ++y)
                ink += static_cast<int>(canvas.at(x, y) & 0xFF);
            if (ink > most) {
                most = ink;
                inkiest = x;
            }
        }
        int runs = 0;
        bool inRun = false;
        for (int y = 0; y < 40; ++y) {
            // Two thresholds keep soft edges from splitting a dot. A run starts at 96 and lasts
            // until the level falls to 32 or less: 120, 60, 120 is one run, while 120, 20, 120 is
            // two.
            const unsigned level = canvas.at(inkiest, y) & 0xFF;
            if (!inRun && level >= 96)
                ++runs;
            inRun = level >= 96 || (inRun && level > 32);
        }
        EXPECT_EQ(runs, 2) << "column " << inkiest;
    }
}

TEST(GdiTest, PixelSizesAndWeightChooseTheGlyphs) {
    GdiCanvas small(300, 60);
    GdiCanvas large(300, 60);
    const RECT smallBox = drawGdiTestText(small, gdiTestFont("MS Sans Serif", 8, 8, 900), 0, 0, "Settings");
    const RECT largeBox = drawGdiTestText(large, gdiTestFont("MS Sans Serif", 24, 24, 900), 0, 0, "Settings");
    // Both texts start at 0, 0, so the right and bottom edges are their width and height. Glyphs
    // three times the size must measure more than twice as much each way.
    EXPECT_LT(smallBox.right * 2, largeBox.right);
    EXPECT_LT(smallBox.bottom * 2, largeBox.bottom);

    // The bold face is used from weight 600, so the same text lights more pixels.
    GdiCanvas regular(300, 60);
    // The two weights lie on either side of the limit, 599 and 600, with everything else equal.
    GdiCanvas bold(300, 60);
    drawGdiTestText(regular, gdiTestFont("MS Sans Serif", 24, 24, 599), 0, 0, "Settings");
    drawGdiTestText(bold, gdiTestFont("MS Sans Serif", 24, 24, 600), 0, 0, "Settings");
    // Asks for over a tenth more lit pixels, so a small difference at the edges would not pass for
    // a bold face.
    EXPECT_GT(litPixels(bold), litPixels(regular) * 11 / 10);

    struct Case {
        const char* face;
        LONG weight;
        const char* file;
    };
    // Face names are compared without regard to case. A name that isn't known, or an empty one,
    // falls back to the sans face, and the weight picks between the regular and bold files.
    for (const Case& c :
         {Case{"Times new roman", 400, "DejaVuSerif.ttf"}, Case{"TIMES NEW ROMAN", 600, "DejaVuSerif-Bold.ttf"},
          Case{"MS Sans Serif", 599, "DejaVuSans.ttf"}, Case{"MS Sans Serif", 900, "DejaVuSans-Bold.ttf"},
          Case{"Courier", 400, "DejaVuSans.ttf"}, Case{"", 0, "DejaVuSans.ttf"}})
        EXPECT_EQ(platform::gdi::faceFileOf(gdiTestFont(c.face, 16, 0, c.weight)), c.file) << c.face << " " << c.weight;
}

class GdiFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep apart the folders of tests that run at the same
        // time.
        folder =
            std::filesystem::temp_directory_path() / ("korvalde-gdi-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(GdiFileTest, BmpLoadsWithItsSizeAndPixels) {
    // 3 x 2 pixels, 24 bits: rows padded to four bytes and stored bottom first in the file.
    const unsigned char rgb[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180};
    const std::string file = (folder / "Launcher.bmp").string();
    ASSERT_NE(stbi_write_bmp(file.c_str(), 3, 2, 3, rgb), 0);
    // With 0 for both sizes the bitmap keeps the size stored in the file.
    auto* bitmap =
        static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(bitmap, nullptr);
    BITMAP description{};
    // GetObjectA returns the number of bytes it wrote, so the full size means that the whole
    // description was filled in.
    ASSERT_EQ(GetObjectA(bitmap, sizeof description, &description), static_cast<int>(sizeof description));
    EXPECT_EQ(description.bmWidth, 3);
    EXPECT_EQ(description.bmHeight, 2);
    // The file has 24 bits to a pixel. Loading widens them to the 32 bits that bitmaps have here.
    EXPECT_EQ(description.bmBitsPixel, 32);
    // Index 0 is the top left pixel, so the rows have been turned round from the file's order. Its
    // bytes 10, 20, 30 become 0x0A141E.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bitmap->pixels[static_cast<std::size_t>(i)],
                  (std::uint32_t{rgb[i * 3]} << 16) | (std::uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2]);
    EXPECT_TRUE(DeleteObject(bitmap));

    // Not a bitmap: other image kinds, files that are not there or are cut short.
    const std::string png = (folder / "picture.png").string();
    // A sound image of another kind, so it is the format that gets it refused and not damage.
    ASSERT_NE(stbi_write_png(png.c_str(), 3, 2, 3, rgb, 9), 0);
    const std::string cut = (folder / "cut.bmp").string();
    std::filesystem::copy_file(file, cut);
    // The headers of such a BMP take 54 bytes, so a cut at 40 falls inside them.
    std::filesystem::resize_file(cut, 40);
    struct Case {
        std::string name;
        DWORD error;
    };
    for (const Case& c : {Case{png, ERROR_INVALID_DATA}, Case{cut, ERROR_INVALID_DATA},
                          Case{(folder / "missing.bmp").string(), ERROR_FILE_NOT_FOUND}}) {
        // Cleared for each row, so an error left by the row before can't pass for this one's.
        SetLastError(0);
        EXPECT_EQ(LoadImageA(nullptr, c.name.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

// Works out for each target pixel which source pixel it should hold and compares the whole target,
// so a missing pixel and one too many are both found. The rows push the rectangle over the edges
// of the target, of the source and of both, and include an empty one.
TEST(GdiTest, BitBltCopiesExactlyAndClipsAtBothEdges) {
    constexpr int sourceSize = 8;
    constexpr int targetSize = 6;
    struct Case {
        int x, y, width, height, sourceX, sourceY;
    };
    const Case cases[] = {
        {1, 1, 3, 2, 2, 3}, {-2, -1, 5, 5, 0, 0}, {4, 3, 10, 10, 1, 1}, {0, 0, 6, 6, -3, -2},
        {0, 0, 6, 6, 5, 6}, {7, 0, 2, 2, 0, 0},   {0, 0, 0, 3, 0, 0},   {-1, 2, 9, 2, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height << " from "
                                          << c.sourceX << "," << c.sourceY);
        GdiCanvas source(sourceSize, sourceSize);
        // Each source pixel gets a value of its own that is never zero, so a pixel copied from the
        // wrong place differs from the right one and from an untouched one.
        for (std::size_t i = 0; i < source.bitmap->pixels.size(); ++i)
            source.bitmap->pixels[i] = static_cast<std::uint32_t>(0x10000 + i);
        GdiCanvas target(targetSize, targetSize);
        ASSERT_TRUE(BitBlt(target.dc, c.x, c.y, c.width, c.height, source.dc, c.sourceX, c.sourceY, SRCCOPY));
        for (int y = 0; y < targetSize; ++y)
            for (int x = 0; x < targetSize; ++x) {
                // In the first row, target (1, 1) comes from source (2, 3), which holds 0x10000 +
                // 3 * 8 + 2 = 0x1001A.
                const int fromX = x - c.x + c.sourceX;
                const int fromY = y - c.y + c.sourceY;
                const bool copied = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height && fromX >= 0 &&
                                    fromX < sourceSize && fromY >= 0 && fromY < sourceSize;
                ASSERT_EQ(target.at(x, y), copied ? source.at(fromX, fromY) : 0u) << x << "," << y;
            }
    }
    GdiCanvas a(2, 2);
    GdiCanvas b(2, 2);
    // SRCCOPY is the operation offered. Another raster code must fail instead of being drawn as a
    // copy.
    EXPECT_FALSE(BitBlt(a.dc, 0, 0, 2, 2, b.dc, 0, 0, 0x00EE0086));
}

// Positions and sizes at the ends of the int range are refused or clipped away, never wrapped into the pixels.
TEST(GdiTest, ExtremePositionsAndSizesDrawNothingOutsideThePixels) {
    constexpr int far = std::numeric_limits<int>::max();
    constexpr int near = std::numeric_limits<int>::min();
    GdiCanvas canvas(8, 8);
    SetTextColor(canvas.dc, RGB(255, 255, 255));
    // Long enough that adding its width to a position near the end of the int range would
    // overflow.
    const std::string longText(4000, 'W');
    const struct {
        int x, y;
    } places[] = {{far - 3, 0}, {0, far - 3}, {near + 1, 0}, {0, near + 1}, {far, far}};
    // Opaque mode also fills the box behind the text, so that filling has to cope with the same
    // positions.
    for (int mode : {OPAQUE, TRANSPARENT}) {
        SetBkMode(canvas.dc, mode);
        for (const auto& place : places) {
            SCOPED_TRACE(::testing::Message() << place.x << "," << place.y << " mode " << mode);
            EXPECT_TRUE(TextOutA(canvas.dc, place.x, place.y, longText.c_str(), static_cast<int>(longText.size())));
        }
    }
    EXPECT_EQ(litPixels(canvas), 0);

    GdiCanvas source(8, 8);
    const int blits[][6] = {{far, far, far, far, 0, 0}, {near, near, far, far, near, near},
                            {0, 0, far, far, far, far}, {-4, -4, far, far, near, 0}};
    // A copy that is clipped away completely still counts as a success.
    for (const auto& b : blits)
        EXPECT_TRUE(BitBlt(canvas.dc, b[0], b[1], b[2], b[3], source.dc, b[4], b[5], SRCCOPY));
    // 100000 x 100000 is ten thousand million pixels, more than a 32-bit count can hold. The size
    // has to be refused before memory is asked for.
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 100000, 100000), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, -1, 4), nullptr);
}

TEST(GdiTest, SelectObjectHandsBackThePreviousObject) {
    HDC dc = CreateCompatibleDC(nullptr);
    const LOGFONTA description = gdiTestFont("MS Sans Serif", 16, 12, 400);
    HFONT first = CreateFontIndirectA(&description);
    HFONT second = CreateFontIndirectA(&description);
    // A new DC comes with stock objects already selected, so even the first call has something to
    // hand back.
    const HGDIOBJ stockFont = SelectObject(dc, first);
    EXPECT_NE(stockFont, nullptr);
    EXPECT_EQ(SelectObject(dc, second), first);
    EXPECT_EQ(SelectObject(dc, first), second);

    const LOGPEN pen{PS_SOLID, {1, 0}, RGB(255, 255, 255)};
    const LOGBRUSH brush{BS_NULL, RGB(255, 255, 255), 4};
    HPEN penHandle = CreatePenIndirect(&pen);
    HBRUSH brushHandle = CreateBrushIndirect(&brush);
    const HGDIOBJ stockPen = SelectObject(dc, penHandle);
    const HGDIOBJ stockBrush = SelectObject(dc, brushHandle);
    EXPECT_NE(stockPen, nullptr);
    EXPECT_NE(stockBrush, nullptr);
    // Putting the stock pen back takes the test's own pen out of the DC, while the brush stays
    // selected until the DC is deleted.
    EXPECT_EQ(SelectObject(dc, stockPen), penHandle);

    // A bitmap lives in one memory DC at a time, and never in a window's DC.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
    const HGDIOBJ stockBitmap = SelectObject(dc, bitmap);
    EXPECT_NE(stockBitmap, nullptr);
    HDC other = CreateCompatibleDC(dc);
    // The bitmap is still selected in the first DC, so the second must refuse it and return null.
    EXPECT_EQ(SelectObject(other, bitmap), nullptr);

    // Deleted while selected: the handle is unusable at once and the object goes with its DC.
    EXPECT_TRUE(DeleteObject(second));
    // This font had already been swapped out of the DC, so it is the plain case. The next one is
    // deleted while the DC still has it selected.
    EXPECT_EQ(SelectObject(other, second), nullptr);
    EXPECT_TRUE(DeleteObject(first));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteObject(penHandle));
    EXPECT_TRUE(DeleteObject(brushHandle));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteDC(other));
    // Both handles are dead by now. Deleting them again must fail without touching what was freed.
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_FALSE(DeleteObject(first));
}

// Leaves everything to the default handling, so the pixels the tests look for come from their own
// calls.
LRESULT gdiTestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

class GdiWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testing_support::useHeadlessDrivers();
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &gdiTestWindowProc;
        windowClass.lpszClassName = "GdiTestWindow";
        ASSERT_NE(RegisterClassExA(&windowClass), 0);
    }
    // The hook for the display size is shared by the whole process, so it is reset even for tests
    // that never set it.
    void TearDown() override {
        if (IsWindow(window))
            DestroyWindow(window);
        platform::testhooks::setTestDisplay(std::nullopt);
    }
    HWND window = nullptr;
};

TEST_F(GdiWindowTest, AChildDrawsIntoItsParentsPixelsInsideItsRectangle) {
    window = CreateWindowExA(0, "GdiTestWindow", "", WS_VISIBLE, 0, 0, 100, 80, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    HWND child = CreateWindowExA(0, "GdiTestWindow", "", WS_CHILD | WS_VISIBLE, 10, 20, 30, 10, window,
                                 reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    GdiCanvas white(50, 50);
    std::fill(white.bitmap->pixels.begin(), white.bitmap->pixels.end(), 0xFFFFFFu);
    // In the child's coordinates the copy covers -5 to 44 each way, more than the child's 30 x 10
    // on all four sides. Clipping to the child is what keeps the rest of the parent black.
    ASSERT_TRUE(BitBlt(GetDC(child), -5, -5, 50, 50, white.dc, 0, 0, SRCCOPY));
    // The loop below counts 100 pixels to a row, so the canvas must be exactly that wide.
    ASSERT_EQ(window->canvasWidth, 100);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool inside = x >= 10 && x < 40 && y >= 20 && y < 30;
            ASSERT_EQ(window->canvas[static_cast<std::size_t>(y * 100 + x)], inside ? 0xFFFFFFu : 0u) << x << "," << y;
        }
    EXPECT_EQ(SelectObject(GetDC(window), white.bitmap), nullptr);
}

// A window far larger than any screen keeps a bounded canvas: drawing into it must not ask for gigabytes.
TEST_F(GdiWindowTest, AHugeWindowDrawsIntoABoundedCanvas) {
    window = CreateWindowExA(0, "GdiTestWindow", "", WS_VISIBLE, 0, 0, 100, 80, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 100000, 100000, SWP_NOMOVE | SWP_NOZORDER));
    GdiCanvas white(4, 4);
    std::fill(white.bitmap->pixels.begin(), white.bitmap->pixels.end(), 0xFFFFFFu);
    ASSERT_TRUE(BitBlt(GetDC(window), 2, 3, 4, 4, white.dc, 0, 0, SRCCOPY));
    // Multiplied as long long, since the product of two large sizes may not fit an int. The canvas
    // may hold 67,108,864 pixels at most, where the window itself would need ten thousand million.
    ASSERT_LE(static_cast<long long>(window->canvasWidth) * window->canvasHeight, 8192LL * 8192LL);
    // Rows are counted by the canvas's own width, which may be smaller than the window's.
    EXPECT_EQ(window->canvas[static_cast<std::size_t>(3 * window->canvasWidth + 2)], 0xFFFFFFu);
    // This point lies inside the window but can't lie inside a canvas of that size. The copy still
    // succeeds and draws nothing there.
    EXPECT_TRUE(BitBlt(GetDC(window), 99990, 99990, 4, 4, white.dc, 0, 0, SRCCOPY));
}

TEST_F(GdiWindowTest, DesktopSizeComesFromTheDisplay) {
    window = CreateWindowExA(0, "GdiTestWindow", "", 0, 0, 0, 100, 80, nullptr, nullptr, nullptr, nullptr);
    HDC dc = GetDC(window);
    EXPECT_GT(GetDeviceCaps(dc, DESKTOPHORZRES), 0);
    // The DC was fetched before the display was set. The new size must show through it all the
    // same, so it is looked up at each call and not kept in the DC.
    platform::testhooks::setTestDisplay(platform::testhooks::TestDisplay{{1600, 900, 32, 60}, {}});
    EXPECT_EQ(GetDeviceCaps(dc, DESKTOPHORZRES), 1600);
    EXPECT_EQ(GetDeviceCaps(dc, DESKTOPVERTRES), 900);
    RECT desktop{};
    EXPECT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
    EXPECT_EQ(desktop.right, 1600);
    // A display of 0 x 0 has no usable size: the desktop's rectangle can't be had, and the DC
    // reports 0.
    platform::testhooks::setTestDisplay(platform::testhooks::TestDisplay{{0, 0, 32, 60}, {}});
    EXPECT_FALSE(GetWindowRect(GetDesktopWindow(), &desktop));
    EXPECT_EQ(GetDeviceCaps(dc, DESKTOPHORZRES), 0);
}

} // namespace
