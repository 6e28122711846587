#include "framework/Resources/MeshFile.h"

#include <algorithm>
#include <cstring>

namespace Game {
namespace {

bool readU32(MeshBlockSource& source, std::uint32_t& value) {
    unsigned char bytes[4];
    if (!source.read(bytes, 4))
        return false;
    value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
            static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return true;
}

bool readFloats(MeshBlockSource& source, float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits = 0;
        if (!readU32(source, bits))
            return false;
        std::memcpy(&values[i], &bits, 4);
    }
    return true;
}

// Grows the block as the data arrives, so that a short file claiming huge counts fails before much is
// allocated.
bool readBlock(MeshBlockSource& source, std::vector<unsigned char>& block, std::size_t size) {
    constexpr std::size_t piece = 1 << 20;
    block.clear();
    while (block.size() < size) {
        const std::size_t count = std::min(piece, size - block.size());
        const std::size_t at = block.size();
        block.resize(at + count);
        if (!source.read(block.data() + at, count))
            return false;
    }
    return true;
}

bool rangeFits(const MeshSubsetRange& r, const MeshFileContents& mesh) {
    const std::uint64_t meshIndices = std::uint64_t{3} * mesh.triangleCount;
    return r.materialIndex < mesh.subsetCount && r.startIndex < meshIndices && r.firstVertex < mesh.vertexCount &&
           r.vertexCount <= mesh.vertexCount && r.triangleCount <= mesh.triangleCount &&
           r.startIndex + std::uint64_t{3} * r.triangleCount <= meshIndices &&
           std::uint64_t{r.firstVertex} + r.vertexCount <= mesh.vertexCount;
}

} // namespace

std::optional<MeshFileContents> readMeshFile(MeshBlockSource& source) {
    char magic[8];
    if (!source.read(magic, sizeof magic) || std::memcmp(magic, "XBLOBV02", sizeof magic) != 0)
        return std::nullopt;
    MeshFileContents mesh{};
    if (!readU32(source, mesh.subsetCount) || !readU32(source, mesh.triangleCount) ||
        !readU32(source, mesh.vertexCount) || !readFloats(source, mesh.bounds.data(), mesh.bounds.size()))
        return std::nullopt;
    if (mesh.subsetCount < 1 || mesh.subsetCount > largestMeshSubsetCount || mesh.triangleCount < 1 ||
        mesh.triangleCount > largestMeshTriangleCount || mesh.vertexCount < 1 ||
        mesh.vertexCount > largestMeshVertexCount)
        return std::nullopt;

    for (std::uint32_t i = 0; i < mesh.subsetCount; ++i) {
        MeshFileMaterial material{};
        std::uint32_t nameLength = 0;
        if (!readFloats(source, material.values.data(), material.values.size()) || !readU32(source, nameLength) ||
            nameLength > largestMeshNameLength)
            return std::nullopt;
        std::string name(nameLength, '\0');
        if (!source.read(name.data(), nameLength))
            return std::nullopt;
        material.textureName = name.substr(0, name.find('\0'));
        mesh.materials.push_back(std::move(material));
    }

    for (std::uint32_t i = 0; i < mesh.subsetCount; ++i) {
        MeshSubsetRange range{};
        if (!readU32(source, range.materialIndex) || !readU32(source, range.startIndex) ||
            !readU32(source, range.triangleCount) || !readU32(source, range.firstVertex) ||
            !readU32(source, range.vertexCount) || !rangeFits(range, mesh))
            return std::nullopt;
        mesh.ranges.push_back(range);
    }

    if (!readBlock(source, mesh.vertices, mesh.vertexCount * meshVertexSize))
        return std::nullopt;
    std::vector<unsigned char> indexBytes;
    if (!readBlock(source, indexBytes, std::size_t{12} * mesh.triangleCount))
        return std::nullopt;
    mesh.indices.resize(std::size_t{3} * mesh.triangleCount);
    std::memcpy(mesh.indices.data(), indexBytes.data(), indexBytes.size()); // little-endian, as the file
    // An index past the vertices would make the GPU read outside the vertex buffer.
    if (std::any_of(mesh.indices.begin(), mesh.indices.end(),
                    [&](std::uint32_t index) { return index >= mesh.vertexCount; }))
        return std::nullopt;
    return mesh;
}

} // namespace Game
