/*
 * Answers mode queries for SDL's display 0, or for a test display that replaces SDL completely
 * while it is set. Enumeration and the mode test both read through listedMode, so they see the
 * same list in the same order. The only state kept here is the optional test display; modes are
 * looked up afresh on each call, so setting or clearing it takes effect at once.
 */
#include "platform/win32/display_modes.h"
#include "platform/testhooks/test_display.h"
#include "platform/win32/sdl_video.h"

#include <SDL.h>

#include <cstring>
#include <optional>

namespace {

using platform::testhooks::TestDisplayMode;

std::optional<platform::testhooks::TestDisplay>& testDisplaySlot() {
    static std::optional<platform::testhooks::TestDisplay> display;
    return display;
}

// Four-byte formats are 32 bits a pixel to a program, whatever SDL counts as used.
TestDisplayMode modeOf(const SDL_DisplayMode& mode) {
    // SDL counts 24 used bits in a four-byte RGB888 pixel, which becomes 32 here; a two-byte
    // RGB565 stays 16.
    const unsigned bits = SDL_BYTESPERPIXEL(mode.format) == 4 ? 32u : SDL_BITSPERPIXEL(mode.format);
    return {static_cast<unsigned>(mode.w), static_cast<unsigned>(mode.h), bits,
            static_cast<unsigned>(mode.refresh_rate)};
}

std::optional<TestDisplayMode> desktopMode() {
    if (const auto& display = testDisplaySlot())
        return display->desktop;
    SDL_DisplayMode mode;
    if (!platform::ensureVideo() || SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return std::nullopt;
    return modeOf(mode);
}

std::optional<TestDisplayMode> listedMode(DWORD index) {
    if (const auto& display = testDisplaySlot()) {
        if (index >= display->modes.size())
            return std::nullopt;
        return display->modes[index];
    }
    // SDL reports an error as a negative count. It is raised to 0 before the cast, or -1 would
    // become a huge DWORD and let every index through.
    if (!platform::ensureVideo() || index >= static_cast<DWORD>(std::max(0, SDL_GetNumDisplayModes(0))))
        return std::nullopt;
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(0, static_cast<int>(index), &mode) != 0)
        return std::nullopt;
    // Some drivers list a 0 x 0 mode of no known format for the one mode they have: the desktop's.
    if (mode.w == 0 || mode.h == 0)
        return desktopMode();
    return modeOf(mode);
}

// The two special numbers lie at the top of the DWORD range and must be picked out before the
// number is used as an index.
std::optional<TestDisplayMode> modeNumbered(DWORD number) {
    if (number == ENUM_CURRENT_SETTINGS || number == ENUM_REGISTRY_SETTINGS)
        return desktopMode();
    return listedMode(number);
}

} // namespace

namespace platform::testhooks {

void setTestDisplay(std::optional<TestDisplay> display) {
    testDisplaySlot() = std::move(display);
}

const std::optional<TestDisplay>& testDisplay() {
    return testDisplaySlot();
}

} // namespace platform::testhooks

BOOL EnumDisplaySettingsA(LPCSTR deviceName, DWORD modeNumber, DEVMODEA* mode) {
    if (!mode || deviceName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto found = modeNumbered(modeNumber);
    if (!found || found->width == 0 || found->height == 0)
        return FALSE;
    // Everything the caller had in the structure is wiped, dmSize included; fields not named in
    // dmFields stay zero.
    std::memset(mode, 0, sizeof *mode);
    mode->dmSize = sizeof(DEVMODEA);
    mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    mode->dmBitsPerPel = found->bitsPerPixel;
    mode->dmPelsWidth = found->width;
    mode->dmPelsHeight = found->height;
    mode->dmDisplayFrequency = found->refreshRate;
    return TRUE;
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    if (!mode)
        return DISP_CHANGE_SUCCESSFUL; // back to the desktop mode, which never changed
    if (!(flags & CDS_TEST))
        return DISP_CHANGE_FAILED;
    // A field missing from dmFields matches anything. With only width and height named, 1024 x 768
    // is accepted at whatever depth and rate it is listed; with dmFields 0 the first listed mode
    // matches.
    const auto matches = [&](const TestDisplayMode& listed) {
        return (!(mode->dmFields & DM_BITSPERPEL) || mode->dmBitsPerPel == listed.bitsPerPixel) &&
               (!(mode->dmFields & DM_PELSWIDTH) || mode->dmPelsWidth == listed.width) &&
               (!(mode->dmFields & DM_PELSHEIGHT) || mode->dmPelsHeight == listed.height) &&
               (!(mode->dmFields & DM_DISPLAYFREQUENCY) || mode->dmDisplayFrequency == listed.refreshRate);
    };
    // The loop has no bound of its own: it ends when listedMode runs out, so an empty list gives
    // DISP_CHANGE_BADMODE at once.
    for (DWORD i = 0;; ++i) {
        const auto listed = listedMode(i);
        if (!listed)
            return DISP_CHANGE_BADMODE;
        if (matches(*listed))
            return DISP_CHANGE_SUCCESSFUL;
    }
}
