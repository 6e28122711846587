#pragma once
// Test helper for tests that need an OpenGL context: they skip where none can be made, except under CI (the
// variable CI set), where a missing context fails the test so that CI never passes by skipping.
#include "platform/Headless.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace testing_support {

inline bool openGlContextCanBeMade() {
    useHeadlessDrivers();
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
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

#define REQUIRE_OPENGL()                                                                                             \
    do {                                                                                                             \
        static const bool available = testing_support::openGlContextCanBeMade();                                     \
        if (!available) {                                                                                            \
            if (std::getenv("CI"))                                                                                   \
                FAIL() << "no OpenGL context can be made: " << SDL_GetError();                                       \
            GTEST_SKIP() << "no OpenGL context can be made: " << SDL_GetError();                                     \
        }                                                                                                            \
    } while (false)
