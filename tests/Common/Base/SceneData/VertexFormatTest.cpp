// Choosing a predefined vertex layout for wanted channels (every row of the choice, with the boundaries of its
// "otherwise" rows) and the declarations built from a layout's reflected members.
#include "Common/Base/Reflection/Catalogue/hkSceneDataClasses.h"
#include "Common/Base/Types/SceneData/Mesh/hkxVertexFormatUtil.h"
#include "Common/Base/Types/SceneData/Mesh/hkxVertexFormats.h"
#include "support/BaseTestContext.h"

#include <string>
#include <vector>

namespace {

using VertexFormatTest = BaseTestContext;
using D = hkxVertexDescription;

constexpr hkUint32 BASE = D::HKX_DU_POSITION | D::HKX_DU_NORMAL;
constexpr hkUint32 WEIGHTS = D::HKX_DU_BLENDWEIGHTS | D::HKX_DU_BLENDINDICES;
constexpr hkUint32 TANGENTS = D::HKX_DU_TANGENT | D::HKX_DU_BINORMAL;

// The wanted channels: base bits, then one entry per colour and per texture-coordinate set.
void vertexFormatUsages(hkArray<hkUint32>& out, hkUint32 bits, int colors, int texCoords) {
    out.clear();
    out.pushBack(bits);
    for (int i = 0; i < colors; ++i)
        out.pushBack(D::HKX_DU_COLOR);
    for (int i = 0; i < texCoords; ++i)
        out.pushBack(D::HKX_DU_TEXCOORD);
}

TEST_F(VertexFormatTest, ChoosesTheLayoutOfEveryRow) {
    struct Row {
        hkUint32 bits;
        int colors, texCoords;
        const char* layout;
    };
    const Row rows[] = {
        {BASE | WEIGHTS | TANGENTS, 1, 2, "hkxVertexP4N4T4B4W4I4C1T4"},
        {BASE | WEIGHTS | TANGENTS, 0, 3, "hkxVertexP4N4T4B4W4I4T6"},
        {BASE | WEIGHTS | TANGENTS, 1, 3, "hkxVertexP4N4T4B4W4I4C1T8"},
        {BASE | WEIGHTS | TANGENTS, 0, 4, "hkxVertexP4N4T4B4W4I4C1T8"},
        {BASE | WEIGHTS | TANGENTS, 2, 5, "hkxVertexP4N4T4B4W4I4C1T12"},
        {BASE | WEIGHTS | TANGENTS, 0, 5, "hkxVertexP4N4T4B4W4I4C1T12"},
        {BASE | WEIGHTS, 1, 2, "hkxVertexP4N4W4I4C1T4"},
        {BASE | WEIGHTS, 0, 1, "hkxVertexP4N4W4I4T2"},
        {BASE | WEIGHTS, 0, 2, "hkxVertexP4N4W4I4T6"},
        {BASE | WEIGHTS, 0, 3, "hkxVertexP4N4W4I4T6"},
        {BASE | WEIGHTS, 1, 3, "hkxVertexP4N4W4I4C1T8"},
        {BASE | WEIGHTS, 0, 4, "hkxVertexP4N4W4I4C1T8"},
        {BASE | WEIGHTS, 1, 5, "hkxVertexP4N4W4I4C1T12"},
        {BASE | TANGENTS, 1, 1, "hkxVertexP4N4T4B4C1T2"},
        {BASE | TANGENTS, 0, 2, "hkxVertexP4N4T4B4T4"},
        {BASE | TANGENTS, 1, 2, "hkxVertexP4N4T4B4C1T6"},
        {BASE | TANGENTS, 0, 3, "hkxVertexP4N4T4B4C1T6"},
        {BASE | TANGENTS, 0, 4, "hkxVertexP4N4T4B4C1T10"},
        {BASE, 1, 1, "hkxVertexP4N4C1T2"},
        {BASE, 0, 2, "hkxVertexP4N4T4"},
        {BASE, 0, 0, "hkxVertexP4N4T4"},
        {BASE, 1, 2, "hkxVertexP4N4C1T6"},
        {BASE, 0, 3, "hkxVertexP4N4C1T6"},
        {BASE, 3, 4, "hkxVertexP4N4C1T10"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.bits << " c " << row.colors << " t " << row.texCoords);
        hkArray<hkUint32> usages;
        vertexFormatUsages(usages, row.bits, row.colors, row.texCoords);
        hkxVertexDescription description;
        const hkClass* layout = hkxChooseVertexFormat(usages, description);
        ASSERT_NE(layout, nullptr);
        EXPECT_STREQ(layout->getName(), row.layout);
        EXPECT_FALSE(description.decls.isEmpty());
    }
}

std::vector<std::string> vertexFormatDecls(const hkxVertexDescription& description) {
    std::vector<std::string> out;
    for (const hkxVertexDescriptionElementDecl& decl : description.decls)
        out.push_back(std::to_string(decl.byteOffset) + " " + std::to_string(decl.type) + " " +
                      std::to_string(decl.usage));
    return out;
}

TEST_F(VertexFormatTest, DeclarationsOfTheLargestSkinnedLayout) {
    hkArray<hkUint32> usages;
    vertexFormatUsages(usages, BASE | WEIGHTS | TANGENTS, 2, 6);
    hkxVertexDescription description;
    description.stride = 77;
    ASSERT_EQ(hkxChooseVertexFormat(usages, description), &hkxVertexP4N4T4B4W4I4C1T12Class);
    const std::vector<std::string> expected = {"0 7 1",    "16 7 4",   "32 7 8",   "48 7 16", "64 1 64",
                                               "68 1 128", "72 3 2",   "76 5 32",  "84 5 32", "92 5 32",
                                               "100 5 32", "108 5 32", "116 5 32", "124 3 2"};
    EXPECT_EQ(vertexFormatDecls(description), expected);
    EXPECT_EQ(description.stride, 77u) << "the stride is the caller's";

    // Fewer sets than the layout has: the surplus colour and coordinates are left out.
    vertexFormatUsages(usages, BASE | WEIGHTS | TANGENTS, 1, 2);
    hkxFillVertexDescription(hkxVertexP4N4T4B4W4I4C1T12Class, usages, description);
    const std::vector<std::string> fewer = {"0 7 1",    "16 7 4", "32 7 8",  "48 7 16", "64 1 64",
                                            "68 1 128", "72 3 2", "76 5 32", "84 5 32"};
    EXPECT_EQ(vertexFormatDecls(description), fewer);

    // Unwanted channels leave their members out one by one.
    vertexFormatUsages(usages, D::HKX_DU_POSITION, 0, 1);
    hkxFillVertexDescription(hkxVertexP4N4T4B4W4I4C1T12Class, usages, description);
    EXPECT_EQ(vertexFormatDecls(description), (std::vector<std::string>{"0 7 1", "76 5 32"}));
}

TEST_F(VertexFormatTest, LayoutRecordsDescribeTheStructs) {
    EXPECT_EQ(hkxVertexP4N4T4B4W4I4C1T12Class.getObjectSize(), 128);
    EXPECT_EQ(hkxVertexP4N4W4I4T2Class.getObjectSize(), static_cast<int>(sizeof(hkxVertexP4N4W4I4T2)));
    EXPECT_EQ(hkxVertexP4N4T4B4W4I4C1T12Class.getMemberByName("u5")->getOffset(), 116);
    EXPECT_EQ(hkxVertexP4N4T4B4W4I4Q4Class.getMemberByName("qu1")->getOffset(), 76);
}

// A layout whose last members are 8-bit ones: the group of four is cut at the end of the class, and no member
// beyond the record's table is read (the table sits in a heap block of its own, so the sanitizer build sees any
// read past it).
TEST_F(VertexFormatTest, AnEightBitMemberAtTheEndConsumesOnlyWhatExists) {
    // Exactly three members in a block of their own.
    const std::vector<hkClassMember> members = {
        {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
        {"w0", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 16},
        {"w1", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 17}};
    const hkClass layout("ShortSkinnedVertex", nullptr, 32, nullptr, 0, nullptr, 0, members.data(), 3, nullptr, nullptr,
                         0, 0);
    hkArray<hkUint32> usages;
    vertexFormatUsages(usages, D::HKX_DU_POSITION | D::HKX_DU_BLENDWEIGHTS, 0, 0);
    hkxVertexDescription description;
    hkxFillVertexDescription(layout, usages, description);
    EXPECT_EQ(vertexFormatDecls(description), (std::vector<std::string>{"0 7 1", "16 1 64"}));
}

} // namespace
