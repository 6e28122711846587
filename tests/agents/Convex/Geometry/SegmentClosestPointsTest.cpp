#include "agents/Convex/Geometry/hkSegmentClosestPoints.h"

#include "support/ConvexDistanceReference.h"
#include "support/MathTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct SegmentPairCase {
    const char* name;
    hkVector4 startA, dirA, startB, dirB;
    int flags;
    hkReal distanceSquared;
    hkVector4 pointA;
};

class SegmentPairTest : public ::testing::TestWithParam<SegmentPairCase> {};

TEST_P(SegmentPairTest, FlagsPointAndDistance) {
    const SegmentPairCase& c = GetParam();
    hkVector4 out[3];
    out[2].set(-1.0f, 7.0f, 7.0f, 7.0f);
    EXPECT_EQ(hkClosestPointsBetweenSegments(c.startA, c.dirA, c.startB, c.dirB, out), c.flags);
    EXPECT_NEAR(out[2](0), c.distanceSquared, 1e-6f);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(out[0](i), c.pointA(i), 1e-6f) << "lane " << i;
    // out[1] is the difference to B's closest point; only x of out[2] is written.
    EXPECT_NEAR(out[1].lengthSquared3(), c.distanceSquared, 1e-6f);
    EXPECT_EQ(out[2](1), 7.0f);
    EXPECT_EQ(out[2](3), 7.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentPairTest,
    ::testing::Values(
        // det = 0: A's end, then B's end, then A recomputed against it.
        SegmentPairCase{"IdenticalParallel", hkVector4(0, 0, 0), hkVector4(2, 0, 0), hkVector4(0, 0, 0),
                        hkVector4(2, 0, 0), 5, 0.0f, hkVector4(2, 0, 0)},
        SegmentPairCase{"CrossingAtMidpoints", hkVector4(-1, 0, 0), hkVector4(2, 0, 0), hkVector4(0, -1, 0),
                        hkVector4(0, 2, 0), 0, 0.0f, hkVector4(0, 0, 0)},
        SegmentPairCase{"SkewInterior", hkVector4(-1, 0, 0), hkVector4(2, 0, 0), hkVector4(0.5f, -1, 2),
                        hkVector4(0, 2, 0), 0, 4.0f, hkVector4(0.5f, 0, 0)},
        // The lines meet beyond B's end (B reaches y = 1 only); A's parameter comes from B's end point.
        SegmentPairCase{"BeyondBEnd", hkVector4(-1, 3, 0), hkVector4(2, 0, 0), hkVector4(0.5f, -1, 0),
                        hkVector4(0, 2, 0), 4, 4.0f, hkVector4(0.5f, 3, 0)},
        SegmentPairCase{"BeforeBStartAndBeforeAStart", hkVector4(2, 0, 0), hkVector4(2, 0, 0), hkVector4(0, 1, 0),
                        hkVector4(0, 2, 0), 8 | 2, 5.0f, hkVector4(2, 0, 0)},
        SegmentPairCase{"ZeroLengthB", hkVector4(0, 0, 0), hkVector4(2, 0, 0), hkVector4(1, 1, 0), hkVector4(0, 0, 0),
                        4, 1.0f, hkVector4(1, 0, 0)}),
    [](const auto& info) { return info.param.name; });

TEST(SegmentClosestPointsTest, InterpolatesTheFourthLane) {
    hkVector4 out[3];
    // A runs from w 2 to w 4; its midpoint is closest to B.
    hkClosestPointsBetweenSegments(hkVector4(-1, 0, 0, 2), hkVector4(2, 0, 0, 2), hkVector4(0, -1, 1, 0),
                                   hkVector4(0, 2, 0, 0), out);
    EXPECT_FLOAT_EQ(out[0](3), 3.0f);
    EXPECT_FLOAT_EQ(out[1](3), 3.0f);

    hkVector4 onSegment;
    EXPECT_EQ(hkClosestPointOnSegment(hkVector4(1, 5, 0), hkVector4(0, 0, 0, 2), hkVector4(2, 0, 0, 4), onSegment), 0);
    EXPECT_FLOAT_EQ(onSegment(0), 1.0f);
    EXPECT_FLOAT_EQ(onSegment(3), 3.0f);
}

TEST(SegmentClosestPointsTest, PointOnSegmentEnds) {
    const hkVector4 start(1, 1, 1, 5), end(3, 1, 1, 6);
    struct {
        hkVector4 point;
        int result;
        hkReal x;
    } cases[] = {
        {hkVector4(1, 1, 1), 8, 1.0f},  // exactly at the start
        {hkVector4(0, 4, 1), 8, 1.0f},  // before it
        {hkVector4(3, 1, 1), 4, 3.0f},  // exactly at the end
        {hkVector4(9, -2, 1), 4, 3.0f}, // beyond it
        {hkVector4(2.5f, 0, 0), 0, 2.5f},
    };
    for (const auto& c : cases) {
        hkVector4 out;
        EXPECT_EQ(hkClosestPointOnSegment(c.point, start, end, out), c.result) << c.point(0);
        EXPECT_FLOAT_EQ(out(0), c.x);
    }
    hkVector4 out;
    EXPECT_EQ(hkClosestPointOnSegment(hkVector4(5, 5, 5), start, start, out), 8);
    EXPECT_EQ(out(3), 5.0f);
}

TEST(SegmentClosestPointsTest, Lines) {
    hkLineClosestPointsResult r;
    // Skew lines: closest where A's parameter is outside [0, 1]; no clamping.
    EXPECT_FALSE(hkClosestPointsBetweenLines(hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(3, -1, 2),
                                             hkVector4(0, 0.5f, 0), r));
    EXPECT_FLOAT_EQ(r.fractionA, 3.0f);
    EXPECT_FLOAT_EQ(r.fractionB, 2.0f);
    EXPECT_FLOAT_EQ(r.distanceSquared, 4.0f);
    EXPECT_FLOAT_EQ(r.pointB(1), 0.0f);

    // A zero-length dirA counts as parallel: fractionA 0, fractionB = -bw / bb.
    EXPECT_TRUE(
        hkClosestPointsBetweenLines(hkVector4(1, 2, 0), hkVector4(0, 0, 0), hkVector4(0, 0, 0), hkVector4(0, 4, 0), r));
    EXPECT_EQ(r.fractionA, 0.0f);
    EXPECT_FLOAT_EQ(r.fractionB, 0.5f);
    EXPECT_FLOAT_EQ(r.distanceSquared, 1.0f);

    EXPECT_TRUE(hkClosestPointsBetweenLines(hkVector4(0, 1, 0), hkVector4(2, 0, 0), hkVector4(5, 0, 0),
                                            hkVector4(-1, 0, 0), r));
    EXPECT_EQ(r.fractionA, 0.0f);
    EXPECT_FLOAT_EQ(r.fractionB, 5.0f);
    EXPECT_FLOAT_EQ(r.distanceSquared, 1.0f);

    // A zero-length dirB gives fractionB 0, never a NaN.
    EXPECT_TRUE(
        hkClosestPointsBetweenLines(hkVector4(0, 1, 0), hkVector4(2, 0, 0), hkVector4(5, 0, 0), hkVector4(0, 0, 0), r));
    EXPECT_EQ(r.fractionB, 0.0f);
    EXPECT_FLOAT_EQ(r.distanceSquared, 26.0f);
}

// Random pairs against the exact distance in double precision: general ones, nearly parallel ones (B along A turned
// by 1e-6 to 1e-2 radians, where det cancels) and ones with a very short side. The distance must be the true one
// within single-precision rounding (or the near-parallel answer's bound), and out[0] a point of A at that distance
// from a point of B.
TEST(SegmentClosestPointsTest, RandomPairsMatchAnExactReference) {
    using Ref = ConvexDistanceReference;
    MathRandom random(7614);
    for (int i = 0; i < 20000; i++) {
        hkVector4 startA = random.vector(2.0f);
        hkVector4 dirA;
        dirA.setMul4(random.real(0.01f, 3.0f), random.unitVector());
        hkVector4 dirB;
        switch (i % 3) {
        case 0:
            dirB.setMul4(random.real(0.01f, 3.0f), random.unitVector());
            break;
        case 1: {
            hkVector4 turn;
            turn.setCross(dirA, random.unitVector());
            turn.normalize3();
            dirB = dirA;
            dirB.addMul4(dirA.length3() * std::pow(10.0f, random.real(-6.0f, -2.0f)), turn);
            dirB.mul4(random.real(-2.0f, 2.0f));
            break;
        }
        default:
            dirB.setMul4(random.real(1e-5f, 1e-3f), random.unitVector());
            break;
        }
        hkVector4 startB = startA;
        startB.addMul4(random.real(-0.5f, 1.5f), dirA);
        startB.addMul4(random.real(0.0f, 1.0f), random.unitVector());
        for (hkVector4* v : {&startA, &startB, &dirA, &dirB})
            (*v)(3) = 0.0f;

        hkVector4 out[3];
        hkClosestPointsBetweenSegments(startA, dirA, startB, dirB, out);

        hkVector4 endA, endB;
        endA.setAdd4(startA, dirA);
        endB.setAdd4(startB, dirB);
        Ref::Point onA, onB;
        const double expected =
            Ref::closestSegments(Ref::point(startA), Ref::point(endA), Ref::point(startB), Ref::point(endB), onA, onB);
        const double tolerance = 2e-5 * (1.0 + expected);
        hkVector4 pointB;
        pointB.setSub4(out[0], out[1]);
        const double fromA = Ref::closestSegments(Ref::point(out[0]), Ref::point(out[0]), Ref::point(startA),
                                                  Ref::point(endA), onA, onA);
        const double fromB = Ref::closestSegments(Ref::point(pointB), Ref::point(pointB), Ref::point(startB),
                                                  Ref::point(endB), onB, onB);
        // Segments within about 1.4e-3 radians of parallel (sin^2 below 2^-19) are answered from A's end: never
        // nearer than the truth, and at most the length of A times that sine further.
        const Ref::Point a = Ref::point(dirA), b = Ref::point(dirB);
        const Ref::Point axb = Ref::cross(a, b);
        const double sine = std::sqrt(Ref::dot(axb, axb) / (Ref::dot(a, a) * Ref::dot(b, b)));
        const double parallelSlack = sine < 1.5e-3 ? 1.5e-3 * std::sqrt(Ref::dot(a, a)) : 0.0;
        EXPECT_GE(std::sqrt(out[2](0)), expected - tolerance) << "pair " << i;
        EXPECT_LE(std::sqrt(out[2](0)), expected + tolerance + parallelSlack) << "pair " << i;
        EXPECT_LE(fromA, tolerance) << "pair " << i;
        EXPECT_LE(fromB, tolerance) << "pair " << i;

        // The point-segment routine on the same pairs: B's start against A.
        hkVector4 onSegment;
        hkClosestPointOnSegment(startB, startA, endA, onSegment);
        hkVector4 d;
        d.setSub4(startB, onSegment);
        const double pointExpected = Ref::closestSegments(Ref::point(startB), Ref::point(startB), Ref::point(startA),
                                                          Ref::point(endA), onA, onB);
        EXPECT_NEAR(d.length3(), pointExpected, 2e-5 * (1.0 + pointExpected)) << "pair " << i;
    }
}

} // namespace
