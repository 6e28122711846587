/*
 * Checks how lists of element kinds and types become a Direct3D vertex declaration. Parameterised
 * layouts compare the offsets, usages, usage indices and stride, and separate tests cover refused
 * codes and a declaration built without a display.
 */
#include "framework/Graphics/VertexDeclaration.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Game::VertexDeclaration;

// Parallel lists: entry i of each describes element i. The first two are the input, the others and
// the stride are the expected result.
struct Layout {
    std::vector<std::uint8_t> kinds;
    std::vector<std::uint8_t> types;
    std::vector<WORD> offsets;
    std::vector<BYTE> usages;
    std::vector<BYTE> usageIndices;
    int stride;
};

class VertexDeclarationLayoutTest : public ::testing::TestWithParam<Layout> {};

TEST_P(VertexDeclarationLayoutTest, PacksElementsInOrderWithUsageIndicesPerKind) {
    const Layout& layout = GetParam();
    // One slot more than there are elements, for the end marker that is checked last.
    std::vector<D3DVERTEXELEMENT9> elements(layout.kinds.size() + 1);
    // A stride that no layout can have, so a value that was never written shows up.
    int stride = -1;
    ASSERT_TRUE(VertexDeclaration::buildElements(static_cast<std::uint8_t>(layout.kinds.size()), layout.kinds.data(),
                                                 layout.types.data(), elements.data(), stride));
    EXPECT_EQ(stride, layout.stride);
    for (std::size_t i = 0; i < layout.kinds.size(); ++i) {
        EXPECT_EQ(elements[i].Stream, 0);
        EXPECT_EQ(elements[i].Offset, layout.offsets[i]) << "element " << i;
        EXPECT_EQ(elements[i].Usage, layout.usages[i]) << "element " << i;
        EXPECT_EQ(elements[i].UsageIndex, layout.usageIndices[i]) << "element " << i;
    }
    EXPECT_EQ(elements.back().Stream, 0xFF);
    EXPECT_EQ(elements.back().Type, D3DDECLTYPE_UNUSED);
}

// Each offset is the sum of the sizes before it: the first layout has 16 + 4 + 8 = 28 bytes, the
// second 12 + 8 + 4 = 24, and the mesh 12 + 4 + 8 + 12 + 12 + 12 = 60. In the second, the repeated
// texture coordinate gets usage index 1.
INSTANTIATE_TEST_SUITE_P(Layouts, VertexDeclarationLayoutTest,
                         ::testing::Values(
                             // The textured quad vertex.
                             Layout{{0, 1, 2},
                                    {3, 4, 1},
                                    {0, 16, 20},
                                    {D3DDECLUSAGE_POSITION, D3DDECLUSAGE_COLOR, D3DDECLUSAGE_TEXCOORD},
                                    {0, 0, 0},
                                    28},
                             Layout{{0, 2, 2},
                                    {2, 1, 0},
                                    {0, 12, 20},
                                    {D3DDECLUSAGE_POSITION, D3DDECLUSAGE_TEXCOORD, D3DDECLUSAGE_TEXCOORD},
                                    {0, 0, 1},
                                    24},
                             // The mesh vertex.
                             Layout{{0, 1, 2, 5, 4, 3},
                                    {2, 4, 1, 2, 2, 2},
                                    {0, 12, 16, 24, 36, 48},
                                    {D3DDECLUSAGE_POSITION, D3DDECLUSAGE_COLOR, D3DDECLUSAGE_TEXCOORD,
                                     D3DDECLUSAGE_TANGENT, D3DDECLUSAGE_BINORMAL, D3DDECLUSAGE_NORMAL},
                                    {0, 0, 0, 0, 0, 0},
                                    60}));

TEST(VertexDeclarationTest, KindsAndTypesOutsideTheTablesAreRefused) {
    D3DVERTEXELEMENT9 elements[2];
    int stride = 0;
    // Kinds 0 to 5 and types 0 to 4 occur in the layouts above, so 6 and 5 are the first values
    // past them. Each call has one bad code only, which pins the refusal on it.
    const std::uint8_t goodKind[] = {0}, badKind[] = {6}, goodType[] = {3}, badType[] = {5};
    EXPECT_FALSE(VertexDeclaration::buildElements(1, badKind, goodType, elements, stride));
    EXPECT_FALSE(VertexDeclaration::buildElements(1, goodKind, badType, elements, stride));
}

TEST(VertexDeclarationTest, WithoutADisplayTheRecordIsInvalidAndEmpty) {
    // Both codes are valid, so only the null display can make the record invalid.
    const std::uint8_t kinds[] = {0}, types[] = {3};
    const VertexDeclaration declaration(nullptr, 1, kinds, types);
    EXPECT_FALSE(declaration.valid);
    EXPECT_EQ(declaration.declaration, nullptr);
    EXPECT_EQ(declaration.device, nullptr);
    EXPECT_EQ(declaration.stride, 0);
}

} // namespace
