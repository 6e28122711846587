#pragma once
// A D24S8 depth-stencil surface in the default pool.
#include "framework/Graphics/DisplayEvictable.h"
#include "framework/Graphics/RenderTargetBase.h"
#include "platform/d3d9.h"

#include <cstdint>

namespace Game {

class DepthBuffer : public DisplayEvictable {
public:
    // The size clamped to the adapter's largest texture; creates the surface at once.
    DepthBuffer(Display* display, RenderTargetSize size);
    ~DepthBuffer() override;

    const char* getTypeName() const override { return "DepthBuffer"; }
    void evict() override;
    void create() override;

    IDirect3DSurface9* getSurface() const { return surface; }

    D3DFORMAT format = D3DFMT_D24S8;
    std::uint32_t width;
    std::uint32_t height;
    D3DMULTISAMPLE_TYPE multiSampleType = D3DMULTISAMPLE_NONE;
    IDirect3DSurface9* surface = nullptr;
    bool discard = false;
};

} // namespace Game
