/*
 * Reads the limits of the OpenGL implementation and presents them as Direct3D caps. The adapter's
 * answers come from a temporary hidden window and context, are taken at the first request and then
 * shared by the caps, the sample limit and the renderer name. Tests can put their own renderer
 * name in front of the one found.
 */
#include "platform/d3d9/gl_caps.h"
#include "platform/gl_renderer.h"
#include "platform/win32/sdl_video.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace platform::d3d9 {
namespace {

DWORD integerLimit(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    // A negative value would turn into a huge limit when cast to DWORD, so it becomes 0.
    return static_cast<DWORD>(std::max(0, value));
}

struct Adapter {
    D3DCAPS9 caps;
    DWORD maxSamples;
    std::string renderer;
};

std::string currentRendererName() {
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString returns null on failure, and a std::string must not be built from null.
    return name ? name : "";
}

std::optional<std::string>& testRendererName() {
    static std::optional<std::string> name;
    return name;
}

std::optional<Adapter> queryAdapter() {
    if (!ensureVideo())
        return std::nullopt;
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (!window)
        return std::nullopt;
    std::optional<Adapter> caps;
    // Creating a context makes it current, so the caller's context and window are noted first and
    // put back at the end.
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
        // All three reads need the new context, so they are done before it is deleted.
        caps = Adapter{capsOfCurrentContext(), integerLimit(GL_MAX_SAMPLES), currentRendererName()};
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(window);
    if (previousContext)
        SDL_GL_MakeCurrent(previousWindow, previousContext);
    return caps;
}

} // namespace

D3DCAPS9 capsOfCurrentContext() {
    D3DCAPS9 caps{};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.AdapterOrdinal = D3DADAPTER_DEFAULT;
    caps.MaxTextureWidth = integerLimit(GL_MAX_TEXTURE_SIZE);
    caps.MaxTextureHeight = caps.MaxTextureWidth;
    caps.MaxAnisotropy = 1;
    // The anisotropy limit may be queried only where OpenGL 4.6 or one of the extensions defines
    // it; elsewhere the value stays 1.
    if (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")) {
        GLfloat anisotropy = 1;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &anisotropy);
        caps.MaxAnisotropy = static_cast<DWORD>(std::max(1.0f, anisotropy));
    }
    // Direct3D 9 knows at most 8 texture stages and 4 simultaneous render targets.
    caps.MaxSimultaneousTextures = std::min<DWORD>(8, integerLimit(GL_MAX_TEXTURE_IMAGE_UNITS));
    caps.NumSimultaneousRTs = std::min<DWORD>(4, integerLimit(GL_MAX_DRAW_BUFFERS));
    caps.MaxStreams = 1;
    caps.VertexShaderVersion = 0xFFFE0300; // vs_3_0
    caps.PixelShaderVersion = 0xFFFF0300;  // ps_3_0
    return caps;
}

const std::optional<Adapter>& adapter() {
    // The static runs the query once, and a failed query is remembered too: later calls do not try
    // again.
    static const std::optional<Adapter> queried = queryAdapter();
    return queried;
}

bool adapterCaps(D3DCAPS9& caps) {
    // On failure the caller's structure is zeroed rather than left as it was.
    caps = adapter() ? adapter()->caps : D3DCAPS9{};
    return adapter().has_value();
}

DWORD adapterMaxSamples() {
    return adapter() ? adapter()->maxSamples : 0;
}

} // namespace platform::d3d9

namespace platform {

std::string openGlRendererName() {
    // The test name is looked at first, so no window or context is created when one is set, even
    // an empty one.
    if (const auto& name = d3d9::testRendererName())
        return *name;
    const auto& adapter = d3d9::adapter();
    return adapter ? adapter->renderer : std::string();
}

bool isSoftwareRenderer(const std::string& rendererName) {
    // A match anywhere in the name is enough, since drivers add details around it; the comparison
    // is case-sensitive.
    for (const char* software : {"llvmpipe", "softpipe", "swrast"})
        if (rendererName.find(software) != std::string::npos)
            return true;
    return false;
}

void testhooks::setTestRendererName(std::optional<std::string> name) {
    d3d9::testRendererName() = std::move(name);
}

} // namespace platform
