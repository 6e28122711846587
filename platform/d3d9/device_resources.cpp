// The device's resource creation and StretchRect.
#include "platform/d3d9/buffers.h"
#include "platform/d3d9/call_observer.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/formats.h"
#include "platform/d3d9/offscreen_surface.h"
#include "platform/d3d9/shaders.h"
#include "platform/d3d9/textures.h"
#include "platform/d3d9/vertex_declaration.h"

#include <vector>

namespace platform::d3d9 {
namespace {

// The creating methods call this before any other check, so a caller that passed a valid pointer
// finds null in it after every refusal, not a stale value.
template <class T> HRESULT clearOut(T** out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    return D3D_OK;
}

// Direct3D's pools as far as the device offers them: buffers and textures in the default or managed pool
// (both live in OpenGL; only the default pool's must go before a Reset).
bool offeredPool(D3DPOOL pool) {
    // The system-memory and scratch pools give false, which makes the create call fail.
    return pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED;
}

// One quality level for every sample count the adapter renders.
bool sampleCountOffered(D3DMULTISAMPLE_TYPE samples) {
    // This query needs a current context, so callers place makeCurrent before this function in
    // their conditions.
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    // The enumeration's values from 2 up are sample counts, while 1 is the non-maskable type,
    // which is refused. With a maximum of 8, none and 2 to 8 pass and 9 fails.
    return samples == D3DMULTISAMPLE_NONE || (samples >= 2 && static_cast<GLint>(samples) <= most);
}

} // namespace

// Makes no OpenGL call, so unlike the other create methods it does not need the context. A list
// that begins with the end marker gives a declaration without attributes.
HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration) {
    if (FAILED(clearOut(declaration)) || !elements)
        return D3DERR_INVALIDCALL;
    std::vector<VertexAttribute> attributes;
    // Direct3D reads up to MAXD3DDECLLENGTH (64) elements before the end marker.
    for (std::size_t i = 0; elements[i].Stream != 0xFF; ++i) {
        // An element that has no matching attribute comes back empty and fails the whole
        // declaration.
        const std::optional<VertexAttribute> attribute = attributeOf(elements[i]);
        // Elements 0 to 63 are accepted; index 64 may hold only the end marker, which ends the
        // loop before this test.
        if (i >= 64 || !attribute)
            return D3DERR_INVALIDCALL;
        // Two elements may not feed the same shader location, since one location can take only one
        // source.
        for (const VertexAttribute& earlier : attributes)
            if (earlier.location == attribute->location)
                return D3DERR_INVALIDCALL;
        attributes.push_back(*attribute);
    }
    *declaration = new VertexDeclaration(*this, std::move(attributes));
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT size, DWORD usage, DWORD, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   HANDLE*) {
    // The tests run left to right and makeCurrent comes last: bad arguments leave the context
    // alone, and it is current by the time the buffer object is constructed.
    if (FAILED(clearOut(buffer)) || size == 0 || !offeredPool(pool) || !makeCurrent())
        return D3DERR_INVALIDCALL;
    *buffer = new VertexBuffer(*this, size, usage, pool);
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT size, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, HANDLE*) {
    // An index size of 0 marks a format that is not an index format. The buffer must hold at least
    // one whole index.
    if (FAILED(clearOut(buffer)) || indexSize(format) == 0 || size < indexSize(format) || !offeredPool(pool) ||
        !makeCurrent())
        return D3DERR_INVALIDCALL;
    *buffer = new IndexBuffer(*this, size, usage, format, pool);
    return D3D_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE*) {
    if (FAILED(clearOut(texture)))
        return D3DERR_INVALIDCALL;
    const FormatInfo* info = findFormat(format);
    // A render-target texture needs a format that can be rendered to and must be in the default
    // pool; both conditions are part of the test below.
    const bool renderTarget = (usage & D3DUSAGE_RENDERTARGET) != 0;
    // Zero sizes are turned away before fullChainLevels sees them. A level count of 0 passes and
    // is replaced by the full chain below, while more levels than the full chain are refused.
    if (!info || info->depthStencil || (renderTarget && (!info->renderTarget || pool != D3DPOOL_DEFAULT)) ||
        !offeredPool(pool) || width == 0 || height == 0 || width > caps.MaxTextureWidth ||
        height > caps.MaxTextureHeight || levels > fullChainLevels(width, height) || !makeCurrent())
        return D3DERR_INVALIDCALL;
    *texture =
        new Texture(*this, width, height, levels == 0 ? fullChainLevels(width, height) : levels, usage, *info, pool);
    return D3D_OK;
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** texture, HANDLE*) {
    if (FAILED(clearOut(texture)))
        return D3DERR_INVALIDCALL;
    const FormatInfo* info = findFormat(format);
    // Cube textures cannot be render targets here. Faces are square, so one edge is checked,
    // against the width limit alone.
    if (!info || info->depthStencil || (usage & D3DUSAGE_RENDERTARGET) || !offeredPool(pool) || edge == 0 ||
        edge > caps.MaxTextureWidth || levels > fullChainLevels(edge, edge) || !makeCurrent())
        return D3DERR_INVALIDCALL;
    *texture = new CubeTexture(*this, edge, levels == 0 ? fullChainLevels(edge, edge) : levels, usage, *info, pool);
    return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                   DWORD quality, BOOL, IDirect3DSurface9** surface, HANDLE*) {
    if (FAILED(clearOut(surface)))
        return D3DERR_INVALIDCALL;
    const FormatInfo* info = findFormat(format);
    // makeCurrent has to stay ahead of sampleCountOffered, which queries OpenGL. The lockable flag
    // and the shared handle are ignored.
    if (!info || !info->renderTarget || quality != 0 || width == 0 || height == 0 || width > caps.MaxTextureWidth ||
        height > caps.MaxTextureHeight || !makeCurrent() || !sampleCountOffered(samples))
        return D3DERR_INVALIDCALL;
    *surface = new OffscreenSurface(*this, width, height, *info, samples, D3DUSAGE_RENDERTARGET);
    return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                          DWORD quality, BOOL, IDirect3DSurface9** surface, HANDLE*) {
    if (FAILED(clearOut(surface)))
        return D3DERR_INVALIDCALL;
    const FormatInfo* info = findFormat(format);
    // The same tests as for a render target, except that the format must be a depth-stencil one.
    // The discard flag is ignored.
    if (!info || !info->depthStencil || quality != 0 || width == 0 || height == 0 || width > caps.MaxTextureWidth ||
        height > caps.MaxTextureHeight || !makeCurrent() || !sampleCountOffered(samples))
        return D3DERR_INVALIDCALL;
    *surface = new OffscreenSurface(*this, width, height, *info, samples, D3DUSAGE_DEPTHSTENCIL);
    return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                            const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter) {
    reportDeviceCall({.method = "StretchRect", .object = source, .destination = destination});
    // The casts give null for a null surface and for one that cannot be attached to a framebuffer,
    // so the test below handles both.
    auto* from = dynamic_cast<AttachableSurface*>(source);
    auto* to = dynamic_cast<AttachableSurface*>(destination);
    // Copying a surface onto itself is refused, even between separate rectangles. Both surfaces
    // must be render targets, and the destination must have a single sample per pixel.
    if (!from || !to || from == to || !(from->description().Usage & D3DUSAGE_RENDERTARGET) ||
        !(to->description().Usage & D3DUSAGE_RENDERTARGET) ||
        to->description().MultiSampleType != D3DMULTISAMPLE_NONE || !makeCurrent())
        return D3DERR_INVALIDCALL;
    const auto whole = [](const D3DSURFACE_DESC& d) {
        return RECT{0, 0, static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
    };
    // A null rectangle stands for the whole surface: for 640 by 480 that is 0, 0, 640, 480, with
    // right and bottom exclusive.
    const RECT fromRect = sourceRect ? *sourceRect : whole(from->description());
    const RECT toRect = destinationRect ? *destinationRect : whole(to->description());
    // Empty and mirrored rectangles fail because left and top must be strictly smaller. On a
    // surface 640 wide, a right edge of 640 passes and 641 fails.
    const auto inside = [](const RECT& r, const D3DSURFACE_DESC& d) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
               r.right <= static_cast<LONG>(d.Width) && r.bottom <= static_cast<LONG>(d.Height);
    };
    if (!inside(fromRect, from->description()) || !inside(toRect, to->description()))
        return D3DERR_INVALIDCALL;
    // A multisampled source resolves only into a rectangle of its own size.
    if (from->description().MultiSampleType != D3DMULTISAMPLE_NONE &&
        (fromRect.right - fromRect.left != toRect.right - toRect.left ||
         fromRect.bottom - fromRect.top != toRect.bottom - toRect.top))
        return D3DERR_INVALIDCALL;
    // Only D3DTEXF_LINEAR filters linearly; every other value, including none, takes the nearest
    // pixel.
    return blit(*from, fromRect, *to, toRect, filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
}

HRESULT Device::blit(AttachableSurface& source, const RECT& from, AttachableSurface& destination, const RECT& to,
                     GLenum filter) {
    // attach is told only the attachment point, so the framebuffer meant to receive the surface
    // has to be bound before each call.
    glBindFramebuffer(GL_FRAMEBUFFER, blitFramebuffers[0]);
    source.attach(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_FRAMEBUFFER, blitFramebuffers[1]);
    destination.attach(GL_COLOR_ATTACHMENT0);
    // Errors left by earlier calls are cleared first, otherwise the check after the copy would
    // blame them on it.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Binding GL_FRAMEBUFFER set the read and the draw side together, so they are split here;
    // without this the copy would read from the destination's framebuffer.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, blitFramebuffers[0]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, blitFramebuffers[1]);
    // Every surface stores its rows top first, so a rectangle's rows are its storage rows.
    glBlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, to.top, to.right, to.bottom,
                      GL_COLOR_BUFFER_BIT, filter);
    // Read before the next binding so that the result reflects the copy. An error, such as formats
    // that cannot be copied into each other, becomes D3DERR_INVALIDCALL.
    const GLenum error = glGetError();
    // Puts both sides back on the current render target, on failure as well.
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
    return error == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
    if (FAILED(clearOut(shader)) || !makeCurrent())
        return D3DERR_INVALIDCALL;
    // Compiling needs the context made current above. A name of 0 means that it failed, and the
    // caller's pointer then stays null.
    const GLuint name = compileShader(function, ShaderKind::vertex);
    if (!name)
        return D3DERR_INVALIDCALL;
    *shader = new VertexShader(*this, name);
    return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
    if (FAILED(clearOut(shader)) || !makeCurrent())
        return D3DERR_INVALIDCALL;
    // Takes the same path as a vertex shader; the kind passed here must match the class that
    // receives the name.
    const GLuint name = compileShader(function, ShaderKind::pixel);
    if (!name)
        return D3DERR_INVALIDCALL;
    *shader = new PixelShader(*this, name);
    return D3D_OK;
}

} // namespace platform::d3d9
