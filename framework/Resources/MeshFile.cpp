/*
 * Reads a mesh from a block source and checks it on the way, in file order: magic, header,
 * materials, subset ranges, vertices, indices. The counts in the header set the size of what
 * follows, so they are held to their limits before anything is read by them. Small records go
 * through readMeshRecord and the two large arrays through readBlock. A short read or a value out
 * of range ends the load with nullopt, so the caller never gets a partly filled mesh.
 */
#include "framework/Resources/MeshFile.h"
#include "platform/byte_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace Game {
namespace {

// 12 + 40 = 52 bytes; the eight magic bytes come before it and are not counted.
constexpr std::size_t meshHeaderSize = 4 * 3 + 4 * 10; // the three counts and the bounds
constexpr std::size_t meshMaterialSize = 4 * 17 + 4;   // the values and the name length
constexpr std::size_t meshRangeSize = 4 * 5;

// Reads the next fixed-size record whole into the buffer, for the returned reader to take apart; the reader is
// failed when the file ends first.
platform::ByteReader readMeshRecord(MeshBlockSource& source, std::span<std::uint8_t> record) {
    platform::ByteReader reader(record);
    if (!source.read(record.data(), record.size()))
        reader.fail();
    return reader;
}

void readMeshFloats(platform::ByteReader& reader, std::span<float> values) {
    for (float& value : values)
        value = reader.f32();
}

// Grows the block as the data arrives, so that a short file claiming huge counts fails before much is
// allocated.
bool readBlock(MeshBlockSource& source, std::vector<unsigned char>& block, std::size_t size) {
    // Pieces of 1 MiB: a block of 2.5 MiB arrives as 1, 1 and 0.5 MiB, and a file that ends early
    // costs at most one piece too many.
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
    // The sums are done in 64 bits because they could wrap in 32: 3 x 0x55555555 + 3 would come
    // out as 2.
    const std::uint64_t meshIndices = std::uint64_t{3} * mesh.triangleCount;
    // There is one material per subset, so subsetCount also bounds materialIndex. With 10
    // triangles there are 30 indices: a start of 24 with 2 triangles ends at 30 and fits, a start
    // of 27 with 2 does not. Even a range of no triangles must start inside the arrays.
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
    std::array<std::uint8_t, meshHeaderSize> header;
    platform::ByteReader headerReader = readMeshRecord(source, header);
    mesh.subsetCount = headerReader.u32();
    mesh.triangleCount = headerReader.u32();
    mesh.vertexCount = headerReader.u32();
    readMeshFloats(headerReader, mesh.bounds);
    // failed is asked once, after all the header's values are taken and before any of them is
    // used. Zero counts are refused too, so the code below can rely on at least one subset,
    // triangle and vertex.
    if (headerReader.failed() || mesh.subsetCount < 1 || mesh.subsetCount > largestMeshSubsetCount ||
        mesh.triangleCount < 1 || mesh.triangleCount > largestMeshTriangleCount || mesh.vertexCount < 1 ||
        mesh.vertexCount > largestMeshVertexCount)
        return std::nullopt;

    for (std::uint32_t i = 0; i < mesh.subsetCount; ++i) {
        MeshFileMaterial material{};
        std::array<std::uint8_t, meshMaterialSize> record;
        platform::ByteReader reader = readMeshRecord(source, record);
        readMeshFloats(reader, material.values);
        const std::uint32_t nameLength = reader.u32();
        // The length is checked before the string is allocated, so a damaged file cannot ask for a
        // huge name.
        if (reader.failed() || nameLength > largestMeshNameLength)
            return std::nullopt;
        std::string name(nameLength, '\0');
        if (!source.read(name.data(), nameLength))
            return std::nullopt;
        // The name ends at its first zero byte; without one, find returns npos and substr keeps
        // the full length.
        material.textureName = name.substr(0, name.find('\0'));
        mesh.materials.push_back(std::move(material));
    }

    for (std::uint32_t i = 0; i < mesh.subsetCount; ++i) {
        std::array<std::uint8_t, meshRangeSize> record;
        platform::ByteReader reader = readMeshRecord(source, record);
        MeshSubsetRange range{};
        range.materialIndex = reader.u32();
        range.startIndex = reader.u32();
        range.triangleCount = reader.u32();
        range.firstVertex = reader.u32();
        range.vertexCount = reader.u32();
        // Needs the counts from the header, which are already checked; the ranges are tested
        // before the arrays they point into are read.
        if (reader.failed() || !rangeFits(range, mesh))
            return std::nullopt;
        mesh.ranges.push_back(range);
    }

    if (!readBlock(source, mesh.vertices, mesh.vertexCount * meshVertexSize))
        return std::nullopt;
    std::vector<unsigned char> indexBytes;
    // Three indices of 4 bytes make 12 bytes per triangle.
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
