/*
 * Loads textures and cube textures through D3DX, and answers questions about them or binds them by
 * handle. Both kinds share the release, binding and reporting templates; only the D3DX call
 * differs. A failed load leaves an entry whose data is null, so the queries and binds test the
 * data pointer and fall back to 0, false or no action.
 */
#include "framework/Resources/TextureManager.h"
#include "framework/Resources/LoadReport.h"
#include "platform/d3dx9.h"

#include <algorithm>
#include <array>

namespace Game {
namespace {

template <class Texture> void releaseTexture(ResourceEntry<Texture*>& entry) {
    if (entry.data)
        entry.data->Release();
    // Cleared so that a repeated unload, as from the destructor, releases nothing twice.
    entry.data = nullptr;
    entry.extra = nullptr;
    entry.loaded = false;
}

template <class Texture> IDirect3DDevice9* deviceOf(const ResourceEntry<Texture*>& entry) {
    return static_cast<IDirect3DDevice9*>(entry.context);
}

// The texture of a handle's entry and the device to bind it on; nulls when either is missing.
template <class Texture> void bindToStage(const ResourceHandle<Texture*>& handle, DWORD stage) {
    const ResourceEntry<Texture*>* entry = handle.getEntry();
    // When the texture is missing the stage keeps its earlier texture; it is not set to null.
    if (entry && entry->data && deviceOf(*entry))
        deviceOf(*entry)->SetTexture(stage, entry->data);
}

// Without a device nothing loads, and that is the device's failure, reported where it was made.
template <class Texture> void reportTextureFailure(const ResourceEntry<Texture*>& entry, const char* kind) {
    if (entry.loaded || !deviceOf(entry))
        return;
    // An empty problem means the file opens but D3DX made nothing from it. A text file loaded as a
    // cube texture is thus reported as "not a readable cube texture (DDS, BMP, TGA or PNG)", a
    // missing file with the reason it did not open.
    const std::string problem = fileOpenProblem(entry.name);
    reportLoadFailure(entry.name,
                      problem.empty() ? std::string("not a readable ") + kind + " (DDS, BMP, TGA or PNG)" : problem);
}

// Fills desc from the largest level, number 0. The callers read desc only after a true result.
bool levelDesc(const TextureHandle& texture, D3DSURFACE_DESC& desc) {
    const ResourceEntry<IDirect3DTexture9*>* entry = texture.getEntry();
    return entry && entry->data && SUCCEEDED(entry->data->GetLevelDesc(0, &desc));
}

} // namespace

// The result codes are not looked at: a texture that exists is a loaded one.
template <> void ResourceEntry<IDirect3DTexture9*>::load() {
    // Also sets data to null, so a D3DX call that fails without writing to it is seen as a failure
    // below.
    unload();
    D3DXCreateTextureFromFileA(deviceOf(*this), name.c_str(), &data);
    loaded = data != nullptr;
    reportTextureFailure(*this, "texture");
}

template <> void ResourceEntry<IDirect3DTexture9*>::unload() {
    releaseTexture(*this);
}

template <> void ResourceEntry<IDirect3DCubeTexture9*>::load() {
    unload();
    D3DXCreateCubeTextureFromFileA(deviceOf(*this), name.c_str(), &data);
    loaded = data != nullptr;
    reportTextureFailure(*this, "cube texture");
}

template <> void ResourceEntry<IDirect3DCubeTexture9*>::unload() {
    releaseTexture(*this);
}

TextureHandle TextureManager::getTexture(const char* name) {
    return getTextureForString(name ? name : "");
}

TextureHandle TextureManager::getTextureForString(const std::string& name) {
    // Building the handle does the work: it acquires the entry, which loads now if the name is new
    // and otherwise only gains a use.
    TextureHandle handle(this, name);
    return handle;
}

CubeTextureHandle CubeTextureManager::getCubeTexture(const char* name) {
    CubeTextureHandle handle(this, name ? name : "");
    return handle;
}

UINT getTextureWidth(const TextureHandle& texture) {
    D3DSURFACE_DESC desc{};
    return levelDesc(texture, desc) ? desc.Width : 0;
}

UINT getTextureHeight(const TextureHandle& texture) {
    D3DSURFACE_DESC desc{};
    return levelDesc(texture, desc) ? desc.Height : 0;
}

// A format counts only if it is in this list. D3DFMT_A8R8G8B8 gives true; D3DFMT_X8R8G8B8 gives
// false, as its fourth byte holds no alpha.
bool hasAlphaChannel(D3DFORMAT format) {
    constexpr std::array withAlpha{D3DFMT_A8R8G8B8,     D3DFMT_A1R5G5B5,      D3DFMT_A4R4G4B4,      D3DFMT_A8,
                                   D3DFMT_A8R3G3B2,     D3DFMT_A2B10G10R10,   D3DFMT_A8B8G8R8,      D3DFMT_A2R10G10B10,
                                   D3DFMT_A16B16G16R16, D3DFMT_A8P8,          D3DFMT_A8L8,          D3DFMT_A4L4,
                                   D3DFMT_A2W10V10U10,  D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F, D3DFMT_A1,
                                   D3DFMT_MULTI2_ARGB8, D3DFMT_DXT2,          D3DFMT_DXT3,          D3DFMT_DXT4,
                                   D3DFMT_DXT5};
    return std::find(withAlpha.begin(), withAlpha.end(), format) != withAlpha.end();
}

bool hasAlphaChannel(const TextureHandle& texture) {
    D3DSURFACE_DESC desc{};
    // The description is read before its format is tested, so a texture that failed to load gives
    // false. Mesh loading relies on this for materials whose texture is missing.
    return levelDesc(texture, desc) && hasAlphaChannel(desc.Format);
}

void bindTextureToStage(const TextureHandle& texture, DWORD stage) {
    bindToStage(texture, stage);
}
void bindTextureToStage(const CubeTextureHandle& texture, DWORD stage) {
    bindToStage(texture, stage);
}

} // namespace Game
