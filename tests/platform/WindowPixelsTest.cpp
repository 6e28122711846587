/*
 * Checks that what a window procedure paints reaches both a screenshot file and the SDL window
 * surface, with a child button drawn on top. The case registers a class, makes the window and its
 * button, and asks for a screenshot a few frames ahead through an environment variable.
 * GetMessageA then advances the frames and DispatchMessageA lets the window paint, until the file
 * appears and its pixels can be compared.
 */
#include "platform/d3dx9/file_bytes.h"
#include "platform/d3dx9/image_file.h"
#include "platform/testhooks/frame_counter.h"
#include "platform/win32.h"
#include "platform/win32/gdi_records.h"
#include "platform/win32/window_record.h"
#include "support/Headless.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

LRESULT windowPixelsTestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        // Paints a blue client area through a memory DC, as the settings window does.
        HDC back = CreateCompatibleDC(GetDC(window));
        HBITMAP bitmap = CreateCompatibleBitmap(GetDC(window), 200, 100);
        const HGDIOBJ previous = SelectObject(back, bitmap);
        std::fill(bitmap->pixels.begin(), bitmap->pixels.end(), 0x0000FFu);
        BitBlt(GetDC(window), 0, 0, 200, 100, back, 0, 0, SRCCOPY);
        // The bitmap has to be out of the DC before it is deleted, as GDI does not delete a bitmap
        // that is still selected.
        SelectObject(back, previous);
        DeleteObject(bitmap);
        DeleteDC(back);
    }
    // Painting through GetDC does not mark the window as painted, as BeginPaint would, so WM_PAINT
    // goes on to the default procedure too.
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST(WindowPixelsTest, TheWindowShowsAndScreenshotsItsPixelsWithItsControls) {
    testing_support::useHeadlessDrivers();
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &windowPixelsTestProc;
    windowClass.lpszClassName = "WindowPixelsTest";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    HWND window =
        CreateWindowExA(0, "WindowPixelsTest", "", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    HWND button = CreateWindowExA(0, "BUTTON", "Quit", WS_CHILD | WS_VISIBLE, 100, 50, 80, 24, window,
                                  reinterpret_cast<HMENU>(1), nullptr, nullptr);
    ASSERT_NE(button, nullptr);

    // The process id keeps test runs at the same time from sharing a file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("korvalde-window-pixels-" + std::to_string(::getpid()) + ".png");
    // Three frames ahead, so the window can be painted before its picture is taken.
    const unsigned long due = platform::testhooks::currentFrame() + 3;
    setenv("KORVALDE_SCREENSHOT", (std::to_string(due) + ":" + file.string()).c_str(), 1);
    // One frame per call; with a screenshot due the loop never waits for input that is not coming.
    MSG message;
    // The limit of ten turns ends the case if the file never comes.
    for (int turn = 0; turn < 10 && !std::filesystem::exists(file); ++turn) {
        const unsigned long before = platform::testhooks::currentFrame();
        ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), TRUE);
        EXPECT_EQ(platform::testhooks::currentFrame(), before + 1);
        DispatchMessageA(&message);
    }
    unsetenv("KORVALDE_SCREENSHOT");
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(platform::testhooks::currentFrame(), due);
    const auto bytes = platform::d3dx9::readFileBytes(file.string().c_str());
    // Removed as soon as its bytes are in memory, so a failing check below leaves no file behind.
    std::filesystem::remove(file);
    ASSERT_TRUE(bytes);
    const auto image = platform::d3dx9::decodeImageFile(bytes->data(), bytes->size(), 4096);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 200u);
    ASSERT_EQ(image->height, 100u);
    // Texels are B, G, R, A: blue backdrop, then the button's white top edge and grey face.
    const auto texel = [&](int x, int y) {
        // Four bytes per texel and 200 texels per row: (5, 5) starts at byte (5 * 200 + 5) * 4 =
        // 4020.
        const unsigned char* t = &image->texels[static_cast<std::size_t>(y * 200 + x) * 4];
        return (std::uint32_t{t[2]} << 16) | (std::uint32_t{t[1]} << 8) | t[0];
    };
    // The button covers x 100 to 179 and y 50 to 73. The first point lies outside it, the second
    // on its top row, and the third three pixels in from its corner, past the edge.
    EXPECT_EQ(texel(5, 5), 0x0000FFu);
    EXPECT_EQ(texel(110, 50), 0xFFFFFFu);
    EXPECT_EQ(texel(103, 53), 0xF0F0F0u);

    SDL_Surface* surface = SDL_GetWindowSurface(window->sdlWindow);
    ASSERT_NE(surface, nullptr);
    SDL_LockSurface(surface);
    Uint8 r = 0, g = 0, b = 0;
    // Rows are pitch bytes apart, which can be more than the pixels need. Row 5 plus 20 bytes is
    // pixel (5, 5) at four bytes each, and SDL_GetRGB sorts out the channel order from the format.
    SDL_GetRGB(*reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(surface->pixels) + 5 * surface->pitch + 20),
               surface->format, &r, &g, &b);
    SDL_UnlockSurface(surface);
    EXPECT_EQ((std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b, 0x0000FFu);
    DestroyWindow(window);
}

} // namespace
