#pragma once
// Internal: the device's own surfaces, the back buffer and the automatic depth-stencil buffer, each an
// OpenGL renderbuffer. As in Direct3D they have no life of their own: references held by callers are
// references on the device.
#include "platform/d3d9/attachable_surface.h"

#include <epoxy/gl.h>

namespace platform::d3d9 {

class DeviceSurface final : public AttachableSurface {
public:
    // The renderbuffer belongs to the device's context and goes with it; the owner's context must be current.
    DeviceSurface(IUnknown& owner, D3DFORMAT format, DWORD usage);
    DeviceSurface(const DeviceSurface&) = delete;
    DeviceSurface& operator=(const DeviceSurface&) = delete;
    ~DeviceSurface() override = default;

    ULONG AddRef() override;
    ULONG Release() override;
    void attach(GLenum attachment) const override;
    const D3DSURFACE_DESC& description() const override { return desc; }

    // Allocates storage of the new size; the contents are undefined afterwards.
    void resize(UINT width, UINT height);
    GLuint renderbuffer() const { return name; }
    // References taken by callers through GetRenderTarget and GetDepthStencilSurface and not yet released.
    int heldByCallers() const { return callerReferences; }

private:
    IUnknown& owner;
    D3DSURFACE_DESC desc{};
    GLuint name = 0;
    int callerReferences = 0;
};

} // namespace platform::d3d9
