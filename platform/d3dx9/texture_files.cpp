// D3DX texture and cube-texture loading.
#include "platform/d3d9/textures.h"
#include "platform/d3dx9.h"
#include "platform/d3dx9/dds.h"
#include "platform/d3dx9/dxt.h"
#include "platform/d3dx9/file_bytes.h"
#include "platform/d3dx9/image_file.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

using platform::d3dx9::DdsImage;

// Halves the edge once per level and stops at 1, the smallest a level can be: an edge of 20 gives
// 2 at level 3, and an edge of 5 gives 1 there instead of 0.
UINT textureLevelEdge(UINT edge, UINT level) {
    return std::max(1u, edge >> level);
}

// Hands a DDS surface to upload in the texture's OpenGL layout: uncompressed levels straight from the file's
// bytes (a copy of a large light map costs as much as its upload), block formats decoded first.
template <class Upload> bool uploadDdsSurface(const DdsImage& image, std::size_t surface, UINT level, Upload upload) {
    // A view, not a copy: the file's bytes must stay alive until upload returns, which the callers
    // ensure by keeping them in a local for the whole load.
    const std::string_view stored = image.surfaces[surface];
    if (image.format == D3DFMT_A8R8G8B8 || image.format == D3DFMT_X8R8G8B8)
        return upload(stored.data());
    // Decoded at the size of this level, not of the whole image. The vector lives only until the
    // return, so upload has to finish with the pointer before it returns.
    const std::vector<unsigned char> texels = platform::d3dx9::decodeDxt(
        image.format, stored, textureLevelEdge(image.width, level), textureLevelEdge(image.height, level));
    return upload(texels.data());
}

// Fills a new texture, or releases it and fails.
template <class Interface> HRESULT keepIf(bool filled, Interface* created, Interface** out) {
    // The caller still holds the creator's reference here. On success it passes to *out; on
    // failure it is released, and *out keeps the null the caller stored at the start.
    if (!filled) {
        created->Release();
        return D3DXERR_INVALIDDATA;
    }
    *out = created;
    return D3D_OK;
}

bool fillFromDds(platform::d3d9::Texture& texture, const DdsImage& image) {
    // A plain texture has one surface per level, so the level doubles as the surface index. The
    // first failed upload ends the loop, and keepIf then drops the half-filled texture.
    for (UINT level = 0; level < image.levels; ++level)
        if (!uploadDdsSurface(image, level, level,
                              [&](const void* texels) { return texture.uploadLevel(level, texels); }))
            return false;
    return true;
}

bool fillFromDds(platform::d3d9::CubeTexture& texture, const DdsImage& image) {
    // Surfaces are stored face by face, each with its whole level chain: with 3 levels, level 1 of
    // face 2 is surface 2 * 3 + 1 = 7.
    for (UINT face = 0; face < 6; ++face)
        for (UINT level = 0; level < image.levels; ++level)
            if (!uploadDdsSurface(image, face * image.levels + level, level, [&](const void* texels) {
                    return texture.uploadLevel(static_cast<D3DCUBEMAP_FACES>(face), level, texels);
                }))
                return false;
    return true;
}

} // namespace

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, LPCSTR file, IDirect3DTexture9** texture) {
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (!device || !file)
        return D3DERR_INVALIDCALL;
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    const std::optional<std::vector<unsigned char>> bytes = platform::d3dx9::readFileBytes(file);
    if (!bytes)
        return D3DERR_NOTFOUND;
    IDirect3DTexture9* created = nullptr;
    if (platform::d3dx9::isDds(bytes->data(), bytes->size())) {
        const std::optional<DdsImage> image = platform::d3dx9::parseDds(bytes->data(), bytes->size());
        // A cube map has six faces and cannot fill a plain texture; D3DXCreateCubeTextureFromFileA
        // takes those.
        if (!image || image->cube)
            return D3DXERR_INVALIDDATA;
        const HRESULT result = device->CreateTexture(image->width, image->height, image->levels, 0, image->format,
                                                     D3DPOOL_MANAGED, &created, nullptr);
        if (FAILED(result))
            return result;
        // Null when the device made some other implementation of the interface; the && in the next
        // line then skips the fill, and keepIf releases the object.
        auto* ours = dynamic_cast<platform::d3d9::Texture*>(created);
        return keepIf(ours && fillFromDds(*ours, *image), created, texture);
    }
    // One limit serves both edges, so the smaller of the two capabilities is passed.
    const std::optional<platform::d3dx9::DecodedImage> image = platform::d3dx9::decodeImageFile(
        bytes->data(), bytes->size(), std::min(caps.MaxTextureWidth, caps.MaxTextureHeight));
    if (!image)
        return D3DXERR_INVALIDDATA;
    // Level count 0 asks for the full mip chain. The file supplies level 0 only, so generateLevels
    // has to run after that upload, and a failure of either step discards the texture.
    const HRESULT result =
        device->CreateTexture(image->width, image->height, 0, 0, image->hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8,
                              D3DPOOL_MANAGED, &created, nullptr);
    if (FAILED(result))
        return result;
    auto* ours = dynamic_cast<platform::d3d9::Texture*>(created);
    return keepIf(ours && ours->uploadLevel(0, image->texels.data()) && ours->generateLevels(), created, texture);
}

HRESULT D3DXCreateCubeTextureFromFileA(IDirect3DDevice9* device, LPCSTR file, IDirect3DCubeTexture9** texture) {
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (!device || !file)
        return D3DERR_INVALIDCALL;
    const std::optional<std::vector<unsigned char>> bytes = platform::d3dx9::readFileBytes(file);
    if (!bytes)
        return D3DERR_NOTFOUND;
    const std::optional<DdsImage> image = platform::d3dx9::parseDds(bytes->data(), bytes->size());
    if (!image || !image->cube)
        return D3DXERR_INVALIDDATA;
    IDirect3DCubeTexture9* created = nullptr;
    // One edge is enough because cube faces are square.
    const HRESULT result =
        device->CreateCubeTexture(image->width, image->levels, 0, image->format, D3DPOOL_MANAGED, &created, nullptr);
    if (FAILED(result))
        return result;
    auto* ours = dynamic_cast<platform::d3d9::CubeTexture*>(created);
    return keepIf(ours && fillFromDds(*ours, *image), created, texture);
}
