/*
 * Owns the Direct3D device from creation to release and steers what depends on it. The constructor
 * creates the device and then sets the default states; the setters keep a counted reference to the
 * current object beside the device's own binding. To bring a device back, reset releases the
 * evictables and the device's two surfaces, calls Reset, sets the states again and restores what
 * was released. The evictablesReleased flag carries that progress across failed attempts, so a
 * caller can repeat reset until it works.
 */
#include "framework/Graphics/Display.h"
#include "framework/Graphics/DepthBuffer.h"
#include "framework/Graphics/IndexBuffer.h"
#include "framework/Graphics/RenderTargetBase.h"
#include "framework/Graphics/VertexBuffer.h"
#include "framework/Settings/SettingsStore.h"
#include "framework/Window/Window.h"
#include "platform/gl_renderer.h"
#include "platform/win32/kernel.h"

#include <algorithm>

namespace Game {
namespace {

template <class T> void releaseInterface(T*& object) {
    if (object)
        object->Release();
    object = nullptr;
}

// The "Anisotropy" setting for the samplers: 0 means 1, anything else is read as unsigned (so a negative
// value asks for the most) and limited to what the adapter offers.
DWORD anisotropyFor(const D3DCAPS9& adapterCaps) {
    const int setting = SettingsStore::getInt("Anisotropy", 1);
    if (setting == 0)
        return 1;
    // With an adapter limit of 16, a setting of 4 gives 4, while -1 becomes 4294967295 and gives
    // 16.
    return std::min(static_cast<DWORD>(setting), adapterCaps.MaxAnisotropy);
}

} // namespace

Display::Display(Window* window, bool fullScreen, unsigned fullScreenWidth, unsigned fullScreenHeight)
    : window(window), fullScreenWidth(fullScreenWidth), fullScreenHeight(fullScreenHeight) {
    presentParameters.Windowed = fullScreen ? FALSE : TRUE;
    createDevice();
    // applyDefaultStates uses the device without testing it, so it must be skipped when creation
    // failed.
    if (device)
        applyDefaultStates();
}

Display::~Display() {
    releaseReference(currentRenderTarget);
    releaseReference(currentDepthBuffer);
    // Binding the back buffer again makes the device let go of any other target's surface before
    // the display gives back its own two surfaces.
    if (device)
        device->SetRenderTarget(0, deviceBackBuffer);
    releaseInterface(deviceBackBuffer);
    releaseInterface(deviceDepthSurface);
    if (currentVertexBuffer && device)
        device->SetStreamSource(0, nullptr, 0, 0);
    releaseReference(currentVertexBuffer);
    if (currentIndexBuffer && device)
        device->SetIndices(nullptr);
    releaseReference(currentIndexBuffer);
    releaseInterface(device);
    releaseInterface(direct3D);
    detachEvictables();
}

// Evictables may outlive the display (their owners decide); each keeps its own device reference, and once
// detached it no longer reaches into the display.
void Display::detachEvictables() {
    for (DisplayEvictable* evictable = evictableHead; evictable;) {
        // The successor is read before the links are cleared; otherwise the loop would stop after
        // the first evictable.
        DisplayEvictable* next = evictable->next;
        evictable->display = nullptr;
        evictable->prev = evictable->next = nullptr;
        evictable = next;
    }
    evictableHead = evictableTail = nullptr;
}

void Display::createDevice() {
    direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!direct3D)
        return;
    // A failed query leaves every limit at 0, so sizes clamped against these caps become 0 as
    // well.
    if (FAILED(direct3D->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &adapterCaps)))
        adapterCaps = D3DCAPS9{};
    // The constructor passes the mode in through Windowed. It is saved here because the next line
    // zeroes the whole structure.
    const bool windowed = presentParameters.Windowed != FALSE;
    presentParameters = D3DPRESENT_PARAMETERS{};
    if (windowed) {
        const WindowSize client = window->getClientSize();
        presentParameters.BackBufferWidth = static_cast<UINT>(client.width);
        presentParameters.BackBufferHeight = static_cast<UINT>(client.height);
    } else {
        presentParameters.BackBufferWidth = fullScreenWidth;
        presentParameters.BackBufferHeight = fullScreenHeight;
    }
    presentParameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    // Direct3D treats 0 as a request for one back buffer.
    presentParameters.BackBufferCount = 0;
    presentParameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    presentParameters.hDeviceWindow = window->getHandle();
    presentParameters.Windowed = windowed ? TRUE : FALSE;
    // Direct3D makes this depth surface itself, in the size of the back buffer. It is the one
    // fetched into deviceDepthSurface below, which setDepthBuffer falls back to for null.
    presentParameters.EnableAutoDepthStencil = TRUE;
    presentParameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    presentParameters.PresentationInterval =
        SettingsStore::getBool("Vsync") ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    if (FAILED(direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window->getHandle(),
                                      D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, &presentParameters,
                                      &device))) {
        device = nullptr;
        return;
    }
    device->ShowCursor(FALSE);
    // Both getters add a reference that the display has to give back before a Reset, which fails
    // while such references are held.
    device->GetRenderTarget(0, &deviceBackBuffer);
    device->GetDepthStencilSurface(&deviceDepthSurface);
}

// Needed after creation and again after each successful Reset, because Reset returns sampler and
// render states to Direct3D's defaults. The device must not be null.
void Display::applyDefaultStates() {
    D3DCAPS9 deviceCaps{};
    device->GetDeviceCaps(&deviceCaps);
    const DWORD anisotropy = anisotropyFor(adapterCaps);
    mipFilter = platform::isSoftwareRenderer(platform::openGlRendererName()) ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    for (DWORD sampler = 0; sampler < deviceCaps.MaxSimultaneousTextures; ++sampler) {
        device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
        device->SetSamplerState(sampler, D3DSAMP_MIPFILTER, mipFilter);
        device->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, anisotropy);
    }
    // Blending and alpha testing start off but configured: source-alpha blending, alpha passing above 48.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device->SetRenderState(D3DRS_ALPHAREF, 48);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // clear fills the depth with 1.0, so with this test even a fragment exactly at the far plane
    // passes, and of two fragments at equal depth the later one wins.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
}

void Display::beginScene() {
    if (device)
        device->BeginScene();
}

void Display::endScene() {
    if (device)
        device->EndScene();
}

void Display::present() {
    if (device)
        device->Present(nullptr, nullptr, nullptr, nullptr);
}

void Display::clear(const Color& color) {
    if (device)
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, color.toArgb(), 1.0f, 0);
}

bool Display::isDeviceLost() const {
    // Any result but D3D_OK counts, so this is true both while the device cannot be reset yet and
    // once it is ready for reset.
    return device && device->TestCooperativeLevel() != D3D_OK;
}

void Display::setRenderTarget(RenderTargetBase* target) {
    // The new target gains its reference before the old one loses its own. If both are the same
    // object, the opposite order could drop its last reference while it is still needed.
    addReference(target);
    releaseReference(currentRenderTarget);
    currentRenderTarget = target;
    if (device)
        device->SetRenderTarget(0, target ? target->getSurface() : deviceBackBuffer);
}

void Display::setDepthBuffer(DepthBuffer* buffer) {
    addReference(buffer);
    releaseReference(currentDepthBuffer);
    currentDepthBuffer = buffer;
    if (device)
        device->SetDepthStencilSurface(buffer ? buffer->getSurface() : deviceDepthSurface);
}

void Display::setVertexBuffer(VertexBuffer* buffer, unsigned stride) {
    if (buffer == currentVertexBuffer)
        return;
    addReference(buffer);
    if (device) {
        if (buffer)
            device->SetStreamSource(0, buffer->getBuffer(), 0, stride);
        else
            device->SetStreamSource(0, nullptr, 0, 0);
    }
    // The old buffer loses its reference only after the device has been moved to the new one.
    releaseReference(currentVertexBuffer);
    currentVertexBuffer = buffer;
}

void Display::setIndexBuffer(IndexBuffer* buffer) {
    if (buffer == currentIndexBuffer)
        return;
    addReference(buffer);
    if (device)
        device->SetIndices(buffer ? buffer->getBuffer() : nullptr);
    releaseReference(currentIndexBuffer);
    currentIndexBuffer = buffer;
}

void Display::reset() {
    if (!device)
        return;
    // D3D_OK passes too, so a working device can be reset to take up a changed window size. A
    // device that is still lost returns here with nothing released.
    const HRESULT level = device->TestCooperativeLevel();
    if (level != D3D_OK && level != D3DERR_DEVICENOTRESET)
        return;
    // After a failed Reset the flag is still set and this block is skipped. Running it twice would
    // hand the device a null back buffer, since both surfaces are already released.
    if (!evictablesReleased) {
        releaseEvictables();
        releaseInterface(deviceBackBuffer);
        releaseInterface(deviceDepthSurface);
    }
    if (presentParameters.Windowed) {
        const WindowSize client = window->getClientSize();
        presentParameters.BackBufferWidth = static_cast<UINT>(client.width);
        presentParameters.BackBufferHeight = static_cast<UINT>(client.height);
    } else {
        presentParameters.BackBufferWidth = fullScreenWidth;
        presentParameters.BackBufferHeight = fullScreenHeight;
    }
    if (FAILED(device->Reset(&presentParameters))) {
        // Gives up the processor briefly, so that a caller retrying in a loop does not spin at
        // full speed.
        Sleep(1);
        return;
    }
    applyDefaultStates();
    device->ShowCursor(FALSE);
    if (evictablesReleased) {
        restoreEvictables();
        // Reset has made a new back buffer and depth surface and bound them, so these calls fetch
        // the replacements for the two released above.
        device->GetRenderTarget(0, &deviceBackBuffer);
        device->GetDepthStencilSurface(&deviceDepthSurface);
    }
}

void Display::releaseEvictables() {
    releaseReference(currentRenderTarget);
    // A bound surface is also held by the device. Moving back to the device's own surfaces first
    // lets the evictions below really free the others, without which Reset would fail. The device
    // must not be null here.
    device->SetRenderTarget(0, deviceBackBuffer);
    releaseReference(currentDepthBuffer);
    device->SetDepthStencilSurface(deviceDepthSurface);
    // The link is read after evict returns, so an evict must neither delete its object nor take it
    // off the list.
    for (DisplayEvictable* evictable = evictableHead; evictable; evictable = evictable->next)
        if (evictable->valid)
            evictable->evict();
    evictablesReleased = true;
}

// An evictable that is valid here was created by its owner after the release; creating it again would leak
// its device object.
void Display::restoreEvictables() {
    for (DisplayEvictable* evictable = evictableHead; evictable; evictable = evictable->next)
        if (!evictable->valid)
            evictable->create();
    // Cleared even if some create failed; such an evictable stays not valid and gets another try
    // at the next restore.
    evictablesReleased = false;
}

} // namespace Game
