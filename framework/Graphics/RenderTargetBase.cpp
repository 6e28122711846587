/*
 * Provides colour targets that are drawn into and then sampled as textures. RenderTarget draws
 * straight into its texture, while MultiSampledRenderTarget draws into a separate surface, so its
 * texture shows the result only after resolve. The base clamps the size, releases the objects and
 * notes the sampler stages its texture was bound to, so that they can be cleared later.
 */
#include "framework/Graphics/RenderTargetBase.h"
#include "framework/Graphics/Display.h"

#include <algorithm>

namespace Game {
namespace {

template <class T> void release(T*& object) {
    if (object)
        object->Release();
    object = nullptr;
}

} // namespace

MultiSampleChoice checkedMultiSample(Display* display, D3DFORMAT format, D3DMULTISAMPLE_TYPE requested) {
    DWORD levels = 0;
    IDirect3D9* direct3D = display->getDirect3D();
    if (!direct3D ||
        FAILED(direct3D->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, format,
                                                    display->getPresentParameters().Windowed, requested, &levels)) ||
        levels == 0)
        return {D3DMULTISAMPLE_NONE, 0};
    // Qualities run from 0 to levels - 1, so 4 levels give quality 3. A count of 0 has been turned
    // away above, where the subtraction would wrap around.
    return {requested, levels - 1};
}

// DisplayEvictable is constructed first and sets display, which samplerCount needs for the last
// initialiser. create is left to the derived constructors, as it is still pure here.
RenderTargetBase::RenderTargetBase(Display* display, RenderTargetSize size, D3DFORMAT format)
    : DisplayEvictable(display), format(format),
      width(std::min<std::uint32_t>(size.width, display->getAdapterCaps().MaxTextureWidth)),
      height(std::min<std::uint32_t>(size.height, display->getAdapterCaps().MaxTextureHeight)),
      bound(new unsigned char[samplerCount()]()) {}

RenderTargetBase::~RenderTargetBase() {
    releaseObjects();
}

DWORD RenderTargetBase::samplerCount() const {
    return display->getAdapterCaps().MaxSimultaneousTextures;
}

void RenderTargetBase::releaseObjects() {
    // In a RenderTarget the surface is level 0 of the texture but carries its own reference from
    // GetSurfaceLevel, so both need a release.
    release(surface);
    release(texture);
}

void RenderTargetBase::evict() {
    releaseObjects();
    valid = false;
}

void RenderTargetBase::bindToSampler(DWORD stage) {
    if (IDirect3DDevice9* device = display->getDevice())
        device->SetTexture(stage, texture);
    // With 16 samplers, bound has entries 0 to 15; stage 16 would reach the device but not be
    // noted.
    if (stage < samplerCount())
        bound[stage] = 1;
}

void RenderTargetBase::unbindFromAllSamplers() {
    IDirect3DDevice9* device = display->getDevice();
    // Stages are cleared by number, without looking at which texture is set there now.
    for (DWORD stage = 0; stage < samplerCount(); ++stage)
        if (bound[stage]) {
            if (device)
                device->SetTexture(stage, nullptr);
            bound[stage] = 0;
        }
}

RenderTarget::RenderTarget(Display* display, RenderTargetSize size) : RenderTargetBase(display, size, D3DFMT_G32R32F) {
    createUnlessReleased();
}

void RenderTarget::create() {
    IDirect3DDevice9* device = display->getDevice();
    // The chain stops at the first failure, so GetSurfaceLevel is reached only with a texture in
    // hand.
    valid = device &&
            SUCCEEDED(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture,
                                            nullptr)) &&
            texture && SUCCEEDED(texture->GetSurfaceLevel(0, &surface)) && surface;
    if (!valid)
        releaseObjects();
}

MultiSampledRenderTarget::MultiSampledRenderTarget(Display* display, RenderTargetSize size, D3DFORMAT format)
    : RenderTargetBase(display, size, format) {
    createUnlessReleased();
}

void MultiSampledRenderTarget::create() {
    IDirect3DDevice9* device = display->getDevice();
    const MultiSampleChoice samples = checkedMultiSample(display, format, multiSampleType);
    valid = device &&
            SUCCEEDED(device->CreateRenderTarget(width, height, format, samples.type, samples.quality, FALSE, &surface,
                                                 nullptr)) &&
            surface &&
            SUCCEEDED(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture,
                                            nullptr)) &&
            texture;
    // The surface may exist although the texture failed. Dropping both lets the next create start
    // from null pointers instead of overwriting a live one.
    if (!valid)
        releaseObjects();
}

void MultiSampledRenderTarget::resolve() {
    IDirect3DDevice9* device = display->getDevice();
    IDirect3DSurface9* level = nullptr;
    // create and evict leave both objects or neither, so testing the texture covers the surface as
    // well.
    if (!device || !texture || FAILED(texture->GetSurfaceLevel(0, &level)))
        return;
    // Size and format match on both sides, so no filter is needed; a multisampled source is
    // reduced to one sample per pixel by the copy.
    device->StretchRect(surface, nullptr, level, nullptr, D3DTEXF_NONE);
    // GetSurfaceLevel added a reference; keeping it would hold the texture in the default pool and
    // make a later Reset fail.
    level->Release();
}

} // namespace Game
