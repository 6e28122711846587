#pragma once
// "XBLOBV02" mesh files: the game's models and the tests' fixtures.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

struct MeshVertex {
    std::array<float, 3> position;
    std::uint32_t color; // 0xAARRGGBB
    std::array<float, 2> texCoord;
    std::array<float, 3> tangent;
    std::array<float, 3> binormal;
    std::array<float, 3> normal;
};

struct MeshMaterialRecord {
    std::array<float, 17> values; // the first four the diffuse colour RGBA
    std::string textureName;      // stored as it is, without terminator
};

struct MeshRangeRecord {
    std::uint32_t materialIndex, startIndex, triangleCount, firstVertex, vertexCount;
};

// Counts are written as given, so fixtures may state counts that disagree with their contents.
struct MeshRecord {
    std::uint32_t subsetCount;
    std::uint32_t triangleCount;
    std::uint32_t vertexCount;
    std::array<float, 10> bounds;
    std::vector<MeshMaterialRecord> materials;
    std::vector<MeshRangeRecord> ranges;
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
};

std::vector<std::uint8_t> writeMesh(const MeshRecord& mesh);
// One subset over all of the triangles and vertices, counts taken from the contents; bounds from the positions.
MeshRecord singleSubsetMesh(std::vector<MeshVertex> vertices, std::vector<std::uint32_t> indices,
                            MeshMaterialRecord material);

} // namespace content
