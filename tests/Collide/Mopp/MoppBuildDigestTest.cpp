// A build's code is stored with the level data and walked by every machine, so making the build faster must not
// change a byte of it: the CRC-32 and size of the codes of several meshes and settings must stay as recorded. The
// records date from before the build's work was reorganised for speed, except the strip's, taken again when the
// splitter's sorts came to keep primitives with equal minima in the order they arrive (before, the order of such
// ties was whatever the standard library's sort left). The crossed soup's and the flat grid's were taken from the
// builder as it stood when they were added. All were taken again when nodes of more than a hundred primitives came
// to choose their planes among bin boundaries instead of the exact sweep. The hills, the damaged grid and the smallest
// meshes were taken from the builder as it stood when they were added.
#include "scenes/MoppTestMeshes.h"
#include "support/MoppTestContext.h"

#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"
#include "Collide/Mopp/Builder/hkpMoppCompileContext.h"
#include "Collide/Mopp/Builder/hkpMoppShapeMediator.h"
#include "Common/Base/System/Io/Writer/Crc/hkCrc32StreamWriter.h"

#include <limits>

namespace {

// The crossed soup is the mesh whose splits give triangles to both children; the flat grid ties thousands of minima.
// The wide terrain is the 100,000-triangle mesh of the build benchmark: its node pools run dry a few dozen times, so
// the assembler writes many rounds over a tree it has partly written. The hills cross many grid cells along every
// direction; the damaged grid holds collapsed and repeated triangles; one to three triangles take the smallest trees.
enum class DigestMesh {
    Strip,
    SmallSoup,
    LargeSoup,
    Terrain,
    WideTerrain,
    BrokenSoup,
    CrossedSoup,
    FlatGrid,
    Hills,
    DamagedGrid,
    OneTriangle,
    TwoTriangles,
    ThreeTriangles
};
// The game's settings, and one change each: the tree assembled once it is complete, chunks, no spare records for
// primitives shared by both children, extents cached per direction.
enum class DigestBuild { Default, Whole, Chunked, NoExtraSlots, CachedExtents };

struct MoppDigestCase {
    const char* name;
    DigestMesh mesh;
    DigestBuild build;
    int codeSize;
    hkUint32 crc;
};

MoppTestMesh moppDigestGrid(const TestMesh& grid) {
    MoppTestMesh mesh;
    mesh.vertices = grid.vertices;
    mesh.indices = grid.indices32;
    return mesh;
}

MoppTestMesh moppDigestMesh(DigestMesh which) {
    switch (which) {
    case DigestMesh::Strip:
        return MoppTestMesh::strip(3000);
    case DigestMesh::SmallSoup:
        return MoppTestMesh::soup(700, 31, 40.0f);
    case DigestMesh::LargeSoup:
        return MoppTestMesh::soup(20000, 32, 300.0f);
    case DigestMesh::BrokenSoup: {
        // Corrupt vertices from a bad export: a node's box must not take their NaN, a lone triangle's included.
        MoppTestMesh mesh = MoppTestMesh::soup(600, 12, 40.0f);
        const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN(), inf = std::numeric_limits<hkReal>::infinity();
        mesh.vertices[30] = nan;
        mesh.vertices[151] = inf;
        mesh.vertices[155] = -inf;
        for (int k = 900; k < 909; k++)
            mesh.vertices[k] = nan;
        return mesh;
    }
    case DigestMesh::CrossedSoup:
        return MoppTestMesh::crossedSoup(3000, 13);
    case DigestMesh::FlatGrid:
        return MoppTestMesh::flatGrid(70, 40, false);
    case DigestMesh::Terrain:
        // A 60 x 50 grid of unit quads with random heights, as the benchmarks' terrain.
        return moppDigestGrid(TestMesh::grid(60, 50, -30.0f, 33));
    case DigestMesh::WideTerrain:
        return moppDigestGrid(TestMesh::grid(250, 200, 0.0f, 42));
    case DigestMesh::Hills:
        return moppDigestGrid(TestMesh::wavyGrid(80, 60, 7));
    case DigestMesh::DamagedGrid:
        return MoppTestMesh::flatGrid(40, 30, true);
    case DigestMesh::OneTriangle:
        return MoppTestMesh::soup(1, 5, 10.0f);
    case DigestMesh::TwoTriangles:
        return MoppTestMesh::soup(2, 5, 10.0f);
    case DigestMesh::ThreeTriangles:
        return MoppTestMesh::soup(3, 5, 10.0f);
    }
    return {};
}

class MoppBuildDigestTest : public MoppTestContext, public ::testing::WithParamInterface<MoppDigestCase> {};

TEST_P(MoppBuildDigestTest, CodeBytesStayAsRecorded) {
    const MoppDigestCase& c = GetParam();
    const MoppTestMesh mesh = moppDigestMesh(c.mesh);
    hkpExtendedMeshShape* shape = mesh.makeShape();
    hkpMoppBuildSettings settings;
    hkpInitMoppBuildSettings(settings);
    settings.interleavedAssembly = settings.interleavedAssembly && c.build != DigestBuild::Whole;
    settings.buildChunked = c.build == DigestBuild::Chunked;
    settings.useExtraPrimitiveSlots = settings.useExtraPrimitiveSlots && c.build != DigestBuild::NoExtraSlots;
    settings.cacheChildExtents = c.build == DigestBuild::CachedExtents;
    hkpMoppCode* code = hkpBuildMoppCode(shape->getContainer(), settings);
    ASSERT_NE(code, nullptr);
    hkCrc32StreamWriter crc;
    crc.write(code->data.begin(), code->getCodeSize());
    for (int k = 0; k < 4; ++k)
        crc.write(&code->codeInfo(k), int(sizeof(hkReal)));
    EXPECT_EQ(code->getCodeSize(), c.codeSize);
    EXPECT_EQ(crc.getCrc(), c.crc) << std::hex << "0x" << crc.getCrc();
    code->removeReference();
    shape->removeReference();
}

const MoppDigestCase moppDigestCases[] = {
    {"Strip", DigestMesh::Strip, DigestBuild::Default, 60775, 0xCAE38670},
    {"StripChunked", DigestMesh::Strip, DigestBuild::Chunked, 62368, 0x49E340D3},
    {"SmallSoup", DigestMesh::SmallSoup, DigestBuild::Default, 10340, 0x5E078420},
    {"SmallSoupWhole", DigestMesh::SmallSoup, DigestBuild::Whole, 10340, 0x5E078420},
    {"LargeSoup", DigestMesh::LargeSoup, DigestBuild::Default, 318289, 0xF7B2E345},
    {"LargeSoupChunked", DigestMesh::LargeSoup, DigestBuild::Chunked, 327824, 0xB5E3A58C},
    {"Terrain", DigestMesh::Terrain, DigestBuild::Default, 37756, 0x0266B002},
    {"TerrainWhole", DigestMesh::Terrain, DigestBuild::Whole, 37754, 0x9E57D67E},
    {"LargeSoupNoExtraSlots", DigestMesh::LargeSoup, DigestBuild::NoExtraSlots, 318289, 0xF7B2E345},
    {"WideTerrain", DigestMesh::WideTerrain, DigestBuild::Default, 680865, 0x6B0D2CA1},
    {"TerrainCachedExtents", DigestMesh::Terrain, DigestBuild::CachedExtents, 37756, 0x0266B002},
    {"BrokenSoup", DigestMesh::BrokenSoup, DigestBuild::Default, 8674, 0x94367F7F},
    {"CrossedSoup", DigestMesh::CrossedSoup, DigestBuild::Default, 47498, 0xFD68F705},
    {"CrossedSoupWhole", DigestMesh::CrossedSoup, DigestBuild::Whole, 47498, 0xFD68F705},
    {"CrossedSoupChunked", DigestMesh::CrossedSoup, DigestBuild::Chunked, 48784, 0x3D075AB7},
    {"FlatGrid", DigestMesh::FlatGrid, DigestBuild::Default, 34383, 0x3BDD252B},
    {"Hills", DigestMesh::Hills, DigestBuild::Default, 77931, 0x5870836E},
    {"HillsChunked", DigestMesh::Hills, DigestBuild::Chunked, 80704, 0x4475B917},
    {"DamagedGrid", DigestMesh::DamagedGrid, DigestBuild::Default, 15075, 0x46DA6497},
    {"OneTriangle", DigestMesh::OneTriangle, DigestBuild::Default, 10, 0xDD2D2318},
    {"TwoTriangles", DigestMesh::TwoTriangles, DigestBuild::Default, 21, 0x6C2D1209},
    {"ThreeTriangles", DigestMesh::ThreeTriangles, DigestBuild::Default, 35, 0xEC7320E2},
    {"ThreeTrianglesChunked", DigestMesh::ThreeTriangles, DigestBuild::Chunked, 48, 0x8BB37F7C},
};

INSTANTIATE_TEST_SUITE_P(Meshes, MoppBuildDigestTest, ::testing::ValuesIn(moppDigestCases),
                         [](const ::testing::TestParamInfo<MoppDigestCase>& info) { return info.param.name; });

// The sweep's search window decides which straddling candidates a node tries, down to nodes of two primitives; the
// front end always asks for a window of 5, so the other widths and no window at all are built through the compile
// context. Records taken from the builder before nodes of two primitives got their own sweep.
struct MoppWindowDigestCase {
    const char* name;
    DigestMesh mesh;
    int searchWindow;
    int useSearchWindow;
    int codeSize;
    hkUint32 crc;
};

class MoppWindowDigestTest : public MoppTestContext, public ::testing::WithParamInterface<MoppWindowDigestCase> {};

TEST_P(MoppWindowDigestTest, CodeBytesStayAsRecorded) {
    const MoppWindowDigestCase& c = GetParam();
    const MoppTestMesh mesh = moppDigestMesh(c.mesh);
    hkpExtendedMeshShape* shape = mesh.makeShape();
    hkpMoppShapeMediator mediator(shape->getContainer());
    hkpMoppCompileContext context(0);
    hkpMoppSplitParams params(0);
    params.workListLength = 50;
    params.searchWindow = c.searchWindow;
    params.useSearchWindow = c.useSearchWindow;
    context.setSplitParams(params);
    hkpMoppCode* code = context.compile(&mediator);
    ASSERT_NE(code, nullptr);
    hkCrc32StreamWriter crc;
    crc.write(code->data.begin(), code->getCodeSize());
    EXPECT_EQ(code->getCodeSize(), c.codeSize);
    EXPECT_EQ(crc.getCrc(), c.crc) << std::hex << "0x" << crc.getCrc();
    code->removeReference();
    shape->removeReference();
}

const MoppWindowDigestCase moppWindowDigestCases[] = {
    {"TerrainNoWindow", DigestMesh::Terrain, 5, 0, 37444, 0x66A393A7},
    {"TerrainWindow0", DigestMesh::Terrain, 0, 5, 46303, 0xEE64C751},
    {"TerrainWindow1", DigestMesh::Terrain, 1, 5, 46303, 0xEE64C751},
    {"TerrainWindow2", DigestMesh::Terrain, 2, 5, 56297, 0x677F6424},
    {"TerrainWindowNegative", DigestMesh::Terrain, -4, 5, 46303, 0xEE64C751},
    {"CrossedSoupNoWindow", DigestMesh::CrossedSoup, 5, 0, 46447, 0x2CEB6CC8},
    {"CrossedSoupWindow0", DigestMesh::CrossedSoup, 0, 5, 46328, 0xBB637F4E},
    {"CrossedSoupWindow3", DigestMesh::CrossedSoup, 3, 5, 46093, 0x58391263},
};

INSTANTIATE_TEST_SUITE_P(Windows, MoppWindowDigestTest, ::testing::ValuesIn(moppWindowDigestCases),
                         [](const ::testing::TestParamInfo<MoppWindowDigestCase>& info) { return info.param.name; });

} // namespace
