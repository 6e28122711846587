/*
 * Makes the depth surface on construction and again whenever the display restores its evictables;
 * the size is clamped once by the constructor and reused by each create.
 */
#include "framework/Graphics/DepthBuffer.h"
#include "framework/Graphics/Display.h"

#include <algorithm>

namespace Game {

DepthBuffer::DepthBuffer(Display* display, RenderTargetSize size)
    : DisplayEvictable(display), width(std::min<std::uint32_t>(size.width, display->getAdapterCaps().MaxTextureWidth)),
      height(std::min<std::uint32_t>(size.height, display->getAdapterCaps().MaxTextureHeight)) {
    // A request 8192 wide on an adapter limited to 4096 has become 4096 by now.
    createUnlessReleased();
}

DepthBuffer::~DepthBuffer() {
    evict();
}

void DepthBuffer::create() {
    IDirect3DDevice9* device = display->getDevice();
    const MultiSampleChoice samples = checkedMultiSample(display, format, multiSampleType);
    valid = device &&
            SUCCEEDED(device->CreateDepthStencilSurface(width, height, format, samples.type, samples.quality,
                                                        discard ? TRUE : FALSE, &surface, nullptr)) &&
            surface;
    // evict also tidies up after a failed attempt, so create ends with valid true and a surface,
    // or with valid false and null.
    if (!valid)
        evict();
}

void DepthBuffer::evict() {
    if (surface)
        surface->Release();
    surface = nullptr;
    valid = false;
}

} // namespace Game
