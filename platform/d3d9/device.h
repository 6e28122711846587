/*
 * Turns Direct3D 9 device calls into OpenGL work on the context of a single window. Shader,
 * texture and declaration bindings go straight to the Pipeline, while the stream, the index buffer
 * and the render states stay in this class and are handed over with each draw. A draw makes the
 * context current, binds drawFramebuffer and then calls the Pipeline. Objects made by the device
 * register through addResource and dropResource, so its lifetime depends on them as well as on its
 * callers. Code that touches OpenGL has to get true from makeCurrent first.
 */
#pragma once
// Internal: the Direct3D device of one window on an OpenGL context of that window. Drawing goes into a
// framebuffer object holding the current render target and depth buffer; Present copies the back buffer,
// scaled, to the window and swaps.
#include "platform/d3d9.h"
#include "platform/d3d9/device_surface.h"
#include "platform/d3d9/pipeline.h"
#include "platform/d3d9/render_states.h"

#include <epoxy/gl.h>

#include <array>
#include <memory>

struct SDL_Window;

namespace platform::d3d9 {

// Constructor and destructor are private, so outside code obtains a device through create and
// gives it up through Release instead of deleting it.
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

    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT CreateVertexBuffer(UINT size, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               HANDLE* shared) override;
    HRESULT CreateIndexBuffer(UINT size, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                              HANDLE* shared) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* shared) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, HANDLE* shared) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality,
                               BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                      HANDLE* shared) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                        const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT SetVertexShaderConstantF(UINT start, const float* values, UINT count) override;
    HRESULT SetPixelShaderConstantF(UINT start, const float* values, UINT count) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                                 UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                   const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                   UINT stride) override;

    // Makes the device's context current; false once its window is gone.
    bool makeCurrent();
    // Dereferences drawing without a test, so it may be called only while a Pipeline exists.
    Pipeline& pipeline() { return *drawing; }
    // The resources this device made keep it alive beside the callers' references; those of the default pool
    // must be gone before a Reset.
    void addResource(D3DPOOL pool);
    // Must receive the pool that was given to addResource, or the count for the default pool would
    // drift. DeviceLink keeps to this by storing the pool at construction and passing it again
    // from its destructor.
    void dropResource(D3DPOOL pool);

private:
    Device(HWND window, SDL_Window* sdlWindow, void* context);
    ~Device() override;
    HRESULT configure(D3DPRESENT_PARAMETERS& parameters);
    void setFullScreen(bool fullScreen);
    void attachTargets();
    void noteDueDeviceLoss();
    void unbindBuffers();
    void releaseHeldTargets();
    void deleteWhenUnused();
    // Copies colour only. The caller must have checked the rectangles and made the context
    // current, as StretchRect does; on return drawFramebuffer is bound again.
    HRESULT blit(AttachableSurface& source, const RECT& from, AttachableSurface& destination, const RECT& to,
                 GLenum filter);

    HWND window;
    SDL_Window* sdlWindow;
    void* context;
    // Starts at 1, the reference that belongs to whoever asked for the device, as is usual for COM
    // objects.
    ULONG references = 1;
    // Kept apart from the callers' count above, since resources hold the device through DeviceLink
    // rather than through AddRef.
    ULONG resourceReferences = 0;
    int defaultPoolResources = 0;
    bool releasingBindings = false;
    D3DPRESENT_PARAMETERS parameters{};
    // Must be filled before textures or surfaces are created: their sizes are compared with
    // MaxTextureWidth and MaxTextureHeight, and the zeros set here would refuse every size.
    D3DCAPS9 caps{};
    // Passed to the Pipeline with each draw, so a changed state needs no OpenGL call until
    // something is drawn.
    DeviceStates states;
    std::unique_ptr<DeviceSurface> backBuffer;
    std::unique_ptr<DeviceSurface> depthSurface;
    AttachableSurface* renderTarget = nullptr;
    AttachableSurface* depthTarget = nullptr;
    IDirect3DSurface9* heldRenderTarget = nullptr;
    IDirect3DSurface9* heldDepthTarget = nullptr;
    GLuint drawFramebuffer = 0;               // the current render target and depth buffer
    GLuint presentFramebuffer = 0;            // the back buffer alone, for Present and screenshots
    // Each blit attaches its own two surfaces here, so nothing may rely on what an earlier copy
    // left attached.
    std::array<GLuint, 2> blitFramebuffers{}; // read and draw side of StretchRect
    std::unique_ptr<Pipeline> drawing;
    // Null while no stream is set, and DrawIndexedPrimitive fails in that case. The draws from
    // memory unset it again.
    IDirect3DVertexBuffer9* streamSource = nullptr;
    // Offset and stride go to the Pipeline together with the buffer's OpenGL name, so the three
    // have to change together.
    UINT streamOffset = 0;
    UINT streamStride = 0;
    // Null while no index buffer is set, which DrawIndexedPrimitive refuses just like a missing
    // stream.
    IDirect3DIndexBuffer9* indices = nullptr;
    bool lost = false;
    bool inScene = false;
    bool cursorShown = true;
};

} // namespace platform::d3d9
