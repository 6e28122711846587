#pragma once
// Test helper for tests that need an OpenGL context: they skip where none can be made, except under CI (the
// variable CI set), where a missing context fails the test so that CI never passes by skipping.
#include "support/Headless.h"
#include "platform/win32/sdl_video.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

// The OpenGL driver keeps threads (the software rasterizer's, its shader cache's) until its display is closed,
// which nothing does before exit. Still running there, they race the leak checker's suspension of every
// thread, which then crashes now and again after all tests passed. So the test program ends by closing SDL's
// video, with it every window left and the OpenGL library that the platform loaded once for all windows. The
// libraries themselves stay loaded: unloaded, they would take along the pointers that keep what the driver
// allocated for good reachable, and the leak checker would report it.
class CloseVideoAtEnd : public ::testing::Environment {
public:
    void TearDown() override {
        if (!SDL_WasInit(SDL_INIT_VIDEO))
            return;
        keepLibrariesLoaded();
        SDL_GL_UnloadLibrary();
        while (SDL_WasInit(SDL_INIT_VIDEO))
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

private:
    // One more reference to every loaded library, taken outside the iteration, which holds the loader's lock.
    static void keepLibrariesLoaded() {
        std::vector<std::string> names;
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* found) {
                if (info->dlpi_name && *info->dlpi_name)
                    static_cast<std::vector<std::string>*>(found)->push_back(info->dlpi_name);
                return 0;
            },
            &names);
        for (const std::string& name : names)
            dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
};

inline bool openGlContextCanBeMade() {
    useHeadlessDrivers();
    static ::testing::Environment* const closeVideo = ::testing::AddGlobalTestEnvironment(new CloseVideoAtEnd);
    (void)closeVideo;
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
