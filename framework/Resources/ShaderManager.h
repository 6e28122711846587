#pragma once
// Vertex and pixel shaders from shader files, each with its constant table, and binding them.
#include "framework/Resources/DeviceResourceManager.h"
#include "platform/d3d9.h"

namespace Game {

using VertexShaderHandle = ResourceHandle<IDirect3DVertexShader9*>;
using PixelShaderHandle = ResourceHandle<IDirect3DPixelShader9*>;

template <> void ResourceEntry<IDirect3DVertexShader9*>::load();
template <> void ResourceEntry<IDirect3DVertexShader9*>::unload();
template <> void ResourceEntry<IDirect3DPixelShader9*>::load();
template <> void ResourceEntry<IDirect3DPixelShader9*>::unload();

class VertexShaderManager : public DeviceResourceManager<IDirect3DVertexShader9*> {
public:
    using DeviceResourceManager::DeviceResourceManager;
    const char* getTypeName() const { return "VertexShaderManager"; }

    // The name is the full path, such as "Shaders\colored.vsh.bin".
    VertexShaderHandle getShader(const char* name);
};

class PixelShaderManager : public DeviceResourceManager<IDirect3DPixelShader9*> {
public:
    using DeviceResourceManager::DeviceResourceManager;
    const char* getTypeName() const { return "PixelShaderManager"; }

    PixelShaderHandle getShader(const char* name);
};

// SetVertexShader (SetPixelShader) on the entry's device for a loaded handle; nothing otherwise.
void bindVertexShader(const VertexShaderHandle& shader);
void bindPixelShader(const PixelShaderHandle& shader);

} // namespace Game
