#pragma once
// Static models from "XBLOBV02" files: vertex and index buffers, the vertex declaration and one texture per
// subset. Any failure leaves the mesh not loaded with nothing built.
#include "framework/Graphics/VertexDeclaration.h"
#include "framework/Resources/MeshFile.h"
#include "framework/Resources/TextureManager.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Game {

class Display;
class IndexBuffer;
class VertexBuffer;

struct MeshMaterial {
    MeshMaterial() { values.fill(1.0f); }

    std::array<float, 17> values; // the first four the diffuse colour RGBA
    TextureHandle texture;        // empty when the subset names no texture
    bool hasAlpha = false;        // the texture's format has an alpha channel
};

struct MeshResourceData {
    MeshResourceData() = default;
    ~MeshResourceData();
    MeshResourceData(const MeshResourceData&) = delete;
    MeshResourceData& operator=(const MeshResourceData&) = delete;

    std::uint32_t subsetCount = 0;
    std::uint32_t triangleCount = 0;
    std::uint32_t vertexCount = 0;
    std::array<float, 10> bounds{};
    std::unique_ptr<MeshMaterial[]> materials;
    std::unique_ptr<MeshSubsetRange[]> ranges;
    VertexBuffer* vertexBuffer = nullptr; // counted
    IndexBuffer* indexBuffer = nullptr;   // counted
    VertexDeclaration declaration;        // position, colour, texture coordinate, tangent, binormal, normal
};

using MeshHandle = ResourceHandle<MeshResourceData*>;

template <> void ResourceEntry<MeshResourceData*>::load();
template <> void ResourceEntry<MeshResourceData*>::unload();

class MeshManager : public ResourceManager<MeshResourceData*> {
public:
    MeshManager(Display* display, TextureManager* textureManager);
    ~MeshManager() override;
    const char* getTypeName() const { return "MeshManager"; }

    // The name is the file path as the level gives it.
    MeshHandle getMesh(const char* name);

    TextureManager* textureManager; // counted
    Display* display;               // counted
    std::string folder = "Models";  // where the subsets' texture names are looked up
};

// The texture path of a subset: the folder and the name with a backslash between them (none when the folder
// already ends in a separator; the name alone for an empty folder).
std::string meshTexturePath(const std::string& folder, const std::string& name);

} // namespace Game
