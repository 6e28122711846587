#include "platform/win32/sdl_video.h"

#include <SDL.h>

#include <cstdio>

namespace platform {

namespace {

// Drivers that show nothing. SDL falls back to one of them when no display can be reached, and the game would
// then run unseen and could only be killed; they are used only when SDL_VIDEODRIVER names them.
bool isHeadlessVideoDriver(const char* name) {
    return SDL_strcasecmp(name, "offscreen") == 0 || SDL_strcasecmp(name, "dummy") == 0 ||
           SDL_strcasecmp(name, "evdev") == 0;
}

bool startVideo() {
    if (const char* asked = SDL_getenv("SDL_VIDEODRIVER"); asked && *asked)
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (!name || isHeadlessVideoDriver(name))
            continue;
        // Overriding: SDL takes an SDL_VIDEODRIVER set to nothing over a hint, and would then try every driver.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, name, SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
            return true;
    }
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    SDL_SetError("no display can be reached (set SDL_VIDEODRIVER=offscreen to run without one)");
    return false;
}

// The player learns why nothing appears and what to do, once however often the windows ask again; the
// message boxes that follow cannot be shown either and only name the game's own failure.
void reportNoDisplay() {
    static bool reported = false;
    if (reported)
        return;
    reported = true;
    std::fprintf(stderr, "No display was found (DISPLAY and WAYLAND_DISPLAY name none that can be reached). To run "
                         "without one, set SDL_VIDEODRIVER=offscreen.\n");
}

} // namespace

bool ensureVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    // Termination signals keep their default effect: nothing in the program would answer SDL's quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!startVideo()) {
        if (const char* asked = SDL_getenv("SDL_VIDEODRIVER"); !asked || !*asked)
            reportNoDisplay();
        return false;
    }
    // The pixel format of an OpenGL window is chosen when the window is made, so every window asks for the
    // display's needs up front: an OpenGL 3.3 core context with a 24-bit depth and 8-bit stencil buffer.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    // SDL loads the OpenGL library with the first OpenGL window and unloads it with the last; loading it once
    // here keeps the driver from being set up again for every window. Without a driver windows still work.
    SDL_GL_LoadLibrary(nullptr);
    return true;
}

} // namespace platform
