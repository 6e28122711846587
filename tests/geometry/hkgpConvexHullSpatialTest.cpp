/*
 * Checks the spatial queries of a convex hull: support points, widths, plane distances,
 * classification, planar scaling, violation search and line clipping, plus the support query on
 * packed points. The fixture builds a unit cube for each test, and tests that need another shape
 * or an empty hull make their own local one. Expected values are either worked out by hand for the
 * cube or sampled by brute force for random hulls. Outputs are often preset to odd values, so that
 * a call which writes nothing, or writes when it must not, shows up.
 */
#include "tests/geometry/HullTestUtil.h"

#include "geometry/Utils/hkgpPackedPoints.h"
#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"

#include <bit>
#include <cmath>
#include <limits>

namespace {

// Applies m to a point: the sum starts at the translation column and adds the first three columns
// weighted by x, y and z. The w of p is never read, so the translation counts in full even for
// points whose w is 0, as hull vertices have here.
hkVector4 spatialApply(const hkMatrix4& m, const hkVector4& p) {
    hkVector4 q = m.getColumn(3);
    for (int i = 0; i < 3; ++i)
        q.addMul4(p(i), m.getColumn(i));
    return q;
}

// Gives the raw bits of a float. Support queries keep an integer in the low bits of w, which a
// float comparison could not check clearly.
hkUint32 spatialBits(hkReal f) {
    return std::bit_cast<hkUint32>(f);
}

} // namespace

class HullSpatialTest : public BaseTestContext {
protected:
    // The pointer is set before the assertion, so TearDown still has a hull to release when the
    // build fails.
    void SetUp() override {
        BaseTestContext::SetUp();
        auto cube = hulltest::unitCubePoints();
        cubeHull = new hkgpConvexHull();
        ASSERT_EQ(cubeHull->build(cube.data(), 8), 3);
    }
    void TearDown() override {
        cubeHull->removeReference();
        BaseTestContext::TearDown();
    }
    hkgpConvexHull* cubeHull = nullptr;
};

TEST_F(HullSpatialTest, CubeSupportWidthsAndPlaneDistances) {
    const hkgpConvexHull& hull = *cubeHull;
    hkVector4 s;
    hull.getSupportingVertex(hkVector4(1, 1, 1, 0), s);
    expectVectorNear(s, hkVector4(1, 1, 1, 0), 0.0f);
    // Only the top byte of w is fixed here. The low 24 bits are masked off, so the test does not
    // depend on the order in which the hull stores its vertices.
    EXPECT_EQ(spatialBits(s(3)) & 0xFF000000u, 0x3F000000u);
    EXPECT_FLOAT_EQ(hull.getWidth(hkVector4(1, 0, 0, 0)), 1.0f);
    // The direction is not normalised: along (2, 0, 0) the cube projects to 0..2, so the width
    // doubles with the length of the direction.
    EXPECT_FLOAT_EQ(hull.getWidth(hkVector4(2, 0, 0, 0)), 2.0f);
    const hkVector4 half(1, 0, 0, -0.5f);
    EXPECT_FLOAT_EQ(hull.getMinimumDistanceToPlane(half), -0.5f);
    EXPECT_FLOAT_EQ(hull.getMaximumDistanceToPlane(half), 0.5f);
    // This is the largest signed distance to the planes of the hull, negative inside. The centre
    // is 0.5 behind each face; y = 3 is 2 beyond the face y = 1.
    EXPECT_FLOAT_EQ(hull.getMaximumPlaneDistance(hkVector4(0.5f, 0.5f, 0.5f, 0)), -0.5f);
    EXPECT_FLOAT_EQ(hull.getMaximumPlaneDistance(hkVector4(0.5f, 3.0f, 0.5f, 0)), 2.0f);
    EXPECT_TRUE(hull.isVertex(hkVector4(1, 0, 1, 0)));
    EXPECT_FALSE(hull.isVertex(hkVector4(0.5f, 0.5f, 1, 0)));
    hkReal lo, hi;
    // The projection is x + y, from 0 on the edge through the origin to 2 on the edge through (1,
    // 1, 0).
    EXPECT_FLOAT_EQ(cubeHull->getImpl()->getExtent(hkVector4(1, 1, 0, 0), lo, hi), 2.0f);
    EXPECT_FLOAT_EQ(lo, 0.0f);
    EXPECT_FLOAT_EQ(hi, 2.0f);
}

// The result works like two bits: 1 when some vertex is in front of the plane, 2 when some vertex
// is behind, so 3 means the plane cuts. Vertices within the tolerance set neither bit, hence 0 in
// the last case, where distances of 0.5 meet a tolerance of 1.
TEST_F(HullSpatialTest, ClassifyAgainstPlanesMarksEveryVertex) {
    struct Case {
        hkVector4 plane;
        hkReal tolerance;
        int result;
        hkReal min, max;
    };
    const Case cases[] = {{hkVector4(1, 0, 0, -0.5f), 0.001f, 3, -0.5f, 0.5f},
                          {hkVector4(1, 0, 0, -2.0f), 0.001f, 2, -2.0f, -1.0f},
                          {hkVector4(-1, 0, 0, 2.0f), 0.001f, 1, 1.0f, 2.0f},
                          {hkVector4(1, 0, 0, -0.5f), 1.0f, 0, -0.5f, 0.5f}};
    for (const Case& c : cases) {
        hkReal minMax[2] = {99, 99};
        EXPECT_EQ(cubeHull->classify(c.plane, c.tolerance, minMax), c.result);
        EXPECT_FLOAT_EQ(minMax[0], c.min);
        EXPECT_FLOAT_EQ(minMax[1], c.max);
        for (const auto* v = cubeHull->getFirstVertex(); v; v = cubeHull->getNext(v)) {
            const hkReal t = c.plane.dot3(v->position) + c.plane(3);
            // classify leaves the distance of each vertex in scratch, snapped to 0 within the
            // tolerance, while minMax keeps the unsnapped values. In the last case scratch is 0
            // everywhere but the range is still -0.5 to 0.5. Read scratch before the next
            // classify, which overwrites it.
            EXPECT_EQ(v->scratch, std::fabs(t) < c.tolerance ? 0.0f : t);
        }
    }
    hkgpConvexHull empty;
    hkReal minMax[2] = {99, 99};
    EXPECT_EQ(empty.classify(hkVector4(1, 0, 0, 0), 0.1f, minMax), 0);
    EXPECT_EQ(minMax[0], 0.0f);
    EXPECT_EQ(minMax[1], 0.0f);
}

TEST_F(HullSpatialTest, PlanarScaleAndTransformedSupport) {
    hkMatrix4 m;
    // With a factor of 1 the matrix must be the identity exactly, even for a slanted plane off the
    // origin.
    hkgpConvexHullImpl::makePlanarScale(hkVector4(0.6f, 0.8f, 0, -1.0f), 1.0f, m);
    hkMatrix4 identity;
    identity.setIdentity();
    EXPECT_TRUE(m.isApproximatelyEqual(identity, 0.0f));
    hkgpConvexHullImpl::makePlanarScale(hkVector4(0, 0, 1, 0), 2.0f, m);
    expectVectorNear(spatialApply(m, hkVector4(1, 2, 3, 1)), hkVector4(1, 2, 6, 1), 0.0f, 4);
    // Off the origin: distances from z = 1 triple, the projection stays.
    hkgpConvexHullImpl::makePlanarScale(hkVector4(0, 0, 1, -1), 3.0f, m);
    // The height above the plane is 3 - 1 = 2, which triples to 6, so z ends at 1 + 6 = 7.
    expectVectorNear(spatialApply(m, hkVector4(1, 2, 3, 1)), hkVector4(1, 2, 7, 1), 1e-6f, 4);

    hkVector4 out;
    // m still scales by 3 about z = 1, so the lowest corner (0, 0, 0) lands at z = 1 + 3 * (0 - 1)
    // = -2. Here w is a plain 1, not a tagged number.
    cubeHull->getImpl()->getTransformedSupport(m, hkVector4(-1, -1, -1, 0), out);
    expectVectorNear(out, hkVector4(0, 0, -2, 1), 1e-6f, 4);
    hkgpConvexHull empty;
    // out still holds the previous answer. An empty hull must overwrite it with zeros, not with
    // the translation of m, which would give z = -2.
    empty.getImpl()->getTransformedSupport(m, hkVector4(0, 0, 1, 0), out);
    expectVectorNear(out, hkVector4(0, 0, 0, 0), 0.0f, 4);
}

TEST_F(HullSpatialTest, LargestViolationOfTheTransformedCube) {
    hkMatrix4 m;
    hkgpConvexHullImpl::makePlanarScale(hkVector4(1, 0, 0, 0), 2.0f, m); // the cube becomes 2 x 1 x 1
    hkArray<hkVector4> points;
    // x = 1.5 is outside the original cube but inside the stretched one, so this point fails if
    // the matrix is ignored.
    points.pushBack(hkVector4(1.5f, 0.5f, 0.5f, 0));
    points.pushBack(hkVector4(0.5f, 0.9f, 0.1f, 0));
    const hkVector4 untouched(7, 7, 7, 7);
    hkVector4 plane = untouched;
    // This small positive value is the answer when no point lies outside, and the plane is then
    // left as the caller set it. Callers cannot test the result against 0.
    EXPECT_EQ(cubeHull->getImpl()->getLargestViolation(points, m, plane), 1.1920929e-7f);
    expectVectorNear(plane, untouched, 0.0f, 4);
    points.pushBack(hkVector4(2.25f, 0.5f, 0.5f, 0));
    points.pushBack(hkVector4(0.5f, -0.125f, 0.5f, 0));
    // The new points are 0.25 beyond x = 2 and 0.125 beyond y = 0. The larger one wins, and its
    // plane comes back in the transformed space, as x = 2 and not x = 1.
    EXPECT_FLOAT_EQ(cubeHull->getImpl()->getLargestViolation(points, m, plane), 0.25f);
    expectVectorNear(plane, hkVector4(1, 0, 0, -2), 1e-6f, 4);
}

// The stored positions of a large hull are not exactly convex; no vertex of the hull may count as outside it.
TEST_F(HullSpatialTest, HullVerticesNeverViolateTheirOwnHull) {
    const auto points = hulltest::spherePoints(3, 10000);
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(points.data(), int(points.size())), 3);
    hkArray<hkVector4> vertices;
    hull.getVertices(hkgpConvexHull::STORED_POSITIONS, vertices);
    hkMatrix4 identity;
    identity.setIdentity();
    // Neither call below may write the plane, so one check at the end covers both.
    hkVector4 plane(7, 7, 7, 7);
    EXPECT_EQ(hull.getImpl()->getLargestViolation(vertices, identity, plane), 1.1920929e-7f);
    // Scaled flat about a plane through the middle, still none.
    hkMatrix4 flat;
    hkgpConvexHullImpl::makePlanarScale(hkVector4(0, 0, 1, 0), 0.25f, flat);
    hkArray<hkVector4> flattened;
    for (const hkVector4& v : vertices)
        flattened.pushBack(spatialApply(flat, v));
    // The points are given in the transformed space while the hull keeps its own, so flattened
    // vertices must go with the same matrix that flattened them.
    EXPECT_EQ(hull.getImpl()->getLargestViolation(flattened, flat, plane), 1.1920929e-7f);
    expectVectorNear(plane, hkVector4(7, 7, 7, 7), 0.0f, 4);
}

// Inside means on or behind every plane widened by the tolerance; the clipped interval is checked against samples.
TEST_F(HullSpatialTest, ClipLineMatchesSampledInsideInterval) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    const int samples = 10000;
    // With 9999 intervals the first sample falls on one end of the segment and the last on the
    // other.
    const float step = 1.0f / float(samples - 1);
    int hits = 0, misses = 0;
    for (int h = 0; h < 50; ++h) {
        const auto points = hulltest::ballPoints(100 + h, 40);
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(points.data(), int(points.size())), 3);
        // Cycles through 0, 0.05 and 0.1, so exact and widened planes are both covered.
        const hkReal tolerance = (h % 3) * 0.05f;
        for (int s = 0; s < 20; ++s) {
            const hkVector4 from(u(rng), u(rng), u(rng), 0), to(u(rng), u(rng), u(rng), 0);
            int first = -1, last = -1;
            for (int i = 0; i < samples; ++i) {
                hkVector4 p;
                p.setInterpolate4(from, to, float(i) * step);
                if (hull.isPointInside(p, true, tolerance)) {
                    // A convex hull meets a line in a single interval, so the first and last
                    // inside samples describe all of it.
                    first = first < 0 ? i : first;
                    last = i;
                }
            }
            hkReal tFrom = -1, tTo = -1;
            const bool clipped = hull.clipLine(from, to, tFrom, tTo, tolerance);
            if (first < 0) {
                ++misses;
                // Only a sliver thinner than one sample step can be missed by the samples.
                EXPECT_TRUE(!clipped || tTo - tFrom < step) << "hull " << h << " segment " << s;
                continue;
            }
            ++hits;
            ASSERT_TRUE(clipped) << "hull " << h << " segment " << s;
            // The true crossing lies at most one step before the first inside sample, and likewise
            // after the last one. The extra 1% leaves room for rounding.
            EXPECT_NEAR(tFrom, float(first) * step, 1.01f * step) << "hull " << h << " segment " << s;
            EXPECT_NEAR(tTo, float(last) * step, 1.01f * step) << "hull " << h << " segment " << s;
        }
    }
    // Of the 1000 segments enough must hit and enough must miss, or one of the two branches above
    // would hardly be tested.
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
}

// An end that is not a number has no parameter along the segment: no interval of it is inside.
TEST_F(HullSpatialTest, ClipLineOfASegmentWithAnEndThatIsNotANumberIsEmpty) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const hkVector4 centre(0.5f, 0.5f, 0.5f, 0);
    struct {
        hkVector4 from, to;
        bool clipped;
    } cases[] = {
        {{-1, 0.5f, 0.5f, 0}, {2, 0.5f, 0.5f, 0}, true},
        {{nan, 0.5f, 0.5f, 0}, centre, false},
        {centre, {0.5f, nan, 0.5f, 0}, false},
        {{-inf, 0.5f, 0.5f, 0}, centre, false},
        {centre, {inf, inf, inf, 0}, false},
    };
    for (const auto& c : cases) {
        hkReal tFrom = -1, tTo = -1;
        EXPECT_EQ(cubeHull->clipLine(c.from, c.to, tFrom, tTo, 0.0f), c.clipped) << c.from(0) << " " << c.to(1);
        if (c.clipped) {
            // The control segment runs from x = -1 to x = 2, a length of 3: it enters at x = 0
            // after 1/3 and leaves at x = 1 after 2/3.
            EXPECT_NEAR(tFrom, 1.0f / 3, 1e-6f);
            EXPECT_NEAR(tTo, 2.0f / 3, 1e-6f);
        }
    }
}

TEST_F(HullSpatialTest, QueriesOnAHullWithoutVerticesReadNothing) {
    hkgpConvexHull empty;
    hkVector4 s(5, 5, 5, 5);
    empty.getSupportingVertex(hkVector4(1, 2, 3, 0), s);
    expectVectorNear(s, hkVector4(0, 0, 0, 0), 0.0f);
    // The tag in the top byte is present even without a vertex, with 0 in the low bits.
    EXPECT_EQ(spatialBits(s(3)), 0x3F000000u);
    EXPECT_EQ(empty.getWidth(hkVector4(1, 0, 0, 0)), 0.0f);
    // Without vertices the projection counts as 0, so both distances come down to the w of the
    // plane.
    EXPECT_EQ(empty.getMaximumDistanceToPlane(hkVector4(1, 0, 0, -0.5f)), -0.5f);
    EXPECT_EQ(empty.getMinimumDistanceToPlane(hkVector4(1, 0, 0, -0.5f)), -0.5f);
    hkReal lo = 9, hi = 9;
    EXPECT_EQ(empty.getImpl()->getExtent(hkVector4(0, 1, 0, 0), lo, hi), 0.0f);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 0.0f);
    EXPECT_FALSE(empty.isVertex(hkVector4(0, 0, 0, 0)));
}

TEST_F(HullSpatialTest, PackedSupportReportsThePaddedPointsLastCopy) {
    // Five points need two blocks of four lanes. The last point also fills the three spare lanes,
    // so it sits in slots 4 to 7. The w of 9 must not show up in the support result, whose w holds
    // the slot.
    const hkVector4 points[5] = {{0, 0, 0, 9}, {1, 0, 0, 9}, {0, 1, 0, 9}, {0, 0, 1, 9}, {2, 2, 2, 9}};
    hkArray<hkgpPackedBlock> packed;
    hkgpPackPoints(points, 5, packed);
    ASSERT_EQ(packed.getSize(), 2);
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(packed[0].x(lane), points[lane](0));
        EXPECT_EQ(packed[0].y(lane), points[lane](1));
        EXPECT_EQ(packed[1].z(lane), 2.0f);
    }
    hkVector4 s;
    hkgpPackedSupport(packed, hkVector4(1, 1, 1, 0), s);
    expectVectorNear(s, points[4], 0.0f);
    // Point 4 wins with a dot product of 6. Its four copies tie and the last lane is reported:
    // slot 7, not the input index 4.
    EXPECT_EQ(spatialBits(s(3)), 7u | 0x3F000000u);
    hkgpPackedSupport(packed, hkVector4(0, 1, 0, 0), s);
    expectVectorNear(s, points[4], 0.0f);
    hkgpPackedSupport(packed, hkVector4(-1, 0, 0, 0), s);
    EXPECT_EQ(s(0), 0.0f);
    // Ties between points in different blocks go to the earlier block; within a block to the later lane.
    hkgpPackedSupport(packed, hkVector4(0, 0, -1, 0), s);
    // Points 0, 1 and 2 tie at 0 while point 3 gives -1 and block 1 gives -2, so the latest tied
    // lane, 2, is reported.
    EXPECT_EQ(spatialBits(s(3)), 2u | 0x3F000000u);
}
