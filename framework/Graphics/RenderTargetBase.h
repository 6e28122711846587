#pragma once
// A colour render target: the surface that the display binds, and the texture that shaders sample.
#include "framework/Graphics/DisplayEvictable.h"
#include "platform/d3d9.h"

#include <cstdint>
#include <memory>

namespace Game {

struct RenderTargetSize {
    std::uint32_t width;
    std::uint32_t height;
};

class RenderTargetBase : public DisplayEvictable {
public:
    ~RenderTargetBase() override;

    void evict() override;
    // Copies a separate drawing surface into the texture, where there is one.
    virtual void resolve() = 0;
    virtual D3DMULTISAMPLE_TYPE getMultiSampleType() const = 0;

    // SetTexture(stage, texture); the stage is remembered when it is below the sampler count.
    void bindToSampler(DWORD stage);
    // Clears every remembered stage.
    void unbindFromAllSamplers();

    IDirect3DSurface9* getSurface() const { return surface; }
    IDirect3DTexture9* getTexture() const { return texture; }

    D3DFORMAT format = D3DFMT_X8R8G8B8;
    std::uint32_t width;
    std::uint32_t height;
    IDirect3DSurface9* surface = nullptr;
    IDirect3DTexture9* texture = nullptr;
    std::unique_ptr<unsigned char[]> bound; // one byte per sampler of the adapter

protected:
    // The size clamped to the adapter's largest texture.
    RenderTargetBase(Display* display, RenderTargetSize size, D3DFORMAT format);
    void releaseObjects();
    DWORD samplerCount() const;
};

// A render-target texture whose level 0 is the surface drawn into.
class RenderTarget : public RenderTargetBase {
public:
    RenderTarget(Display* display, RenderTargetSize size);

    const char* getTypeName() const override { return "RenderTarget"; }
    void create() override;
    void resolve() override {}
    D3DMULTISAMPLE_TYPE getMultiSampleType() const override { return D3DMULTISAMPLE_NONE; }
};

// A separate (possibly multisampled) surface drawn into, and a texture of the same size and format that
// resolve copies it into.
class MultiSampledRenderTarget : public RenderTargetBase {
public:
    MultiSampledRenderTarget(Display* display, RenderTargetSize size, D3DFORMAT format);

    const char* getTypeName() const override { return "MultiSampledRenderTarget"; }
    void create() override;
    void resolve() override;
    D3DMULTISAMPLE_TYPE getMultiSampleType() const override { return multiSampleType; }

    D3DMULTISAMPLE_TYPE multiSampleType = D3DMULTISAMPLE_NONE;
};

// The multisample type and quality that the adapter confirms for the format: the requested type with its
// highest quality, or no multisampling with quality 0 when the adapter refuses the type.
struct MultiSampleChoice {
    D3DMULTISAMPLE_TYPE type;
    DWORD quality;
};
MultiSampleChoice checkedMultiSample(Display* display, D3DFORMAT format, D3DMULTISAMPLE_TYPE requested);

} // namespace Game
