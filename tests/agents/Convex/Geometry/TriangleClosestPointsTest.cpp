#include "agents/Convex/Geometry/hkTriangleClosestPoints.h"

#include "support/ConvexDistanceReference.h"
#include "support/MathTestUtil.h"

#include <cmath>
#include <vector>

namespace {

// A right triangle in the z = 1 plane, wound counter-clockwise seen from +z.
const hkVector4 triangleCorners[3] = {hkVector4(0, 0, 1), hkVector4(4, 0, 1), hkVector4(0, 4, 1)};

struct TriangleQueryCase {
    const char* name;
    hkVector4 point;
    int result;
    hkReal distance;
    hkVector4 direction;
};

class TriangleQueryTest : public ::testing::TestWithParam<TriangleQueryCase> {};

TEST_P(TriangleQueryTest, FeatureDistanceAndDirection) {
    const TriangleQueryCase& c = GetParam();
    hkPointTriangleCache cache;
    hkSetupPointTriangleCache(triangleCorners, cache);
    hkClosestPointTriangleResult r;
    EXPECT_EQ(hkClosestPointTriangle(c.point, triangleCorners, cache, r), c.result);
    EXPECT_NEAR(r.distance, c.distance, 1e-5f);
    expectVectorNear(r.hitDirection, c.direction, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TriangleQueryTest,
    ::testing::Values(TriangleQueryCase{"AboveInterior", hkVector4(1, 1, 3), 0, 2.0f, hkVector4(0, 0, 1)},
                      TriangleQueryCase{"BelowInterior", hkVector4(1, 1, -0.5f), 0, 1.5f, hkVector4(0, 0, -1)},
                      // 0.002 outside edge v0-v2 is 0.0005 in barycentric terms (edge length 4): still the face.
                      TriangleQueryCase{"JustOutsideEdge", hkVector4(-0.002f, 1, 2), 0, 1.0f, hkVector4(0, 0, 1)},
                      TriangleQueryCase{"BeyondEdge", hkVector4(2, -1, 1), 1, 1.0f, hkVector4(0, -1, 0)},
                      TriangleQueryCase{"BeyondHypotenuse", hkVector4(3, 3, 1), 1, std::sqrt(2.0f),
                                        hkVector4(std::sqrt(0.5f), std::sqrt(0.5f), 0)},
                      TriangleQueryCase{"BeyondVertex", hkVector4(-1, -2, 1), 1, std::sqrt(5.0f),
                                        hkVector4(-1 / std::sqrt(5.0f), -2 / std::sqrt(5.0f), 0)}),
    [](const auto& info) { return info.param.name; });

// Beyond vertex v1 of an obtuse triangle, just past where edge v1 -> v2 starts to be nearer: the point of that
// edge differs from v1 only by rounding, at exactly v1's squared distance. The edge ending at the vertex (v0 -> v1,
// giving v1 itself) wins the tie; the w lanes tell the two apart (v2's large w moves the interpolated point's w).
TEST(TriangleClosestPointsTest, VertexRegionTieGoesToTheEdgeEndingThere) {
    const hkVector4 corners[3] = {hkVector4(-4, 0, 0, 5), hkVector4(0, 1, 0, 7), hkVector4(4, 0, 0, 1e6f)};
    hkPointTriangleCache cache;
    hkSetupPointTriangleCache(corners, cache);
    hkClosestPointTriangleResult r;
    const hkVector4 point(0x1.000044p+0f, 0x1.400022p+2f, 0, 0);
    EXPECT_EQ(hkClosestPointTriangle(point, corners, cache, r), 1);
    EXPECT_FLOAT_EQ(r.hitDirection(3) * r.distance, -7.0f);

    // Further out, edge v1 -> v2 is strictly nearer and wins.
    EXPECT_EQ(hkClosestPointTriangle(hkVector4(3, 5, 0), corners, cache, r), 1);
    EXPECT_LT(r.hitDirection(3) * r.distance, -8.0f);
}

TEST(TriangleClosestPointsTest, DegenerateTrianglesGiveFiniteAnswers) {
    const hkVector4 collinear[3] = {hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(3, 0, 0)};
    const hkVector4 point[3] = {hkVector4(2, 2, 2), hkVector4(2, 2, 2), hkVector4(2, 2, 2)};
    for (const hkVector4* corners : {collinear, point}) {
        hkPointTriangleCache cache;
        hkSetupPointTriangleCache(corners, cache);
        EXPECT_TRUE(std::isfinite(cache.e0e0OverDet) && std::isfinite(cache.e1e1OverDet) &&
                    std::isfinite(cache.e0e1OverDet) && std::isfinite(cache.invNormalLength));
        hkCapsuleTriangleCache capsule;
        hkSetupCapsuleTriangleCache(corners, capsule);
        EXPECT_EQ(capsule.invNormalLength, 0.0f);
        EXPECT_EQ(capsule.normalLength, 0.0f);

        hkClosestPointTriangleResult r;
        // Off the feature: the true distance to the segment or point.
        EXPECT_EQ(hkClosestPointTriangle(hkVector4(2, 0, 3), corners, cache, r), 1);
        const hkReal expected = corners == collinear ? 3.0f : std::sqrt(5.0f);
        EXPECT_NEAR(r.distance, expected, 1e-5f);
        EXPECT_NEAR(r.hitDirection.length3(), 1.0f, 1e-5f);
        // On the feature: distance 0 and +z as direction.
        EXPECT_EQ(hkClosestPointTriangle(corners[1], corners, cache, r), 1);
        EXPECT_EQ(r.distance, 0.0f);
        expectVectorNear(r.hitDirection, hkVector4(0, 0, 1), 0.0f);
    }
}

// Slivers (a corner about 1e-6 off the opposite edge's line) whose determinant |e0|^2 |e1|^2 - (e0.e1)^2 rounds
// below zero. Its sign then says nothing: such a triangle must be matched against its edges, not classified with
// reciprocals of the wrong sign, which put these points over the face at a fraction of their distance.
TEST(TriangleClosestPointsTest, SliverWithoutComputedAreaMatchesItsEdges) {
    struct Sliver {
        hkVector4 corners[3];
        hkVector4 point;
    };
    const Sliver slivers[] = {
        {{hkVector4(-0x1.f98a28p-1f, 0x1.f9ab74p+0f, -0x1.0d19c8p+0f),
          hkVector4(-0x1.e5e748p+0f, -0x1.e17818p-2f, -0x1.b95f7cp+0f),
          hkVector4(-0x1.8f724cp-1f, 0x1.440ee6p+1f, -0x1.cbcdfcp-1f)},
         hkVector4(-0x1.38e4c8p+0f, -0x1.2e49ep-3f, -0x1.a54b8p-4f)},
        {{hkVector4(-0x1.9dcce6p+0f, 0x1.bdde2p-2f, 0x1.02d4cp+0f),
          hkVector4(0x1.c363dcp+0f, 0x1.038cdp+0f, -0x1.f5666cp-1f),
          hkVector4(-0x1.9b1906p+0f, 0x1.bfb7ccp-2f, 0x1.013d44p+0f)},
         hkVector4(0x1.a2807p+0f, 0x1.f3bcp-5f, 0x1.b593dp-2f)},
    };
    for (const Sliver& s : slivers) {
        hkPointTriangleCache cache;
        hkSetupPointTriangleCache(s.corners, cache);
        hkClosestPointTriangleResult r;
        hkClosestPointTriangle(s.point, s.corners, cache, r);
        const double expected = ConvexDistanceReference::compute({ConvexDistanceReference::point(s.point)},
                                                                 {ConvexDistanceReference::point(s.corners[0]),
                                                                  ConvexDistanceReference::point(s.corners[1]),
                                                                  ConvexDistanceReference::point(s.corners[2])})
                                    .distance;
        EXPECT_NEAR(r.distance, expected, 1e-4);
        EXPECT_NEAR(r.hitDirection.length3(), 1.0f, 1e-5f);
    }
}

// Needles of every thinness (width over length 1e-6 to 1e-2, the apex anywhere along the long edge, the corners in
// every order) against the exact distance in double precision. |e0|^2 |e1|^2 - (e0.e1)^2 cancels on such triangles
// and rounds to a small positive value with the wrong barycentric weights behind it; the answer must stay within
// single-precision rounding of the truth either way, and the direction must lead from the triangle to the point.
TEST(TriangleClosestPointsTest, NeedlesMatchAnExactReference) {
    MathRandom random(761);
    const int orders[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
    int wrong = 0;
    for (int i = 0; i < 20000; i++) {
        const hkVector4 base = random.vector(2.0f);
        const hkVector4 axis = random.unitVector();
        hkVector4 across;
        across.setCross(axis, random.unitVector());
        if (across.lengthSquared3() < 1e-4f)
            continue;
        across.normalize3();
        const hkReal length = random.real(0.5f, 2.0f);
        const hkReal width = length * std::pow(10.0f, random.real(-6.0f, -2.0f));
        hkVector4 end, apex;
        end = base;
        end.addMul4(length, axis);
        apex = base;
        apex.addMul4(random.real(0.0f, 1.0f) * length, axis);
        apex.addMul4(width, across);
        const hkVector4 made[3] = {base, end, apex};
        const int* order = orders[i % 6];
        hkVector4 corners[3] = {made[order[0]], made[order[1]], made[order[2]]};
        for (hkVector4& c : corners)
            c(3) = 0.0f;

        // A point anywhere around the needle, and one hovering over its face: the face distance must not take
        // the normal's rounding times the point's offset along the needle.
        hkVector4 around = base;
        around.addMul4(random.real(-0.2f, 1.2f) * length, axis);
        around.addMul4(random.real(0.0f, 1.0f), random.unitVector());
        hkVector4 normal;
        normal.setCross(axis, across);
        hkVector4 over = base;
        const hkReal along = random.real(0.0f, 1.0f);
        over.addMul4(along * length, axis);
        over.addMul4(random.real(0.0f, 0.5f) * width * std::min(along, 1.0f - along), across);
        over.addMul4(random.real(-0.05f, 0.05f), normal);

        hkPointTriangleCache cache;
        hkSetupPointTriangleCache(corners, cache);
        for (hkVector4 point : {around, over}) {
            point(3) = 0.0f;
            hkClosestPointTriangleResult r;
            hkClosestPointTriangle(point, corners, cache, r);

            using Ref = ConvexDistanceReference;
            const std::vector<Ref::Point> triangle = {Ref::point(corners[0]), Ref::point(corners[1]),
                                                      Ref::point(corners[2])};
            const double expected = Ref::compute({Ref::point(point)}, triangle).distance;
            hkVector4 foot = point;
            foot.addMul4(-r.distance, r.hitDirection);
            const double tolerance = 2e-5 * (1.0 + expected);
            const bool right = std::fabs(r.distance - expected) <= tolerance &&
                               std::fabs(r.hitDirection.length3() - 1.0f) <= 1e-4f &&
                               Ref::compute({Ref::point(foot)}, triangle).distance <= tolerance;
            if (!right) {
                ++wrong;
                ADD_FAILURE_AT(__FILE__, __LINE__) << "needle " << i << ": " << r.distance << " for " << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(TriangleClosestPointsTest, EdgePlanesGiveSignedDistances) {
    hkCapsuleTriangleCache cache;
    hkSetupCapsuleTriangleCache(triangleCorners, cache);
    EXPECT_FLOAT_EQ(cache.invEdgeLength0, 1.0f / std::sqrt(32.0f));
    EXPECT_FLOAT_EQ(cache.invEdgeLength1, 0.25f);
    EXPECT_FLOAT_EQ(cache.invEdgeLength2, 0.25f);
    EXPECT_FLOAT_EQ(cache.normalLength, 16.0f);

    hkTriangleEdgePlanes planes;
    hkVector4 normal;
    hkCalcTriangleEdgePlanes(triangleCorners, cache, planes, normal);
    expectVectorNear(normal, hkVector4(0, 0, 1), 1e-6f, 4);
    auto planeValue = [&](const hkVector4& p, int k) {
        hkVector4 rel;
        rel.setSub4(p, triangleCorners[0]);
        return planes.rows[0](k) * rel(0) + planes.rows[1](k) * rel(1) + planes.rows[2](k) * rel(2) + planes.rows[3](k);
    };
    // (1, 1) is inside: 1 from edges 1 and 2, (4 - 2) / sqrt(2) from the hypotenuse; 0.5 above the plane.
    const hkVector4 inside(1, 1, 1.5f);
    EXPECT_NEAR(planeValue(inside, 0), -std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(planeValue(inside, 1), -1.0f, 1e-5f);
    EXPECT_NEAR(planeValue(inside, 2), -1.0f, 1e-5f);
    EXPECT_NEAR(planeValue(inside, 3), 0.5f, 1e-5f);
    const hkVector4 outside(-2, 1, 0);
    EXPECT_NEAR(planeValue(outside, 1), 2.0f, 1e-5f);
    EXPECT_NEAR(planeValue(outside, 3), -1.0f, 1e-5f);
}

TEST(TriangleClosestPointsTest, BarycentricCoordinates) {
    MathRandom random;
    for (int i = 0; i < 200; i++) {
        const hkVector4 a = random.vector(), b = random.vector(), c = random.vector();
        const hkReal wa = random.real(-0.5f, 1.5f), wb = random.real(-0.5f, 1.5f);
        hkVector4 p;
        p.setMul4(wa, a);
        p.addMul4(wb, b);
        p.addMul4(1.0f - wa - wb, c);
        hkReal w[3];
        hkCalcBarycentricCoordinates(p, a, b, c, w);
        EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-4f);
        hkVector4 back;
        back.setMul4(w[0], a);
        back.addMul4(w[1], b);
        back.addMul4(w[2], c);
        expectVectorNear(back, p, 2e-3f);
    }
    // Without area the longest edge stands for the triangle; coincident corners give zeros.
    struct {
        hkVector4 a, b, c, point;
        hkReal w[3];
    } cases[] = {
        {hkVector4(4, 0, 0), hkVector4(1, 0, 0), hkVector4(0, 0, 0), hkVector4(1, 5, 0), {0.25f, 0, 0.75f}},
        {hkVector4(4, 0, 0), hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(3, 0, 0), {0.75f, 0.25f, 0}},
        {hkVector4(1, 0, 0), hkVector4(0, 0, 0), hkVector4(4, 0, 0), hkVector4(2, 0, 0), {0, 0.5f, 0.5f}},
        {hkVector4(1, 1, 1), hkVector4(1, 1, 1), hkVector4(1, 1, 1), hkVector4(5, 1, 1), {0, 0, 0}},
    };
    for (const auto& c : cases) {
        hkReal w[3];
        hkCalcBarycentricCoordinates(c.point, c.a, c.b, c.c, w);
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(w[k], c.w[k]) << k;
    }
}

} // namespace
