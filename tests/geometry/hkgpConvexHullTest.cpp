/*
 * Checks the hull as an object: identifiers, cloning, building from points or planes, the plane
 * index, vertex lists, containment and the answers to bad input. Most tests build a unit cube,
 * whose 8 vertices, 6 faces and 12 triangles make the expected counts easy to work out. Wrong use
 * is expected to give an empty answer and a report, which the tests read back from the base
 * context.
 */
#include "tests/geometry/HullTestUtil.h"

#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"

#include <limits>

class HullObjectTest : public BaseTestContext {
protected:
    static std::vector<hkVector4> unitCube() { return hulltest::unitCubePoints(); }
    // Counts the reports gathered in this test that carry the given id; others are ignored.
    int reportsWithId(hkUint32 id) const { return hulltest::reportsWithId(reports(), id); }
};

TEST_F(HullObjectTest, NewHullIsEmptyAndIdentifiersAreConsecutive) {
    hkgpConvexHull a;
    hkgpConvexHull b;
    // Holds only while no other hull is created between a and b.
    EXPECT_EQ(b.getUid(), a.getUid() + 1);
    // -1 stands for a hull with nothing in it; successful builds give 0 or more, down to a single
    // point.
    EXPECT_EQ(a.getDimension(), -1);
    EXPECT_EQ(a.getNumVertices(), 0);
    EXPECT_EQ(a.userData(), 0u);
    EXPECT_EQ(a.userBytes().getSize(), 0);
    EXPECT_EQ(a.getConfiguration().minCosAngle, 0.9999f);
    EXPECT_TRUE(a.getConfiguration().buildIndices);
}

TEST_F(HullObjectTest, CloneCopiesHullAndUserDataWithANewIdentifier) {
    hkgpConvexHull hull;
    auto cube = unitCube();
    ASSERT_EQ(hull.build(cube.data(), 8), 3);
    hull.userData() = 0x1234;
    hull.userBytes().pushBack(7);
    hkgpConvexHull* copy = hull.clone();
    // The identifier is the one thing checked here that must differ; user data and user bytes
    // travel with the copy.
    EXPECT_NE(copy->getUid(), hull.getUid());
    EXPECT_EQ(copy->getDimension(), 3);
    EXPECT_EQ(copy->getNumVertices(), 8);
    EXPECT_EQ(copy->getNumPlanes(), 6);
    EXPECT_EQ(copy->userData(), 0x1234u);
    ASSERT_EQ(copy->userBytes().getSize(), 1);
    EXPECT_EQ(copy->userBytes()[0], 7);
    EXPECT_TRUE(hullMeshIsClosed(*copy->getImpl()));
    // The clone belongs to the caller, who gives up its reference here.
    copy->removeReference();
}

TEST_F(HullObjectTest, BuildFromPlanes) {
    // Normals point outwards and a point is inside when n.p + w <= 0: {1, 0, 0, -1} means x <= 1
    // and {-1, 0, 0, 0} means x >= 0.
    const hkVector4 cubePlanes[6] = {{1, 0, 0, -1}, {-1, 0, 0, 0}, {0, 1, 0, -1},
                                     {0, -1, 0, 0}, {0, 0, 1, -1}, {0, 0, -1, 0}};
    hkgpConvexHull hull;
    ASSERT_EQ(hull.buildFromPlanes(cubePlanes, 6), 3);
    EXPECT_EQ(hull.getNumVertices(), 8);
    EXPECT_EQ(hull.getNumPlanes(), 6);
    // Three planes bound no solid: the hull is kept.
    EXPECT_EQ(hull.buildFromPlanes(cubePlanes, 3), -1);
    // The first three planes only demand 0 <= x <= 1 and y <= 1, which is unbounded. The failed
    // call returns -1 but leaves the earlier cube as it was.
    EXPECT_EQ(hull.getDimension(), 3);
    EXPECT_EQ(hull.getNumVertices(), 8);
}

TEST_F(HullObjectTest, MissingIndexIsReportedWithTheIdentifier) {
    hkgpConvexHullBuildConfig config;
    config.buildIndices = false;
    hkgpConvexHull hull;
    auto cube = unitCube();
    ASSERT_EQ(hull.build(cube.data(), 8, config), 3);
    // Without an index the plane count is answered as 0, and the query itself makes the one report
    // checked below.
    EXPECT_EQ(hull.getNumPlanes(), 0);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_ERROR);
    EXPECT_EQ(reports()[0].id, 0xE0E7u);
    EXPECT_EQ(reports()[0].line, 314);
    // The identifier is read at run time because it depends on how many hulls were created before.
    EXPECT_EQ(reports()[0].text, "No index available (" + std::to_string(hull.getUid()) + ")");
}

TEST_F(HullObjectTest, OutOfRangeNumbersAreReportedAndAnsweredEmpty) {
    hkgpConvexHull hull;
    auto cube = unitCube();
    ASSERT_EQ(hull.build(cube.data(), 8), 3);
    const auto* t = hull.getFirstTriangle();
    EXPECT_EQ(hull.getVertex(t, 3), nullptr);
    EXPECT_EQ(hull.getVertex(t, -1), nullptr);
    EXPECT_EQ(hull.getNeighbour(t, 3), nullptr);
    EXPECT_NE(hull.getNeighbour(t, 2), nullptr);
    // The cube has planes 0 to 5, so 6 is the first number out of range. The answer is all zeros,
    // w included.
    const hkVector4 plane = hull.getPlane(6);
    EXPECT_EQ(plane.lengthSquared4(), 0.0f);
    EXPECT_EQ(hull.getPlane(-1).lengthSquared4(), 0.0f);
    hkArray<hkVector4> positions;
    hull.getVertices(hkgpConvexHull::PositionSource(2), positions);
    EXPECT_EQ(positions.getSize(), 0);
    // Three bad corner numbers, two bad plane numbers and one bad position source make six. The
    // valid getNeighbour call adds none, and the total below shows that nothing else was reported.
    EXPECT_EQ(reportsWithId(0xE0E9), 6);
    EXPECT_EQ(int(reports().size()), 6);
}

// Plane counts of the index by shape and minCosAngle.
TEST_F(HullObjectTest, IndexPlanesByShape) {
    struct Case {
        const char* name;
        std::vector<hkVector4> points;
        float minCosAngle;
        int planes;
    };
    const auto cube = unitCube();
    const std::vector<hkVector4> square = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
    const std::vector<hkVector4> segment = {{0, 0, 0, 0}, {2, 1, 0, 0}};
    // Triangles share a plane when the cosine between their normals reaches minCosAngle. At 0.9999
    // the two triangles of a cube face merge, giving 6; no cosine reaches 1.1, so all 12 stay
    // apart; at -1 everything merges into 1. The square has a plane for each side, the segment one
    // for each end and the point none.
    const Case cases[] = {
        {"cube", cube, 0.9999f, 6},
        {"cube, one plane per triangle", cube, 1.1f, 12},
        {"cube, everything merged", cube, -1.0f, 1},
        {"square", square, 0.9999f, 4},
        {"segment", segment, 0.9999f, 2},
        {"point", {hkVector4(1, 2, 3, 0)}, 0.9999f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkgpConvexHull hull;
        hkgpConvexHullBuildConfig config;
        config.minCosAngle = c.minCosAngle;
        // The square, the segment and the point are not solid, so they need the fallback to be
        // built at all.
        config.allowPlanarFallback = true;
        ASSERT_GE(hull.build(c.points.data(), int(c.points.size()), config), 0);
        ASSERT_EQ(hull.getNumPlanes(), c.planes);
        hkArray<hkVector4> planes;
        hull.getPlanes(planes);
        ASSERT_EQ(planes.getSize(), c.planes);
        // Every plane has every input point on or behind it and faces away from the centre.
        hkVector4 centre;
        centre.setZero4();
        for (const hkVector4& p : c.points)
            centre.addMul4(1.0f / float(c.points.size()), p);
        for (const hkVector4& plane : planes) {
            EXPECT_NEAR(plane.length3(), 1.0f, 1e-5f);
            // Strictly behind: a plane lying in the flat square itself would contain the centre
            // and fail here.
            EXPECT_LT(plane.dot3(centre) + plane(3), 0.0f);
            for (const hkVector4& p : c.points)
                EXPECT_LE(plane.dot3(p) + plane(3), 1e-5f);
        }
        // Triangles name planes of their own face, and numbers follow the lists.
        int position = 0;
        for (const auto* t = hull.getFirstTriangle(); t; t = hull.getNext(t), ++position) {
            EXPECT_EQ(hull.getTriangleIndex(t), position);
            ASSERT_GE(hull.getPlaneIndex(t), 0);
            ASSERT_LT(hull.getPlaneIndex(t), c.planes);
            // With everything merged, the single plane cannot pass through every triangle, so this
            // check is left out for -1.
            if (c.minCosAngle > 0.0f) {
                const hkVector4 plane = hull.getPlane(hull.getPlaneIndex(t));
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(plane.dot3(hull.getPosition(hull.getVertex(t, i))) + plane(3), 0.0f, 1e-5f);
            }
        }
        position = 0;
        for (const auto* v = hull.getFirstVertex(); v; v = hull.getNext(v))
            EXPECT_EQ(hull.getVertexIndex(v), position++);

        // A second call without force changes nothing; a forced one with another angle rebuilds.
        hull.buildIndex(-1.0f, false);
        // Had the unforced call rebuilt at -1, the 6 or 12 planes of the first two cubes would
        // have dropped to 1.
        EXPECT_EQ(hull.getNumPlanes(), c.planes);
        // Only the cube cases have 8 points. They started with 6, 12 and 1 planes, and all must
        // end at one plane per triangle.
        if (c.points.size() == 8) {
            hull.buildIndex(1.1f, true);
            EXPECT_EQ(hull.getNumPlanes(), 12);
        }
        EXPECT_TRUE(reports().empty());
    }
}

TEST_F(HullObjectTest, EnclosingPlanesKeepStoredPositionsBehind) {
    // Points off the grid: the planes from grid positions cut some of them by up to half a step.
    const auto points = hulltest::ballPoints(4, 300);
    hkgpConvexHullBuildConfig config;
    // Asks for planes that enclose the stored positions and not just the grid ones, so the loop
    // below can hold every vertex against every plane with a margin of only 2e-6.
    config.ensurePlaneEnclosing = true;
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(points.data(), int(points.size()), config), 3);
    hkArray<hkVector4> planes;
    hull.getPlanes(planes);
    for (const hkVector4& plane : planes)
        for (const auto* v = hull.getFirstVertex(); v; v = hull.getNext(v))
            EXPECT_LE(plane.dot3(hull.getPosition(v)) + plane(3), 1e-6f * 2.0f);
}

TEST_F(HullObjectTest, VerticesAndContainment) {
    hkgpConvexHull hull;
    auto cube = unitCube();
    // A w other than 0 shows whether it leaks into the grid positions, which must come out with w
    // = 0.
    for (hkVector4& p : cube)
        p(3) = 5.0f;
    ASSERT_EQ(hull.build(cube.data(), 8), 3);
    hkArray<hkVector4> stored, grid;
    hull.getVertices(hkgpConvexHull::STORED_POSITIONS, stored);
    hull.getVertices(hkgpConvexHull::GRID_POSITIONS, grid);
    ASSERT_EQ(stored.getSize(), 8);
    ASSERT_EQ(grid.getSize(), 8);
    int i = 0;
    // getVertices fills its array in the order of the vertex list, so i and v advance together.
    for (const auto* v = hull.getFirstVertex(); v; v = hull.getNext(v), ++i) {
        expectVectorNear(stored[i], hull.getPosition(v), 0.0f, 4);
        expectVectorNear(grid[i], hull.getPosition(v), 1e-6f, 3);
        EXPECT_EQ(grid[i](3), 0.0f);
    }

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        hkVector4 point;
        bool inside;
    };
    // Points on the surface count as inside. The near miss is 0.01 outside, well over the 1e-4
    // used below, so both forms of the test must reject it. NaN and infinite coordinates are
    // simply outside.
    const Case cases[] = {
        {"centre", {0.5f, 0.5f, 0.5f, 0}, true},
        {"vertex", {1, 1, 1, 0}, true},
        {"face", {1, 0.5f, 0.5f, 0}, true},
        {"just outside a face", {1.01f, 0.5f, 0.5f, 0}, false},
        {"beyond the grid box", {5, 0.5f, 0.5f, 0}, false},
        {"NaN", {nan, 0.5f, 0.5f, 0}, false},
        {"infinite", {0.5f, -inf, 0.5f, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hull.isPointInside(c.point, false), c.inside);
        EXPECT_EQ(hull.isPointInside(c.point, true, 1e-4f), c.inside);
    }
}

// A hull with nothing in it (new, reset or failed build) holds no point, on the exact test.
TEST_F(HullObjectTest, EmptyHullContainsNoPoint) {
    hkgpConvexHull hull;
    const hkVector4 centre(0.5f, 0.5f, 0.5f, 0.0f);
    EXPECT_FALSE(hull.isPointInside(centre, false)) << "new";
    auto cube = unitCube();
    ASSERT_EQ(hull.build(cube.data(), 8), 3);
    // Shows that the point is inside while the cube exists, so the refusals before and after come
    // from the hull being empty.
    EXPECT_TRUE(hull.isPointInside(centre, false));
    hull.reset();
    EXPECT_FALSE(hull.isPointInside(centre, false)) << "reset";
    // One coordinate that is not a number is enough to make the whole build fail with -1.
    cube[3](1) = std::numeric_limits<float>::quiet_NaN();
    ASSERT_EQ(hull.build(cube.data(), 8), -1);
    EXPECT_FALSE(hull.isPointInside(centre, false)) << "failed build";
}
