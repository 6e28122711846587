/*
 * Checks how triangle meshes are welded: a triangle gets a 16-bit word with a five-bit sector per
 * edge, chosen from the angle at which its neighbour meets it there. The first tests try the
 * angle, word, degeneracy and ray helpers on plain values. The later ones use a fixture that
 * builds a mesh and a tree over it from short vertex lists, run welding through that tree and
 * compare the resulting words. The fixture also installs an error handler that collects reports,
 * so that tests can count winding warnings.
 */
#include "scenes/ExtendedMeshTestUtil.h"
#include "support/BruteForceBvTree.h"
#include "support/CollideTestUtil.h"
#include "support/RefusedScratchFrames.h"

#include "Collide/Shape/Compound/Collection/ExtendedMeshShape/hkpExtendedMeshShape.h"
#include "Collide/Util/Welding/hkpMeshWeldingUtility.h"

#include <bit>
#include <deque>
#include <limits>
#include <numbers>
#include <set>
#include <vector>

namespace {

using Mesh = hkpExtendedMeshShape;
using Welding = hkpMeshWeldingUtility;

// Larger than the largest int, so it has to be cast to int, becoming negative, wherever the
// handler takes an id.
constexpr hkUint32 WINDING_WARNING_ID = 0xABBA751Eu;

// Records reports, honouring ids switched off as the installed handler does.
class SwitchableError : public RecordingError {
public:
    // A report whose id is switched off is dropped without being recorded and answers 0.
    int message(Message kind, int id, const char* text, const char* file, int line) override {
        return isEnabled(id) ? RecordingError::message(kind, id, text, file, line) : 0;
    }
    void setEnabled(int id, bool enabled) override {
        if (enabled)
            disabled.erase(id);
        else
            disabled.insert(id);
    }
    bool isEnabled(int id) override { return !disabled.count(id); }
    // Ids are enabled unless listed here, so a new handler lets everything through. Being a set,
    // it needs one enabling call even after an id was switched off twice.
    std::set<int> disabled;
};

// A mesh over its own vertex and index lists (32-bit indices), wrapped in a brute-force tree.
class MeshWeldingTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        // Installed after the base SetUp, so that this handler is the one in place when the test
        // body runs.
        hkError::replaceInstance(&m_switchable);
    }
    void TearDown() override {
        // The trees were built over the meshes, so they drop their references first. The vertex
        // and index lists are members and outlive both.
        for (BruteForceBvTree* tree : m_trees)
            tree->removeReference();
        for (Mesh* mesh : m_meshes)
            mesh->removeReference();
        BaseTestContext::TearDown();
    }

    // Three coordinates per vertex and three indices per triangle, hence the divisions by 3 in
    // build().
    struct Triangles {
        std::vector<hkReal> vertices;
        std::vector<hkUint32> indices;
    };

    // The mesh reads the fixture's own copy of the lists, which lives as long as the test.
    Mesh& build(const Triangles& source) {
        const Triangles& triangles = m_buffers.emplace_back(source);
        Mesh* mesh = new Mesh(0.05f, 12);
        // This is the mesh's single subpart, and the tests use a triangle's position in the index
        // list as its shape key.
        mesh->addTrianglesSubpart(makeTrianglesSubpart(triangles.vertices.data(), int(triangles.vertices.size() / 3),
                                                       triangles.indices.data(), int(triangles.indices.size() / 3)));
        // Mesh and tree are pushed together so that equal positions in the two lists belong
        // together; treeOf() relies on it.
        m_meshes.push_back(mesh);
        m_trees.push_back(new BruteForceBvTree(mesh));
        return *mesh;
    }
    // Finds the tree by the mesh's address. A mesh that did not come from build() gives null.
    const BruteForceBvTree* treeOf(const Mesh& mesh) {
        for (size_t i = 0; i < m_meshes.size(); i++) {
            if (m_meshes[i] == &mesh)
                return m_trees[i];
        }
        return nullptr;
    }
    const std::vector<RecordingError::Report>& warnings() const { return m_switchable.reports; }

    // A unit square in the xz plane (normal +y), its two triangles sharing the edge from vertex 1 to vertex 2.
    static Triangles square(bool oppositeWinding) {
        Triangles t;
        t.vertices = {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 1};
        t.indices = {0, 1, 2};
        // Consistent neighbours run along their shared edge in opposite directions. {2, 1, 3} does
        // so and faces +y like the first triangle; {1, 2, 3} repeats the direction 1 -> 2 and
        // therefore faces -y.
        if (oppositeWinding)
            t.indices.insert(t.indices.end(), {2, 1, 3});
        else
            t.indices.insert(t.indices.end(), {1, 2, 3});
        return t;
    }

    SwitchableError m_switchable;
    // A deque leaves its elements in place as it grows, so the list pointers given to earlier
    // meshes stay valid when a test builds another.
    std::deque<Triangles> m_buffers;
    std::vector<Mesh*> m_meshes;
    std::vector<BruteForceBvTree*> m_trees;
};

TEST(MeshWeldingSectorTest, AnglesFallIntoSectors) {
    struct Case {
        hkReal angle;
        int sector;
    };
    constexpr hkReal pi = std::numbers::pi_v<hkReal>;
    // A sector spans 2 pi / 30, about 0.2094, and sector 15 is flat. Between -pi and pi the
    // expected values drop the fraction of a step towards flat: 0.25 is 1.19 steps and gives 16,
    // while pi / 2 and -pi / 2 are 7.5 steps and give 22 and 8. The last angle lies just past pi
    // and gives 31.
    const Case cases[] = {{-pi, 0},     {0.0f, 15},       {pi, 30},        {0.1f, 15},      {-0.1f, 15}, {0.25f, 16},
                          {-0.25f, 14}, {0.2094445f, 16}, {pi / 2.0f, 22}, {-pi / 2.0f, 8}, {3.2f, 31}};
    for (const Case& c : cases)
        EXPECT_EQ(Welding::getAngleSector(c.angle), c.sector) << c.angle;
}

TEST(MeshWeldingSectorTest, WordsHoldFiveBitsPerEdge) {
    // With every sector at 31, a write that strays outside bits 5 to 9 would show. Storing 15
    // there clears only bit 9, which turns 0x7FFF into 0x7DFF.
    hkUint16 word = 0x7FFF;
    Welding::setEdgeSector(word, 1, 15);
    EXPECT_EQ(word, 0x7DFF);
    EXPECT_EQ(Welding::getEdgeSector(word, 1), 15);
    EXPECT_EQ(Welding::getEdgeSector(word, 2), 31);
}

// Degeneracy is a matter of shape, not size: every case answers the same from a micrometre to a kilometre, and
// away from the origin.
TEST(MeshWeldingSectorTest, DegenerateTriangles) {
    struct Case {
        const char* name;
        hkVector4 v0, v1, v2;
        bool degenerate;
    };
    // Comparisons with NaN are false, so a plain "smaller than the tolerance" test would let such
    // a triangle pass; it has to count as degenerate.
    const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN();
    // The limit lies between heights of 1e-3 and 1e-4 of the length. The long thin case, 0.01 over
    // 10, is still on the accepted side.
    const Case cases[] = {
        {"a unit triangle", hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(0, 1, 0), false},
        {"collinear", hkVector4(0, 0, 0), hkVector4(1, 1, 1), hkVector4(2, 2, 2), true},
        {"two equal vertices", hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(1, 0, 0), true},
        {"three equal vertices", hkVector4(0, 0, 0), hkVector4(0, 0, 0), hkVector4(0, 0, 0), true},
        {"long and thin", hkVector4(0, 0, 0), hkVector4(10, 0, 0), hkVector4(0, 0.01f, 0), false},
        {"height 1e-3 of its length", hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(0.5f, 1e-3f, 0), false},
        {"height 1e-4 of its length", hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(0.5f, 1e-4f, 0), true},
        {"apex beyond the base, height 1e-4", hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(3, 3e-4f, 0), true},
        {"a vertex that is not a number", hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(0, nan, 0), true},
    };
    const hkReal scales[] = {1e-6f, 1e-3f, 0.01f, 1.0f, 1e3f};
    const hkVector4 offsets[] = {hkVector4(0, 0, 0), hkVector4(0.5f, -0.25f, 2.0f)};
    for (const Case& c : cases)
        for (const hkReal scale : scales)
            for (const hkVector4& offset : offsets) {
                // The offset is taken at the triangle's own scale, so that rounding cannot collapse it.
                hkVector4 v[3] = {c.v0, c.v1, c.v2};
                // Yields scale * (vertex + offset). At scale 1e-6 an unscaled offset of 2 would
                // leave floats spaced about 2.4e-7 apart, too coarse for the thin cases.
                for (hkVector4& vertex : v) {
                    vertex.mul4(scale);
                    vertex.addMul4(scale, offset);
                }
                EXPECT_EQ(Welding::isDegenerateTriangle(v[0], v[1], v[2], Welding::DEGENERATE_TOLERANCE), c.degenerate)
                    << c.name << " at scale " << scale;
            }
    // Compared as bits, so even a neighbouring float value fails.
    EXPECT_EQ(std::bit_cast<hkUint32>(Welding::DEGENERATE_TOLERANCE), 0x33D6BF95u);
}

// The triangle faces +z, so a ray going down meets its front. The distance t counts lengths of the
// direction vector: from z = 2 it is 2 for (0, 0, -1) but 1 for (0, 0, -2). The values u and v
// weigh v1 and v2; a hit needs both non-negative with a sum of at most 1, which (0.75, 0.5)
// exceeds.
TEST(MeshWeldingSectorTest, RayAgainstTriangle) {
    const hkVector4 v0(0, 0, 0), v1(1, 0, 0), v2(0, 1, 0);
    struct Case {
        const char* name;
        hkVector4 origin, direction;
        bool oneSided;
        bool hits;
        hkReal t, u, v;
    };
    const Case cases[] = {
        {"front", hkVector4(0.25f, 0.5f, 2), hkVector4(0, 0, -1), true, true, 2, 0.25f, 0.5f},
        {"back, one-sided", hkVector4(0.25f, 0.5f, -2), hkVector4(0, 0, 1), true, false, 0, 0, 0},
        {"back, two-sided", hkVector4(0.25f, 0.5f, -2), hkVector4(0, 0, 1), false, true, 2, 0.25f, 0.5f},
        {"front, two-sided", hkVector4(0.25f, 0.5f, 2), hkVector4(0, 0, -2), false, true, 1, 0.25f, 0.5f},
        {"beside", hkVector4(0.75f, 0.5f, 2), hkVector4(0, 0, -1), false, false, 0, 0, 0},
        {"beside, from the back", hkVector4(-0.1f, 0.5f, -2), hkVector4(0, 0, 1), false, false, 0, 0, 0},
        {"parallel", hkVector4(0.25f, 0.5f, 0), hkVector4(1, 0, 0), false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Welding::RayTriangleHit hit = Welding::rayTriangle(c.origin, c.direction, v0, v1, v2, c.oneSided);
        // A wrong answer ends the test here, because t, u and v are compared only for hits.
        ASSERT_EQ(hit.hit, c.hits) << c.name;
        if (c.hits) {
            EXPECT_FLOAT_EQ(hit.t, c.t) << c.name;
            EXPECT_FLOAT_EQ(hit.u, c.u) << c.name;
            EXPECT_FLOAT_EQ(hit.v, c.v) << c.name;
        }
    }
}

TEST_F(MeshWeldingTest, CoplanarNeighboursMeetInTheFlatSector) {
    Mesh& mesh = build(square(true));
    EXPECT_EQ(mesh.computeWeldingInfo(treeOf(mesh), 0), HK_SUCCESS);
    ASSERT_EQ(mesh.weldingInfo.getSize(), 2);
    // The shared edge is edge 1 of triangle 0 (1 -> 2) and edge 0 of triangle 1 (2 -> 1); open edges stay 0.
    EXPECT_EQ(mesh.weldingInfo[0], 15 << 5);
    EXPECT_EQ(mesh.weldingInfo[1], 15);
    EXPECT_TRUE(mesh.disableWelding);
    EXPECT_EQ(mesh.weldingType, 0);
    hkpShapeBuffer buffer;
    // The child triangle handed out for key 1 must carry the mesh's word for that triangle.
    EXPECT_EQ(static_cast<const hkpTriangleShape*>(mesh.getChildShape(1, buffer))->weldingInfo, 15);
    EXPECT_TRUE(warnings().empty());
}

// A square of centimetre or millimetre faces welds as a unit square does.
TEST_F(MeshWeldingTest, SmallFacesAreWeldedAsLargeOnes) {
    for (const hkReal size : {0.002f, 0.01f, 100.0f}) {
        SCOPED_TRACE(size);
        Triangles t = square(true);
        for (hkReal& coordinate : t.vertices)
            coordinate *= size;
        Mesh& mesh = build(t);
        // Confirms first that the tiny faces were kept as children, since a dropped face would
        // leave nothing to weld.
        EXPECT_EQ(mesh.getNumChildShapes(), 2);
        EXPECT_EQ(mesh.computeWeldingInfo(treeOf(mesh), 0), HK_SUCCESS);
        ASSERT_EQ(mesh.weldingInfo.getSize(), 2);
        EXPECT_EQ(mesh.weldingInfo[0], 15 << 5);
        EXPECT_EQ(mesh.weldingInfo[1], 15);
    }
}

// The shared edge is edge 0 of both triangles, run 0 -> 1 by one and 1 -> 0 by the other. The fold
// is a quarter turn, 7.5 sectors from flat: y = -1 lies on the front side and gives 8, y = 1 gives
// 22. Both triangles must store the same sector.
TEST_F(MeshWeldingTest, FoldsFallOnEitherSideOfFlat) {
    // The second triangle folded up (+y) or down about the shared edge along z.
    for (hkReal y : {1.0f, -1.0f}) {
        Triangles t;
        t.vertices = {0, 0, 0, 0, 0, 1, -1, 0, 0, 0, y, 0};
        t.indices = {0, 1, 2, 1, 0, 3};
        Mesh& mesh = build(t);
        EXPECT_EQ(mesh.computeWeldingInfo(treeOf(mesh), 5), HK_SUCCESS);
        // The first triangle faces -y: a neighbour folded to its front side meets it at a negative angle.
        const int sector = Welding::getEdgeSector(mesh.weldingInfo[0], 0);
        EXPECT_EQ(sector, y < 0 ? 8 : 22) << y;
        EXPECT_EQ(Welding::getEdgeSector(mesh.weldingInfo[1], 0), sector) << y;
    }
}

TEST_F(MeshWeldingTest, SameWindingIsReportedOncePerEdgeButStillWelded) {
    // Two copies of the neighbour across the same edge: still one warning for that edge.
    Triangles t = square(false);
    t.indices.insert(t.indices.end(), {1, 2, 3});
    Mesh& mesh = build(t);
    hkUint16 word = 0;
    // The winding mismatch makes the call fail, yet the word is still filled in: the faces lie in
    // one plane, so edge 1 gets the flat sector.
    EXPECT_EQ(Welding::calcWeldingInfoForTriangle(0, treeOf(mesh), true, word), HK_FAILURE);
    EXPECT_EQ(Welding::getEdgeSector(word, 1), 15);
    ASSERT_EQ(warnings().size(), 1u);
    // This refers into the handler's list, so it must not be used once the reports are cleared
    // below.
    const RecordingError::Report& report = warnings()[0];
    EXPECT_EQ(report.kind, hkError::MESSAGE_WARNING);
    EXPECT_EQ(report.id, WINDING_WARNING_ID);
    EXPECT_EQ(report.line, 544);
    // The warning names triangle 2, the later of the two copies, and the text is compared exactly,
    // spelling included.
    EXPECT_EQ(report.text,
              "Inconsistant triangle winding between at least triangle 0 and triangle 2. One sided welding "
              "will not work.");

    // Two-sided welding does not care about winding.
    m_switchable.reports.clear();
    EXPECT_EQ(Welding::calcWeldingInfoForTriangle(0, treeOf(mesh), false, word), HK_SUCCESS);
    EXPECT_TRUE(warnings().empty());

    Mesh& strip = build(square(false));
    EXPECT_EQ(strip.computeWeldingInfo(treeOf(strip), hkpTriangleShape::WELDING_TYPE_TWO_SIDED), HK_SUCCESS);
    EXPECT_TRUE(warnings().empty());
    EXPECT_EQ(strip.computeWeldingInfo(treeOf(strip), 3), HK_FAILURE);
    // One warning per triangle: each of the two meets the shared edge from its own side. Nothing
    // was recorded before this run, so both come from it.
    EXPECT_EQ(warnings().size(), 2u);
    EXPECT_EQ(strip.weldingInfo[0], 15 << 5);
}

TEST_F(MeshWeldingTest, DegenerateTriangleGetsWordZeroAndFails) {
    Triangles t = square(true);
    // Vertex 4 at (2, 0, 0) continues the line through vertices 0 and 2, so triangle 2 has no
    // area.
    t.vertices.insert(t.vertices.end(), {2, 0, 0});
    t.indices.insert(t.indices.end(), {0, 2, 4});
    Mesh& mesh = build(t);
    // Starts with a value other than 0, so that the 0 expected afterwards must have been written
    // by the call.
    hkUint16 word = 123;
    const hkpShapeKey collinear = 2;
    EXPECT_EQ(Welding::calcWeldingInfoForTriangle(collinear, treeOf(mesh), false, word), HK_FAILURE);
    EXPECT_EQ(word, 0);
    // One degenerate triangle fails the whole run, but the others are still welded. Triangle 0
    // shares its edge 2 with the collinear one and keeps sector 0 there.
    EXPECT_EQ(mesh.computeWeldingInfo(treeOf(mesh), 5), HK_FAILURE);
    EXPECT_EQ(mesh.weldingInfo[0], 15 << 5);
    EXPECT_EQ(mesh.weldingInfo[2], 0);
}

TEST_F(MeshWeldingTest, CheckingAnswersWhetherTheWindingAgreesWithoutWarning) {
    Mesh& consistent = build(square(true));
    Mesh& inconsistent = build(square(false));
    EXPECT_TRUE(Welding::checkTriangleWelding(0, treeOf(consistent)));
    EXPECT_FALSE(Welding::checkTriangleWelding(0, treeOf(inconsistent)));
    EXPECT_TRUE(warnings().empty());
    // Checking must leave the warning id as it found it: enabled here, and disabled in the second
    // half of the test.
    EXPECT_TRUE(m_switchable.isEnabled(int(WINDING_WARNING_ID)));
    // An id switched off before stays off.
    m_switchable.setEnabled(int(WINDING_WARNING_ID), false);
    EXPECT_FALSE(Welding::checkTriangleWelding(1, treeOf(inconsistent)));
    EXPECT_FALSE(m_switchable.isEnabled(int(WINDING_WARNING_ID)));
}

TEST_F(MeshWeldingTest, WeldingAgainstShapesSeesNeighboursInOtherMeshes) {
    const Triangles quad = square(true);
    Mesh& mesh = build(quad);
    // The same square moved to x in [-1, 0], continuing the first one across its edge at x = 0 (vertex 0 to 1).
    Mesh& beside = build(quad);
    hkTransform besidePlace = hkTransform::getIdentity();
    besidePlace.getTranslation() = hkVector4(-1, 0, 0);

    hkArray<Welding::WeldingShapeInfo> alone;
    alone.pushBack({hkTransform::getIdentity(), treeOf(mesh)});
    struct Case {
        const char* name;
        bool withNeighbour;
        bool openEdgesFlat;
        int openSector;
        // Expected sector of triangle 0's edge on x = 0. It is an open edge in the first two cases
        // and has a coplanar neighbour only in the third.
        int sharedWithNeighbour;
    };
    const Case cases[] = {{"sharp open edges", false, false, 30, 30},
                          {"flat open edges", false, true, 15, 15},
                          // Touched only at its end by the neighbour, an open edge is too little covered to be
                          // decided, which counts as flat.
                          {"a neighbour across x = 0", true, false, 15, 15}};
    for (const Case& c : cases) {
        // The list is rebuilt for each case while the mesh is reused, so every run has to replace
        // the words of the one before.
        hkArray<Welding::WeldingShapeInfo> shapes;
        shapes.pushBack({hkTransform::getIdentity(), treeOf(mesh)});
        if (c.withNeighbour)
            shapes.pushBack({besidePlace, treeOf(beside)});
        EXPECT_EQ(Welding::calcWeldingInfoAgainstShapes(hkTransform::getIdentity(), &mesh, shapes, c.openEdgesFlat),
                  HK_SUCCESS);
        ASSERT_EQ(mesh.weldingInfo.getSize(), 2) << c.name;
        // Triangle 0: edge 0 lies on x = 0, edge 1 is shared inside the square, edge 2 lies on z = 0.
        EXPECT_EQ(Welding::getEdgeSector(mesh.weldingInfo[0], 0), c.sharedWithNeighbour) << c.name;
        EXPECT_EQ(Welding::getEdgeSector(mesh.weldingInfo[0], 1), 15) << c.name;
        EXPECT_EQ(Welding::getEdgeSector(mesh.weldingInfo[0], 2), c.openSector) << c.name;
        EXPECT_EQ(Welding::getEdgeSector(mesh.weldingInfo[1], 0), 15) << c.name;
    }
}

// Without scratch for the triangles' words, welding fails and leaves the words it had.
TEST_F(MeshWeldingTest, WeldingWithoutScratchFailsAndKeepsTheWords) {
    Mesh& mesh = build(square(true));
    hkArray<Welding::WeldingShapeInfo> shapes;
    shapes.pushBack({hkTransform::getIdentity(), treeOf(mesh)});
    ASSERT_EQ(Welding::calcWeldingInfoAgainstShapes(hkTransform::getIdentity(), &mesh, shapes, false), HK_SUCCESS);
    const std::vector<hkUint16> before(mesh.weldingInfo.begin(), mesh.weldingInfo.end());
    hkResult result;
    {
        // The refusal covers only the welding call. That call asks for flat open edges where the
        // first used sharp ones, so words written before the failure would differ: 15 instead of
        // 30 on an open edge.
        RefusedScratchFrames refused;
        result = Welding::calcWeldingInfoAgainstShapes(hkTransform::getIdentity(), &mesh, shapes, true);
    }
    EXPECT_EQ(HK_FAILURE, result);
    EXPECT_EQ(before, std::vector<hkUint16>(mesh.weldingInfo.begin(), mesh.weldingInfo.end()));
}

} // namespace
