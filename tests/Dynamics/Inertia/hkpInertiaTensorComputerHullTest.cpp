/*
 * Checks the mass properties computed from the convex hull of a point set, and the choice of a
 * shape's two longest principal axes. The tests build their points as hkVector4 arrays and hand
 * them over either as a strided view or as a raw pointer with byte stride, count and mass. Results
 * are compared with closed-form volumes and moments or with the box routine. Where a call has to
 * fail, a record filled beforehand is compared byte for byte afterwards, so a partial write shows
 * up.
 */
#include "Dynamics/Inertia/hkpInertiaTensorComputer.h"

#include "tests/Dynamics/Inertia/InertiaTestUtil.h"

#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexTransform/hkpConvexTransformShape.h"
#include "geometry/ConvexHull/hkgpConvexHull.h"
#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"

#include <limits>
#include <vector>

using namespace inertiatest;

namespace {

// The low three bits of i pick the sign of x, y and z, giving each corner once. For side 1 and
// centre (2, -1, 0.5), i = 5 sets bits 1 and 4 and gives (2.5, -1.5, 1).
std::vector<hkVector4> hullMassCubeCorners(float side, const hkVector4& centre) {
    std::vector<hkVector4> corners;
    for (int i = 0; i < 8; ++i) {
        hkVector4 p((i & 1 ? 0.5f : -0.5f) * side, (i & 2 ? 0.5f : -0.5f) * side, (i & 4 ? 0.5f : -0.5f) * side);
        p.add4(centre);
        corners.push_back(p);
    }
    return corners;
}

// The view only borrows the vector's storage, so the vector must outlive it and must not grow
// meanwhile. The stride is in bytes, not in floats.
hkgpStridedVertices hullMassStrided(const std::vector<hkVector4>& points) {
    hkgpStridedVertices strided;
    strided.m_vertices = reinterpret_cast<const hkReal*>(points.data());
    strided.m_numVertices = int(points.size());
    strided.m_striding = int(sizeof(hkVector4));
    return strided;
}

} // namespace

class InertiaHullTest : public BaseTestContext {};

// Solid sets as they are, grown by a radius, and flat or point sets widened until they hold a volume: 0.01 once
// for a square, 0.01 to 0.08 for a point (octahedra of half-diagonal 0.005 to 0.04).
TEST_F(InertiaHullTest, HullVolumesCentroidsAndInertia) {
    // Off the origin on every axis, so a tensor taken about the origin instead of the centre of
    // mass would fail: the cube's xx moment would gain 1 + 0.25.
    const hkVector4 c(2.0f, -1.0f, 0.5f, 0.0f);
    // A unit cube of mass 1 has (1 + 1) / 12 about each axis through its centre.
    const double cubeSixth = 1.0 / 6;
    const double a = 0.04;               // the point's octahedron
    const double octahedron = a * a / 5; // per unit mass
    // The grown cube's 1.661333 is the cube swept by an octahedron of half-diagonal 0.1: 1 for the
    // cube, 0.6 for six faces, 12 * 0.005 for the edges and 4/3 * 0.001 for the corners. A ball of
    // that radius would give about 1.698, outside the tolerance.
    const struct {
        const char* name;
        std::vector<hkVector4> points;
        float radius;
        double volume, volumeTolerance;
        double moment; // diagonal, per unit mass; negative: not checked
    } cases[] = {
        {"unit cube", hullMassCubeCorners(1.0f, c), 0.0f, 1.0, 1e-5, cubeSixth},
        {"unit cube, radius 0.1", hullMassCubeCorners(1.0f, c), 0.1f, 1.661333, 1e-3, -1},
        {"square",
         {hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(1, 1, 0), hkVector4(0, 1, 0)},
         0.0f,
         0.02,
         1e-3,
         -1},
        {"point", {c}, 0.0f, 4.0 / 3 * a * a * a, 1e-7, octahedron},
    };
    for (const auto& k : cases) {
        hkpMassProperties m = sentinelRecord();
        ASSERT_EQ(hkpInertiaTensorComputer::computeConvexHullMassProperties(hullMassStrided(k.points), k.radius, m),
                  HK_SUCCESS)
            << k.name;
        EXPECT_NEAR(m.volume, k.volume, k.volumeTolerance) << k.name;
        // The hull routine takes no mass, and its record comes back for mass 1. That is why the
        // expected moments are per unit mass.
        EXPECT_EQ(m.mass, 1.0f) << k.name;
        hkVector4 mean;
        mean.setZero4();
        for (const hkVector4& p : k.points) {
            mean.add4(p);
        }
        // The mean of the points equals the centroid only because each of these sets is symmetric
        // about its centre. A lopsided set added to the table would need its own expected centre.
        mean.mul4(1.0f / float(k.points.size()));
        expectVectorNear(m.centerOfMass, mean, 1e-5f);
        if (k.moment > 0) {
            for (int r = 0; r < 3; ++r) {
                for (int col = 0; col < 3; ++col) {
                    // The tolerance scales with the moment. The point's moment is 0.0016 / 5 =
                    // 3.2e-4, so a fixed 1e-4 would accept an error of nearly a third of it.
                    EXPECT_NEAR(m.inertiaTensor(r, col), r == col ? k.moment : 0.0, 1e-4 * k.moment)
                        << k.name << " (" << r << ", " << col << ")";
                }
            }
        }
    }
}

TEST_F(InertiaHullTest, VerticesWithAMassMatchTheBox) {
    const std::vector<hkVector4> cube = hullMassCubeCorners(1.0f, hkVector4(0, 0, 0));
    hkpMassProperties fromVertices = sentinelRecord();
    ASSERT_EQ(hkpInertiaTensorComputer::computeConvexVerticesMassProperties(
                  reinterpret_cast<const hkReal*>(cube.data()), sizeof(hkVector4), 8, 1800.0f, fromVertices),
              HK_SUCCESS);
    hkpMassProperties box;
    // The box routine takes half extents, so 0.5 matches the cube of side 1. Both should give 1800
    // * (0.25 + 0.25) / 3 = 300 on the diagonal.
    hkpInertiaTensorComputer::computeBoxVolumeMassProperties(hkVector4(0.5f, 0.5f, 0.5f), 1800.0f, box);
    EXPECT_NEAR(fromVertices.volume, box.volume, 1e-4);
    EXPECT_FLOAT_EQ(fromVertices.mass, 1800.0f);
    expectVectorNear(fromVertices.centerOfMass, box.centerOfMass, 1e-5f);
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) {
            EXPECT_NEAR(fromVertices.inertiaTensor(r, col), box.inertiaTensor(r, col), 1e-4 * 300) << r << col;
        }
    }
}

// Sets with no hull, or whose hull or widening overflows the float range, fail with the record untouched; each
// ends in bounded time.
TEST_F(InertiaHullTest, SetsWithoutAFiniteHullFailAndWriteNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float largest = std::numeric_limits<float>::max();
    // The corners lie at 1e30, which a float holds, but the product of two such coordinates passes
    // its limit of about 3.4e38. Testing the coordinates alone for finiteness would not catch this
    // set.
    std::vector<hkVector4> huge = hullMassCubeCorners(2e30f, hkVector4(0, 0, 0));
    const struct {
        const char* name;
        std::vector<hkVector4> points;
    } cases[] = {
        {"no points", {}},
        {"a NaN vertex", {hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(0, nan, 0), hkVector4(0, 0, 1)}},
        {"the largest float", {hkVector4(largest, 0, 0)}},
        {"a cube of side 2e30", huge},
    };
    for (const auto& k : cases) {
        const hkpMassProperties before = sentinelRecord();
        hkpMassProperties record = before;
        EXPECT_EQ(hkpInertiaTensorComputer::computeConvexHullMassProperties(hullMassStrided(k.points), 0.0f, record),
                  HK_FAILURE)
            << k.name;
        EXPECT_TRUE(sameBytes(record, before)) << k.name;
        const hkReal* data = reinterpret_cast<const hkReal*>(k.points.data());
        // The mass of 5 is valid, so the refusal has to come from the points. The cube after the
        // loop turns this round, with good points and a mass of 0.
        EXPECT_EQ(hkpInertiaTensorComputer::computeConvexVerticesMassProperties(data, sizeof(hkVector4),
                                                                                int(k.points.size()), 5.0f, record),
                  HK_FAILURE)
            << k.name;
        EXPECT_TRUE(sameBytes(record, before)) << k.name;
    }
    const std::vector<hkVector4> cube = hullMassCubeCorners(1.0f, hkVector4(0, 0, 0));
    hkpMassProperties record = sentinelRecord();
    EXPECT_EQ(hkpInertiaTensorComputer::computeConvexVerticesMassProperties(
                  reinterpret_cast<const hkReal*>(cube.data()), sizeof(hkVector4), 8, 0.0f, record),
              HK_FAILURE);
    EXPECT_TRUE(sameBytes(record, sentinelRecord()));
}

// A box of half extents (3, 2, 1) turned at random: its longest principal axis is its x, then its y (up to sign).
TEST_F(InertiaHullTest, LongestPrincipalAxesOfATurnedBox) {
    std::mt19937 rng(18);
    const hkpBoxShape box(hkVector4(3, 2, 1), 0.0f);
    hkpMassProperties boxMass;
    // The moments are 5/3, 10/3 and 13/3, all different, so the principal axes are unique and the
    // test has one right answer.
    hkpInertiaTensorComputer::computeBoxVolumeMassProperties(hkVector4(3, 2, 1), 1.0f, boxMass);
    for (int trial = 0; trial < 20; ++trial) {
        const hkRotation turn = randomRotation(rng);
        const hkpConvexTransformShape turned(&box, hkTransform(turn, hkVector4(0, 0, 0)));
        // changeBasis works in place, so each trial turns a fresh copy and boxMass stays in the
        // box's own frame. The tensor and the shape must get the same turn.
        hkMatrix3 inertia = boxMass.inertiaTensor;
        inertia.changeBasis(turn);
        hkVector4 axis1, axis2;
        hkpInertiaTensorComputer::getLongestPrincipalAxes(turned, inertia, axis1, axis2);
        // An axis may come back pointing either way, hence the absolute value. For unit vectors,
        // 1e-4 allows an angle of about 0.8 degrees.
        EXPECT_NEAR(std::fabs(axis1.dot3(turn.getColumn(0))), 1.0f, 1e-4f) << trial;
        EXPECT_NEAR(std::fabs(axis2.dot3(turn.getColumn(1))), 1.0f, 1e-4f) << trial;
    }
}

// With a diagonal inertia the axes are x, y, z in order, so ties show which index wins.
TEST_F(InertiaHullTest, LongestPrincipalAxesTieToTheLowerAxis) {
    const struct {
        hkVector4 halfExtents;
        int axis1, axis2;
    } cases[] = {
        {hkVector4(1, 1, 1), 0, 1},
        {hkVector4(1, 2, 2), 1, 2},
        {hkVector4(2, 1, 2), 0, 2},
        {hkVector4(1, 1, 3), 2, 0},
    };
    // The moments 1, 2 and 3 differ, which fixes the principal directions, and they stay the same
    // for all cases. Only the half extents change, so the order of the axes has to follow the
    // shape's size and not the moments.
    hkMatrix3 inertia;
    inertia.setCols(hkVector4(1, 0, 0), hkVector4(0, 2, 0), hkVector4(0, 0, 3));
    for (const auto& k : cases) {
        const hkpBoxShape box(k.halfExtents, 0.0f);
        hkVector4 axis1, axis2;
        hkpInertiaTensorComputer::getLongestPrincipalAxes(box, inertia, axis1, axis2);
        EXPECT_NEAR(std::fabs(axis1(k.axis1)), 1.0f, 1e-6f) << k.axis1;
        EXPECT_NEAR(std::fabs(axis2(k.axis2)), 1.0f, 1e-6f) << k.axis2;
    }
}
