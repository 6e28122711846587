/*
 * Keeps Direct3D textures as OpenGL texture objects whose storage is allocated for the whole chain
 * at construction, so later uploads just replace texels. A lock works on a copy: LockRect reads
 * the level into a staging buffer, and UnlockRect sends it back unless the lock was read-only. The
 * levels of a texture share that buffer, so one lock can be open at a time. Level surfaces belong
 * to their texture and share its reference count. Constructors and attach need a current context,
 * while locks, uploads and destructors activate the device link first.
 */
#include "platform/d3d9/textures.h"
#include "platform/d3d9/device.h"

#include <algorithm>

namespace platform::d3d9 {
namespace {

// Halves per level, rounding down but not below 1: a 256 x 64 texture is 2 x 1 at level 7, where
// 64 >> 7 gives 0.
UINT levelSize(UINT size, UINT level) { return std::max(1u, size >> level); }

// Storage for every level, and the sampled swizzle of formats whose stored channels differ from Direct3D's view.
void allocate(GLenum target, const std::vector<GLenum>& images, UINT width, UINT height, UINT levels,
              const FormatInfo& format) {
    glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
    // OpenGL's default maximum level is 1000. Without this limit, a chain that stops before 1 x 1
    // would count as incomplete under a mipmap filter.
    glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    if (format.opaque)
        glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    if (format.rgOnly)
        glTexParameteri(target, GL_TEXTURE_SWIZZLE_B, GL_ONE);
    // One image target for a 2D texture, six for a cube. The null pixel pointer reserves storage
    // and leaves the texels undefined.
    for (GLenum image : images)
        for (UINT level = 0; level < levels; ++level)
            glTexImage2D(image, static_cast<GLint>(level), static_cast<GLint>(format.internalFormat),
                         static_cast<GLsizei>(levelSize(width, level)), static_cast<GLsizei>(levelSize(height, level)),
                         0, format.pixelFormat, format.pixelType, nullptr);
}

} // namespace

UINT fullChainLevels(UINT width, UINT height) {
    UINT levels = 1;
    // The longer side decides: 256 x 64 takes 8 halvings to reach 1, so it has 9 levels.
    for (UINT size = std::max(width, height); size > 1; size >>= 1)
        ++levels;
    return levels;
}

TextureSurface::TextureSurface(Texture& texture, UINT level, const D3DSURFACE_DESC& desc)
    : texture(texture), level(level), desc(desc) {}

// A surface has no count of its own. A reference to it counts as one to the texture, which owns
// the surface.
ULONG TextureSurface::AddRef() { return texture.AddRef(); }
ULONG TextureSurface::Release() { return texture.Release(); }

void TextureSurface::attach(GLenum attachment) const {
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture.glName(), static_cast<GLint>(level));
}

Texture::Texture(Device& device, UINT width, UINT height, UINT levels, DWORD usage, const FormatInfo& format,
                 D3DPOOL pool)
    : DeviceResource(device, pool), width(width), height(height), levels(levels), usage(usage), format(format),
      pool(pool) {
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    allocate(GL_TEXTURE_2D, {GL_TEXTURE_2D}, width, height, levels, format);
    // Built once here, so GetSurfaceLevel hands out the same object each time it is asked for a
    // level.
    for (UINT level = 0; level < levels; ++level)
        surfaces.push_back(std::make_unique<TextureSurface>(*this, level, levelDesc(level)));
}

Texture::~Texture() {
    if (link.activate())
        glDeleteTextures(1, &name);
}

D3DSURFACE_DESC Texture::levelDesc(UINT level) const {
    D3DSURFACE_DESC desc{};
    desc.Format = format.format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = usage;
    desc.Pool = pool;
    desc.MultiSampleType = D3DMULTISAMPLE_NONE;
    desc.Width = levelSize(width, level);
    desc.Height = levelSize(height, level);
    return desc;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (!desc || level >= levels)
        return D3DERR_INVALIDCALL;
    *desc = levelDesc(level);
    return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= levels)
        return D3DERR_INVALIDCALL;
    *surface = surfaces[level].get();
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (!locked)
        return D3DERR_INVALIDCALL;
    *locked = {};
    // A second lock is refused while one is open, because it would refill staging under the
    // pointer already handed out.
    if (level >= levels || lockedLevel >= 0 || !format.lockable || (usage & D3DUSAGE_RENDERTARGET) ||
        !link.activate())
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC desc = levelDesc(level);
    // right and bottom are exclusive, so they may equal the level's size. Empty and inverted
    // rectangles are rejected.
    if (rect && (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(desc.Width) ||
                 rect->bottom > static_cast<LONG>(desc.Height) || rect->left >= rect->right ||
                 rect->top >= rect->bottom))
        return D3DERR_INVALIDCALL;
    const UINT pitch = desc.Width * format.bytesPerPixel;
    // The whole level is read even for a partial rectangle, since UnlockRect uploads the whole
    // level and the texels outside the rectangle must keep their values.
    staging.assign(static_cast<std::size_t>(pitch) * desc.Height, 0);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, static_cast<GLint>(level), format.pixelFormat, format.pixelType, staging.data());
    lockedLevel = static_cast<int>(level);
    lockedReadOnly = (flags & D3DLOCK_READONLY) != 0;
    // pBits points at the rectangle's top left texel, while the pitch stays that of a full row. At
    // 64 texels of 4 bytes the pitch is 256, so left 8, top 2 starts at 2 * 256 + 8 * 4 = 544.
    const std::size_t start =
        rect ? static_cast<std::size_t>(rect->top) * pitch + static_cast<std::size_t>(rect->left) * format.bytesPerPixel
             : 0;
    locked->Pitch = static_cast<INT>(pitch);
    locked->pBits = staging.data() + start;
    return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT level) {
    // The test for -1 has to come before the cast, which would turn -1 into the largest UINT and
    // match that level number.
    if (lockedLevel < 0 || level != static_cast<UINT>(lockedLevel))
        return D3DERR_INVALIDCALL;
    if (!lockedReadOnly)
        uploadLevel(level, staging.data());
    // clear alone would keep the capacity; shrink_to_fit asks for the memory back. The pointer
    // LockRect gave out is invalid from here on.
    staging.clear();
    staging.shrink_to_fit();
    lockedLevel = -1;
    return D3D_OK;
}

bool Texture::uploadLevel(UINT level, const void* pixels) {
    if (level >= levels || !link.activate())
        return false;
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(levelSize(width, level)),
                    static_cast<GLsizei>(levelSize(height, level)), format.pixelFormat, format.pixelType, pixels);
    return true;
}

bool Texture::generateLevels() {
    if (!link.activate())
        return false;
    glBindTexture(GL_TEXTURE_2D, name);
    // Fills up to the maximum level set in allocate, so a texture with one level stays as it is.
    glGenerateMipmap(GL_TEXTURE_2D);
    return true;
}

CubeTexture::CubeTexture(Device& device, UINT edge, UINT levels, DWORD usage, const FormatInfo& format, D3DPOOL pool)
    : DeviceResource(device, pool), edge(edge), levels(levels), usage(usage), format(format), pool(pool) {
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    std::vector<GLenum> faces;
    // A cube map needs its six faces in the same size and format to be complete, so they are
    // allocated together.
    for (GLenum face = 0; face < 6; ++face)
        faces.push_back(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
    allocate(GL_TEXTURE_CUBE_MAP, faces, edge, edge, levels, format);
}

CubeTexture::~CubeTexture() {
    if (link.activate())
        glDeleteTextures(1, &name);
}

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (!desc || level >= levels)
        return D3DERR_INVALIDCALL;
    *desc = {};
    desc->Format = format.format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage;
    desc->Pool = pool;
    desc->Width = levelSize(edge, level);
    desc->Height = desc->Width;
    return D3D_OK;
}

// Direct3D and OpenGL number the cube faces alike: +X, -X, +Y, -Y, +Z, -Z.
bool CubeTexture::uploadLevel(D3DCUBEMAP_FACES face, UINT level, const void* pixels) {
    if (face > D3DCUBEMAP_FACE_NEGATIVE_Z || level >= levels || !link.activate())
        return false;
    // The texture is bound as a cube map, but the upload below has to name a single face.
    glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const auto size = static_cast<GLsizei>(levelSize(edge, level));
    glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, static_cast<GLint>(level), 0, 0, size, size,
                    format.pixelFormat, format.pixelType, pixels);
    return true;
}

} // namespace platform::d3d9
