/*
 * Checks growing a convex hull by a distance, from an empty hull through point, segment and
 * polygon to a solid. Each test builds a small hull with known coordinates, calls
 * expandByDistance, then compares the result with values worked out by hand. The helpers read the
 * stored positions, so shapes are compared by rounded vertex sets or by a volume summed
 * independently of the hull's own mass properties. The last tests cover what survives the rebuild
 * and what an empty hull reports.
 */
#include "tests/geometry/HullTestUtil.h"

#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"

#include <cmath>
#include <set>

namespace {

// Stored positions, rounded to 1e-4 so that a set compares them.
std::set<std::array<long, 3>> expandRoundedVertices(const hkgpConvexHull& hull) {
    // The set drops vertex order, so the tests don't depend on how the list is linked. It also
    // merges vertices that round alike, so a count needs its own check.
    std::set<std::array<long, 3>> out;
    for (const auto* v = hull.getFirstVertex(); v; v = hull.getNext(v))
        out.insert({std::lround(v->position(0) * 1e4f), std::lround(v->position(1) * 1e4f),
                    std::lround(v->position(2) * 1e4f)});
    return out;
}

std::set<std::array<long, 3>> expandRounded(std::initializer_list<hkVector4> points) {
    // The scale must stay the same as in expandRoundedVertices, or equal points would give
    // different keys; 0.5 becomes 5000 in both. The w component is ignored.
    std::set<std::array<long, 3>> out;
    for (const hkVector4& p : points)
        out.insert({std::lround(p(0) * 1e4f), std::lround(p(1) * 1e4f), std::lround(p(2) * 1e4f)});
    return out;
}

// In double over the stored positions of the hull's triangles.
double expandStoredVolume(const hkgpConvexHull& hull) {
    // Sums the signed volumes a·(b×c)/6 of the tetrahedra from the origin to each triangle. On a
    // closed, consistently wound mesh the parts outside the hull cancel, so the origin may lie
    // anywhere.
    double volume = 0.0;
    for (const auto* t = hull.getFirstTriangle(); t; t = hull.getNext(t)) {
        const hkVector4 &a = t->vertices[0]->position, &b = t->vertices[1]->position, &c = t->vertices[2]->position;
        volume += (double(a(0)) * (double(b(1)) * c(2) - double(b(2)) * c(1)) -
                   double(a(1)) * (double(b(0)) * c(2) - double(b(2)) * c(0)) +
                   double(a(2)) * (double(b(0)) * c(1) - double(b(1)) * c(0))) /
                  6.0;
    }
    return volume;
}

} // namespace

class HullExpandTest : public BaseTestContext {};

TEST_F(HullExpandTest, PointBecomesAnOctahedron) {
    // A point moves by half the distance along each axis: with 2, x = 1 gives 0 and 2.
    const hkVector4 point(1, 2, 3, 0);
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(&point, 1), 0);
    EXPECT_TRUE(hull.expandByDistance(2.0f));
    EXPECT_EQ(hull.getDimension(), 3);
    EXPECT_EQ(expandRoundedVertices(hull),
              expandRounded({{2, 2, 3, 0}, {0, 2, 3, 0}, {1, 3, 3, 0}, {1, 1, 3, 0}, {1, 2, 4, 0}, {1, 2, 2, 0}}));
}

TEST_F(HullExpandTest, SegmentBecomesASquarePrism) {
    // The ends stay at z = 0 and z = 4: a segment grows only sideways, again by half the distance.
    const hkVector4 segment[2] = {{0, 0, 0, 0}, {0, 0, 4, 0}};
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(segment, 2), 1);
    EXPECT_TRUE(hull.expandByDistance(2.0f));
    EXPECT_EQ(hull.getNumVertices(), 8);
    // r = (0, 1, 0) and m = (-1, 0, 0) around each end.
    EXPECT_EQ(expandRoundedVertices(hull), expandRounded({{0, 1, 0, 0},
                                                          {0, -1, 0, 0},
                                                          {-1, 0, 0, 0},
                                                          {1, 0, 0, 0},
                                                          {0, 1, 4, 0},
                                                          {0, -1, 4, 0},
                                                          {-1, 0, 4, 0},
                                                          {1, 0, 4, 0}}));
}

TEST_F(HullExpandTest, PlanarHulls) {
    const hkVector4 square[4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
    hkgpConvexHull slab;
    // A polygon moves by the full distance to both sides of its plane, here to z = -0.5 and 0.5,
    // while its outline stays put. Four corners give eight vertices.
    ASSERT_EQ(slab.buildPlanar(square, 4, hkVector4(0, 0, 1, 0)), 2);
    EXPECT_TRUE(slab.expandByDistance(0.5f));
    EXPECT_EQ(slab.getNumVertices(), 8);
    hkAabb box;
    slab.getBoundingBox(hkgpConvexHull::STORED_POSITIONS, 1.0f, 0.0f, box);
    expectVectorNear(box.min, hkVector4(0, 0, -0.5f, 0), 1e-6f);
    expectVectorNear(box.max, hkVector4(1, 1, 0.5f, 0), 1e-6f);

    // Not thickened at all: it collapses to its average, a point (when flat builds may fall back, as the mass
    // routines let them), or to nothing.
    for (bool fallback : {false, true}) {
        hkgpConvexHullBuildConfig config;
        config.allowPlanarFallback = fallback;
        hkgpConvexHull flat;
        ASSERT_EQ(flat.buildPlanar(square, 4, hkVector4(0, 0, 1, 0), config), 2);
        // The result is false in both cases, even when the fallback leaves a point, so a caller
        // must read the dimension to tell the two apart.
        EXPECT_FALSE(flat.expandByDistance(0.0f));
        EXPECT_EQ(flat.getDimension(), fallback ? 0 : -1);
        if (fallback)
            expectVectorNear(flat.getFirstVertex()->position, hkVector4(0.5f, 0.5f, 0, 0), 1e-6f);
    }
}

TEST_F(HullExpandTest, CubeFacesMoveOutAndCornersAreCut) {
    const auto cube = hulltest::unitCubePoints();
    hkgpConvexHullBuildConfig config;
    config.buildMassProperties = true;
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(cube.data(), 8, config), 3);
    EXPECT_TRUE(hull.expandByDistance(1.0f));
    // Each corner splits into one vertex per adjoining face: (1, 1, 1) becomes (2, 1, 1), (1, 2,
    // 1) and (1, 1, 2), so 8 * 3 = 24.
    EXPECT_EQ(hull.getNumVertices(), 24);
    // Cube, six face slabs, twelve edge wedges of 1/2 and eight corner tetrahedra of 1/6: exact on the stored
    // positions; the mass properties see the corners snapped to a grid of step 3/4094.
    const double expected = 14.0 + 1.0 / 3.0;
    EXPECT_NEAR(expandStoredVolume(hull), expected, 1e-3);
    EXPECT_NEAR(hull.getVolume(), expected, 1e-3 * expected);
    // 6 moved faces, 12 edge bevels and 8 corner cuts.
    EXPECT_EQ(hull.getNumPlanes(), 26);
}

TEST_F(HullExpandTest, RestoresOnlyWhatTheHullHad) {
    const auto cube = hulltest::unitCubePoints();
    hkgpConvexHullBuildConfig config;
    // With indices off in the configuration, only the explicit calls below give a hull its index,
    // which separates the two cases.
    config.buildIndices = false;

    hkgpConvexHull made;
    ASSERT_EQ(made.build(cube.data(), 8, config), 3);
    // The 0.5 given here doesn't survive the expansion: the configuration reads 0.9999 afterwards.
    made.buildIndex(0.5f, false);
    made.computeMassProperties();
    ASSERT_TRUE(made.expandByDistance(0.5f));
    EXPECT_TRUE(made.getImpl()->hasIndices);
    EXPECT_EQ(made.getConfiguration().minCosAngle, 0.9999f);
    EXPECT_TRUE(made.getImpl()->hasMassProperties);
    // For distance d an edge wedge has volume d²/2 = 0.125 and a corner d³/6, giving 1 + 3 + 1.5 +
    // 0.1667 = 5.6667.
    const double expected = 1.0 + 6 * 0.5 + 12 * 0.125 + 8 * 0.125 / 6; // cube, faces, edges, corners
    EXPECT_NEAR(made.getVolume(), expected, 1e-3 * expected);

    hkgpConvexHull bare;
    ASSERT_EQ(bare.build(cube.data(), 8, config), 3);
    ASSERT_TRUE(bare.expandByDistance(0.5f));
    EXPECT_FALSE(bare.getImpl()->hasIndices);
    EXPECT_FALSE(bare.getImpl()->hasMassProperties);
    EXPECT_TRUE(reports().empty());
}

TEST_F(HullExpandTest, EmptyHullIsReportedAndStaysEmpty) {
    hkgpConvexHull hull;
    EXPECT_FALSE(hull.expandByDistance(1.0f));
    EXPECT_EQ(hull.getDimension(), -1);
    ASSERT_EQ(reports().size(), 1u);
    // The id, line and exact text are all pinned, so changing any of them where the error is
    // raised fails this test.
    EXPECT_EQ(reports()[0].id, 0x17DCDu);
    EXPECT_EQ(reports()[0].line, 2430);
    EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_ERROR);
    EXPECT_EQ(reports()[0].text, "Invalid dimemsions for that operation");
}
