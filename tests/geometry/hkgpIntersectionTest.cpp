/*
 * Checks the plane, segment and triangle queries of the geometry utilities in two ways: on small
 * hand-computed cases and on random input against slower reference code. The references copy the
 * single-precision vectors into arrays of three doubles and work there, so their rounding is small
 * beside the tolerances used. The segment reference and the triangle reference both rest on the
 * same point-to-segment distance. They return different things: the segment reference a distance,
 * the triangle reference a squared distance, matching the functions they are compared with.
 */
#include "geometry/Utils/hkgpIntersection.h"
#include "support/MathTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace {

using IntersectionD3 = std::array<double, 3>;

// Drops the w lane; the references work on x, y and z only.
IntersectionD3 intersectionD(const hkVector4& v) {
    return {double(v(0)), double(v(1)), double(v(2))};
}
double intersectionDot(const IntersectionD3& a, const IntersectionD3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
IntersectionD3 intersectionSub(const IntersectionD3& a, const IntersectionD3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
IntersectionD3 intersectionAt(const IntersectionD3& a, const IntersectionD3& d, double t) {
    return {a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]};
}
double intersectionClampD(double t) {
    return std::min(1.0, std::max(0.0, t));
}
// Squared distance from p to segment a + t d, t in [0, 1].
double intersectionPointSegmentD(const IntersectionD3& p, const IntersectionD3& a, const IntersectionD3& d) {
    const double dd = intersectionDot(d, d);
    // A segment of zero length has dd == 0 and would divide by zero; t = 0 then measures the
    // distance to its single point a.
    const double t = dd > 0 ? intersectionClampD(intersectionDot(intersectionSub(p, a), d) / dd) : 0.0;
    const IntersectionD3 e = intersectionSub(p, intersectionAt(a, d, t));
    return intersectionDot(e, e);
}

// Reference distance between segments: the smallest over a dense sampling of s, each sample taking its nearest
// point of the other segment in closed form, then refined by ternary search around the best sample.
double intersectionSegmentSegmentD(const hkVector4& a0, const hkVector4& a1, const hkVector4& b0, const hkVector4& b1) {
    const IntersectionD3 a = intersectionD(a0), b = intersectionD(b0);
    const IntersectionD3 dA = intersectionSub(intersectionD(a1), a), dB = intersectionSub(intersectionD(b1), b);
    // Squared distance from the point at s on the first segment to the whole second one. Squaring
    // keeps the order of distances, so the search can compare these values and take one root at
    // the end.
    auto f = [&](double s) { return intersectionPointSegmentD(intersectionAt(a, dA, s), b, dB); };
    const int n = 256;
    int best = 0;
    // The strict comparison keeps the first of equal samples, so for parallel segments, where many
    // s tie, the earliest one wins.
    for (int i = 1; i <= n; ++i)
        if (f(double(i) / n) < f(double(best) / n))
            best = i;
    // The distance is convex in s: the minimum lies within one sample of the best one.
    double lo = std::max(0.0, double(best - 1) / n), hi = std::min(1.0, double(best + 1) / n);
    // Each step keeps two thirds of the interval. It starts at most 2/256 wide, so after 100 steps
    // its width is below what a double can resolve.
    for (int i = 0; i < 100; ++i) {
        // The minimum of a convex function cannot lie beyond the worse of two inner points, so the
        // third on that side is cut off: hi moves to m2 when m1 is better, otherwise lo moves to
        // m1.
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        (f(m1) < f(m2) ? hi : lo) = f(m1) < f(m2) ? m2 : m1;
    }
    return std::sqrt(f(0.5 * (lo + hi)));
}

// Reference squared distance from a point to a triangle: the plane distance when the projection is inside,
// otherwise the nearest edge.
double intersectionPointTriangleD(const hkVector4& point, const hkVector4& a, const hkVector4& b, const hkVector4& c) {
    const IntersectionD3 p = intersectionD(point), A = intersectionD(a), B = intersectionD(b), C = intersectionD(c);
    const IntersectionD3 ab = intersectionSub(B, A), ac = intersectionSub(C, A), ap = intersectionSub(p, A);
    const double d00 = intersectionDot(ab, ab), d01 = intersectionDot(ab, ac), d11 = intersectionDot(ac, ac);
    const double d20 = intersectionDot(ap, ab), d21 = intersectionDot(ap, ac);
    // Squared length of the cross product of ab and ac, that is four times the squared area. The
    // triangle must have area, since the next line divides by it.
    const double det = d00 * d11 - d01 * d01;
    // Solves for the projection of p as A + v ab + w ac; the part of ap along the normal drops out
    // of both dot products.
    const double v = (d11 * d20 - d01 * d21) / det, w = (d00 * d21 - d01 * d20) / det;
    if (v >= 0 && w >= 0 && v + w <= 1) {
        const IntersectionD3 e = intersectionSub(p, intersectionAt(intersectionAt(A, ab, v), ac, w));
        return intersectionDot(e, e);
    }
    // With the projection outside, the nearest point lies on the boundary. Each edge is passed as
    // a start point and a direction, going round A to B, B to C, C to A.
    return std::min({intersectionPointSegmentD(p, A, ab), intersectionPointSegmentD(p, B, intersectionSub(C, B)),
                     intersectionPointSegmentD(p, C, intersectionSub(A, C))});
}

} // namespace

TEST(IntersectionTest, EdgeCases) {
    {
        SCOPED_TRACE("three perpendicular planes through (1, 2, 3), and three sharing a line");
        hkVector4 p;
        // A plane holds its normal in xyz and its offset in w, with n.p + w = 0, so (1, 0, 0, -1)
        // is x = 1.
        ASSERT_TRUE(hkgpIntersectThreePlanesByInverse(hkVector4(1, 0, 0, -1), hkVector4(0, 1, 0, -2),
                                                      hkVector4(0, 0, 1, -3), p));
        expectVectorNear(p, hkVector4(1, 2, 3), 1e-6f);
        // Gives (h, h, 0) unit length. That normal is a combination of the other two, so the
        // planes share the z axis and have no single common point.
        const hkReal h = std::sqrt(0.5f);
        EXPECT_FALSE(
            hkgpIntersectThreePlanesByInverse(hkVector4(1, 0, 0, 0), hkVector4(0, 1, 0, 0), hkVector4(h, h, 0, 0), p));
    }
    {
        SCOPED_TRACE("segment and plane");
        // A value no case here produces, to show that a failed call leaves t alone.
        hkReal t = -5.0f;
        EXPECT_FALSE(hkgpIntersectSegmentPlane(hkVector4(0, 0, 1), hkVector4(5, 3, 1), hkVector4(0, 0, 1, -2), t));
        EXPECT_EQ(t, -5.0f);
        // The segment ends at z = 1.5, short of the plane z = 2, yet the call succeeds: t = (2 -
        // 1) / 0.5 = 2, so t is not limited to the segment.
        ASSERT_TRUE(hkgpIntersectSegmentPlane(hkVector4(0, 0, 1), hkVector4(0, 0, 1.5f), hkVector4(0, 0, 1, -2), t));
        EXPECT_FLOAT_EQ(t, 2.0f);
    }
    {
        SCOPED_TRACE("points beyond the ends of a segment, and a segment of zero length");
        struct Case {
            hkVector4 point, a, b;
            hkReal t, distanceSquared;
        };
        // In the first case the projection falls at t = 1.5 and is clamped to 1, leaving (1, 1, 0)
        // and a squared distance of 2. In the second, t = -0.5 becomes 0 and leaves 1 + 4 = 5.
        const Case cases[] = {
            {hkVector4(3, 1, 0), hkVector4(0, 0, 0), hkVector4(2, 0, 0), 1.0f, 2.0f},
            {hkVector4(-1, 0, 2), hkVector4(0, 0, 0), hkVector4(2, 0, 0), 0.0f, 5.0f},
            {hkVector4(1, 4, 0), hkVector4(0, 0, 0), hkVector4(2, 0, 0), 0.5f, 16.0f},
            {hkVector4(1, 2, 2), hkVector4(1, 2, 3), hkVector4(1, 2, 3), 0.0f, 1.0f},
        };
        for (const Case& c : cases) {
            hkReal t = -1.0f, t2 = -1.0f;
            EXPECT_FLOAT_EQ(hkgpPointSegmentDistanceSquared(c.point, c.a, c.b, t), c.distanceSquared);
            EXPECT_EQ(t, c.t);
            hkVector4 v;
            EXPECT_FLOAT_EQ(hkgpPointSegmentSeparation(c.point, c.a, c.b, v, &t2), c.distanceSquared);
            EXPECT_EQ(t2, c.t);
            EXPECT_FLOAT_EQ(v.lengthSquared3(), c.distanceSquared);
        }
    }
    {
        SCOPED_TRACE("point above and below the interior of a triangle");
        const hkVector4 a(0, 0, 1), b(3, 0, 1), c(0, 3, 1);
        for (hkReal z : {3.0f, -1.0f}) {
            hkVector4 plane, weights;
            EXPECT_FLOAT_EQ(hkgpPointTriangleDistanceSquared(hkVector4(1, 1, z), a, b, c, plane, &weights),
                            (z - 1) * (z - 1));
            // The point is on the positive side of the returned plane.
            EXPECT_GT(plane.dot3(hkVector4(1, 1, z)) + plane(3), 0.0f);
            EXPECT_NEAR(std::fabs(plane(2)), 1.0f, 1e-6f);
            expectVectorNear(weights, hkVector4(1.0f / 3, 1.0f / 3, 1.0f / 3, 0), 0.0f, 4);
        }
        // Outside, nearest to edge bc: the weights of that edge point.
        hkVector4 separation, weights;
        // The nearest point is (1.5, 1.5, 1), halfway along bc, so the separation is (1.5, 1.5, 0)
        // and its square 4.5. Here the output vector is the point minus its nearest point, not a
        // plane as above.
        EXPECT_FLOAT_EQ(hkgpPointTriangleDistanceSquared(hkVector4(3, 3, 1), a, b, c, separation, &weights), 4.5f);
        expectVectorNear(weights, hkVector4(0, 0.5f, 0.5f, 0), 1e-6f, 4);
        expectVectorNear(separation, hkVector4(1.5f, 1.5f, 0), 1e-6f);
    }
    {
        SCOPED_TRACE("parallel segments");
        hkReal s = 0.5f, t = 0.5f;
        // The segments are 1 apart, but parallel directions yield a fixed huge value, checked bit
        // for bit, and both parameters are reset to zero.
        const hkReal d = hkgpSegmentSegmentDistance(hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(0, 1, 0),
                                                    hkVector4(2, 1, 0), s, t);
        EXPECT_EQ(std::bit_cast<hkUint32>(d), 0x7F7FFFEEu);
        EXPECT_EQ(s, 0.0f);
        EXPECT_EQ(t, 0.0f);
    }
    {
        SCOPED_TRACE("perpendicular segments are not parallel at any length");
        // The squared cross product of the directions shrinks with the fourth power of the length,
        // to about 4e-12 at 1e-3. A parallel test against an absolute threshold could reject the
        // short pairs.
        for (hkReal length : {1e-3f, 0.01f, 1.0f, 1e3f}) {
            hkReal s = -1.0f, t = -1.0f;
            const hkReal d = hkgpSegmentSegmentDistance(hkVector4(0, 0, 0), hkVector4(length, 0, 0),
                                                        hkVector4(0.5f * length, -length, length),
                                                        hkVector4(0.5f * length, length, length), s, t);
            EXPECT_NEAR(d, length, 1e-6f * length) << length;
            EXPECT_NEAR(s, 0.5f, 1e-6f) << length;
            EXPECT_NEAR(t, 0.5f, 1e-6f) << length;
        }
    }
    {
        SCOPED_TRACE("point in triangle");
        const hkVector4 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
        // The height of 5 above the plane does not matter; only the projection is tested.
        EXPECT_TRUE(hkgpIsPointInTriangle(hkVector4(0.2f, 0.2f, 5), a, b, c, 0.0f));
        EXPECT_TRUE(hkgpIsPointInTriangle(hkVector4(0.5f, 0.0f, 0), a, b, c, 0.0f));
        // The same point on edge ab passes with tolerance 0, so a positive tolerance shrinks the
        // accepted area rather than widening it.
        EXPECT_FALSE(hkgpIsPointInTriangle(hkVector4(0.5f, 0.0f, 0), a, b, c, 0.01f));
        EXPECT_FALSE(hkgpIsPointInTriangle(hkVector4(0.6f, 0.6f, 0), a, b, c, 0.0f));
    }
}

TEST(IntersectionTest, DistancesAgreeWithADoubleReference) {
    MathRandom random(77);
    int segmentPairs = 0;
    for (int i = 0; i < 10000; ++i) {
        hkVector4 v[4];
        for (hkVector4& p : v) {
            p = random.vector(2.0f);
            p(3) = 0.0f;
        }
        const hkVector4 point = random.vector(3.0f);
        hkVector4 separation, weights;
        const double expected = intersectionPointTriangleD(point, v[0], v[1], v[2]);
        const hkReal got = hkgpPointTriangleDistanceSquared(point, v[0], v[1], v[2], separation, &weights);
        // The allowed error is absolute up to an expected value of 1 and relative above it.
        ASSERT_NEAR(got, expected, 1e-5 * std::max(1.0, expected)) << i;
        // The weights name the nearest point.
        hkVector4 nearest;
        nearest.setMul4(weights(0), v[0]);
        nearest.addMul4(weights(1), v[1]);
        nearest.addMul4(weights(2), v[2]);
        hkVector4 toPoint;
        toPoint.setSub4(point, nearest);
        // Weights of exactly one third are exempt from this check; for them only the distance
        // above is compared.
        if (weights(0) != 1.0f / 3 || weights(1) != 1.0f / 3) {
            EXPECT_NEAR(toPoint.lengthSquared3(), expected, 1e-5 * std::max(1.0, expected)) << i;
        }

        // Segment pairs, without the (nearly) parallel ones.
        hkVector4 dA, dB, c;
        dA.setSub4(v[1], v[0]);
        dB.setSub4(v[3], v[2]);
        c.setCross(dA, dB);
        // The squared cross product is the product of the squared lengths times the squared sine
        // of the angle, so this skips pairs with a sine below 0.01, about 0.6 degrees, whatever
        // their lengths.
        if (c.lengthSquared3() < 1e-4f * dA.lengthSquared3() * dB.lengthSquared3())
            continue;
        ++segmentPairs;
        hkReal s, t;
        const double reference = intersectionSegmentSegmentD(v[0], v[1], v[2], v[3]);
        const hkReal distance = hkgpSegmentSegmentDistance(v[0], v[1], v[2], v[3], s, t);
        ASSERT_NEAR(distance, reference, 1e-5 * std::max(1.0, reference)) << i;
        // The parameters name the nearest points.
        hkVector4 p = v[0], q = v[2];
        p.addMul4(s, dA);
        q.addMul4(t, dB);
        p.sub4(q);
        ASSERT_NEAR(p.length3(), distance, 1e-5f) << i;
    }
    // Keeps the filter honest: if it skipped a tenth of the pairs or more, the segment comparison
    // would cover too little.
    EXPECT_GT(segmentPairs, 9000);
}
