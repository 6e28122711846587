/*
 * Turns a mesh record into the bytes of an "XBLOBV02" file and assembles records that have a
 * single subset. The writer follows one fixed order: signature, counts, bounds, materials, ranges,
 * vertices, indices. It checks nothing against the contents, so consistent counts are up to
 * whoever fills the record.
 */
#include "content/tools/MeshWriter.h"

#include <algorithm>
#include <cstring>

namespace content {
namespace {

void putMeshU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putFloat(std::vector<std::uint8_t>& out, float value) {
    std::uint32_t bits = 0;
    // Copies the float's bit pattern, so 1.0 is written as 00 00 80 3F.
    std::memcpy(&bits, &value, 4);
    putMeshU32(out, bits);
}

template <std::size_t N> void putFloats(std::vector<std::uint8_t>& out, const std::array<float, N>& values) {
    for (float value : values)
        putFloat(out, value);
}

} // namespace

std::vector<std::uint8_t> writeMesh(const MeshRecord& mesh) {
    std::vector<std::uint8_t> out{'X', 'B', 'L', 'O', 'B', 'V', '0', '2'};
    putMeshU32(out, mesh.subsetCount);
    putMeshU32(out, mesh.triangleCount);
    putMeshU32(out, mesh.vertexCount);
    putFloats(out, mesh.bounds);
    for (const MeshMaterialRecord& material : mesh.materials) {
        putFloats(out, material.values);
        // The length goes first because the name has no terminator; an untextured material writes
        // a zero and no characters.
        putMeshU32(out, static_cast<std::uint32_t>(material.textureName.size()));
        out.insert(out.end(), material.textureName.begin(), material.textureName.end());
    }
    for (const MeshRangeRecord& range : mesh.ranges)
        for (std::uint32_t value :
             {range.materialIndex, range.startIndex, range.triangleCount, range.firstVertex, range.vertexCount})
            putMeshU32(out, value);
    for (const MeshVertex& vertex : mesh.vertices) {
        // Written field by field so that the host's struct layout and byte order stay out of the
        // file: 15 words, 60 bytes a vertex.
        putFloats(out, vertex.position);
        putMeshU32(out, vertex.color);
        putFloats(out, vertex.texCoord);
        putFloats(out, vertex.tangent);
        putFloats(out, vertex.binormal);
        putFloats(out, vertex.normal);
    }
    for (std::uint32_t index : mesh.indices)
        putMeshU32(out, index);
    return out;
}

MeshRecord singleSubsetMesh(std::vector<MeshVertex> vertices, std::vector<std::uint32_t> indices,
                            MeshMaterialRecord material) {
    MeshRecord mesh{};
    mesh.subsetCount = 1;
    mesh.triangleCount = static_cast<std::uint32_t>(indices.size() / 3);
    mesh.vertexCount = static_cast<std::uint32_t>(vertices.size());
    // Needs at least one vertex. Starting from a real position, not from zero, keeps the origin
    // out of a box that doesn't contain it.
    std::array<float, 3> low = vertices.front().position, high = low;
    for (const MeshVertex& vertex : vertices)
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], vertex.position[i]);
            high[i] = std::max(high[i], vertex.position[i]);
        }
    // Low corner in slots 3 to 5, high corner in 6 to 8; the other four stay zero.
    mesh.bounds = {0, 0, 0, low[0], low[1], low[2], high[0], high[1], high[2], 0};
    mesh.materials.push_back(std::move(material));
    mesh.ranges.push_back({0, 0, mesh.triangleCount, 0, mesh.vertexCount});
    // Moved last, because the counts and bounds above are read from these vectors.
    mesh.vertices = std::move(vertices);
    mesh.indices = std::move(indices);
    return mesh;
}

} // namespace content
