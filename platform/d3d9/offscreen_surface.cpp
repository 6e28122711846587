/*
 * Creates a renderbuffer with fixed size, format and sample count, describes it in desc and
 * attaches it to the bound framebuffer. Its storage is allocated once, in the constructor.
 */
#include "platform/d3d9/offscreen_surface.h"
#include "platform/d3d9/device.h"

namespace platform::d3d9 {

OffscreenSurface::OffscreenSurface(Device& device, UINT width, UINT height, const FormatInfo& format,
                                   D3DMULTISAMPLE_TYPE samples, DWORD usage)
    : DeviceResource(device, D3DPOOL_DEFAULT) {
    desc.Format = format.format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = usage;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.MultiSampleType = samples;
    desc.Width = width;
    desc.Height = height;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    // The enumerator's value is the sample count: D3DMULTISAMPLE_NONE is 0 and gives
    // single-sampled storage, a value of 4 gives four samples.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(samples), format.internalFormat,
                                     static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

OffscreenSurface::~OffscreenSurface() {
    // The name is deleted only if link.activate() succeeds; otherwise no OpenGL call is made here.
    if (link.activate())
        glDeleteRenderbuffers(1, &name);
}

void OffscreenSurface::attach(GLenum attachment) const {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, name);
}

} // namespace platform::d3d9
