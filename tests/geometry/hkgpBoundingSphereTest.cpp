/*
 * Checks the minimum enclosing sphere of a point set against an independent reference worked out
 * in double. Small sets go through sphereTestOf, and the radius is compared with the smallest
 * sphere that sphereTestBruteForceRadius finds among all those spanned by two, three or four of
 * the points. A result holds the centre in its first three components and the radius in the
 * fourth. The reference costs too much for the 100000 strided vertices, so there the test checks
 * enclosure and an upper bound instead.
 */
#include "geometry/Utils/hkgpBoundingSphere.h"
#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

using SphereD = std::array<double, 4>;
using PointD = std::array<double, 3>;

PointD sphereTestToDouble(const hkVector4& p) {
    return {double(p(0)), double(p(1)), double(p(2))};
}

// The slack matters because the supports lie on the sphere themselves: rounding can put them just
// outside it, and without slack a correct candidate would be rejected by its own points. The
// absolute part covers radii near zero, where a relative slack vanishes.
bool sphereTestEncloses(const SphereD& s, const std::vector<PointD>& points) {
    for (const PointD& p : points) {
        const double d =
            std::sqrt((p[0] - s[0]) * (p[0] - s[0]) + (p[1] - s[1]) * (p[1] - s[1]) + (p[2] - s[2]) * (p[2] - s[2]));
        if (d > s[3] * (1.0 + 1e-9) + 1e-12)
            return false;
    }
    return true;
}

// Centre of the sphere through the supports (2, 3 or 4 of them) in double; false when they are degenerate.
bool sphereTestThrough(const std::vector<PointD>& s, SphereD& out) {
    // The last support serves as origin. The branches below solve for the centre relative to it,
    // so the length of the offset is the radius.
    const PointD& a = s.back();
    auto sub = [](const PointD& p, const PointD& q) { return PointD{p[0] - q[0], p[1] - q[1], p[2] - q[2]}; };
    auto cross = [](const PointD& p, const PointD& q) {
        return PointD{p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
    };
    auto dot = [](const PointD& p, const PointD& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
    PointD offset{};
    // For two supports the centre is the midpoint: (1,2,3) and (3,2,3) give the offset (-1,0,0)
    // from the second, so the centre is (2,2,3) and the radius 1.
    if (s.size() == 2) {
        offset = {(s[0][0] - a[0]) / 2, (s[0][1] - a[1]) / 2, (s[0][2] - a[2]) / 2};
    } else if (s.size() == 3) {
        // Circumcentre of a triangle, written with edges from a. With u = (2,0,0) and v = (0,2,0),
        // n is (0,0,4) and nn is 16; vn = (8,0,0) and nu = (0,8,0), so the offset is (4*8/32,
        // 4*8/32, 0) = (1,1,0).
        const PointD u = sub(s[0], a), v = sub(s[1], a), n = cross(u, v);
        const double nn = dot(n, n);
        // nn equals |u|²|v|² times the squared sine of the angle at a, so the limit is on the
        // angle and does not depend on the size of the triangle. The comparison includes equality,
        // so coinciding points, where both sides are 0, are turned away before the division.
        if (nn <= 1e-12 * dot(u, u) * dot(v, v))
            return false;
        const PointD vn = cross(v, n), nu = cross(n, u);
        for (int k = 0; k < 3; ++k)
            offset[k] = (dot(u, u) * vn[k] + dot(v, v) * nu[k]) / (2 * nn);
    } else {
        // The centre is as far from a as from each other support, which gives dot(offset, u) =
        // |u|²/2 and the same for v and w. Cramer's rule solves the three equations: edges of
        // length 2 along x, y and z give det = 8 and the offset (1,1,1).
        const PointD u = sub(s[0], a), v = sub(s[1], a), w = sub(s[2], a);
        const PointD vw = cross(v, w), wu = cross(w, u), uv = cross(u, v);
        const double det = dot(u, vw);
        // Both sides grow with the sixth power of the scale, so the test measures flatness and not
        // size. Skipping coplanar supports loses nothing, as the smallest sphere around them
        // already rests on two or three of them.
        if (det * det <= 1e-12 * dot(u, u) * dot(v, v) * dot(w, w))
            return false;
        for (int k = 0; k < 3; ++k)
            offset[k] = (dot(u, u) * vw[k] + dot(v, v) * wu[k] + dot(w, w) * uv[k]) / (2 * det);
    }
    out = {a[0] + offset[0], a[1] + offset[1], a[2] + offset[2], std::sqrt(dot(offset, offset))};
    return true;
}

// The smallest of all two-, three- and four-point spheres that encloses every point.
double sphereTestBruteForceRadius(const std::vector<hkVector4>& input) {
    std::vector<PointD> points;
    for (const hkVector4& p : input)
        points.push_back(sphereTestToDouble(p));
    const int n = int(points.size());
    // One point has no pair to try, so the loops would leave best at its starting value.
    if (n == 1)
        return 0.0;
    double best = 1e300;
    auto consider = [&](const std::vector<PointD>& supports) {
        // s is written only when the supports are usable, so the degeneracy test has to stay first
        // in the condition. The radius is compared before the scan over all points because it is
        // the cheaper way to reject a candidate.
        SphereD s;
        if (sphereTestThrough(supports, s) && s[3] < best && sphereTestEncloses(s, points))
            best = s[3];
    };
    // The smallest enclosing sphere in space is fixed by at most four points, so trying each
    // subset of two to four is enough. Indices rise from loop to loop, so a subset is tried once:
    // 12 points make 66 + 220 + 495 = 781 candidates.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            consider({points[i], points[j]});
            for (int k = j + 1; k < n; ++k) {
                consider({points[i], points[j], points[k]});
                for (int l = k + 1; l < n; ++l)
                    consider({points[i], points[j], points[k], points[l]});
            }
        }
    return best;
}

// The points come in by value, so the caller's order survives whatever the call does with the
// array.
hkVector4 sphereTestOf(std::vector<hkVector4> points, hkReal tolerance) {
    hkVector4 sphere;
    hkgpMinimumEnclosingSphere(sphere, points.data(), int(points.size()), 0, tolerance);
    return sphere;
}

// Bits 0, 1 and 2 of i pick the signs of x, y and z, so i = 5 gives (half, -half, half). The
// enclosing sphere has radius half * sqrt(3).
std::vector<hkVector4> sphereTestCube(hkReal half) {
    std::vector<hkVector4> points;
    for (int i = 0; i < 8; ++i)
        points.push_back(hkVector4(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half));
    return points;
}

} // namespace

class BoundingSphereTest : public BaseTestContext {};

TEST_F(BoundingSphereTest, SmallSets) {
    const hkReal tolerance = 0.01f;
    struct Case {
        const char* name;
        std::vector<hkVector4> points;
        hkVector4 centre;
        hkReal radius;
    };
    // The tolerance is added to the exact radius, so a single point gives a radius of tolerance
    // and not 0.
    const Case cases[] = {
        {"one point", {hkVector4(1, 2, 3)}, hkVector4(1, 2, 3), tolerance},
        {"two points", {hkVector4(1, 2, 3), hkVector4(3, 2, 3)}, hkVector4(2, 2, 3), 1.0f + tolerance},
        {"cube of side 2", sphereTestCube(1.0f), hkVector4(0, 0, 0), std::sqrt(3.0f) + tolerance},
    };
    for (const Case& c : cases) {
        const hkVector4 sphere = sphereTestOf(c.points, tolerance);
        expectVectorNear(sphere, c.centre, 1e-6f);
        EXPECT_NEAR(sphere(3), c.radius, 1e-6f) << c.name;
    }
    // An empty set is told apart by a radius of exactly -1, to which no tolerance is added.
    EXPECT_EQ(sphereTestOf({}, tolerance)(3), -1.0f);

    // Inner points, in any order, leave the cube's sphere as it is.
    std::mt19937 rng(5);
    std::vector<hkVector4> points = sphereTestCube(1.0f);
    // The extra points are at most sqrt(0.81 + 0.25 + 0.25), about 1.14, from the origin, well
    // inside the cube's radius of 1.73.
    for (int i = 0; i < 20; ++i)
        points.push_back(hkVector4(std::uniform_real_distribution<float>(-0.9f, 0.9f)(rng), 0.5f, -0.5f));
    for (int order = 0; order < 20; ++order) {
        std::shuffle(points.begin(), points.end(), rng);
        const hkVector4 sphere = sphereTestOf(points, tolerance);
        expectVectorNear(sphere, hkVector4(0, 0, 0), 1e-6f);
        EXPECT_NEAR(sphere(3), std::sqrt(3.0f) + tolerance, 1e-6f);
    }
}

TEST_F(BoundingSphereTest, DegenerateSupportsGiveAFiniteEnclosingSphere) {
    // Exactly on the sphere, with tolerance 0: rounding finds such points outside and makes them supports that are
    // collinear or coplanar with the others.
    std::vector<hkVector4> circle;
    // Quarter turns on a circle of radius 2 about (0.3, 1.1, 0). The factors 0.6 and 0.8 tilt its
    // plane out of the coordinate planes without changing the radius, since 0.36 + 0.64 = 1.
    for (int i = 0; i < 4; ++i) {
        const float a = 0.7f + 1.5707964f * float(i);
        circle.push_back(
            hkVector4(0.3f + 2.0f * std::cos(a), 1.1f + 2.0f * std::sin(a) * 0.6f, 2.0f * std::sin(a) * 0.8f));
    }
    std::vector<hkVector4> line;
    for (int i = 0; i < 10; ++i)
        line.push_back(hkVector4(0.1f * float(i), 1.0f + 0.2f * float(i), -0.3f * float(i)));
    // Three distinct points, four copies each: many subsets then have zero-length edges.
    std::vector<hkVector4> repeated;
    for (int i = 0; i < 4; ++i)
        for (const hkVector4& p : {hkVector4(1, 0, 0), hkVector4(0, 2, 0), hkVector4(0, 0, 3)})
            repeated.push_back(p);
    struct Case {
        const char* name;
        std::vector<hkVector4> points;
    };
    const Case cases[] = {{"repeated points", repeated},
                          {"ten collinear points", line},
                          {"cube corners", sphereTestCube(1.0f)},
                          {"four cocircular points", circle}};
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        // The reference does not depend on the order of the points, so one value serves all the
        // shuffles.
        const double expected = sphereTestBruteForceRadius(c.points);
        std::vector<hkVector4> points = c.points;
        for (int order = 0; order < 30; ++order) {
            std::shuffle(points.begin(), points.end(), rng);
            const hkVector4 sphere = sphereTestOf(points, 0.0f);
            ASSERT_TRUE(sphere.isOk4()) << c.name << " order " << order;
            for (const hkVector4& p : points) {
                hkVector4 d;
                // The sphere's fourth component is its radius, not a coordinate, so the distance
                // must be taken over the first three only.
                d.setSub4(p, sphere);
                EXPECT_LE(d.length3(), sphere(3) + 1e-6f) << c.name;
            }
            EXPECT_NEAR(sphere(3), expected, 1e-5 * expected) << c.name << " order " << order;
        }
    }
}

TEST_F(BoundingSphereTest, SmallestOfAllSupportSpheres) {
    MathRandom random(21);
    for (int trial = 0; trial < 1000; ++trial) {
        // Set sizes run from 3 to 12, small enough for the reference.
        std::vector<hkVector4> points(3 + trial % 10);
        for (hkVector4& p : points) {
            p = random.vector(5.0f);
            p(3) = 0.0f;
        }
        const double expected = sphereTestBruteForceRadius(points);
        const hkVector4 sphere = sphereTestOf(points, 0.0f);
        ASSERT_NEAR(sphere(3), expected, 1e-5 * expected) << "trial " << trial;
    }
}

TEST_F(BoundingSphereTest, SmallestSphereAtAnyScale) {
    // Sets spanning 1e-8 or 1e8 units: squared lengths multiplied together leave the float range long before the
    // coordinates do, which must neither make a good tetrahedron look flat nor make the centre non-finite.
    MathRandom random(22);
    for (hkReal scale : {1e-8f, 1e8f}) {
        for (int trial = 0; trial < 300; ++trial) {
            std::vector<hkVector4> points(3 + trial % 10);
            for (hkVector4& p : points) {
                p = random.vector(scale);
                p(3) = 0.0f;
            }
            // The reference multiplies three squared lengths, about 1e48 or 1e-48 here. That is
            // outside the range of float but well within double, so it holds at both scales.
            const double expected = sphereTestBruteForceRadius(points);
            const hkVector4 sphere = sphereTestOf(points, 0.0f);
            ASSERT_TRUE(sphere.isOk4()) << scale << " trial " << trial;
            ASSERT_NEAR(sphere(3), expected, 1e-5 * expected) << scale << " trial " << trial;
        }
    }
}

TEST_F(BoundingSphereTest, StridedVerticesAllInside) {
    MathRandom random(4);
    const int count = 100000;
    // Five floats per vertex: the stride is not a multiple of 16.
    std::vector<hkReal> floats(size_t(count) * 5);
    // The two unused floats of each vertex are filled as well, so the buffer holds no markers
    // between vertices and only the stride separates them.
    for (hkReal& f : floats)
        f = random.real(-10.0f, 10.0f);
    const hkReal tolerance = 1e-5f;
    hkVector4 sphere;
    hkgpBoundingSphereOfVertices(sphere, {floats.data(), count, 5 * int(sizeof(hkReal))}, tolerance);
    ASSERT_TRUE(sphere.isOk4());
    for (int i = 0; i < count; ++i) {
        const hkVector4 p(floats[5 * i], floats[5 * i + 1], floats[5 * i + 2]);
        hkVector4 d;
        d.setSub4(p, sphere);
        ASSERT_LE(d.length3(), sphere(3) + tolerance) << i;
    }
    // All vertices lie in a cube of half side 10, whose own sphere has radius 10 * sqrt(3), about
    // 17.32; the smallest sphere cannot be larger.
    EXPECT_LT(sphere(3), 10.0f * std::sqrt(3.0f) + tolerance);
}
