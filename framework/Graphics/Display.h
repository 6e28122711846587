#pragma once
// Owner of the Direct3D object and device of the game window: present parameters from the settings, default
// sampler and render states, the current render target, depth buffer, vertex and index buffer as counted
// references, and the list of evictable resources that a device reset releases and creates again.
#include "framework/Core/ObjectBase.h"
#include "framework/Math/Color.h"
#include "platform/d3d9.h"

namespace Game {

class DepthBuffer;
class DisplayEvictable;
class IndexBuffer;
class RenderTargetBase;
class VertexBuffer;
class Window;

class Display : public ObjectBase {
public:
    // Creates the device and sets its default states. The display exists even when that fails: callers test
    // getDevice for null.
    Display(Window* window, bool fullScreen, unsigned fullScreenWidth, unsigned fullScreenHeight);
    ~Display() override;
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    const char* getTypeName() const override { return "Display"; }

    IDirect3D9* getDirect3D() const { return direct3D; }
    IDirect3DDevice9* getDevice() const { return device; }
    Window* getWindow() const { return window; }
    const D3DPRESENT_PARAMETERS& getPresentParameters() const { return presentParameters; }
    const D3DCAPS9& getAdapterCaps() const { return adapterCaps; }
    // How filtered samplers pass between mip levels: linear on a graphics card; on a renderer that draws on the
    // processor the nearest level, which halves the texture reads of every filtered lookup.
    DWORD getMipFilter() const { return mipFilter; }

    // Each does nothing without a device.
    void beginScene();
    void endScene();
    void present();
    // Target, depth 1.0 and stencil 0.
    void clear(const Color& color);
    // False without a device.
    bool isDeviceLost() const;

    // Null makes the device's own back buffer (depth surface) current again. Setting the current target again
    // still reaches the device.
    void setRenderTarget(RenderTargetBase* target);
    void setDepthBuffer(DepthBuffer* buffer);
    // Binding the buffer that is already current does nothing.
    void setVertexBuffer(VertexBuffer* buffer, unsigned stride);
    void setIndexBuffer(IndexBuffer* buffer);

    // Brings a device that needs resetting back, with a back buffer of the window's current client size (the
    // full-screen size in full screen). A device that is lost and cannot be reset yet is left alone; a failed
    // Reset keeps the evictables released for the next attempt, and evictables made meanwhile start released.
    void reset();
    // Evicts every valid evictable; the restore creates every one that is not valid.
    void releaseEvictables();
    void restoreEvictables();

private:
    friend class DisplayEvictable;

    void createDevice();
    void applyDefaultStates();
    void detachEvictables();

    Window* window;
    IDirect3D9* direct3D = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DCAPS9 adapterCaps{};
    DWORD mipFilter = D3DTEXF_LINEAR;
    D3DPRESENT_PARAMETERS presentParameters{};
    IDirect3DSurface9* deviceBackBuffer = nullptr;
    IDirect3DSurface9* deviceDepthSurface = nullptr;
    unsigned fullScreenWidth;
    unsigned fullScreenHeight;
    DisplayEvictable* evictableHead = nullptr; // newest
    DisplayEvictable* evictableTail = nullptr;
    bool evictablesReleased = false;
    RenderTargetBase* currentRenderTarget = nullptr;
    DepthBuffer* currentDepthBuffer = nullptr;
    VertexBuffer* currentVertexBuffer = nullptr;
    IndexBuffer* currentIndexBuffer = nullptr;
};

} // namespace Game
