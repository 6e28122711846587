#include "platform/win32/window_pixels.h"
#include "platform/d3d9/screenshot.h"
#include "platform/testhooks/schedules.h"
#include "platform/win32/window_record.h"

#include <SDL.h>

namespace {

// A window drawn through its DC shows those pixels; a window with a Direct3D device never draws through its DC,
// so its canvas stays empty and its surface untouched.
bool showsCanvas(const HWND__& window) {
    return !window.parent && window.sdlWindow && window.visible && !window.canvas.empty();
}

void showCanvas(HWND__& window) {
    // The driver's own framebuffer, not one through an SDL renderer: a renderer would put an OpenGL context on a
    // window that a Direct3D device may want later, and start the OpenGL driver for a few rectangles.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* surface = SDL_GetWindowSurface(window.sdlWindow);
    if (!surface)
        return;
    SDL_Surface* canvas =
        SDL_CreateRGBSurfaceWithFormatFrom(window.canvas.data(), window.canvasWidth, window.canvasHeight, 32,
                                           window.canvasWidth * 4, SDL_PIXELFORMAT_RGB888);
    if (!canvas)
        return;
    SDL_SetSurfaceBlendMode(canvas, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(canvas, nullptr, surface, nullptr);
    SDL_FreeSurface(canvas);
    SDL_UpdateWindowSurface(window.sdlWindow);
}

void writeCanvas(const HWND__& window, const std::string& file) {
    std::vector<unsigned char> rgba(window.canvas.size() * 4);
    for (std::size_t i = 0; i < window.canvas.size(); ++i) {
        const std::uint32_t pixel = window.canvas[i];
        rgba[i * 4 + 0] = static_cast<unsigned char>(pixel >> 16);
        rgba[i * 4 + 1] = static_cast<unsigned char>(pixel >> 8);
        rgba[i * 4 + 2] = static_cast<unsigned char>(pixel);
    }
    platform::d3d9::writeScreenshotPixels(file, window.canvasWidth, window.canvasHeight, rgba);
}

} // namespace

namespace platform {

void showWindowPixels() {
    HWND shown = nullptr;
    for (HWND window : liveWindows()) {
        if (!showsCanvas(*window))
            continue;
        if (!shown || window == GetForegroundWindow())
            shown = window;
        if (window->canvasChanged) {
            window->canvasChanged = false;
            showCanvas(*window);
        }
    }
    // Screenshots of the frame go to the window drawn through its DC, when there is one; otherwise the
    // Direct3D device takes them at its next Present.
    if (shown)
        for (const std::string& file : testhooks::takeDueScreenshots())
            writeCanvas(*shown, file);
}

} // namespace platform
