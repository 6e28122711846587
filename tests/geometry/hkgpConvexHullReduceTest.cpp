/*
 * Checks two ways of reshaping a built convex hull: stretching it until it covers given points,
 * and reducing its vertices to a limit. Each test builds a hull from known points, records
 * positions or vertex addresses, runs the operation, then compares shape, dimension and optional
 * data with what was there before. Distances are judged against the hull's own grid cell, because
 * results are read back from rounded positions. The error reports gathered by the base fixture are
 * checked in most tests, so an operation that succeeds but complains still fails there.
 */
#include "tests/geometry/HullTestUtil.h"

#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"
#include "support/RandomHull.h"

#include <cmath>
#include <limits>

namespace {

// Appends without clearing, so the callers pass a fresh array for each hull.
void reduceArray(const std::vector<hkVector4>& points, hkArray<hkVector4>& out) {
    for (const hkVector4& p : points)
        out.pushBack(p);
}

// A regular n-gon of radius 1 in z = 0 and an apex at height h over its centre.
std::vector<hkVector4> reducePyramid(int n, float h) {
    // The apex is pushed last, so a caller can drop it with pop_back and keep the bare polygon.
    // With h = 0 it would lie in the base plane.
    std::vector<hkVector4> points;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        points.push_back(hkVector4(float(std::cos(a)), float(std::sin(a)), 0.0f, 0.0f));
    }
    points.push_back(hkVector4(0.0f, 0.0f, h, 0.0f));
    return points;
}

// Compares exactly, with no tolerance, and ignores the fourth component. It suits positions that
// should have been carried over unchanged, not recomputed ones.
bool reduceSamePosition(const hkVector4& a, const hkVector4& b) {
    return a(0) == b(0) && a(1) == b(1) && a(2) == b(2);
}

} // namespace

class HullGrowTest : public BaseTestContext {};

TEST_F(HullGrowTest, PointsAlreadyInsideChangeNothing) {
    const auto cube = hulltest::unitCubePoints();
    const auto sphere = hulltest::spherePoints(7, 10000);
    struct Case {
        const char* name;
        std::vector<hkVector4> hullPoints;
        // Empty: the hull's own vertices.
        std::vector<hkVector4> grownBy;
    };
    const std::vector<Case> cases = {
        {"cube and inner points", cube, {{0.5f, 0.5f, 0.5f, 0}, {0.1f, 0.9f, 0.2f, 0}, {1, 1, 1, 0}}},
        // Its stored positions are not exactly convex; its own vertices must still read as inside.
        {"10k sphere and its own vertices", sphere, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(c.hullPoints.data(), int(c.hullPoints.size())), 3);
        const auto before = hulltest::vertexAddresses(hull);
        hkArray<hkVector4> points;
        // The positions can only be taken once the hull is built, which is why the case table
        // marks them with an empty list. The temporary lives until reduceArray has copied it.
        reduceArray(c.grownBy.empty() ? hulltest::storedPositions(hull) : c.grownBy, points);
        hull.growToContain(points);
        EXPECT_EQ(hulltest::vertexAddresses(hull), before);
        EXPECT_EQ(hull.getDimension(), 3);
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(HullGrowTest, CubeStretchesToAPointAlongX) {
    const auto cube = hulltest::unitCubePoints();
    hkgpConvexHullBuildConfig config;
    // Mass properties are requested here so that the check after the growth can tell whether the
    // rebuild brought them back.
    config.buildMassProperties = true;
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(cube.data(), 8, config), 3);
    hkArray<hkVector4> points;
    points.pushBack(hkVector4(2.0f, 0.5f, 0.5f, 0.0f));
    hull.growToContain(points);
    ASSERT_EQ(hull.getDimension(), 3);
    hkAabb box;
    hull.getBoundingBox(hkgpConvexHull::GRID_POSITIONS, 1.0f, 0.0f, box);
    // Twice half a cell is one whole grid cell, the error allowed for bounds read from grid
    // positions.
    const double step = 2.0 * hulltest::halfGridCell(hull);
    EXPECT_NEAR(box.max(0), 2.0, step);
    EXPECT_NEAR(box.min(0), 0.0, step);
    for (int axis = 1; axis < 3; ++axis) {
        EXPECT_NEAR(box.min(axis), 0.0, step);
        EXPECT_NEAR(box.max(axis), 1.0, step);
    }
    // Rebuilt with what it had.
    EXPECT_TRUE(hull.getImpl()->hasIndices);
    EXPECT_TRUE(hull.getImpl()->hasMassProperties);
    // The volume tells a stretch from a plain added vertex. The bounds would be the same for both,
    // but the cube with a pyramid out to x = 2 has volume 1 + 1/3, while the stretched 2 x 1 x 1
    // box has 2.
    EXPECT_NEAR(hull.getVolume(), 2.0, 1e-2);
}

TEST_F(HullGrowTest, RandomHullsGrowOverOutsidePoints) {
    MathRandom random(42);
    for (int h = 0; h < 20; ++h) {
        SCOPED_TRACE(h);
        const RandomHull source = makeRandomHull(random, 12);
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(source.points.data(), int(source.points.size())), 3);
        std::vector<hkVector4> outside;
        // Draws until 100 points lie outside, discarding the others, so every point kept demands
        // some growth. The loop relies on the hull leaving part of the drawn range uncovered.
        while (outside.size() < 100) {
            hkVector4 p = random.vector(9.0f);
            p(3) = 0.0f;
            if (!hull.isPointInside(p, true))
                outside.push_back(p);
        }
        hkArray<hkVector4> points;
        reduceArray(outside, points);
        hull.growToContain(points);
        ASSERT_EQ(hull.getDimension(), 3);
        // The distance is taken over the outside points and all planes. Half a grid cell is
        // allowed on top of the fixed margin because rounding a vertex can pull a face inwards by
        // about that much.
        EXPECT_LE(hulltest::largestPlaneDistance(hull, outside), 1e-4 + hulltest::halfGridCell(hull));
    }
}

// A point that is not finite cannot be contained, and one so far out that the stretch overflows cannot be reached:
// neither may cost the hull its shape or the growth over the other points.
TEST_F(HullGrowTest, PointsOutOfReachLeaveTheHullWhole) {
    const auto cube = hulltest::unitCubePoints();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        // The box is width x 1 x 1.
        float width;
        std::vector<hkVector4> points;
        // The +x face afterwards.
        float maxX;
    };
    // In the last case 3e38 is itself a finite float, under the limit of about 3.4e38, but divided
    // by the width of 0.25 it gives 1.2e39, which is not. The face must then stay at 0.25. In the
    // mixed cases the reachable point at x = 2 must still move the face to 2.
    const Case cases[] = {
        {"infinite point", 1.0f, {{inf, 0.5f, 0.5f, 0}, {2, 0.5f, 0.5f, 0}}, 2.0f},
        {"infinite point only", 1.0f, {{0.5f, -inf, 0.5f, 0}}, 1.0f},
        {"not a number", 1.0f, {{nan, 0.5f, 0.5f, 0}, {2, 0.5f, 0.5f, 0}}, 2.0f},
        // Stretching a quarter-wide box out to 3e38 takes a factor beyond the float range.
        {"overflowing stretch", 0.25f, {{3e38f, 0.5f, 0.5f, 0}}, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<hkVector4> box = cube;
        // Scales x alone, so the box keeps its corner at the origin and its unit size along y and
        // z.
        for (hkVector4& p : box)
            p(0) *= c.width;
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(box.data(), 8), 3);
        hkArray<hkVector4> points;
        reduceArray(c.points, points);
        hull.growToContain(points);
        ASSERT_EQ(hull.getDimension(), 3);
        // Still eight corners: the whole +x face moved, and no ninth vertex was added at the
        // point.
        EXPECT_EQ(hull.getNumVertices(), 8);
        hkAabb bounds;
        hull.getBoundingBox(hkgpConvexHull::GRID_POSITIONS, 1.0f, 0.0f, bounds);
        const double step = 2.0 * hulltest::halfGridCell(hull);
        EXPECT_NEAR(bounds.max(0), c.maxX, step);
        EXPECT_NEAR(bounds.min(0), 0.0, step);
    }
    EXPECT_TRUE(reports().empty());
}

class HullDecimateTest : public BaseTestContext {};

TEST_F(HullDecimateTest, LimitsAtOrAboveTheVertexCountLeaveTheHull) {
    const auto cube = hulltest::unitCubePoints();
    // The cube has 8 vertices, so these limits cover exactly the count, one more, and far more.
    // Having nothing to remove counts as success, hence the true result below.
    for (int limit : {8, 9, 100}) {
        SCOPED_TRACE(limit);
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(cube.data(), 8), 3);
        const auto before = hulltest::vertexAddresses(hull);
        EXPECT_TRUE(hull.decimateVertices(limit, true));
        EXPECT_EQ(hulltest::vertexAddresses(hull), before);
    }
}

TEST_F(HullDecimateTest, LimitBelowFourActsAsFour) {
    const auto ball = hulltest::spherePoints(3, 200);
    std::vector<std::vector<hkVector4>> results;
    for (int limit : {4, 2, -5}) {
        SCOPED_TRACE(limit);
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(ball.data(), int(ball.size())), 3);
        EXPECT_TRUE(hull.decimateVertices(limit, false));
        EXPECT_EQ(hull.getDimension(), 3);
        // A solid needs at least four vertices, so together with the dimension check this means
        // exactly four.
        EXPECT_LE(hull.getNumVertices(), 4);
        results.push_back(hulltest::storedPositions(hull));
    }
    // The sizes are asserted before the loop because it indexes all three results by the first
    // one's length. Comparing index by index also requires the same vertex order, so the reduction
    // has to be deterministic.
    ASSERT_EQ(results[1].size(), results[0].size());
    ASSERT_EQ(results[2].size(), results[0].size());
    for (size_t i = 0; i < results[0].size(); ++i) {
        EXPECT_TRUE(reduceSamePosition(results[1][i], results[0][i]));
        EXPECT_TRUE(reduceSamePosition(results[2][i], results[0][i]));
    }
}

TEST_F(HullDecimateTest, SphereReducedTo64) {
    const auto sphere = hulltest::spherePoints(11, 1000);
    struct Case {
        const char* name;
        bool keepContaining;
        bool buildIndices;
        bool buildMassProperties;
    };
    const Case cases[] = {
        {"subset of the vertices", false, true, false},
        {"containing, with mass properties", true, true, true},
        {"containing, without an index", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkgpConvexHullBuildConfig config;
        config.buildIndices = c.buildIndices;
        config.buildMassProperties = c.buildMassProperties;
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(sphere.data(), int(sphere.size()), config), 3);
        // Both modes are judged against these positions: the containing one must still cover them,
        // the other must pick its vertices from among them.
        const auto before = hulltest::storedPositions(hull);
        ASSERT_TRUE(hull.decimateVertices(64, c.keepContaining));
        ASSERT_EQ(hull.getDimension(), 3);
        EXPECT_LE(hull.getNumVertices(), 64);
        EXPECT_GE(hull.getNumVertices(), 4);
        EXPECT_TRUE(hullMeshIsClosed(*hull.getImpl()));
        if (c.keepContaining) {
            EXPECT_LE(hulltest::largestPlaneDistance(hull, before), 1e-4 + hulltest::halfGridCell(hull));
        } else {
            // Without containment the result may be smaller than the original hull, but no vertex
            // may be moved or invented, so each must equal an old one exactly.
            for (const hkVector4& p : hulltest::storedPositions(hull))
                EXPECT_TRUE(std::any_of(before.begin(), before.end(),
                                        [&](const hkVector4& q) { return reduceSamePosition(p, q); }));
        }
        // The reduction must neither lose the index or mass properties nor add ones the hull was
        // built without.
        EXPECT_EQ(bool(hull.getImpl()->hasIndices), c.buildIndices);
        EXPECT_EQ(bool(hull.getImpl()->hasMassProperties), c.buildMassProperties);
        if (c.buildMassProperties) {
            // The stored volume is compared with one measured from the reduced mesh, so mass
            // properties left over from the 1000-point hull would show up.
            EXPECT_NEAR(hull.getVolume(), hulltest::hullVolumeAndArea(hull).first, 1e-4);
        }
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(HullDecimateTest, FlatHullIsReportedAndKept) {
    std::vector<hkVector4> polygon = reducePyramid(20, 0.0f);
    // Dropping the apex leaves the 20 rim points, which are all in z = 0.
    polygon.pop_back();
    hkgpConvexHullBuildConfig config;
    config.allowPlanarFallback = true;
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(polygon.data(), int(polygon.size()), config), 2);
    ASSERT_EQ(hull.getNumVertices(), 20);
    const auto before = hulltest::vertexAddresses(hull);
    // The limit is far below 20, so there is work to do and the refusal comes from the dimension
    // alone.
    EXPECT_FALSE(hull.decimateVertices(4, false));
    EXPECT_EQ(hull.getDimension(), 2);
    EXPECT_EQ(hulltest::vertexAddresses(hull), before);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].id, 0xE4D0u);
    // The id, line number and text are matched exactly, so moving or rewording the reporting
    // statement means updating this test.
    EXPECT_EQ(reports()[0].line, 326);
    EXPECT_EQ(reports()[0].text, "Invalid dimension for this operation (3 required)");
}

// With the planar fallback a rebuild could come out flat only if a pyramid lost its apex, and in every shape tried
// the apex costs more than some base vertex; either answer is allowed, a hang is not. A rebuild that fails outright is in the
// exhaustion test.
TEST_F(HullDecimateTest, RebuildThatComesOutFlatEndsTheReduction) {
    // With the apex these are 31 and 41 points against a limit of 30, so either one vertex or
    // eleven have to go.
    for (int sides : {30, 40}) {
        SCOPED_TRACE(sides);
        const auto pyramid = reducePyramid(sides, 0.05f);
        hkgpConvexHullBuildConfig config;
        config.allowPlanarFallback = true;
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(pyramid.data(), int(pyramid.size()), config), 3);
        const bool solid = hull.decimateVertices(30, false);
        if (solid) {
            EXPECT_EQ(hull.getDimension(), 3);
            EXPECT_LE(hull.getNumVertices(), 30);
        } else {
            EXPECT_EQ(hull.getDimension(), 2);
        }
        EXPECT_TRUE(reports().empty());
    }
}
