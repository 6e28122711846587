// D3DX texture loading with a chosen size, format and level count, and the source's description.
#include "platform/d3d9/textures.h"
#include "platform/d3dx9.h"
#include "platform/d3dx9/dds.h"
#include "platform/d3dx9/dxt.h"
#include "platform/d3dx9/file_bytes.h"
#include "platform/d3dx9/image_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// The source's top level as 32-bit texels (B, G, R, A, rows top first) and what the info reports of it.
struct ExSourceImage {
    UINT width = 0;
    UINT height = 0;
    bool hasAlpha = false;
    std::vector<unsigned char> texels;
    D3DXIMAGE_INFO info{};
};

// Stored bits per texel of a BMP or TGA file (0 when unknown); the decoder has already accepted the header.
unsigned exStoredBits(const unsigned char* data, std::size_t size) {
    // 30 bytes are needed to read offset 29, the last one used below.
    if (size >= 30 && data[0] == 'B' && data[1] == 'M') {
        // Little-endian low half of the BMP info header's size. The old 12-byte header has 16-bit
        // edges, which puts its bit count at offset 24; the longer headers have it at 28.
        const unsigned headerSize = data[14] | data[15] << 8;
        return headerSize == 12 ? (data[24] | data[25] << 8) : (data[28] | data[29] << 8);
    }
    // A TGA header is 18 bytes long and holds the pixel depth in byte 16.
    return size >= 18 ? data[16] : 0;
}

// Brings every accepted file to one form, 32-bit texels of the top level, so the later steps need
// not know the file kind. The limit applies to the decoder of the other image files; a DDS of
// greater size is brought down afterwards by exEdge.
std::optional<ExSourceImage> readExSource(const std::vector<unsigned char>& bytes, UINT largest) {
    ExSourceImage source;
    source.info.Depth = 1;
    source.info.ResourceType = D3DRTYPE_TEXTURE;
    if (platform::d3dx9::isDds(bytes.data(), bytes.size())) {
        const std::optional<platform::d3dx9::DdsImage> dds = platform::d3dx9::parseDds(bytes.data(), bytes.size());
        if (!dds || dds->cube)
            return std::nullopt;
        source.width = dds->width;
        source.height = dds->height;
        // DXT1 counts as having no alpha, so a caller that leaves the format open gets X8R8G8B8
        // for it.
        source.hasAlpha = dds->format != D3DFMT_X8R8G8B8 && dds->format != D3DFMT_DXT1;
        // Surface 0 is the top level. Lower levels stored in the file are counted in the info but
        // not read: the texture's own are made from level 0.
        const std::string_view top = dds->surfaces[0];
        if (dds->format == D3DFMT_A8R8G8B8 || dds->format == D3DFMT_X8R8G8B8)
            source.texels.assign(top.begin(), top.end());
        else
            source.texels = platform::d3dx9::decodeDxt(dds->format, top, dds->width, dds->height);
        source.info.MipLevels = dds->levels;
        source.info.Format = dds->format;
        source.info.ImageFileFormat = D3DXIFF_DDS;
    } else {
        std::optional<platform::d3dx9::DecodedImage> image =
            platform::d3dx9::decodeImageFile(bytes.data(), bytes.size(), largest);
        if (!image)
            return std::nullopt;
        source.width = image->width;
        source.height = image->height;
        source.hasAlpha = image->hasAlpha;
        // Moves the texels out; width, height and hasAlpha of the decoded image stay readable, and
        // hasAlpha is used again below.
        source.texels = std::move(image->texels);
        source.info.MipLevels = 1;
        const bool png = bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0;
        const bool bmp = bytes[0] == 'B' && bytes[1] == 'M';
        source.info.ImageFileFormat = png ? D3DXIFF_PNG : (bmp ? D3DXIFF_BMP : D3DXIFF_TGA);
        // PNG colour type 2 is 8-bit RGB; BMP and TGA say their bits in the header.
        const bool rgb24 = png ? (bytes.size() > 25 && bytes[25] == 2 && bytes[24] == 8)
                               : exStoredBits(bytes.data(), bytes.size()) == 24;
        // Describes the file, not the texels in memory, which are 32-bit in each case: a 24-bit
        // BMP without alpha is reported as R8G8B8.
        source.info.Format = image->hasAlpha ? D3DFMT_A8R8G8B8 : (rgb24 ? D3DFMT_R8G8B8 : D3DFMT_X8R8G8B8);
    }
    // The size in the file, which can differ from the size of the created texture.
    source.info.Width = source.width;
    source.info.Height = source.height;
    return source;
}

// The texture's level 0 from the source: its top-left corner (zero beyond it) without a filter, nearest
// texels with one.
std::vector<unsigned char> exLevelTexels(const ExSourceImage& source, UINT width, UINT height, bool filtered) {
    // Starts as zeros, so texels that the loop skips stay transparent black.
    std::vector<unsigned char> texels(static_cast<std::size_t>(width) * height * 4, 0);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            // Multiplied in 64 bits, since the product of two UINTs may not fit in 32. Shrinking
            // 256 texels to 100 takes texel 99 * 256 / 100 = 253 for x = 99, so the result stays
            // below the source's edge.
            const std::uint64_t sx = filtered ? std::uint64_t{x} * source.width / width : x;
            const std::uint64_t sy = filtered ? std::uint64_t{y} * source.height / height : y;
            // Reached only without a filter, when the texture is larger than the source.
            if (sx >= source.width || sy >= source.height)
                continue;
            std::memcpy(texels.data() + (static_cast<std::size_t>(y) * width + x) * 4,
                        source.texels.data() + (sy * source.width + sx) * 4, 4);
        }
    return texels;
}

// Fills the levels below 0 without a mip filter: as at level 0, no scaling, so each level holds level 0's
// top-left corner of its size.
bool exUnfilteredLevels(platform::d3d9::Texture& texture, const std::vector<unsigned char>& level0, UINT width,
                        UINT height, UINT levels) {
    std::vector<unsigned char> corner;
    for (UINT level = 1; level < levels; ++level) {
        // Each edge stops at 1 by itself: level 2 of an 8 by 2 texture is 2 by 1.
        const UINT levelWidth = std::max(1u, width >> level), levelHeight = std::max(1u, height >> level);
        const std::size_t rowBytes = static_cast<std::size_t>(levelWidth) * 4;
        // Rows are packed without padding at the level's own width, while the copy below steps
        // through level0 by the full width.
        corner.resize(rowBytes * levelHeight);
        for (UINT y = 0; y < levelHeight; ++y)
            std::memcpy(corner.data() + y * rowBytes, level0.data() + static_cast<std::size_t>(y) * width * 4,
                        rowBytes);
        if (!texture.uploadLevel(level, corner.data()))
            return false;
    }
    return true;
}

// D3DX_DEFAULT is a huge value as a UINT, so it has to be replaced by the source's edge before the
// limit is applied. With a limit of 4096, a request of 0 for a 300-texel source gives 300, and a
// request of 8192 gives 4096.
UINT exEdge(UINT requested, UINT source, UINT largest) {
    return std::min(requested == 0 || requested == D3DX_DEFAULT ? source : requested, largest);
}

} // namespace

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, LPCSTR file, UINT width, UINT height, UINT mipLevels,
                                     DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                     D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                     IDirect3DTexture9** texture) {
    (void)palette;
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // Only the two 32-bit formats can be asked for, as the texels are prepared in that layout; the
    // unknown and default values leave the choice to the source's alpha.
    const bool known = format == D3DFMT_UNKNOWN || format == static_cast<D3DFORMAT>(D3DX_DEFAULT) ||
                       format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
    if (!device || !file || !known)
        return D3DERR_INVALIDCALL;
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    const std::optional<std::vector<unsigned char>> bytes = platform::d3dx9::readFileBytes(file);
    if (!bytes)
        return D3DERR_NOTFOUND;
    // readExSource looks at the first bytes directly, so an empty file must be turned away before
    // it.
    if (bytes->empty())
        return D3DXERR_INVALIDDATA;
    std::optional<ExSourceImage> source =
        readExSource(*bytes, std::min(caps.MaxTextureWidth, caps.MaxTextureHeight));
    if (!source)
        return D3DXERR_INVALIDDATA;
    const UINT levelWidth = exEdge(width, source->width, caps.MaxTextureWidth);
    const UINT levelHeight = exEdge(height, source->height, caps.MaxTextureHeight);
    const UINT fullChain = platform::d3d9::fullChainLevels(levelWidth, levelHeight);
    // A request beyond the full chain is cut to it: with a chain of 9 levels, asking for 12 gives
    // 9 and asking for 3 gives 3.
    const UINT levels = mipLevels == 0 || mipLevels == D3DX_DEFAULT ? fullChain : std::min(mipLevels, fullChain);
    const D3DFORMAT textureFormat = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8
                                        ? format
                                        : (source->hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8);
    std::vector<unsigned char> level0 =
        exLevelTexels(*source, levelWidth, levelHeight, filter != D3DX_FILTER_NONE);
    // A key of 0 turns keying off. It is applied after scaling and before the upload, so level 0
    // and the corners cut from it both carry the cleared texels.
    if (colorKey != 0)
        for (std::size_t i = 0; i < level0.size(); i += 4) {
            // Puts the B, G, R, A bytes together as 0xAARRGGBB: bytes 10 20 30 FF become
            // 0xFF302010. Alpha takes part in the comparison, so a key for opaque texels needs FF
            // in its top byte. The cast keeps the shift by 24 unsigned.
            const D3DCOLOR argb = static_cast<D3DCOLOR>(level0[i + 3]) << 24 | level0[i + 2] << 16 |
                                  level0[i + 1] << 8 | level0[i];
            if (argb == colorKey)
                std::memset(level0.data() + i, 0, 4);
        }
    IDirect3DTexture9* created = nullptr;
    const HRESULT result =
        device->CreateTexture(levelWidth, levelHeight, levels, usage, textureFormat, pool, &created, nullptr);
    if (FAILED(result))
        return result;
    auto* ours = dynamic_cast<platform::d3d9::Texture*>(created);
    // Any mip filter but none is a box filter here.
    const auto fillLevels = [&] {
        // With one level there is nothing below level 0 to fill. The lambda uses ours without a
        // check, so it may be called only after the null test below.
        return levels == 1 || (mipFilter == D3DX_FILTER_NONE
                                   ? exUnfilteredLevels(*ours, level0, levelWidth, levelHeight, levels)
                                   : ours->generateLevels());
    };
    // The order matters: the null test guards both later steps, and level 0 has to be in the
    // texture before generateLevels runs. Any failure gives back the only reference.
    if (!ours || !ours->uploadLevel(0, level0.data()) || !fillLevels()) {
        created->Release();
        return D3DXERR_INVALIDDATA;
    }
    // Written on success only; after a failure the caller's structure is unchanged.
    if (info)
        *info = source->info;
    *texture = created;
    return D3D_OK;
}
