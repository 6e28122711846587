#include "platform/d3d9/device.h"
#include "platform/d3d9/call_observer.h"
#include "platform/d3d9/gl_caps.h"
#include "platform/d3d9/screenshot.h"
#include "platform/ref_counted.h"
#include "platform/testhooks/schedules.h"
#include "platform/win32/window_record.h"

#include <SDL.h>

#include <algorithm>

namespace platform::d3d9 {
namespace {

bool supportedBackBufferFormat(D3DFORMAT format) {
    return format == D3DFMT_UNKNOWN || format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8;
}

} // namespace

HRESULT Device::create(HWND focusWindow, D3DPRESENT_PARAMETERS& parameters, IDirect3DDevice9** device) {
    *device = nullptr;
    if (testhooks::deviceCreationRefused())
        return D3DERR_NOTAVAILABLE;
    const HWND target = parameters.hDeviceWindow ? parameters.hDeviceWindow : focusWindow;
    const HWND__* record = liveWindow(target);
    if (!record)
        return D3DERR_INVALIDCALL;
    if (!(SDL_GetWindowFlags(record->sdlWindow) & SDL_WINDOW_OPENGL))
        return D3DERR_NOTAVAILABLE;
    SDL_GLContext context = SDL_GL_CreateContext(record->sdlWindow);
    if (!context)
        return D3DERR_NOTAVAILABLE;
    auto* created = new Device(target, record->sdlWindow, context);
    const HRESULT result = created->configure(parameters);
    if (FAILED(result)) {
        created->Release();
        return result;
    }
    *device = created;
    return D3D_OK;
}

Device::Device(HWND window, SDL_Window* sdlWindow, void* context)
    : window(window), sdlWindow(sdlWindow), context(context) {
    SDL_GL_MakeCurrent(sdlWindow, context);
    caps = capsOfCurrentContext();
    glGenFramebuffers(1, &drawFramebuffer);
    glGenFramebuffers(1, &presentFramebuffer);
    glGenFramebuffers(2, blitFramebuffers.data());
    drawing = std::make_unique<Pipeline>();
    backBuffer = std::make_unique<DeviceSurface>(*this, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET);
    depthSurface = std::make_unique<DeviceSurface>(*this, D3DFMT_D24S8, D3DUSAGE_DEPTHSTENCIL);
}

// The OpenGL objects go with the context, so nothing is deleted one by one: the window, and with it the
// surface the context drew to, may already be gone.
Device::~Device() {
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

ULONG Device::AddRef() {
    return ++references;
}

// Bindings hold references on resources, and resources on the device: the callers' last reference lets the
// bindings go, and the device goes with its last resource.
ULONG Device::Release() {
    const ULONG remaining = --references;
    if (remaining == 0) {
        releasingBindings = true;
        unbindBuffers();
        releaseHeldTargets();
        drawing->clearBindings();
        releasingBindings = false;
        deleteWhenUnused();
    }
    return remaining;
}

void Device::addResource(D3DPOOL pool) {
    ++resourceReferences;
    if (pool == D3DPOOL_DEFAULT)
        ++defaultPoolResources;
}

void Device::dropResource(D3DPOOL pool) {
    --resourceReferences;
    if (pool == D3DPOOL_DEFAULT)
        --defaultPoolResources;
    deleteWhenUnused();
}

void Device::deleteWhenUnused() {
    if (references == 0 && resourceReferences == 0 && !releasingBindings)
        delete this;
}

bool Device::makeCurrent() {
    const HWND__* record = liveWindow(window);
    if (!record || record->sdlWindow != sdlWindow)
        return false;
    return SDL_GL_MakeCurrent(sdlWindow, static_cast<SDL_GLContext>(context)) == 0;
}

HRESULT Device::configure(D3DPRESENT_PARAMETERS& requested) {
    if (!makeCurrent())
        return D3DERR_INVALIDCALL;
    if (!supportedBackBufferFormat(requested.BackBufferFormat) || requested.BackBufferCount > 1 ||
        requested.MultiSampleType != D3DMULTISAMPLE_NONE ||
        (requested.EnableAutoDepthStencil && requested.AutoDepthStencilFormat != D3DFMT_D24S8))
        return D3DERR_INVALIDCALL;
    RECT client{};
    GetClientRect(window, &client);
    if (requested.BackBufferWidth == 0)
        requested.BackBufferWidth = static_cast<UINT>(client.right);
    if (requested.BackBufferHeight == 0)
        requested.BackBufferHeight = static_cast<UINT>(client.bottom);
    if (requested.BackBufferWidth == 0 || requested.BackBufferHeight == 0 ||
        requested.BackBufferWidth > caps.MaxTextureWidth || requested.BackBufferHeight > caps.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    if (requested.BackBufferFormat == D3DFMT_UNKNOWN)
        requested.BackBufferFormat = D3DFMT_X8R8G8B8;

    setFullScreen(requested.Windowed == FALSE);
    // Drivers without swap control present at their own pace; that is not a reason to fail.
    SDL_GL_SetSwapInterval(requested.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);

    backBuffer->resize(requested.BackBufferWidth, requested.BackBufferHeight);
    if (requested.EnableAutoDepthStencil)
        depthSurface->resize(requested.BackBufferWidth, requested.BackBufferHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, presentFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backBuffer->renderbuffer());
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return D3DERR_NOTAVAILABLE;

    parameters = requested;
    releaseHeldTargets();
    renderTarget = backBuffer.get();
    depthTarget = requested.EnableAutoDepthStencil ? depthSurface.get() : nullptr;
    attachTargets();
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return D3DERR_NOTAVAILABLE;
    states = defaultStates(requested.EnableAutoDepthStencil != FALSE);
    applyAllRenderStates(states);
    lost = false;
    inScene = false;
    return D3D_OK;
}

// Without a window manager nothing moves a window that goes full screen: a window centred with its frame on a
// display of its own size would keep its client area a caption's height down, leaving a strip of the desktop.
// Full screen therefore covers the display from its origin (placed first: SDL keeps a full-screen window where it
// is); windowed puts the client area back under the frame. Only a change between the two moves the window: a
// Reset that keeps the mode (every WM_SIZE brings one) must leave a window where its window manager put it.
void Device::setFullScreen(bool fullScreen) {
    if (fullScreen == ((SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_FULLSCREEN) != 0))
        return;
    const HWND__* record = liveWindow(window);
    if (fullScreen) {
        SDL_Rect display{};
        const int index = SDL_GetWindowDisplayIndex(sdlWindow);
        if (index >= 0 && SDL_GetDisplayBounds(index, &display) == 0)
            SDL_SetWindowPosition(sdlWindow, display.x, display.y);
        SDL_SetWindowFullscreen(sdlWindow, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    SDL_SetWindowFullscreen(sdlWindow, 0);
    if (record) {
        const RECT insets = frameInsets(record->style, record->exStyle);
        SDL_SetWindowPosition(sdlWindow, record->windowRect.left + insets.left, record->windowRect.top + insets.top);
    }
}

void Device::attachTargets() {
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
    renderTarget->attach(GL_COLOR_ATTACHMENT0);
    if (depthTarget)
        depthTarget->attach(GL_DEPTH_STENCIL_ATTACHMENT);
    else
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    const D3DSURFACE_DESC& target = renderTarget->description();
    glViewport(0, 0, static_cast<GLsizei>(target.Width), static_cast<GLsizei>(target.Height));
}

void Device::noteDueDeviceLoss() {
    if (testhooks::takeDueDeviceLoss())
        lost = true;
}

// The device's own surfaces are parts of the device; any other current surface is held while it is current.
void Device::releaseHeldTargets() {
    replaceHeld(heldRenderTarget, static_cast<IDirect3DSurface9*>(nullptr));
    replaceHeld(heldDepthTarget, static_cast<IDirect3DSurface9*>(nullptr));
}

void Device::unbindBuffers() {
    replaceHeld(streamSource, static_cast<IDirect3DVertexBuffer9*>(nullptr));
    replaceHeld(indices, static_cast<IDirect3DIndexBuffer9*>(nullptr));
    streamOffset = 0;
    streamStride = 0;
}

HRESULT Device::TestCooperativeLevel() {
    noteDueDeviceLoss();
    return lost ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = caps;
    return D3D_OK;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* requested) {
    if (!requested)
        return D3DERR_INVALIDCALL;
    // A Reset drops the bound buffers, shaders and textures whatever its outcome; their hold on resources is the
    // device's own and must not count as the caller still holding them.
    unbindBuffers();
    drawing->clearBindings();
    if (backBuffer->heldByCallers() > 0 || depthSurface->heldByCallers() > 0 || defaultPoolResources > 0)
        return D3DERR_INVALIDCALL;
    return configure(*requested);
}

HRESULT Device::Present(const RECT*, const RECT*, HWND, const RGNDATA*) {
    reportDeviceCall({.method = "Present"});
    noteDueDeviceLoss();
    if (lost)
        return D3DERR_DEVICELOST;
    if (!makeCurrent())
        return D3DERR_INVALIDCALL;
    const auto width = static_cast<GLint>(parameters.BackBufferWidth);
    const auto height = static_cast<GLint>(parameters.BackBufferHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, presentFramebuffer);
    for (const std::string& file : testhooks::takeDueScreenshots())
        writeScreenshot(file, width, height);
    int drawableWidth = 0;
    int drawableHeight = 0;
    SDL_GL_GetDrawableSize(sdlWindow, &drawableWidth, &drawableHeight);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The back buffer keeps its rows top first; the window's framebuffer runs bottom to top.
    glBlitFramebuffer(0, 0, width, height, 0, drawableHeight, drawableWidth, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    SDL_GL_SwapWindow(sdlWindow);
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (index != 0)
        return D3DERR_NOTFOUND;
    renderTarget->AddRef();
    *surface = renderTarget;
    return D3D_OK;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    reportDeviceCall({.method = "SetRenderTarget", .object = surface, .values = {index, 0, 0}});
    auto* target = dynamic_cast<AttachableSurface*>(surface);
    if (index != 0 || !target || !(target->description().Usage & D3DUSAGE_RENDERTARGET) || !makeCurrent())
        return D3DERR_INVALIDCALL;
    renderTarget = target;
    replaceHeld(heldRenderTarget, target == backBuffer.get() ? nullptr : surface);
    attachTargets();
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = depthTarget;
    if (!depthTarget)
        return D3DERR_NOTFOUND;
    depthTarget->AddRef();
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    reportDeviceCall({.method = "SetDepthStencilSurface", .object = surface});
    auto* depth = dynamic_cast<AttachableSurface*>(surface);
    if ((surface && (!depth || !(depth->description().Usage & D3DUSAGE_DEPTHSTENCIL))) || !makeCurrent())
        return D3DERR_INVALIDCALL;
    depthTarget = depth;
    replaceHeld(heldDepthTarget, depth == depthSurface.get() ? nullptr : surface);
    attachTargets();
    return D3D_OK;
}

HRESULT Device::BeginScene() {
    reportDeviceCall({.method = "BeginScene"});
    if (inScene)
        return D3DERR_INVALIDCALL;
    inScene = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    reportDeviceCall({.method = "EndScene"});
    if (!inScene)
        return D3DERR_INVALIDCALL;
    inScene = false;
    return D3D_OK;
}

HRESULT Device::Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    reportDeviceCall({.method = "Clear", .values = {flags, color, stencil}, .depth = z});
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthTarget)
        return D3DERR_INVALIDCALL;
    if (!makeCurrent())
        return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
    // Clear ignores the write masks of the render states in Direct3D; OpenGL's glClear honours them.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(static_cast<float>((color >> 16) & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>((color >> 24) & 0xFF) / 255.0f);
    glClearDepth(std::clamp(z, 0.0f, 1.0f));
    glClearStencil(static_cast<GLint>(stencil));
    GLbitfield buffers = 0;
    if (flags & D3DCLEAR_TARGET)
        buffers |= GL_COLOR_BUFFER_BIT;
    if (flags & D3DCLEAR_ZBUFFER)
        buffers |= GL_DEPTH_BUFFER_BIT;
    if (flags & D3DCLEAR_STENCIL)
        buffers |= GL_STENCIL_BUFFER_BIT;
    if (rectCount == 0 || !rects) {
        glClear(buffers);
    } else {
        // Rows are stored top first, so a rectangle measured from the top is the scissor box as it stands.
        glEnable(GL_SCISSOR_TEST);
        for (DWORD i = 0; i < rectCount; ++i) {
            const D3DRECT& r = rects[i];
            if (r.x2 <= r.x1 || r.y2 <= r.y1)
                continue;
            glScissor(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1);
            glClear(buffers);
        }
        glDisable(GL_SCISSOR_TEST);
    }
    applyRenderState(states, D3DRS_ZWRITEENABLE);
    return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    reportDeviceCall({.method = "SetRenderState", .values = {state, value, 0}});
    if (state >= D3DRS_COUNT)
        return D3DERR_INVALIDCALL;
    states.render[state] = value;
    if (makeCurrent())
        applyRenderState(states, state);
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (state >= D3DRS_COUNT || !value)
        return D3DERR_INVALIDCALL;
    *value = states.render[state];
    return D3D_OK;
}

// Sampler states take effect when textures are bound to the samplers.
HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    reportDeviceCall({.method = "SetSamplerState", .values = {sampler, type, value}});
    if (sampler >= D3DSAMPLER_COUNT || type >= D3DSAMP_COUNT)
        return D3DERR_INVALIDCALL;
    states.sampler[sampler][type] = value;
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    if (sampler >= D3DSAMPLER_COUNT || type >= D3DSAMP_COUNT || !value)
        return D3DERR_INVALIDCALL;
    *value = states.sampler[sampler][type];
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    if (stream >= caps.MaxStreams)
        return D3DERR_INVALIDCALL;
    replaceHeld(streamSource, buffer);
    streamOffset = offset;
    streamStride = stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* buffer) {
    replaceHeld(indices, buffer);
    return D3D_OK;
}

BOOL Device::ShowCursor(BOOL show) {
    const BOOL previous = cursorShown ? TRUE : FALSE;
    cursorShown = show != FALSE;
    return previous;
}

} // namespace platform::d3d9
