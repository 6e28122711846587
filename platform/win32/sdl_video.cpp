#include "platform/win32/sdl_video.h"

#include <SDL.h>

namespace platform {

bool ensureVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    // Termination signals keep their default effect: nothing in the program would answer SDL's quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    // The pixel format of an OpenGL window is chosen when the window is made, so every window asks for the
    // display's needs up front: an OpenGL 3.3 core context with a 24-bit depth and 8-bit stencil buffer.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    return true;
}

} // namespace platform
