#pragma once
// Textures and cube textures from files, and what the game asks of a texture handle.
#include "framework/Resources/DeviceResourceManager.h"
#include "platform/d3d9.h"

#include <string>

namespace Game {

using TextureHandle = ResourceHandle<IDirect3DTexture9*>;
using CubeTextureHandle = ResourceHandle<IDirect3DCubeTexture9*>;

template <> void ResourceEntry<IDirect3DTexture9*>::load();
template <> void ResourceEntry<IDirect3DTexture9*>::unload();
template <> void ResourceEntry<IDirect3DCubeTexture9*>::load();
template <> void ResourceEntry<IDirect3DCubeTexture9*>::unload();

class TextureManager : public DeviceResourceManager<IDirect3DTexture9*> {
public:
    using DeviceResourceManager::DeviceResourceManager;
    const char* getTypeName() const { return "TextureManager"; }

    TextureHandle getTexture(const char* name);
    TextureHandle getTextureForString(const std::string& name);
};

class CubeTextureManager : public DeviceResourceManager<IDirect3DCubeTexture9*> {
public:
    using DeviceResourceManager::DeviceResourceManager;
    const char* getTypeName() const { return "CubeTextureManager"; }

    CubeTextureHandle getCubeTexture(const char* name);
};

// Level 0's size; 0 without a texture or when its description cannot be read.
UINT getTextureWidth(const TextureHandle& texture);
UINT getTextureHeight(const TextureHandle& texture);
// Whether level 0's format has an alpha channel (DXT1 has none); false without a texture.
bool hasAlphaChannel(const TextureHandle& texture);
bool hasAlphaChannel(D3DFORMAT format);
// SetTexture(stage, texture) on the entry's device, when both exist.
void bindTextureToStage(const TextureHandle& texture, DWORD stage);
void bindTextureToStage(const CubeTextureHandle& texture, DWORD stage);

} // namespace Game
