// Mesh files: every count, range and index the reader accepts stays inside what it read.
#include "framework/Resources/MeshFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Serves the input as a stream; a read past the end fails without copying anything or moving the
// position.
class Blocks final : public Game::MeshBlockSource {
public:
    Blocks(const uint8_t* data, size_t size) : data(data), size(size) {}
    bool read(void* target, size_t count) override {
        // position never exceeds size, so the subtraction cannot wrap, while position + count
        // could. With size 10 and position 8, a read of 3 is refused because only 2 bytes remain.
        if (count > size - position)
            return false;
        std::memcpy(target, data + position, count);
        position += count;
        return true;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Blocks blocks(data, size);
    const auto mesh = Game::readMeshFile(blocks);
    if (!mesh)
        return 0;
    // Three indices per triangle, and one range and one material per subset.
    if (mesh->vertices.size() != mesh->vertexCount * Game::meshVertexSize ||
        mesh->indices.size() != 3 * static_cast<size_t>(mesh->triangleCount) ||
        mesh->ranges.size() != mesh->subsetCount || mesh->materials.size() != mesh->subsetCount)
        __builtin_trap();
    for (uint32_t index : mesh->indices)
        if (index >= mesh->vertexCount)
            __builtin_trap();
    // Ranges may end exactly at the end: start 6 with 2 triangles needs 12 indices. The sums are
    // made in 64 bits so that huge values cannot wrap round to small ones and pass.
    for (const Game::MeshSubsetRange& range : mesh->ranges)
        if (range.startIndex + 3ull * range.triangleCount > mesh->indices.size() ||
            static_cast<uint64_t>(range.firstVertex) + range.vertexCount > mesh->vertexCount)
            __builtin_trap();
    return 0;
}
