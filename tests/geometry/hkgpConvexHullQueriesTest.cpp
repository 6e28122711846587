/*
 * Checks what can be read out of a finished hull: face loops in wide and compact form, triangle
 * geometry, vertex adjacency, bevel planes, edge lengths, bounding boxes and point tests. Most
 * cases use a unit cube, where every result can be worked out by hand; balls of random points and
 * a prism with 300 sides cover what a cube cannot show. Queries that work on merged faces need the
 * index that a build makes unless its config turns it off. The last test checks that without it
 * they report an error and return.
 */
#include "tests/geometry/HullTestUtil.h"

#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"

#include <bit>
#include <cmath>
#include <limits>
#include <set>

namespace {

// Stored positions by vertex index.
std::vector<hkVector4> queriesPositionsByIndex(const hkgpConvexHull& hull) {
    // The vertex indices are used directly as subscripts, so they must run from 0 to
    // getNumVertices() - 1 without gaps.
    std::vector<hkVector4> byIndex(hull.getNumVertices());
    for (const auto* v = hull.getFirstVertex(); v; v = hull.getNext(v))
        byIndex[v->index] = v->position;
    return byIndex;
}

} // namespace

class HullQueriesTest : public BaseTestContext {};

TEST_F(HullQueriesTest, CubeFacesAreCounterClockwiseQuadsInEveryFormat) {
    hkgpConvexHull hull;
    auto cube = hulltest::unitCubePoints();
    ASSERT_EQ(hull.build(cube.data(), 8), 3);
    hkArray<int> counts, indices;
    // The two coplanar triangles of each side are merged into one face, so twelve triangles give
    // six loops of four indices, stored one after another. That is why face f starts at 4 * f
    // below.
    ASSERT_EQ(hull.generateFaces(hkgpConvexHull::VERTEX_INDICES, counts, indices), 6);
    ASSERT_EQ(counts.getSize(), 6);
    ASSERT_EQ(indices.getSize(), 24);
    const auto positions = queriesPositionsByIndex(hull);
    const hkVector4 centre(0.5f, 0.5f, 0.5f, 0.0f);
    std::set<int> seen;
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(counts[f], 4);
        // Newell's normal of the loop points out of the cube when the loop runs counter-clockwise from outside.
        hkVector4 normal, faceCentre;
        normal.setZero4();
        faceCentre.setZero4();
        for (int i = 0; i < 4; ++i) {
            const hkVector4& a = positions[indices[4 * f + i]];
            const hkVector4& b = positions[indices[4 * f + (i + 1) % 4]];
            // Each step adds the edge's share to a vector whose length ends up as twice the area
            // of the loop. Running the loop the other way would flip its sign and make the product
            // below -1.
            normal(0) += (a(1) - b(1)) * (a(2) + b(2));
            normal(1) += (a(2) - b(2)) * (a(0) + b(0));
            normal(2) += (a(0) - b(0)) * (a(1) + b(1));
            faceCentre.addMul4(0.25f, a);
            seen.insert(indices[4 * f + i]);
        }
        hkVector4 out;
        out.setSub4(faceCentre, centre);
        EXPECT_NEAR(normal.dot3(out), 1.0f, 1e-6f) << "face " << f; // area 1 times the 0.5 to the centre, twice
    }
    EXPECT_EQ(seen.size(), 8u);

    hkArray<hkUint8> smallCounts;
    hkArray<hkUint16> smallIndices;
    // The compact form has to list the same faces in the same order, only in narrower integers.
    ASSERT_EQ(hull.generateFacesCompact(hkgpConvexHull::VERTEX_INDICES, smallCounts, smallIndices), 6);
    ASSERT_EQ(smallCounts.getSize(), 6);
    ASSERT_EQ(smallIndices.getSize(), 24);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(smallCounts[i], counts[i]);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(smallIndices[i], indices[i]);
    EXPECT_TRUE(reports().empty());
}

TEST_F(HullQueriesTest, InputIndicesNameTheCornersOfEachFace) {
    hkgpConvexHullBuildConfig config;
    // Has the build mark the points with their place in the input, which is what INPUT_INDICES
    // reads back.
    config.setSourceIndices = true;
    hkgpConvexHull hull;
    auto cube = hulltest::unitCubePoints();
    ASSERT_EQ(hull.build(cube.data(), 8, config), 3);
    hkArray<int> counts, indices;
    ASSERT_EQ(hull.generateFaces(hkgpConvexHull::INPUT_INDICES, counts, indices), 6);
    for (int f = 0; f < 6; ++f) {
        // A face of the cube is four corners sharing one coordinate bit.
        int all = 7, none = 7;
        for (int i = 0; i < 4; ++i) {
            const int input = indices[4 * f + i];
            ASSERT_GE(input, 0);
            ASSERT_LT(input, 8);
            // Keeps in all the bits set in every corner, and in none the bits clear in every
            // corner. For the side x = 1 with inputs 1, 3, 5 and 7, all ends as 1 and none as 0.
            // For x = 0 with 0, 2, 4 and 6 it is the reverse. Either way exactly one bit remains,
            // whereas corners from different sides would leave none.
            all &= input;
            none &= ~input;
        }
        EXPECT_EQ(std::popcount(unsigned(all | none)), 1) << "face " << f;
    }
}

TEST_F(HullQueriesTest, PlanarSquareIsOneFaceWithTwoSidedGeometryAndItsPerimeter) {
    const hkVector4 square[4] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {2, 2, 0, 0}, {0, 2, 0, 0}};
    hkgpConvexHull hull;
    // The plane passed in is z = 0, where all four points lie, so the result has dimension 2.
    ASSERT_EQ(hull.buildPlanar(square, 4, hkVector4(0, 0, 1, 0)), 2);
    hkArray<int> counts, indices;
    ASSERT_EQ(hull.generateFaces(hkgpConvexHull::VERTEX_INDICES, counts, indices), 1);
    ASSERT_EQ(counts.getSize(), 1);
    EXPECT_EQ(counts[0], 4);
    ASSERT_EQ(indices.getSize(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(indices[i], i);

    hkgpHullGeometry geometry;
    geometry.m_vertices.pushBack(hkVector4(9, 9, 9, 0)); // numbering continues after what is there
    hull.generateGeometry(hkgpConvexHull::STORED_POSITIONS, geometry);
    // One vertex was there already and four are added. The square splits into two triangles, and
    // each is written for both sides, which makes four.
    ASSERT_EQ(geometry.m_vertices.getSize(), 5);
    ASSERT_EQ(geometry.m_triangles.getSize(), 4);
    // Both sides: each triangle and its mirror.
    for (int i = 0; i < 4; i += 2) {
        const auto& a = geometry.m_triangles[i];
        const auto& b = geometry.m_triangles[i + 1];
        // Both triangles of the square start at the loop's first corner, which has number 1
        // because of the vertex already present. The mirrored triangle swaps the other two
        // corners, which turns its normal round.
        EXPECT_EQ(a.a, 1);
        EXPECT_EQ(b.a, 1);
        EXPECT_EQ(a.b, b.c);
        EXPECT_EQ(a.c, b.b);
    }
    EXPECT_FLOAT_EQ(hull.getTotalEdgeLength(), 8.0f);
}

TEST_F(HullQueriesTest, CubeGeometryNumbersEveryVertexOnce) {
    hkgpConvexHull hull;
    auto cube = hulltest::unitCubePoints();
    ASSERT_EQ(hull.build(cube.data(), 8), 3);
    hkgpHullGeometry geometry;
    hull.generateGeometry(hkgpConvexHull::GRID_POSITIONS, geometry);
    ASSERT_EQ(geometry.m_vertices.getSize(), 8);
    ASSERT_EQ(geometry.m_triangles.getSize(), 12);
    double volume = 0.0;
    // Adds the signed volumes of the tetrahedra between the origin and each triangle. They sum to
    // +1 only if every triangle faces outwards, since one turned the wrong way would count
    // negatively.
    for (const auto& t : geometry.m_triangles) {
        const hkVector4 &a = geometry.m_vertices[t.a], &b = geometry.m_vertices[t.b], &c = geometry.m_vertices[t.c];
        hkVector4 bc;
        bc.setCross(b, c);
        volume += a.dot3(bc) / 6.0;
    }
    EXPECT_NEAR(volume, 1.0, 1e-6);
}

TEST_F(HullQueriesTest, TetrahedronAdjacencyListsThreeNeighboursEach) {
    const hkVector4 tetra[4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(tetra, 4), 3);
    hkArray<int> adjacency, offsets;
    adjacency.pushBack(42); // emptied first
    // Each vertex gets a block in the adjacency list: the number of neighbours, then the
    // neighbours themselves. A tetrahedron's corner has three, so a block takes four entries,
    // vertex j starts at 4 * j, and the total is 16.
    hull.generateVertexAdjacency(adjacency, offsets);
    ASSERT_EQ(offsets.getSize(), 4);
    ASSERT_EQ(adjacency.getSize(), 16);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(offsets[j], 4 * j);
        EXPECT_EQ(adjacency[offsets[j]], 3);
        std::set<int> neighbours(&adjacency[offsets[j] + 1], &adjacency[offsets[j] + 4]);
        EXPECT_EQ(neighbours.size(), 3u);
        // A vertex must not be listed as its own neighbour.
        EXPECT_EQ(neighbours.count(j), 0u);
    }
}

TEST_F(HullQueriesTest, CubeBevelPlanesSitOnTheTwelveEdges) {
    hkgpConvexHull hull;
    auto cube = hulltest::unitCubePoints();
    ASSERT_EQ(hull.build(cube.data(), 8), 3);
    hkArray<hkVector4> planes;
    // The first argument is a cosine: an edge gets a plane only if the dot product of its two face
    // normals is below it. Nothing is below -1, so the list stays empty. Neighbouring cube faces
    // have a dot product of 0, below 0.5, so all twelve edges get one, while the face diagonals
    // lie within one plane and get none.
    hull.generateBevelPlanes(-1.0f, planes);
    EXPECT_EQ(planes.getSize(), 0);
    hull.generateBevelPlanes(0.5f, planes);
    ASSERT_EQ(planes.getSize(), 12);
    const float s = std::sqrt(0.5f);
    std::set<std::array<int, 3>> directions;
    for (const hkVector4& p : planes) {
        std::array<int, 3> d{};
        for (int i = 0; i < 3; ++i) {
            // Values close to zero are flattened so that rounding cannot split one direction into
            // two. Each normal then has two parts of size sqrt(0.5) and one zero: three places for
            // the zero times four sign pairs gives the twelve directions.
            const float c = std::fabs(p(i)) < 1e-6f ? 0.0f : p(i);
            ASSERT_TRUE(c == 0.0f || std::fabs(std::fabs(c) - s) < 1e-6f) << c;
            d[i] = c == 0.0f ? 0 : c > 0 ? 1 : -1;
        }
        directions.insert(d);
        // Through the edge: the corner furthest along the normal is at distance 0.
        EXPECT_NEAR(hull.getMaximumDistanceToPlane(p), 0.0f, 1e-6f);
    }
    EXPECT_EQ(directions.size(), 12u);
}

TEST_F(HullQueriesTest, TotalEdgeLengthCountsFaceDiagonalsOnlyWithoutAnIndex) {
    auto cube = hulltest::unitCubePoints();
    hkgpConvexHull indexed;
    ASSERT_EQ(indexed.build(cube.data(), 8), 3);
    EXPECT_FLOAT_EQ(indexed.getTotalEdgeLength(), 12.0f);
    hkgpConvexHullBuildConfig config;
    // Without the index the triangles are not grouped into faces, so the diagonal of each of the
    // six sides counts as an edge and adds sqrt(2).
    config.buildIndices = false;
    hkgpConvexHull bare;
    ASSERT_EQ(bare.build(cube.data(), 8, config), 3);
    EXPECT_NEAR(bare.getTotalEdgeLength(), 12.0f + 6.0f * std::sqrt(2.0f), 1e-5f);
}

TEST_F(HullQueriesTest, BoundingBoxMarginAndScale) {
    hkgpConvexHull hull;
    auto cube = hulltest::unitCubePoints();
    ASSERT_EQ(hull.build(cube.data(), 8), 3);
    struct Case {
        float scale, margin, lo, hi;
    };
    // Half the margin times sqrt(3) is added on every side, so a margin of 0.1 moves each face out
    // by about 0.0866. The scale works about the centre of the box: doubling the span from 0 to 1
    // gives -0.5 to 1.5.
    const float grow = 0.05f * std::sqrt(3.0f);
    const Case cases[] = {{1.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 0.1f, -grow, 1.0f + grow}, {2.0f, 0.0f, -0.5f, 1.5f}};
    for (auto source : {hkgpConvexHull::STORED_POSITIONS, hkgpConvexHull::GRID_POSITIONS}) {
        for (const Case& c : cases) {
            hkAabb box;
            const hkAabb& returned = hull.getBoundingBox(source, c.scale, c.margin, box);
            // The box passed in is filled and returned by reference, not a copy of it.
            EXPECT_EQ(&returned, &box);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(box.min(i), c.lo, 1e-6f) << c.scale << " " << c.margin;
                EXPECT_NEAR(box.max(i), c.hi, 1e-6f) << c.scale << " " << c.margin;
            }
        }
    }
}

TEST_F(HullQueriesTest, AverageAndTrianglePlane) {
    hkgpConvexHull hull;
    auto cube = hulltest::unitCubePoints();
    ASSERT_EQ(hull.build(cube.data(), 8), 3);
    // Compares all four components: w has to read 0 and not the huge value a reset record holds
    // there until the average is computed.
    expectVectorNear(hull.getVertexAverage(), hkVector4(0.5f, 0.5f, 0.5f, 0.0f), 1e-6f, 4);
    for (const auto* t = hull.getFirstTriangle(); t; t = hull.getNext(t)) {
        const hkVector4 plane = hull.getTrianglePlane(t);
        EXPECT_NEAR(plane.length3(), 1.0f, 1e-6f);
        // Outward: the centre is behind every triangle plane by half the side.
        EXPECT_NEAR(plane.dot3(hkVector4(0.5f, 0.5f, 0.5f, 0.0f)) + plane(3), -0.5f, 1e-6f);
    }
    // A hull that was never built has to give a plain zero average, w included.
    hkgpConvexHull empty;
    EXPECT_EQ(empty.getVertexAverage()(0), 0.0f);
    EXPECT_EQ(empty.getVertexAverage()(3), 0.0f);
}

// Compact faces that would wrap: a cap of more than 255 corners, and input indices read from points that never had
// them (w = 1 reads as 0x800000).
TEST_F(HullQueriesTest, CompactFacesThatDoNotFitAreReportedAndEmpty) {
    std::vector<hkVector4> prism;
    // More sides than the 255 that an 8-bit corner count can hold, so each cap has too many
    // corners for the compact form.
    const int sides = 300;
    for (int i = 0; i < sides; ++i) {
        const float a = 2.0f * 3.14159265f * float(i) / float(sides);
        for (float z : {0.0f, 0.2f})
            prism.push_back(hkVector4(std::cos(a), std::sin(a), z, 0.0f));
    }
    hkgpConvexHull wide;
    ASSERT_EQ(wide.build(prism.data(), int(prism.size())), 3);
    hkArray<int> counts, indices;
    // The wide form is read first to confirm that a cap really has more than 255 corners left
    // after the build. If corners had been merged away, the compact call could succeed and the
    // test would show nothing.
    wide.generateFaces(hkgpConvexHull::VERTEX_INDICES, counts, indices);
    int largest = 0;
    for (int c : counts)
        largest = std::max(largest, c);
    ASSERT_GT(largest, 255);

    hkgpConvexHull unmarked;
    // The cube's w values are 1.0, and the index read from them, 0x800000 = 8388608, is far above
    // the 65535 that a 16-bit index can hold.
    auto cube = hulltest::unitCubePoints(1.0f);
    ASSERT_EQ(unmarked.build(cube.data(), 8), 3);

    struct Case {
        const hkgpConvexHull* hull;
        hkgpConvexHull::IndexSource source;
    };
    for (const Case& c :
         {Case{&wide, hkgpConvexHull::VERTEX_INDICES}, Case{&unmarked, hkgpConvexHull::INPUT_INDICES}}) {
        hkArray<hkUint8> smallCounts;
        hkArray<hkUint16> smallIndices;
        // Both arrays start with an entry so that the size checks show they are emptied on failure
        // and not just left untouched.
        smallCounts.pushBack(1);
        smallIndices.pushBack(1);
        // Reports pile up over the loop, so each case is measured against the count just before
        // its call.
        const size_t before = reports().size();
        EXPECT_EQ(c.hull->generateFacesCompact(c.source, smallCounts, smallIndices), 0);
        EXPECT_EQ(smallCounts.getSize(), 0);
        EXPECT_EQ(smallIndices.getSize(), 0);
        ASSERT_EQ(reports().size(), before + 1);
        EXPECT_EQ(reports().back().kind, hkError::MESSAGE_ERROR);
        EXPECT_NE(reports().back().text.find(std::to_string(c.hull->getUid())), std::string::npos);
    }
}

// Bevel planes touch their edge with the whole hull behind them, whether or not planes are pushed out to the stored
// positions.
TEST_F(HullQueriesTest, BevelPlanesTouchTheirEdgeWithEveryVertexBehind) {
    const auto points = hulltest::ballPoints(7, 300);
    for (bool enclosing : {false, true}) {
        hkgpConvexHullBuildConfig config;
        config.ensurePlaneEnclosing = enclosing;
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(points.data(), int(points.size()), config), 3);
        hkArray<hkVector4> planes;
        // 0.99 is the cosine of about 8 degrees, so only edges that bend more sharply than that
        // get a plane.
        hull.generateBevelPlanes(0.99f, planes);
        ASSERT_GT(planes.getSize(), 10);
        // The planes come in edge order: walk the edges again to know which edge each belongs to.
        int k = 0;
        const auto& impl = *hull.getImpl();
        for (HullEdge e = HullEdge::start(impl.mesh.getFirstTriangle(), 0); e.triangle; e.advance()) {
            const HullTriangle* n = e.neighbour();
            // This condition has to stay the same as the one generateBevelPlanes uses. If the two
            // chose different edges, k would run out of step and each later plane would be checked
            // against the wrong edge.
            if (n->planeIndex == e.triangle->planeIndex ||
                !(0.99f > hull.getPlane(e.triangle->planeIndex).dot3(hull.getPlane(n->planeIndex))))
                continue;
            ASSERT_LT(k, planes.getSize());
            const hkVector4& p = planes[k++];
            // Nearly coplanar triangles share a plane, so the bisector may touch a corner next to the edge rather
            // than the edge itself; the edge stays within the merge angle's reach.
            for (const HullVertex* v : {e.startVertex(), e.endVertex()})
                EXPECT_NEAR(p.dot3(impl.gridPosition(v)) + p(3), 0.0f, 0.01f) << "enclosing " << enclosing;
            // Finds the largest signed distance of any vertex from the plane. It must be zero
            // within rounding: above it a vertex would stick out in front, below it the plane
            // would float clear of the hull. Starting at -1 is low enough, as anything between -1
            // and the bound still fails the second check.
            float worst = -1.0f;
            for (const auto* v = hull.getFirstVertex(); v; v = hull.getNext(v))
                worst = std::max(worst, p.dot3(impl.gridPosition(v)) + p(3));
            EXPECT_LE(worst, 1e-6f) << "enclosing " << enclosing;
            EXPECT_GE(worst, -1e-6f) << "enclosing " << enclosing;
        }
        // Every plane must have been matched to an edge, with none left over.
        EXPECT_EQ(k, planes.getSize());
    }
}

TEST_F(HullQueriesTest, PointsThatAreNotNumbersAreOutsideAndNoVertex) {
    hkgpConvexHull hull;
    auto cube = hulltest::unitCubePoints();
    ASSERT_EQ(hull.build(cube.data(), 8), 3);
    // Comparisons with a NaN are false, so a test that only rejects points found to be in front of
    // a plane would let such a point through as inside.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const hkVector4 cases[] = {{nan, 0.5f, 0.5f, 0}, {0.5f, 0.5f, nan, 0}, {inf, 0.5f, 0.5f, 0}, {0, -inf, 0, 0}};
    for (const hkVector4& p : cases) {
        EXPECT_FALSE(hull.isPointInside(p, false));
        EXPECT_FALSE(hull.isPointInside(p, true, 0.1f));
        EXPECT_FALSE(hull.isVertex(p));
    }
    // The counterpart to the cases above: a real corner counts as inside and as a vertex, so the
    // refusals do not come from queries that reject everything.
    EXPECT_TRUE(hull.isPointInside(cube[3], false));
    EXPECT_TRUE(hull.isVertex(cube[3]));
}

TEST_F(HullQueriesTest, IndexQueriesWithoutAnIndexReportAndGoOn) {
    hkgpConvexHullBuildConfig config;
    config.buildIndices = false;
    hkgpConvexHull hull;
    auto cube = hulltest::unitCubePoints();
    ASSERT_EQ(hull.build(cube.data(), 8, config), 3);
    hkArray<int> counts, indices, adjacency, offsets;
    hkArray<hkVector4> planes;
    // Each of the three queries below raises one report with the same id, which gives the 3 at the
    // end. The face count comes back as 0 and the plane list stays empty.
    EXPECT_EQ(hull.generateFaces(hkgpConvexHull::VERTEX_INDICES, counts, indices), 0);
    hull.generateVertexAdjacency(adjacency, offsets);
    hull.generateBevelPlanes(0.5f, planes);
    EXPECT_EQ(planes.getSize(), 0);
    EXPECT_EQ(hulltest::reportsWithId(reports(), 0xE0E7), 3);
}
