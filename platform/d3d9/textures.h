#pragma once
// Internal: 2D and cube textures as OpenGL textures, the surfaces of render-target texture levels, and what
// SetTexture needs of either kind.
#include "platform/d3d9/attachable_surface.h"
#include "platform/d3d9/device_resource.h"
#include "platform/d3d9/formats.h"

#include <epoxy/gl.h>

#include <memory>
#include <vector>

namespace platform::d3d9 {

class SampledTexture {
public:
    virtual GLenum glTarget() const = 0;
    virtual GLuint glName() const = 0;

protected:
    ~SampledTexture() = default;
};

// The number of levels of a full chain down to 1 x 1.
UINT fullChainLevels(UINT width, UINT height);

class Texture;

class TextureSurface final : public AttachableSurface {
public:
    TextureSurface(Texture& texture, UINT level, const D3DSURFACE_DESC& desc);
    ULONG AddRef() override;
    ULONG Release() override;
    void attach(GLenum attachment) const override;
    const D3DSURFACE_DESC& description() const override { return desc; }

private:
    Texture& texture;
    UINT level;
    D3DSURFACE_DESC desc;
};

class Texture final : public DeviceResource<IDirect3DTexture9>, public SampledTexture {
public:
    // The caller has checked the format, the size against the device's limits and the level count.
    Texture(Device& device, UINT width, UINT height, UINT levels, DWORD usage, const FormatInfo& format, D3DPOOL pool);

    DWORD GetLevelCount() override { return levels; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    GLenum glTarget() const override { return GL_TEXTURE_2D; }
    GLuint glName() const override { return name; }
    // Replaces a level's texels with pixels in the format's OpenGL layout, rows top first; false when the
    // device's window is gone.
    bool uploadLevel(UINT level, const void* pixels);
    // Fills the levels below 0 from level 0.
    bool generateLevels();

private:
    ~Texture() override;
    D3DSURFACE_DESC levelDesc(UINT level) const;

    GLuint name = 0;
    UINT width;
    UINT height;
    UINT levels;
    DWORD usage;
    const FormatInfo& format;
    D3DPOOL pool;
    std::vector<std::unique_ptr<TextureSurface>> surfaces;
    std::vector<unsigned char> staging;
    int lockedLevel = -1;
    bool lockedReadOnly = false;
};

class CubeTexture final : public DeviceResource<IDirect3DCubeTexture9>, public SampledTexture {
public:
    CubeTexture(Device& device, UINT edge, UINT levels, DWORD usage, const FormatInfo& format, D3DPOOL pool);

    DWORD GetLevelCount() override { return levels; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;

    GLenum glTarget() const override { return GL_TEXTURE_CUBE_MAP; }
    GLuint glName() const override { return name; }
    bool uploadLevel(D3DCUBEMAP_FACES face, UINT level, const void* pixels);

private:
    ~CubeTexture() override;

    GLuint name = 0;
    UINT edge;
    UINT levels;
    DWORD usage;
    const FormatInfo& format;
    D3DPOOL pool;
};

} // namespace platform::d3d9
