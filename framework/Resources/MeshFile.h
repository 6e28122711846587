#pragma once
// The "XBLOBV02" mesh file: counts, bounds, materials with texture names, subset ranges, 60-byte vertices and
// 32-bit indices, every count, range and index checked before anything reaches the GPU.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Game {

struct MeshSubsetRange {
    std::uint32_t materialIndex;
    std::uint32_t startIndex; // first entry of the index buffer
    std::uint32_t triangleCount;
    std::uint32_t firstVertex;
    std::uint32_t vertexCount;
};

struct MeshFileMaterial {
    std::array<float, 17> values; // the first four the diffuse colour, red, green, blue, alpha
    std::string textureName;      // up to the stored name's first zero byte
};

struct MeshFileContents {
    std::uint32_t subsetCount;
    std::uint32_t triangleCount;
    std::uint32_t vertexCount;
    std::array<float, 10> bounds; // 3 to 5 and 6 to 8: opposite corners of the bounding box
    std::vector<MeshFileMaterial> materials;
    std::vector<MeshSubsetRange> ranges;
    std::vector<unsigned char> vertices; // vertexCount x meshVertexSize bytes
    std::vector<std::uint32_t> indices;  // triangleCount x 3
};

constexpr std::size_t meshVertexSize = 60;
constexpr std::uint32_t largestMeshSubsetCount = 1024;
constexpr std::uint32_t largestMeshTriangleCount = 0x800000;
constexpr std::uint32_t largestMeshVertexCount = 0x100000;
constexpr std::uint32_t largestMeshNameLength = 4095;

// Where the blocks of a file come from: a read delivers all count bytes or fails.
class MeshBlockSource {
public:
    virtual bool read(void* target, std::size_t count) = 0;

protected:
    ~MeshBlockSource() = default;
};

// Nullopt for a wrong magic, a short read, a count, name length or range out of bounds, or an index that is
// not below the vertex count. Bytes after the indices are not read.
std::optional<MeshFileContents> readMeshFile(MeshBlockSource& source);

} // namespace Game
