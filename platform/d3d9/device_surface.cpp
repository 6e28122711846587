/*
 * Backs the device's own surfaces with an OpenGL renderbuffer whose name is made at construction,
 * while its storage and its size in desc come from resize(). Reference calls go to the owner, with
 * a separate tally of those that arrived through this surface.
 */
#include "platform/d3d9/device_surface.h"

namespace platform::d3d9 {

DeviceSurface::DeviceSurface(IUnknown& owner, D3DFORMAT format, DWORD usage) : owner(owner) {
    desc.Format = format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = usage;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.MultiSampleType = D3DMULTISAMPLE_NONE;
    glGenRenderbuffers(1, &name);
}

ULONG DeviceSurface::AddRef() {
    ++callerReferences;
    return owner.AddRef();
}

ULONG DeviceSurface::Release() {
    // Counted before the owner is told, because that call may end the owner and this surface with
    // it.
    --callerReferences;
    return owner.Release();
}

void DeviceSurface::attach(GLenum attachment) const {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, name);
}

void DeviceSurface::resize(UINT width, UINT height) {
    desc.Width = width;
    desc.Height = height;
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    // Any format other than D3DFMT_D24S8 gets RGBA8 storage.
    glRenderbufferStorage(GL_RENDERBUFFER, desc.Format == D3DFMT_D24S8 ? GL_DEPTH24_STENCIL8 : GL_RGBA8,
                          static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

} // namespace platform::d3d9
