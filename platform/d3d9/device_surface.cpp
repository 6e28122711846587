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
    --callerReferences;
    return owner.Release();
}

HRESULT DeviceSurface::GetDesc(D3DSURFACE_DESC* out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = desc;
    return D3D_OK;
}

void DeviceSurface::resize(UINT width, UINT height) {
    desc.Width = width;
    desc.Height = height;
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    glRenderbufferStorage(GL_RENDERBUFFER, desc.Format == D3DFMT_D24S8 ? GL_DEPTH24_STENCIL8 : GL_RGBA8,
                          static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

} // namespace platform::d3d9
