/*
 * Checks the fitting of a box to points in a given frame, the volume measure taken from that fit,
 * and the descent that turns a frame to make the measure smaller. Points are passed as a float
 * pointer with a count and a stride in bytes, and are consumed in groups of three. The descent
 * tests measure the starting frame first and compare the returned value with it.
 */
#include "geometry/Utils/hkgpBoxOptimization.h"
#include "support/MathTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Corners of the box of half extents h under rotation r about centre c, as a list of triples (corner 0 repeated
// once so that all eight are read).
std::vector<hkVector4> boxOptimizationCorners(const hkMatrix3& r, const hkVector4& h, const hkVector4& c) {
    std::vector<hkVector4> points;
    // Nine points make three whole triples; with eight, the last two corners would not be read.
    // Bits of k choose the signs, so k = 5 is (h0, -h1, h2) before rotation.
    for (int i = 0; i < 9; ++i) {
        const int k = i % 8;
        const hkVector4 local((k & 1 ? 1.0f : -1.0f) * h(0), (k & 2 ? 1.0f : -1.0f) * h(1),
                              (k & 4 ? 1.0f : -1.0f) * h(2), 0.0f);
        hkVector4 p;
        p.setRotatedDir(r, local);
        p.add4(c);
        points.push_back(p);
    }
    return points;
}

// The pointer borrows the vector's storage, so it holds only while the vector lives and does not
// grow. The stride that goes with it is sizeof(hkVector4).
const hkReal* boxOptimizationFloats(const std::vector<hkVector4>& points) {
    return reinterpret_cast<const hkReal*>(points.data());
}

hkMatrix3 boxOptimizationRotationZ(hkReal angle) {
    return hkMatrix3(hkVector4(std::cos(angle), std::sin(angle), 0.0f, 0.0f),
                     hkVector4(-std::sin(angle), std::cos(angle), 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 1.0f, 0.0f));
}

} // namespace

TEST(BoxOptimizationTest, ExtentsOfARotatedBoxInItsOwnFrame) {
    const hkMatrix3 r = boxOptimizationRotationZ(0.5f);
    const hkVector4 h(1.0f, 2.0f, 3.0f), c(4.0f, -5.0f, 6.0f);
    const auto points = boxOptimizationCorners(r, h, c);
    hkVector4 centre, half;
    // The half extents are measured along the axes of r and so compare with h, while the centre
    // comes back in the space of the points and compares with c itself.
    hkgpBoxExtentsInFrame(boxOptimizationFloats(points), r, centre, int(points.size()), sizeof(hkVector4), half);
    expectVectorNear(half, h, 1e-5f);
    expectVectorNear(centre, c, 1e-5f);
    // The measure is the product of the half extents, 1 * 2 * 3 = 6, not the full volume of 48.
    EXPECT_NEAR(hkgpBoxVolumeOfFrame(r, boxOptimizationFloats(points), int(points.size()), sizeof(hkVector4)), 6.0f,
                1e-4f);
}

TEST(BoxOptimizationTest, OnlyWholeTriplesAreRead) {
    const std::vector<hkVector4> points = {hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(0, 1, 0),
                                           hkVector4(50, 50, 50)};
    hkVector4 centre, half;
    // A count of 4 holds one whole triple, so (50,50,50) is left out; reading it would make each
    // half extent 25. The first three points span 0 to 1 in x and y and nothing in z.
    hkgpBoxExtentsInFrame(boxOptimizationFloats(points), hkMatrix3::getIdentity(), centre, 4, sizeof(hkVector4), half);
    expectVectorNear(half, hkVector4(0.5f, 0.5f, 0.0f), 0.0f);
    // Nothing at all: the untouched extents, finite.
    hkgpBoxExtentsInFrame(boxOptimizationFloats(points), hkMatrix3::getIdentity(), centre, 2, sizeof(hkVector4), half);
    // The value is compared exactly and in all four components, so a change to the starting
    // extents shows up here.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(half(k), -1.3611281e38f);
}

TEST(BoxOptimizationTest, LineSearchWithoutDecreaseFails) {
    const auto points = boxOptimizationCorners(hkMatrix3::getIdentity(), hkVector4(1, 2, 3), hkVector4(0, 0, 0));
    // Zero vectors give the search no way to lower the volume, and it answers with -1 instead of a
    // volume.
    const hkVector4 none[2] = {hkVector4(0, 0, 0), hkVector4(0, 0, 0)};
    EXPECT_EQ(hkgpBoxLineSearch(hkMatrix3::getIdentity(), boxOptimizationFloats(points), 9, sizeof(hkVector4), 0.001f,
                                none, 20),
              -1.0f);
}

TEST(BoxOptimizationTest, OptimisationTurnsAFrameTowardsTheBox) {
    // Points spread through a rotated box: the identity frame is far from the best one and the volume is smooth
    // enough there for the descent to make progress.
    MathRandom random(3);
    hkRotation r;
    r.setAxisAngle(hkVector4(0.6f, 0.0f, 0.8f), 0.4f);
    std::vector<hkVector4> points;
    // Sixty points are twenty whole triples, so none is dropped. In the frame of r their half
    // extents stay within 1, 2 and 3, which bounds the measure there by about 6.
    for (int i = 0; i < 60; ++i) {
        hkVector4 p;
        p.setRotatedDir(r, hkVector4(random.real(-1, 1), random.real(-2, 2), random.real(-3, 3)));
        points.push_back(p);
    }
    const hkReal* floats = boxOptimizationFloats(points);
    const hkReal before = hkgpBoxVolumeOfFrame(hkMatrix3::getIdentity(), floats, 60, sizeof(hkVector4));
    hkMatrix3 frame;
    const hkReal after = hkgpBoxOptimizeFrame(frame, hkMatrix3::getIdentity(), floats, 60, sizeof(hkVector4), 20);
    EXPECT_LT(after, 0.9f * before);
    // Exact equality ties the two outputs together: the returned volume must be that of the
    // returned frame, not of an earlier or later step.
    EXPECT_EQ(after, hkgpBoxVolumeOfFrame(frame, floats, 60, sizeof(hkVector4)));
}

TEST(BoxOptimizationTest, OptimisationNeverGrowsTheMeasure) {
    // An axis-aligned box's corners in the identity frame: already optimal, kept.
    const auto box = boxOptimizationCorners(hkMatrix3::getIdentity(), hkVector4(1, 2, 3), hkVector4(0, 0, 0));
    hkMatrix3 frame;
    // The comparison is exact, since a frame that cannot be improved has to keep its starting
    // measure to the last bit.
    EXPECT_EQ(
        hkgpBoxOptimizeFrame(frame, hkMatrix3::getIdentity(), boxOptimizationFloats(box), 9, sizeof(hkVector4), 20),
        hkgpBoxVolumeOfFrame(hkMatrix3::getIdentity(), boxOptimizationFloats(box), 9, sizeof(hkVector4)));

    MathRandom random(7);
    for (int trial = 0; trial < 50; ++trial) {
        // Counts are multiples of three, from 3 to 30, so each point takes part in the measure.
        std::vector<hkVector4> points(3 * (1 + trial % 10));
        for (hkVector4& p : points)
            p = random.vector(5.0f);
        hkRotation start;
        start.set(random.rotation());
        const hkReal before =
            hkgpBoxVolumeOfFrame(start, boxOptimizationFloats(points), int(points.size()), sizeof(hkVector4));
        const hkReal after = hkgpBoxOptimizeFrame(frame, start, boxOptimizationFloats(points), int(points.size()),
                                                  sizeof(hkVector4), 20);
        // No slack is allowed: when no step helps, the starting measure must come back unchanged.
        EXPECT_LE(after, before) << trial;
        // A frame that was scaled or mirrored on the way would have a determinant away from 1, and
        // its volume could not be compared with that of a rotation.
        EXPECT_TRUE(std::fabs(frame.getDeterminant() - 1.0f) < 1e-4f) << trial;
    }
}
