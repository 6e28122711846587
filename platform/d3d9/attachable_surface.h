#pragma once
// Internal: a surface that a framebuffer can draw into: the device's own surfaces, off-screen render targets
// and depth-stencil surfaces, and the levels of render-target textures.
//
// Every such surface keeps its rows top first, the order in which Direct3D samples texture levels, so that
// what is drawn into a texture reads the right way up; drawing therefore flips clip space vertically. The
// back buffer and the other surfaces keep the same order because one depth buffer serves targets of either
// kind: a depth image drawn in one order and tested in the other would be mirrored. Present turns the rows
// round for the window.
#include "platform/d3d9.h"

#include <epoxy/gl.h>

namespace platform::d3d9 {

class AttachableSurface : public IDirect3DSurface9 {
public:
    // Attaches the surface to the framebuffer bound to GL_FRAMEBUFFER.
    virtual void attach(GLenum attachment) const = 0;
    virtual const D3DSURFACE_DESC& description() const = 0;

    HRESULT GetDesc(D3DSURFACE_DESC* out) override {
        if (!out)
            return D3DERR_INVALIDCALL;
        *out = description();
        return D3D_OK;
    }
};

} // namespace platform::d3d9
