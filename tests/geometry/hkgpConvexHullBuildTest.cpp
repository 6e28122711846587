#include "tests/geometry/HullTestUtil.h"

#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"

#include <limits>

class HullBuildTest : public BaseTestContext {
protected:
    static hkgpConvexHullBuildConfig fallback() {
        hkgpConvexHullBuildConfig c;
        c.allowPlanarFallback = true;
        return c;
    }
    int domainReports() const {
        int n = 0;
        for (const auto& r : reports())
            n += r.id == 0xD5BBE && r.text == "Input domain out of range" && r.line == 547 &&
                 r.kind == hkError::MESSAGE_ERROR;
        return n;
    }
};

namespace {

std::vector<hkVector4> buildTestCollinear(int n) {
    std::vector<hkVector4> points;
    for (int i = 0; i < n; ++i)
        points.push_back(hkVector4(float((i * 7) % n), float((i * 7) % n) * 2.0f, 1.0f, 0.0f));
    return points;
}

std::vector<hkVector4> buildTestCubeCorners(int n) {
    std::vector<hkVector4> points;
    for (int i = 0; i < n; ++i)
        points.push_back(hkVector4(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1), 0.0f));
    return points;
}

// Input, whether the planar fallback is allowed, and the expected dimension and counts (-1 vertices: any).
struct BuildTestCase {
    const char* name;
    std::vector<hkVector4> points;
    bool allowFallback;
    int dimension;
    int vertices;
    int triangles;
};

} // namespace

// Builds the case's points, checks dimension and counts, and returns the build's time in seconds.
static void buildCase(hkgpConvexHull& hull, const BuildTestCase& c) {
    hkgpConvexHullBuildConfig config;
    config.allowPlanarFallback = c.allowFallback;
    EXPECT_EQ(hull.build(c.points.data(), int(c.points.size()), config), c.dimension);
    EXPECT_EQ(hull.getDimension(), c.dimension);
    if (c.vertices >= 0) {
        EXPECT_EQ(hull.getNumVertices(), c.vertices);
    }
    EXPECT_EQ(hull.getNumTriangles(), c.triangles);
}

TEST_F(HullBuildTest, DimensionAndCountsByInput) {
    using Case = BuildTestCase;
    const hkVector4 a(0.5f, -1.0f, 2.0f, 0.0f), b(3.0f, 1.0f, -2.0f, 0.0f);
    const Case cases[] = {
        {"empty", {}, false, -1, 0, 0},
        {"one point", {a}, false, 0, 1, 0},
        {"two points", {a, b}, false, 1, 2, 0},
        {"two points on one grid point", {hkVector4(0, 0, 0, 0), hkVector4(1e-30f, 0, 0, 0)}, false, 0, 1, 0},
        {"three collinear", {hkVector4(1, 2, 0, 0), hkVector4(0, 0, 0, 0), hkVector4(2, 4, 0, 0)}, false, 1, 2, 0},
        // The first two are equal, so the segment's first axis is zero.
        {"A, A, B", {a, a, b}, false, 1, 2, 0},
        {"four collinear", buildTestCollinear(4), false, -1, 0, 0},
        {"four collinear, fallback", buildTestCollinear(4), true, 1, 2, 0},
        {"three not collinear", {a, b, hkVector4(0, 0, 0, 0)}, false, 2, 3, 0},
        {"square, fallback", hulltest::squarePoints(3, 50, false, 0.0f), true, 2, -1, 0},
        {"tetrahedron",
         {hkVector4(0, 0, 0, 0), hkVector4(1, 0, 0, 0), hkVector4(0, 1, 0, 0), hkVector4(0, 0, 1, 0)},
         false,
         3,
         4,
         4},
        {"cube corners", buildTestCubeCorners(8), false, 3, 8, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkgpConvexHull hull;
        buildCase(hull, c);
        if (c.dimension == 3) {
            EXPECT_TRUE(hullMeshIsClosed(*hull.getImpl()));
            EXPECT_TRUE(hulltest::hullContainsPoints(hull, c.points));
        }
        EXPECT_TRUE(reports().empty());
    }
}

TEST_F(HullBuildTest, SegmentKeepsTheExtremesLowerProjectionAddedFirst) {
    struct Case {
        const char* name;
        std::vector<hkVector4> points;
        hkVector4 low, high;
    };
    const hkVector4 a(0.5f, -1.0f, 2.0f, 0.0f), b(3.0f, 1.0f, -2.0f, 0.0f), m(1.75f, 0.0f, 0.0f, 0.0f);
    const Case cases[] = {
        {"two", {b, a}, b, a}, // firstAxis = a - b: b projects lower
        {"three collinear", {m, a, b}, b, a},
        // The first axis is zero; the direction to the farthest point replaces it, taken after the planar attempt
        // reordered the points: b comes first.
        {"A, A, B", {a, a, b}, b, a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(c.points.data(), int(c.points.size())), 1);
        // New vertices go to the head: the first added is the second in the list.
        const auto* first = hull.getFirstVertex();
        expectVectorNear(hull.getPosition(hull.getNext(first)), c.low, 0.0f);
        expectVectorNear(hull.getPosition(first), c.high, 0.0f);
    }
}

// The first two points share a grid point but differ across the line: every projection on that tiny first axis
// ties on the grid, and the segment must not collapse to a point.
TEST_F(HullBuildTest, SegmentWhoseFirstAxisCrossesTheLine) {
    const std::vector<hkVector4> points = {hkVector4(0, 0, 0, 0), hkVector4(1e-6f, -1e-6f, 0, 0), hkVector4(2, 2, 0, 0),
                                           hkVector4(1, 1, 0, 0)};
    for (int count : {3, 4}) {
        SCOPED_TRACE(count);
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(points.data(), count, fallback()), 1);
        hkArray<hkVector4> ends;
        hull.getVertices(hkgpConvexHull::STORED_POSITIONS, ends);
        ASSERT_EQ(ends.getSize(), 2);
        EXPECT_NEAR(std::fabs(ends[0](0) - ends[1](0)), 2.0f, 1e-5f);
    }
}

TEST_F(HullBuildTest, SegmentOfCollinearPointsInAGivenPlane) {
    // A planar build has no first axis; collinear points must still give their two ends.
    std::vector<hkVector4> points = buildTestCollinear(6);
    hkgpConvexHull hull;
    ASSERT_EQ(hull.buildPlanar(points.data(), int(points.size()), hkVector4(0, 0, 1, -1)), 1);
    hkArray<hkVector4> ends;
    hull.getVertices(hkgpConvexHull::STORED_POSITIONS, ends);
    ASSERT_EQ(ends.getSize(), 2);
    EXPECT_EQ(std::fabs(ends[0](0) - ends[1](0)), 5.0f);
}

// A search for the first tetrahedron by nested loops would take days on these inputs (CTest's time-out would end
// it); the hull benchmark measures how long they take.
TEST_F(HullBuildTest, DegenerateLargeInputsBuild) {
    using Case = BuildTestCase;
    std::vector<hkVector4> coplanar = hulltest::squarePoints(5, 10000, false, 0.0f);
    const Case cases[] = {
        {"10,000 coplanar", coplanar, false, -1, 0, 0},
        {"10,000 coplanar, fallback", coplanar, true, 2, -1, 0},
        {"100,000 on a cube's corners", buildTestCubeCorners(100000), false, 3, 8, 12},
        {"5,000 collinear, fallback", buildTestCollinear(5000), true, 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkgpConvexHull hull;
        buildCase(hull, c);
        if (c.dimension == 2) {
            // Every vertex is a corner of the polygon: no three consecutive ones on a line.
            hkArray<hkVector4> v;
            hull.getVertices(hkgpConvexHull::GRID_POSITIONS, v);
            ASSERT_GE(v.getSize(), 3);
            const hkVector4 n = hull.getProjectionPlane();
            for (int i = 0; i < v.getSize(); ++i) {
                hkVector4 e1, e2, x;
                e1.setSub4(v[(i + 1) % v.getSize()], v[i]);
                e2.setSub4(v[(i + 2) % v.getSize()], v[(i + 1) % v.getSize()]);
                x.setCross(e1, e2);
                EXPECT_LT(x.dot3(n), 0.0f) << "vertex list runs clockwise about the plane normal, corners strict";
            }
        }
    }
}

TEST_F(HullBuildTest, SourceIndicesAndStrides) {
    std::vector<hkVector4> corners = buildTestCubeCorners(8);
    hkgpConvexHullBuildConfig config;
    config.setSourceIndices = true;
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(corners.data(), 8, config), 3);
    for (const auto* v = hull.getFirstVertex(); v; v = hull.getNext(v)) {
        const hkUint32 bits = std::bit_cast<hkUint32>(hull.getPosition(v)(3));
        const hkUint32 index = bits & 0xC0FFFFFFu;
        ASSERT_LT(index, 8u);
        EXPECT_EQ(bits, index | 0x3F000000u);
        expectVectorNear(hull.getPosition(v), corners[index], 0.0f);
    }

    // Stride 12 reads x, y, z and gives w = 0; stride 16 keeps the input w.
    std::vector<float> packed;
    std::vector<hkVector4> withW;
    for (int i = 0; i < 8; ++i) {
        packed.insert(packed.end(), {corners[i](0), corners[i](1), corners[i](2)});
        withW.push_back(hkVector4(corners[i](0), corners[i](1), corners[i](2), float(i + 10)));
    }
    hkgpConvexHull strided, plain, wide;
    ASSERT_EQ(strided.buildFromStridedVertices({packed.data(), 8, 12}), 3);
    ASSERT_EQ(plain.build(corners.data(), 8), 3);
    ASSERT_EQ(wide.buildFromStridedVertices({&withW[0](0), 8, 16}), 3);
    for (const auto *s = strided.getFirstVertex(), *p = plain.getFirstVertex(), *w = wide.getFirstVertex(); s;
         s = s->next, p = p->next, w = w->next) {
        ASSERT_TRUE(p && w);
        expectVectorNear(s->position, p->position, 0.0f, 4);
        EXPECT_EQ(w->position(3), withW[int(w->position(0)) + 2 * int(w->position(1)) + 4 * int(w->position(2))](3));
    }
}

TEST_F(HullBuildTest, TooManyPointsForSourceIndicesFail) {
    // 2^24 + 1 points: the index would reach the flag bits. The count is refused before any point is read, so
    // one point stands for them all (the sanitizer build would see a read past it).
    const int count = (1 << 24) + 1;
    std::vector<hkVector4> points(1, hkVector4(0, 0, 0, 0));
    hkgpConvexHullBuildConfig config;
    config.setSourceIndices = true;
    hkgpConvexHull hull;
    EXPECT_EQ(hull.build(points.data(), count, config), -1);
    EXPECT_EQ(hull.getNumVertices(), 0);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_ERROR);
}

TEST_F(HullBuildTest, NonFiniteOrOverflowingInputFailsWithOneReportPerAxis) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        int axis; // -1: x and y
        float value;
        float other;
    };
    const Case cases[] = {{"NaN", 0, nan, 0.0f},
                          {"+inf", 1, inf, 0.0f},
                          {"-inf", 2, -inf, 0.0f},
                          {"pair +-3e38", 1, 3e38f, -3e38f},
                          {"NaN in x and y", -1, nan, 0.0f}};
    for (bool prequantized : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (prequantized ? " prequantized" : ""));
            if (prequantized && c.other != 0.0f)
                continue; // a finite overflowing extent means nothing without a computed grid
            m_error.reports.clear();
            std::vector<hkVector4> points = buildTestCubeCorners(8);
            if (c.axis >= 0) {
                points[3](c.axis) = c.value;
                points[5](c.axis) = c.other;
            } else {
                points[3](0) = c.value;
                points[3](1) = c.value;
            }
            hkgpConvexHull hull;
            hkgpConvexHullBuildConfig config;
            config.prequantizedInputs = prequantized;
            EXPECT_EQ(hull.build(points.data(), 8, config), -1);
            EXPECT_EQ(hull.getDimension(), -1);
            EXPECT_EQ(hull.getNumVertices(), 0);
            EXPECT_EQ(domainReports(), c.axis >= 0 ? 1 : 2);
        }
    }
}

TEST_F(HullBuildTest, NegativeCountFails) {
    hkgpConvexHull hull;
    hkVector4 p(0, 0, 0, 0);
    EXPECT_EQ(hull.build(&p, -3), -1);
    EXPECT_EQ(hull.getNumVertices(), 0);
}

// The nested loops the linear tetrahedron search replaces.
namespace {
void buildTestNestedSearch(const std::vector<HullVertex>& p, int quadruple[4], int triple[3]) {
    const int n = int(p.size());
    quadruple[0] = quadruple[1] = quadruple[2] = quadruple[3] = -1;
    triple[0] = triple[1] = triple[2] = -1;
    auto sub = [](const HullVertex& a, const HullVertex& b) {
        return std::array<long long, 3>{b.gridX - a.gridX, b.gridY - a.gridY, b.gridZ - a.gridZ};
    };
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            for (int k = j + 1; k < n; ++k) {
                const auto u = sub(p[i], p[j]), v = sub(p[i], p[k]);
                const long long nx = u[1] * v[2] - u[2] * v[1], ny = u[2] * v[0] - u[0] * v[2],
                                nz = u[0] * v[1] - u[1] * v[0];
                if (nx == 0 && ny == 0 && nz == 0)
                    continue;
                if (triple[0] < 0) {
                    triple[0] = i;
                    triple[1] = j;
                    triple[2] = k;
                }
                for (int l = k + 1; l < n; ++l) {
                    const auto w = sub(p[i], p[l]);
                    if (nx * w[0] + ny * w[1] + nz * w[2] != 0) {
                        quadruple[0] = i;
                        quadruple[1] = j;
                        quadruple[2] = k;
                        quadruple[3] = l;
                        return;
                    }
                }
            }
}
} // namespace

TEST_F(HullBuildTest, LinearTetrahedronSearchMatchesNestedLoops) {
    std::mt19937 rng(77);
    for (int round = 0; round < 400; ++round) {
        const int n = 3 + round % 12;
        // Few distinct values and degenerate shapes: duplicates, lines, planes, a volume only at the end.
        std::uniform_int_distribution<int> coord(-2, 2);
        const int shape = round % 4;
        std::vector<HullVertex> points;
        for (int i = 0; i < n; ++i) {
            int x = coord(rng), y = coord(rng), z = coord(rng);
            if (shape == 1)
                y = 2 * x, z = -x; // a line through the origin
            if (shape == 2)
                z = x + y; // a plane
            if (shape == 3 && i < n - 1)
                z = 0, y = (i % 3 == 0) ? y : 0;
            points.push_back(makeHullVertex({x, y, z}));
        }
        int expectedQuad[4], expectedTriple[3], quad[4], triple[3];
        buildTestNestedSearch(points, expectedQuad, expectedTriple);
        ASSERT_TRUE(hkgpConvexHullImpl::findTetrahedron(points.data(), n, quad, triple));
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(quad[c], expectedQuad[c]) << "round " << round << " corner " << c;
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(triple[c], expectedTriple[c]) << "round " << round << " corner " << c;
    }
}
