/*
 * Runs the mesh reader on bytes held in memory. A MeshRecord is turned into file bytes by
 * writeMesh, MemoryBlocks hands them to readMeshFile block by block, and the outcome is either the
 * contents or an empty optional. The refusal tests start from a small valid square and spoil one
 * thing, so a refusal can be put down to that change. Joining texture names to the mesh folder is
 * tested apart from the reader.
 */
#include "framework/Resources/MeshFile.h"
#include "framework/Resources/MeshManager.h"
#include "support/MeshFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using content::MeshRecord;
using Game::Testing::squareMesh;
using Game::Testing::withSubsets;

// Serves a byte vector in order. A read past the end fails as a whole: it copies nothing and
// leaves position where it was.
class MemoryBlocks final : public Game::MeshBlockSource {
public:
    explicit MemoryBlocks(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}
    bool read(void* target, std::size_t count) override {
        // position does not go beyond the size, so the subtraction cannot wrap, whereas position +
        // count could for a huge count.
        if (count > bytes.size() - position)
            return false;
        std::memcpy(target, bytes.data() + position, count);
        position += count;
        return true;
    }
    // Public so that a test can see how far the reader went.
    std::size_t position = 0;

private:
    std::vector<std::uint8_t> bytes;
};

std::optional<Game::MeshFileContents> read(const std::vector<std::uint8_t>& bytes) {
    MemoryBlocks blocks(bytes);
    return Game::readMeshFile(blocks);
}

std::optional<Game::MeshFileContents> read(const MeshRecord& mesh) {
    return read(content::writeMesh(mesh));
}

TEST(MeshFileTest, AValidMeshReadsWithItsCountsMaterialsAndIndices) {
    MeshRecord square = squareMesh();
    // The explicit length keeps the zero byte: 8 characters, the zero and 4 more make 13.
    square.materials[0].textureName = std::string("Wood.dds\0junk", 13);
    const auto mesh = read(square);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->subsetCount, 1u);
    EXPECT_EQ(mesh->triangleCount, 2u);
    EXPECT_EQ(mesh->vertexCount, 4u);
    EXPECT_EQ(mesh->bounds[3], -1.0f);
    EXPECT_EQ(mesh->bounds[8], 0.5f);
    EXPECT_EQ(mesh->materials[0].textureName, "Wood.dds"); // the name ends at its first zero byte
    // Two triangles that share vertices 0 and 2.
    EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    // Vertices are kept as raw bytes, so the size is the vertex count times the size of one
    // vertex.
    EXPECT_EQ(mesh->vertices.size(), 4 * Game::meshVertexSize);
}

// One edit to the valid square, and whether the reader should still take the result.
struct Variant {
    const char* name;
    std::function<void(MeshRecord&)> change;
    bool accepted;
};

class MeshFileVariantTest : public ::testing::TestWithParam<Variant> {};

TEST_P(MeshFileVariantTest, IsAcceptedOrRefusedAsItsCountsAndRangesSay) {
    MeshRecord mesh = squareMesh();
    GetParam().change(mesh);
    EXPECT_EQ(read(mesh).has_value(), GetParam().accepted);
}

// Some limits are tested in pairs, the last accepted value and the first refused: 1024 and 1025
// subsets, texture names of 4095 and 4096 characters. The variant names become test names, so they
// must be unique and have no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Variants, MeshFileVariantTest,
    ::testing::Values(
        Variant{"NoSubsets", [](MeshRecord& m) { m = withSubsets(m, 0); }, false},
        Variant{"MaximumSubsets", [](MeshRecord& m) { m = withSubsets(m, 1024); }, true},
        Variant{"TooManySubsets", [](MeshRecord& m) { m = withSubsets(m, 1025); }, false},
        // Two triangles: six indices; a range may end exactly there.
        Variant{"RangeEndingAtTheLastIndex",
                [](MeshRecord& m) {
                    // Start 3 plus one triangle of 3 indices ends at 6, which is the index count.
                    m.ranges[0] = {0, 3, 1, 0, 4};
                },
                true},
        Variant{"RangeEndingOnePast",
                [](MeshRecord& m) {
                    // 4 + 3 = 7, one past the six indices.
                    m.ranges[0] = {0, 4, 1, 0, 4};
                },
                false},
        Variant{"RangeStartingPastTheIndices",
                [](MeshRecord& m) {
                    // 6 + 0 ends no later than the accepted range above, yet this range is
                    // refused.
                    m.ranges[0] = {0, 6, 0, 0, 4};
                },
                false},
        Variant{"RangeOfTooManyVertices",
                [](MeshRecord& m) {
                    // First vertex 1 plus 4 vertices makes 5, and the square has 4.
                    m.ranges[0] = {0, 0, 2, 1, 4};
                },
                false},
        Variant{"RangeNamingAMissingMaterial", [](MeshRecord& m) { m.ranges[0].materialIndex = 1; }, false},
        Variant{"IndexAtTheVertexCount", [](MeshRecord& m) { m.indices[4] = 4; }, false},
        Variant{"IndexFarPastTheVertices", [](MeshRecord& m) { m.indices[0] = 0xFFFFFFFFu; }, false},
        Variant{"NoTriangles", [](MeshRecord& m) { m.triangleCount = 0; }, false},
        Variant{"TooManyVertices", [](MeshRecord& m) { m.vertexCount = 0x100001; }, false},
        Variant{"LongestName", [](MeshRecord& m) { m.materials[0].textureName.assign(4095, 'a'); }, true},
        Variant{"NameTooLong", [](MeshRecord& m) { m.materials[0].textureName.assign(4096, 'a'); }, false}),
    [](const ::testing::TestParamInfo<Variant>& info) { return info.param.name; });

TEST(MeshFileTest, AFileCutAnywhereIsRefused) {
    const std::vector<std::uint8_t> whole = content::writeMesh(squareMesh());
    // Stops one byte short of the whole file, which would be accepted.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_FALSE(read(cut)) << "cut at " << length << " of " << whole.size();
    }
}

TEST(MeshFileTest, AWrongMagicIsRefusedAndBytesAfterTheIndicesAreNotRead) {
    std::vector<std::uint8_t> bytes = content::writeMesh(squareMesh());
    const std::size_t length = bytes.size();
    bytes.insert(bytes.end(), 100, 0xAB);
    MemoryBlocks blocks(bytes);
    EXPECT_TRUE(Game::readMeshFile(blocks));
    // The 100 added bytes are neither refused nor consumed.
    EXPECT_EQ(blocks.position, length);
    // Byte 7 belongs to the magic. The added bytes alone were accepted above, so this change is
    // what gets the file refused.
    bytes[7] = '1';
    EXPECT_FALSE(read(bytes));
}

TEST(MeshFileTest, TextureNamesSitInTheMeshFolder) {
    // A backslash is put in only when the folder is not empty and does not already end in a slash
    // of either kind.
    EXPECT_EQ(Game::meshTexturePath("Models", "Car.dds"), "Models\\Car.dds");
    EXPECT_EQ(Game::meshTexturePath("Models\\", "Car.dds"), "Models\\Car.dds");
    EXPECT_EQ(Game::meshTexturePath("Models/", "Car.dds"), "Models/Car.dds");
    EXPECT_EQ(Game::meshTexturePath("", "Car.dds"), "Car.dds");
}

} // namespace
