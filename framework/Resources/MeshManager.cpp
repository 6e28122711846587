/*
 * Turns a mesh file into a drawable mesh cached under its name. The first handle from getMesh runs
 * the entry's load: FileBlocks feeds readMeshFile, the checked contents are copied into a
 * MeshResourceData, textures come from the shared texture manager, and upload fills the buffers. A
 * failing step calls unload, which deletes the half-built mesh, so loaded turns true only after
 * the last step. The entries reach the display, folder and texture manager through their manager,
 * which must outlive them.
 */
#include "framework/Resources/MeshManager.h"
#include "framework/Graphics/Display.h"
#include "framework/Graphics/IndexBuffer.h"
#include "framework/Graphics/VertexBuffer.h"
#include "framework/Resources/LoadReport.h"
#include "platform/win32.h"

#include <new>

namespace Game {
namespace {

// Owns the file handle for one load. Copying is deleted because two owners would close the same
// handle twice.
class FileBlocks final : public MeshBlockSource {
public:
    explicit FileBlocks(const std::string& name)
        : file(CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr)) {}
    ~FileBlocks() {
        if (isOpen())
            CloseHandle(file);
    }
    FileBlocks(const FileBlocks&) = delete;
    FileBlocks& operator=(const FileBlocks&) = delete;

    bool isOpen() const { return file != INVALID_HANDLE_VALUE; }
    // At the end of a file ReadFile succeeds with fewer bytes, so the byte count is compared too.
    // The size test comes first because the cast to DWORD would cut a larger count.
    bool read(void* target, std::size_t count) override {
        DWORD read = 0;
        return count <= 0xFFFFFFFFu && ReadFile(file, target, static_cast<DWORD>(count), &read, nullptr) &&
               read == count;
    }

private:
    HANDLE file;
};

// The buffers and the declaration; false when any cannot be created.
bool upload(MeshResourceData& mesh, const MeshFileContents& file, Display* display) {
    // The mesh holds each buffer as soon as it is made, so a false return needs no clean-up here:
    // load then calls unload, and the mesh's destructor releases them.
    mesh.vertexBuffer = new VertexBuffer(display, static_cast<std::uint32_t>(file.vertices.size()));
    if (!mesh.vertexBuffer->valid)
        return false;
    mesh.vertexBuffer->setData(file.vertices.data(), static_cast<std::uint32_t>(file.vertices.size()));
    // Sized in indices, while the vertex buffer takes bytes: 2 triangles over 4 vertices pass 6
    // here and 240 above.
    mesh.indexBuffer = new IndexBuffer(display, static_cast<std::uint32_t>(file.indices.size()));
    if (!mesh.indexBuffer->valid)
        return false;
    mesh.indexBuffer->setData(file.indices.data(), static_cast<std::uint32_t>(file.indices.size()));
    // The two arrays pair up by position and must match the file's vertex layout: 12 + 4 + 8 + 12
    // + 12 + 12 bytes make the 60 of meshVertexSize.
    constexpr std::uint8_t kinds[] = {VertexPosition, VertexColor,    VertexTexCoord,
                                      VertexTangent,  VertexBinormal, VertexNormal};
    constexpr std::uint8_t types[] = {VertexFloat3, VertexD3DColor, VertexFloat2,
                                      VertexFloat3, VertexFloat3,   VertexFloat3};
    mesh.declaration = VertexDeclaration(display, 6, kinds, types);
    return mesh.declaration.valid;
}

} // namespace

std::string meshTexturePath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    if (folder.back() == '\\' || folder.back() == '/')
        return folder + name;
    return folder + "\\" + name;
}

MeshResourceData::~MeshResourceData() {
    releaseReference(indexBuffer);
    releaseReference(vertexBuffer);
}

template <> void ResourceEntry<MeshResourceData*>::load() {
    unload();
    // MeshManager gives its base no context, so a mesh entry's context is null and the display is
    // found through the manager.
    auto* owner = static_cast<MeshManager*>(manager);
    data = new (std::nothrow) MeshResourceData;
    if (!data)
        return unload();
    FileBlocks file(name);
    if (!file.isOpen()) {
        reportLoadFailure(name, fileOpenProblem(name));
        return unload();
    }
    const std::optional<MeshFileContents> contents = readMeshFile(file);
    if (!contents) {
        reportLoadFailure(name, "not a complete mesh file (damaged or cut short)");
        return unload();
    }
    data->subsetCount = contents->subsetCount;
    data->triangleCount = contents->triangleCount;
    data->vertexCount = contents->vertexCount;
    data->bounds = contents->bounds;
    // Index i means the same subset in materials and ranges, so the contents must hold subsetCount
    // of both.
    data->materials.reset(new MeshMaterial[contents->subsetCount]);
    for (std::uint32_t i = 0; i < contents->subsetCount; ++i) {
        const MeshFileMaterial& stored = contents->materials[i];
        MeshMaterial& material = data->materials[i];
        if (!stored.textureName.empty()) {
            material.texture =
                owner->textureManager->getTextureForString(meshTexturePath(owner->folder, stored.textureName));
            material.hasAlpha = hasAlphaChannel(material.texture);
        }
        material.values = stored.values;
    }
    data->ranges.reset(new MeshSubsetRange[contents->subsetCount]);
    std::copy(contents->ranges.begin(), contents->ranges.end(), data->ranges.get());
    if (!upload(*data, *contents, owner->display)) {
        reportLoadFailure(name, "its vertex or index buffers cannot be created");
        return unload();
    }
    loaded = true;
}

template <> void ResourceEntry<MeshResourceData*>::unload() {
    delete data;
    data = nullptr;
    loaded = false;
}

MeshManager::MeshManager(Display* display, TextureManager* textureManager)
    : textureManager(textureManager), display(display) {
    addReference(textureManager);
    addReference(display);
}

// The entries go first: their textures hold uses of the texture manager's names.
MeshManager::~MeshManager() {
    for (auto& [name, use] : names)
        delete use.second;
    // The base destructor deletes whatever is still in this map, so leaving the entries there
    // would delete them twice.
    names.clear();
    releaseReference(textureManager);
    releaseReference(display);
}

MeshHandle MeshManager::getMesh(const char* name) {
    MeshHandle handle(this, name ? name : "");
    return handle;
}

} // namespace Game
