#pragma once
// Internal: the Direct3D device of one window on an OpenGL context of that window. Drawing goes into a
// framebuffer object holding the current render target and depth buffer; Present copies the back buffer,
// scaled, to the window and swaps.
#include "platform/d3d9.h"
#include "platform/d3d9/device_surface.h"
#include "platform/d3d9/render_states.h"

#include <epoxy/gl.h>

#include <memory>

struct SDL_Window;

namespace platform::d3d9 {

class Device final : public IDirect3DDevice9 {
public:
    // Fills in a zero back-buffer size from the window's client area, as Direct3D does.
    static HRESULT create(HWND focusWindow, D3DPRESENT_PARAMETERS& parameters, IDirect3DDevice9** device);

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT TestCooperativeLevel() override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const RGNDATA* dirtyRegion) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD rectCount, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
    BOOL ShowCursor(BOOL show) override;

private:
    Device(HWND window, SDL_Window* sdlWindow, void* context);
    ~Device() override;

    // Makes the device's context current; false once its window is gone.
    bool makeCurrent();
    HRESULT configure(D3DPRESENT_PARAMETERS& parameters);
    void attachTargets();
    void noteDueDeviceLoss();
    void unbindBuffers();

    HWND window;
    SDL_Window* sdlWindow;
    void* context;
    ULONG references = 1;
    D3DPRESENT_PARAMETERS parameters{};
    D3DCAPS9 caps{};
    DeviceStates states;
    std::unique_ptr<DeviceSurface> backBuffer;
    std::unique_ptr<DeviceSurface> depthSurface;
    DeviceSurface* renderTarget = nullptr;
    DeviceSurface* depthTarget = nullptr;
    GLuint drawFramebuffer = 0;    // the current render target and depth buffer
    GLuint presentFramebuffer = 0; // the back buffer alone, for Present and screenshots
    IDirect3DVertexBuffer9* streamSource = nullptr;
    UINT streamOffset = 0;
    UINT streamStride = 0;
    IDirect3DIndexBuffer9* indices = nullptr;
    bool lost = false;
    bool inScene = false;
    bool cursorShown = true;
};

} // namespace platform::d3d9
