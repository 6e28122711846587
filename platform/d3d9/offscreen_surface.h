#pragma once
// Internal: render-target and depth-stencil surfaces of their own, OpenGL renderbuffers, multisampled when
// asked. Multisampled colour reaches a texture through StretchRect.
#include "platform/d3d9/attachable_surface.h"
#include "platform/d3d9/device_resource.h"
#include "platform/d3d9/formats.h"

#include <epoxy/gl.h>

namespace platform::d3d9 {

class OffscreenSurface final : public DeviceResource<AttachableSurface> {
public:
    OffscreenSurface(Device& device, UINT width, UINT height, const FormatInfo& format, D3DMULTISAMPLE_TYPE samples,
                     DWORD usage);

    void attach(GLenum attachment) const override;
    const D3DSURFACE_DESC& description() const override { return desc; }

private:
    ~OffscreenSurface() override;

    GLuint name = 0;
    D3DSURFACE_DESC desc{};
};

} // namespace platform::d3d9
