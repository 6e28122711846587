/*
 * Checks volume, surface area, centroid, inertia tensor and principal frame of built hulls. Simple
 * solids are compared with closed formulas, and hulls of random points with a reference computed
 * in double over the hull's own triangles. The expected tensors are per unit mass and taken about
 * the centroid, so moving a solid must not change them. The properties exist only after
 * computeMassProperties or a build configured to compute them; getters called earlier raise a
 * report and return reset values, which is tested as well.
 */
#include "tests/geometry/HullTestUtil.h"

#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"

#include <cmath>
#include <cstring>

namespace {

// Takes full side lengths and halves them, since the corner helper expects half extents.
std::vector<hkVector4> massBox(float sx, float sy, float sz, const hkVector4& centre) {
    hkRotation identity;
    identity.setIdentity();
    return hulltest::boxCorners(hkVector4(0.5f * sx, 0.5f * sy, 0.5f * sz, 0), identity, centre);
}

// The tolerance is absolute and the same for all nine entries, so callers with solids of varying
// size scale it by the size of the tensor.
void expectMatrixNear(const hkMatrix3& m, const double expected[3][3], double tolerance, const std::string& what) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m(r, c), expected[r][c], tolerance) << what << " (" << r << ", " << c << ")";
}

} // namespace

class HullMassTest : public BaseTestContext {};

TEST_F(HullMassTest, UnitCubeAwayFromTheOrigin) {
    const hkVector4 c(3.0f, -2.0f, 5.0f, 0.0f);
    auto cube = massBox(1, 1, 1, c);
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(cube.data(), 8), 3);
    // Zero is also what the call returns when the diagonalisation is refused, as the overflow test
    // below shows, so this result alone does not prove that a principal frame was found.
    EXPECT_EQ(hull.computeMassProperties(), 0);
    EXPECT_NEAR(hull.getVolume(), 1.0f, 1e-5f);
    EXPECT_NEAR(hull.getSurfaceArea(), 6.0f, 1e-5f);
    expectVectorNear(hull.getCentroid(), c, 1e-5f);
    // (1 + 1) / 12 = 1/6 about the centroid. Taken about the origin instead, the first entry would
    // grow by 2 * 2 + 5 * 5 = 29, so the cube's offset makes a missing shift obvious.
    const double sixth[3][3] = {{1.0 / 6, 0, 0}, {0, 1.0 / 6, 0}, {0, 0, 1.0 / 6}};
    expectMatrixNear(hull.getInertiaTensor(), sixth, 1e-5, "inertia");
    // The area of the sphere with the same volume divided by the hull's area: for a unit cube
    // about 4.836 / 6 = 0.806.
    EXPECT_NEAR(hull.getSphericity(), 0.806f, 0.001f);
    EXPECT_TRUE(reports().empty());
}

TEST_F(HullMassTest, LongBoxPrincipalFrameAndPlanes) {
    const hkVector4 c(1.0f, 2.0f, 3.0f, 0.0f);
    auto box = massBox(2, 1, 1, c);
    hkgpConvexHullBuildConfig config;
    // With this set the build computes the mass properties itself, so the getters below need no
    // separate call.
    config.buildMassProperties = true;
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(box.data(), 8, config), 3);
    hkTransform frame;
    hkVector4 moments;
    hull.getPrincipalFrame(frame, moments);
    int longAxis = -1;
    // The order of the principal axes is not assumed: the long axis is looked for by direction,
    // with either sign. The moment about it is (1 + 1) / 12 = 1/6, and about the two others (4 +
    // 1) / 12 = 5/12.
    for (int i = 0; i < 3; ++i) {
        const hkVector4& axis = frame.getRotation().getColumn(i);
        if (std::fabs(axis(0)) > 0.999f) {
            longAxis = i;
            EXPECT_NEAR(moments(i), 1.0f / 6, 1e-5f);
        } else {
            EXPECT_NEAR(moments(i), 5.0f / 12, 1e-5f);
        }
    }
    ASSERT_GE(longAxis, 0);
    EXPECT_EQ(moments(3), 0.0f);
    expectVectorNear(frame.getTranslation(), c, 1e-5f);

    // The major plane passes through the centroid with its normal along the longest side. The sign
    // of the normal is left open.
    const hkVector4 major = hull.getMajorPlane();
    EXPECT_NEAR(std::fabs(major(0)), 1.0f, 1e-5f);
    EXPECT_NEAR(major.dot3(c) + major(3), 0.0f, 1e-5f);

    hkVector4 planes[3];
    hull.getPrincipalPlanes(planes);
    // The first principal plane is the major one again. The second has to be perpendicular to the
    // long axis, which is checked after the loop.
    EXPECT_NEAR(std::fabs(planes[0](0)), 1.0f, 1e-5f);
    for (const hkVector4& p : planes) {
        EXPECT_NEAR(p.length3(), 1.0f, 1e-5f);
        EXPECT_NEAR(p.dot3(c) + p(3), 0.0f, 1e-5f);
    }
    EXPECT_NEAR(std::fabs(planes[1](0)), 0.0f, 1e-5f);
}

TEST_F(HullMassTest, PyramidCentroidIsAQuarterUpAndTheTensorIsAboutIt) {
    const hkVector4 pyramid[5] = {{-1, -1, 0, 0}, {1, -1, 0, 0}, {1, 1, 0, 0}, {-1, 1, 0, 0}, {0, 0, 3, 0}};
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(pyramid, 5), 3);
    hull.computeMassProperties();
    EXPECT_NEAR(hull.getVolume(), 4.0f, 1e-5f);
    expectVectorNear(hull.getCentroid(), hkVector4(0, 0, 0.75f, 0), 1e-5f);
    const auto reference = hulltest::hullMassReference(hull);
    expectMatrixNear(hull.getInertiaTensor(), reference.inertia, 1e-5, "pyramid");
}

TEST_F(HullMassTest, LowerDimensions) {
    const hkVector4 square[4] = {{-1, 4, -1, 0}, {1, 4, -1, 0}, {1, 4, 1, 0}, {-1, 4, 1, 0}};
    hkgpConvexHull planar;
    // The square lies in the plane y = 4 with sides of 2, so its area is 4 while its volume has to
    // be exactly 0.
    ASSERT_EQ(planar.buildPlanar(square, 4, hkVector4(0, 1, 0, -4)), 2);
    planar.computeMassProperties();
    EXPECT_NEAR(planar.getSurfaceArea(), 4.0f, 1e-5f);
    EXPECT_EQ(planar.getVolume(), 0.0f);
    expectVectorNear(planar.getCentroid(), hkVector4(0, 4, 0, 0), 1e-5f);
    hkTransform frame;
    hkVector4 moments;
    planar.getPrincipalFrame(frame, moments);
    // These are not the square's own moments, which would be 1/3, 1/3 and 2/3 per unit mass. A
    // flat hull is expected to return exactly (1, 0, 0, 0), compared in all four components
    // without tolerance.
    expectVectorNear(moments, hkVector4(1, 0, 0, 0), 0.0f, 4);

    const hkVector4 segment[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    // One point gives a hull of dimension 0 and two give dimension 1. Neither has area or volume,
    // so the centroid stays at zero and the tensor at identity, even though the points lie away
    // from the origin.
    for (int count : {1, 2}) {
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(segment, count), count - 1);
        hull.computeMassProperties();
        EXPECT_EQ(hull.getVolume(), 0.0f);
        EXPECT_EQ(hull.getSurfaceArea(), 0.0f);
        expectVectorNear(hull.getCentroid(), hkVector4(0, 0, 0, 0), 0.0f);
        EXPECT_TRUE(hull.getInertiaTensor().isApproximatelyEqual(hkMatrix3::getIdentity(), 0.0f));
    }
}

// Boxes of sides s, 2s, 3s from a fifth of a millimetre up against their exact volume and inertia per unit mass:
// a small solid is as solid as a large one (a fixed volume bound used to give the smallest ones none).
TEST_F(HullMassTest, SmallBoxesKeepTheirVolumeAndInertia) {
    // The volume is 6 s^3, so it runs from 4.8e-11 to 162000. The bounds below are therefore
    // relative to each box.
    for (const double s : {2e-4, 1e-3, 0.05, 0.5, 2.0, 30.0}) {
        SCOPED_TRACE(s);
        const hkVector4 c(float(3 * s), float(-s), float(0.5 * s), 0.0f);
        auto box = massBox(float(s), float(2 * s), float(3 * s), c);
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(box.data(), 8), 3);
        EXPECT_EQ(hull.computeMassProperties(), 0);
        // The float sides, as the hull holds them.
        const double a = double(box[1](0)) - box[0](0), b = double(box[2](1)) - box[0](1),
                     d = double(box[4](2)) - box[0](2);
        EXPECT_NEAR(hull.getVolume(), a * b * d, 1e-5 * a * b * d);
        const double inertia[3][3] = {
            {(b * b + d * d) / 12, 0, 0}, {0, (a * a + d * d) / 12, 0}, {0, 0, (a * a + b * b) / 12}};
        // The tolerance follows the smallest of the three moments: with sides s, 2s and 3s they
        // are 13, 10 and 5 times s^2 / 12.
        expectMatrixNear(hull.getInertiaTensor(), inertia, 1e-5 * inertia[2][2], "inertia");
        hkTransform frame;
        hkVector4 moments;
        hull.getPrincipalFrame(frame, moments);
        // The sum of the moments equals the trace of the tensor whatever the order of the axes, so
        // there is no need to match axes here.
        const double sum = double(moments(0)) + moments(1) + moments(2);
        EXPECT_NEAR(sum, inertia[0][0] + inertia[1][1] + inertia[2][2], 1e-5 * sum);
        EXPECT_TRUE(reports().empty());
    }
}

// Corners far enough out that the tensor overflows single precision: the decomposition is refused, the report
// names the hull, and the frame keeps a rotation.
TEST_F(HullMassTest, AnOverflowingTensorReportsAFailedDiagonalisation) {
    // A cube of side 2e20 has moments of 2 * (2e20)^2 / 12, about 6.7e39, beyond the float maximum
    // of about 3.4e38, although the corners themselves still fit.
    auto cube = massBox(2e20f, 2e20f, 2e20f, hkVector4(0, 0, 0, 0));
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(cube.data(), 8), 3);
    EXPECT_EQ(hull.computeMassProperties(), 0);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].id, 0x45465u);
    EXPECT_EQ(reports()[0].line, 1649);
    EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_ERROR);
    EXPECT_EQ(reports()[0].text, "Failed to diagonalize inertia matrix (" + std::to_string(hull.getUid()) + ")");
    // The properties count as available despite the refused decomposition. That is why reading the
    // frame below adds no second report and the count stays at 1.
    EXPECT_TRUE(hull.getImpl()->hasMassProperties);
    hkTransform frame;
    hkVector4 moments;
    hull.getPrincipalFrame(frame, moments);
    EXPECT_TRUE(frame.getRotation().isApproximatelyEqual(hkMatrix3::getIdentity(), 0.0f));
    EXPECT_EQ(reports().size(), 1u);
}

TEST_F(HullMassTest, ASecondComputationChangesNothing) {
    auto points = hulltest::ballPoints(5, 500);
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(points.data(), int(points.size())), 3);
    ASSERT_EQ(hull.computeMassProperties(), 0);
    const hkgpConvexHullImpl& impl = *hull.getImpl();
    // The impl reference sees the live record, so the first results have to be copied by value
    // before the second computation. They are then compared byte by byte, because even a change in
    // the last bit would count.
    const hkTransform frame = impl.principalFrame;
    const hkMatrix3 inertia = impl.inertiaTensor;
    const hkVector4 moments = impl.principalMoments;
    const hkReal volume = impl.volume;
    EXPECT_EQ(hull.computeMassProperties(), 0);
    EXPECT_EQ(std::memcmp(&frame, &impl.principalFrame, sizeof(frame)), 0);
    EXPECT_EQ(std::memcmp(&inertia, &impl.inertiaTensor, sizeof(inertia)), 0);
    EXPECT_EQ(std::memcmp(&moments, &impl.principalMoments, sizeof(moments)), 0);
    EXPECT_EQ(volume, impl.volume);
}

TEST_F(HullMassTest, GettersWithoutMassPropertiesReportAndReturnTheResetValues) {
    auto cube = massBox(1, 1, 1, hkVector4(0, 0, 0, 0));
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(cube.data(), 8), 3);
    EXPECT_EQ(hull.getVolume(), 0.0f);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].id, 0xE0E8u);
    EXPECT_EQ(reports()[0].line, 320);
    EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_ERROR);
    EXPECT_EQ(reports()[0].text, "No mass properties available (" + std::to_string(hull.getUid()) + ")");
    // Adds two reports to the one from getVolume, which makes 3. The centroid and tensor getters
    // below add one each, which makes 5.
    hull.getSphericity();
    EXPECT_EQ(hulltest::reportsWithId(reports(), 0xE0E8), 3);
    expectVectorNear(hull.getCentroid(), hkVector4(0, 0, 0, 0), 0.0f);
    EXPECT_TRUE(hull.getInertiaTensor().isApproximatelyEqual(hkMatrix3::getIdentity(), 0.0f));
    EXPECT_EQ(hulltest::reportsWithId(reports(), 0xE0E8), 5);
}

TEST_F(HullMassTest, TurnedBoxHasItsOwnAxesAsPrincipalAxes) {
    MathRandom random(77);
    const hkVector4 half(1.5f, 1.0f, 0.5f, 0.0f);
    // The sides are 3, 2 and 1, so the moments are (4 + 1) / 12, (9 + 1) / 12 and (9 + 4) / 12.
    // All three differ, which fixes the principal axes up to order and sign.
    const float expected[3] = {5.0f / 12, 10.0f / 12, 13.0f / 12}; // about the 3, 2 and 1 long sides
    for (int turn = 0; turn < 20; ++turn) {
        hkRotation rotation;
        rotation.set(random.rotation());
        const hkVector4 centre = random.vector(5.0f);
        auto box = hulltest::boxCorners(half, rotation, centre);
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(box.data(), 8), 3);
        hull.computeMassProperties();
        EXPECT_NEAR(hull.getVolume(), 6.0f, 6e-3f); // corners snapped to the grid
        hkTransform frame;
        hkVector4 moments;
        hull.getPrincipalFrame(frame, moments);
        const hkRotation& axes = frame.getRotation();
        for (int i = 0; i < 3; ++i) {
            // The box axis this principal axis lies along.
            int along = -1;
            // Accepts a match in either direction, as a principal axis may point along the box
            // axis or against it. If none is close enough, along stays -1 and the assertion stops
            // the test before it is used as an index.
            for (int k = 0; k < 3; ++k)
                if (std::fabs(axes.getColumn(i).dot3(rotation.getColumn(k))) > 1.0f - 1e-3f)
                    along = k;
            ASSERT_GE(along, 0) << "turn " << turn << " axis " << i;
            EXPECT_NEAR(moments(i), expected[along], 1e-3f) << "turn " << turn;
        }
        // A determinant of +1 rather than -1 shows that the axes form a rotation and not a
        // mirrored frame.
        EXPECT_NEAR(axes.getDeterminant(), 1.0f, 1e-4f);
    }
}

TEST_F(HullMassTest, AgreesWithADoubleReferenceOverTheSameTriangles) {
    std::vector<hulltest::PointFamily> families = {
        {"sphere", hulltest::spherePoints(21, 10000)},
        {"ball", hulltest::ballPoints(22, 10000)},
        {"ellipsoid", hulltest::ellipsoidPoints(23, 10000, 3.0f, 1.0f, 0.25f)},
        {"ellipsoid far out", hulltest::ellipsoidPoints(24, 5000, 0.5f, 2.0f, 1.0f)},
    };
    // Only the last family is moved away. Its offset is large against its size, so a tensor formed
    // about the origin and shifted back in float would lose digits here.
    for (hkVector4& p : families.back().points)
        p.add4(hkVector4(100.0f, -50.0f, 20.0f, 0.0f));
    for (const auto& family : families) {
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(family.points.data(), int(family.points.size())), 3) << family.name;
        hull.computeMassProperties();
        const auto reference = hulltest::hullMassReference(hull);
        EXPECT_NEAR(hull.getVolume(), reference.volume, 1e-5 * reference.volume) << family.name;
        // The cube root of the volume serves as the hull's length. The centroid's tolerance also
        // grows with its coordinate, since float steps get coarser away from the origin.
        const double scale = std::cbrt(reference.volume);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(hull.getCentroid()(i), reference.centroid[i], 1e-5 * (scale + std::fabs(reference.centroid[i])))
                << family.name;
        // Entries off the diagonal can be close to zero, so a bound relative to each entry would
        // be too strict. The largest diagonal entry sets the scale for all nine.
        const double size = std::max({reference.inertia[0][0], reference.inertia[1][1], reference.inertia[2][2]});
        expectMatrixNear(hull.getInertiaTensor(), reference.inertia, 1e-5 * size, family.name);
    }
}

// The expected values are those of the unit ball: volume 4 pi / 3 and 2/5 = 0.4 for every moment.
// A hull of points on the sphere lies inside the ball, so the tolerance has to cover the gap left
// between its flat faces and the sphere.
TEST_F(HullMassTest, DenseSphereApproachesTheBall) {
    const auto points = hulltest::spherePoints(31, 100000);
    hkgpConvexHull hull;
    ASSERT_EQ(hull.build(points.data(), int(points.size())), 3);
    hull.computeMassProperties();
    EXPECT_NEAR(hull.getVolume(), 4.0 * 3.14159265358979 / 3.0, 1e-3);
    const hkMatrix3& inertia = hull.getInertiaTensor();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(inertia(r, c), r == c ? 0.4f : 0.0f, 1e-3f) << r << ", " << c;
}
