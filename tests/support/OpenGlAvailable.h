#pragma once
// Test helper for tests that need an OpenGL context: they skip where none can be made, except under CI (the
// variable CI set), where a missing context fails the test so that CI never passes by skipping.
#include "support/Headless.h"
#include "platform/win32/sdl_video.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace testing_support {

inline bool openGlContextCanBeMade() {
    useHeadlessDrivers();
    // The platform's own start of SDL video asks for the context the display uses.
    if (!platform::ensureVideo())
        return false;
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 4, 4, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (!window)
        return false;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context)
        SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    return context != nullptr;
}

} // namespace testing_support

#define REQUIRE_OPENGL()                                                                                               \
    do {                                                                                                               \
        static const bool available = testing_support::openGlContextCanBeMade();                                       \
        if (!available) {                                                                                              \
            if (std::getenv("CI"))                                                                                     \
                FAIL() << "no OpenGL context can be made: " << SDL_GetError();                                         \
            GTEST_SKIP() << "no OpenGL context can be made: " << SDL_GetError();                                       \
        }                                                                                                              \
    } while (false)
