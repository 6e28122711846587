/*
 * Checks the oriented bounding box and the bounding rectangle that a convex hull gives for solid,
 * flat and degenerate input. A result is a set of half extents and a transform whose rotation
 * columns are the box axes and whose translation is its centre. The hull has to be built first,
 * and build returns its dimension, from 0 for a point to 3 for a solid. For random hulls the
 * stored vertices are brought into the box frame and compared with the half extents. The fixture's
 * reports show whether a call complained.
 */
#include "tests/geometry/HullTestUtil.h"

#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"
#include "support/RandomHull.h"

#include <bit>
#include <cmath>

namespace {

// The point in the frame's axes, relative to its centre.
hkVector4 boxesLocal(const hkTransform& frame, const hkVector4& p) {
    // Dotting with the columns applies the transposed rotation, which is its inverse only while
    // the columns are orthonormal.
    hkVector4 d;
    d.setSub4(p, frame.getTranslation());
    hkVector4 local;
    for (int i = 0; i < 3; ++i)
        local(i) = d.dot3(frame.getRotation().getColumn(i));
    local(3) = 0.0f;
    return local;
}

::testing::AssertionResult boxesOrthonormal(const hkTransform& frame) {
    // Each pair of columns must give 1 with itself and 0 with another, that is, the products must
    // form the identity matrix.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const hkReal d = frame.getRotation().getColumn(i).dot3(frame.getRotation().getColumn(j));
            if (std::fabs(d - (i == j ? 1.0f : 0.0f)) > 1e-5f)
                return ::testing::AssertionFailure() << "columns " << i << ", " << j << " give " << d;
        }
    return ::testing::AssertionSuccess();
}

// Given by its bits so that tests can compare for exact equality. It lies just below the largest
// finite float, and halving it only lowers the exponent, so half of it is exact too.
const hkReal kBoxesMax = std::bit_cast<hkReal>(0x7F7FFFEEu);

} // namespace

class HullBoxesTest : public BaseTestContext {};

TEST_F(HullBoxesTest, CubeGivesItself) {
    const auto cube = hulltest::unitCubePoints();
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(cube.data(), 8), 3);
    hkVector4 half;
    hkTransform frame;
    hull.getOrientedBoundingBox(half, frame);
    // The three half extents are equal, so the order in which the axes come back does not matter.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(half(i), 0.5f, 1e-4f);
    expectVectorNear(frame.getTranslation(), hkVector4(0.5f, 0.5f, 0.5f, 0.0f), 1e-4f);
    EXPECT_TRUE(boxesOrthonormal(frame));
    EXPECT_TRUE(reports().empty());
}

TEST_F(HullBoxesTest, SquareGivesItsRectangleAndAFlatBox) {
    const hkVector4 square[4] = {{0, 0, 2, 0}, {2, 0, 2, 0}, {2, 2, 2, 0}, {0, 2, 2, 0}};
    const hkVector4 plane(0, 0, 1, -2);
    hkgpConvexHull hull;
    ASSERT_EQ(hull.buildPlanar(square, 4, plane), 2);
    hkVector4 half;
    hkTransform frame;
    // The return value is the full area, 2 * 2 = 4, while half holds 1 and 1. The centre is a
    // point in space on the plane z = 2, not a position within the plane.
    EXPECT_NEAR(hull.getBoundingRectangle(plane, half, frame), 4.0f, 1e-4f);
    expectVectorNear(half, hkVector4(1, 1, 0, 0), 1e-4f);
    expectVectorNear(frame.getTranslation(), hkVector4(1, 1, 2, 0), 1e-4f);
    // The third axis is the plane's normal itself, hence no tolerance.
    expectVectorNear(frame.getRotation().getColumn(2), hkVector4(0, 0, 1, 0), 0.0f);
    // The full box of a flat hull is the same rectangle with a depth of zero.
    hull.getOrientedBoundingBox(half, frame);
    expectVectorNear(half, hkVector4(1, 1, 0, 0), 1e-4f);
    expectVectorNear(frame.getTranslation(), hkVector4(1, 1, 2, 0), 1e-4f);
    EXPECT_TRUE(boxesOrthonormal(frame));
}

TEST_F(HullBoxesTest, PointAndSegmentFindNoRectangle) {
    const hkVector4 points[2] = {{1, 2, 3, 0}, {4, 2, 3, 0}};
    for (int count : {1, 2}) {
        SCOPED_TRACE(count);
        hkgpConvexHull hull;
        // One point gives dimension 0 and two distinct points give 1, hence count - 1.
        ASSERT_EQ(hull.build(points, count), count - 1);
        hkVector4 half;
        hkTransform frame;
        // With no face to work from, the search ends with its starting values: the largest area,
        // half of it for two extents, and zero axes. The frame is then no rotation, so a caller
        // has to look at the area before using it.
        EXPECT_EQ(hull.getBoundingRectangle(hkVector4(0, 0, 1, -3), half, frame), kBoxesMax);
        EXPECT_EQ(half(0), kBoxesMax * 0.5f);
        EXPECT_EQ(half(1), kBoxesMax * 0.5f);
        EXPECT_EQ(half(2), 0.0f);
        expectVectorNear(frame.getRotation().getColumn(0), hkVector4(0, 0, 0, 0), 0.0f);
        expectVectorNear(frame.getRotation().getColumn(1), hkVector4(0, 0, 0, 0), 0.0f);
        hull.getOrientedBoundingBox(half, frame);
        EXPECT_EQ(half(0), kBoxesMax * 0.5f);
        EXPECT_EQ(half(2), 0.0f);
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(HullBoxesTest, RandomHullsAreEnclosed) {
    MathRandom random(3);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        const RandomHull source = makeRandomHull(random, 16);
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(source.points.data(), int(source.points.size())), 3);
        // The comparison uses the positions the hull has stored, since its grid can move them
        // slightly from the source points.
        const auto vertices = hulltest::storedPositions(hull);
        hkVector4 half;
        hkTransform frame;
        hull.getOrientedBoundingBox(half, frame);
        EXPECT_TRUE(boxesOrthonormal(frame));
        // Across the face the box stands on, its depth starts at the plane, made from grid positions.
        const hkReal cell = hkReal(hulltest::halfGridCell(hull));
        for (const hkVector4& p : vertices) {
            const hkVector4 local = boxesLocal(frame, p);
            EXPECT_LE(std::fabs(local(0)), half(0) + 1e-5f);
            EXPECT_LE(std::fabs(local(1)), half(1) + 1e-5f);
            EXPECT_LE(std::fabs(local(2)), half(2) + cell);
        }
        // A rectangle in the plane of a face covers the projection of every vertex.
        const hkVector4 face = hull.getPlane(int(random.real(0.0f, 0.999f) * hull.getNumPlanes()));
        const hkReal area = hull.getBoundingRectangle(face, half, frame);
        // The sides are twice the half extents, so the area is 4 * half(0) * half(1). The error
        // allowed scales with the area.
        EXPECT_NEAR(area, 4.0f * half(0) * half(1), 1e-4f * area);
        // The centre must lie on the face's plane, within rounding.
        EXPECT_NEAR(face.dot3(frame.getTranslation()) + face(3), 0.0f, 1e-4f);
        // Only the two axes in the plane are tested, as the rectangle sets no limit on how far a
        // vertex lies from the face.
        for (const hkVector4& p : vertices) {
            const hkVector4 local = boxesLocal(frame, p);
            EXPECT_LE(std::fabs(local(0)), half(0) + 1e-5f);
            EXPECT_LE(std::fabs(local(1)), half(1) + 1e-5f);
        }
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(HullBoxesTest, RotatedBoxCornersGiveBackTheirBox) {
    MathRandom random(17);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // Three independent half extents between 0.2 and 2, so a box can be far from a cube and a
        // swapped axis would show in the sizes.
        const hkVector4 extents(random.real(0.2f, 2.0f), random.real(0.2f, 2.0f), random.real(0.2f, 2.0f), 0.0f);
        hkRotation rotation;
        rotation.set(random.rotation());
        hkVector4 centre = random.vector(5.0f);
        centre(3) = 0.0f;
        const auto corners = hulltest::boxCorners(extents, rotation, centre);
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(corners.data(), 8), 3);
        hkVector4 half;
        hkTransform frame;
        hull.getOrientedBoundingBox(half, frame);
        // Axis by axis, up to the order and sign the faces come in.
        for (int k = 0; k < 3; ++k) {
            const hkVector4 axis = frame.getRotation().getColumn(k);
            int matched = -1;
            // Two unit axes are parallel, in either direction, when the absolute dot product is
            // close to 1. The true axes are perpendicular to each other, so no more than one can
            // pass for a given box axis.
            for (int j = 0; j < 3; ++j)
                if (std::fabs(std::fabs(axis.dot3(rotation.getColumn(j))) - 1.0f) < 1e-3f)
                    matched = j;
            // A value of -1 here means that no true axis was parallel to this one; stopping keeps
            // it from being used as an index below.
            ASSERT_GE(matched, 0) << "axis " << k;
            EXPECT_NEAR(half(k), extents(matched), 1e-3f * extents(matched));
        }
        // The centre does not depend on the order or sign of the axes, so it is compared directly.
        expectVectorNear(frame.getTranslation(), centre, 2e-3f);
    }
}

TEST_F(HullBoxesTest, MissingIndexIsReported) {
    const auto cube = hulltest::unitCubePoints();
    hkgpConvexHullBuildConfig config;
    config.buildIndices = false;
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(cube.data(), 8, config), 3);
    // The 7s are there to be overwritten: the zeros expected below prove that the call clears the
    // extents even when it cannot compute a box.
    hkVector4 half(7, 7, 7, 7);
    hkTransform frame;
    hull.getOrientedBoundingBox(half, frame);
    expectVectorNear(half, hkVector4(0, 0, 0, 0), 0.0f);
    // This check must stop the test when nothing was reported, since the lines below read the
    // first entry.
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].id, 0xE0E7u);
    EXPECT_EQ(reports()[0].line, 314);
    // The text ends with the hull's own identifier, so it is put together at run time and ties the
    // report to this hull.
    EXPECT_EQ(reports()[0].text, "No index available (" + std::to_string(hull.getUid()) + ")");
}
