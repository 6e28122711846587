// Hulls built from planes keep every corner, also where four or more planes meet away from the origin, where the
// corners carry the float error of their distance from it.
#include "tests/geometry/HullTestUtil.h"

#include "geometry/Utils/hkgpConvexGeometry.h"
#include "support/BaseTestContext.h"

#include <random>

namespace {

// The eight planes |x - cx| + |y| + |z| <= r: six corners, each where four planes meet.
std::vector<hkVector4> fromPlanesOctahedron(float cx, float r) {
    std::vector<hkVector4> planes;
    const float s = 1.0f / std::sqrt(3.0f);
    for (int i = 0; i < 8; ++i) {
        const float nx = (i & 1 ? s : -s), ny = (i & 2 ? s : -s), nz = (i & 4 ? s : -s);
        planes.push_back(hkVector4(nx, ny, nz, -(nx * cx + s * r)));
    }
    return planes;
}

std::vector<hulltest::PlaneD> fromPlanesInDouble(const std::vector<hkVector4>& planes) {
    std::vector<hulltest::PlaneD> out;
    for (const hkVector4& p : planes)
        out.push_back(hulltest::planeD(p));
    return out;
}

} // namespace

class HullFromPlanesTest : public BaseTestContext {};

TEST_F(HullFromPlanesTest, OctahedraAwayFromTheOriginKeepTheirSixCorners) {
    for (const float cx : {0.0f, 1.0f, 10.0f, 37.5f, 100.0f, -250.0f}) {
        SCOPED_TRACE(cx);
        const auto planes = fromPlanesOctahedron(cx, 1.0f);
        hkgpConvexHull hull;
        ASSERT_EQ(hull.buildFromPlanes(planes.data(), int(planes.size())), 3);
        EXPECT_EQ(hull.getNumVertices(), 6);
        EXPECT_EQ(hull.getNumPlanes(), 8);
        // |x| + |y| + |z| <= 1 holds 4/3.
        EXPECT_NEAR(hulltest::hullVolumeAndArea(hull).first, 4.0 / 3.0, 1e-3);

        hkArray<hkVector4> planeArray, corners;
        for (const hkVector4& p : planes)
            planeArray.pushBack(p);
        ASSERT_EQ(hkgpVerticesFromPlanes(planeArray, corners), HK_SUCCESS);
        EXPECT_EQ(corners.getSize(), 6);
        hkgpHullGeometry geometry;
        hkgpGeometryFromPlanes(planeArray, geometry);
        EXPECT_EQ(geometry.m_vertices.getSize(), 6);
        EXPECT_EQ(geometry.m_triangles.getSize(), 8);
    }
}

// Hulls of random points at offsets up to 100, rebuilt from their own planes, against the volume of the same
// planes' polyhedron clipped in double. The bound is the grid's rounding, far below a lost corner.
TEST_F(HullFromPlanesTest, RandomHullsRebuiltFromTheirPlanesKeepTheirVolume) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> offset(-100.0f, 100.0f), radius(0.5f, 5.0f);
    std::uniform_int_distribution<int> count(6, 40);
    double worst = 0.0;
    for (int n = 0; n < 300; ++n) {
        const hkVector4 centre(offset(rng), offset(rng), offset(rng), 0.0f);
        const float r = radius(rng);
        auto points = hullBallPoints(unsigned(n), count(rng));
        for (hkVector4& p : points) {
            p.mul4(r);
            p.add4(centre);
            p(3) = 0.0f;
        }
        hkgpConvexHull source;
        ASSERT_EQ(source.build(points.data(), int(points.size())), 3) << n;
        hkArray<hkVector4> planes;
        source.getPlanes(planes);
        const std::vector<hkVector4> planeList(planes.begin(), planes.end());
        const double expected = hulltest::polyhedronVolumeD(fromPlanesInDouble(planeList));

        hkgpConvexHull rebuilt;
        ASSERT_EQ(rebuilt.buildFromPlanes(planes.begin(), planes.getSize()), 3) << n;
        const double volume = hulltest::hullVolumeAndArea(rebuilt).first;
        worst = std::max(worst, std::fabs(volume - expected) / expected);
        EXPECT_NEAR(volume, expected, 2e-3 * expected)
            << "hull " << n << " at " << centre(0) << ", " << centre(1) << ", " << centre(2) << " radius " << r;
    }
    RecordProperty("worstRelativeVolumeError", std::to_string(worst));
}

// A unit cube whose corner is cut off by a plane some way in: the cut is a face, so no corner of the cube may stay
// in front of it. The cut lies far beyond the float steps of the cube's position (which the corner test has to
// allow) and beyond the hull's grid, so a corner kept past it is a false one. Distances are measured in double
// against the input planes.
TEST_F(HullFromPlanesTest, ACornerCutDeeperThanRoundingIsCutOff) {
    struct Case {
        float x;     // the cube spans [x, x + 1] on each axis
        float depth; // how far in from the corner the cutting plane lies, along the diagonal
    };
    for (const Case c : {Case{0.0f, 2e-3f}, Case{10.0f, 2e-3f}, Case{1e3f, 3e-3f}, Case{1e4f, 3e-2f}}) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.depth));
        const float lo = c.x, hi = c.x + 1.0f;
        const float s = 1.0f / std::sqrt(3.0f);
        const std::vector<hkVector4> planes = {{1, 0, 0, -hi}, {-1, 0, 0, lo}, {0, 1, 0, -hi}, {0, -1, 0, lo},
                                               {0, 0, 1, -hi}, {0, 0, -1, lo}, {s, s, s, -(3.0f * s * hi - c.depth)}};
        hkgpConvexHull hull;
        ASSERT_EQ(hull.buildFromPlanes(planes.data(), int(planes.size())), 3);
        // Seven cube corners and the three of the cut.
        EXPECT_EQ(hull.getNumVertices(), 10);
        const double step = double(std::nextafter(hi, 2.0f * hi + 1.0f) - hi);
        for (const hkgpConvexHull::Vertex* v = hull.getFirstVertex(); v; v = v->next)
            for (const hkVector4& p : planes) {
                const double length = std::sqrt(double(p(0)) * p(0) + double(p(1)) * p(1) + double(p(2)) * p(2));
                const double distance =
                    (double(p(0)) * v->position(0) + double(p(1)) * v->position(1) + double(p(2)) * v->position(2) +
                     double(p(3))) /
                    length;
                EXPECT_LE(distance, std::max(4.0 * step, 1e-6));
            }
    }
}
