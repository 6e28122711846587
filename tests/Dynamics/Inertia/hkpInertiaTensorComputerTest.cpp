/*
 * Checks the closed-form mass property routines, and the helpers that combine, rescale, limit and
 * diagonalize inertia, against references worked out in double or by hand. For cylinders and
 * capsules, a case's two end points are turned into a unit axis, a length and a centre. The
 * moments along and across that axis are then expanded into a full tensor for comparison. Most
 * records start from a known filling, so fields left unwritten can be told from results. Refused
 * input must leave that filling intact byte for byte.
 */
#include "Dynamics/Inertia/hkpInertiaTensorComputer.h"

#include "tests/Dynamics/Inertia/InertiaTestUtil.h"

#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"

#include <functional>
#include <limits>
#include <numbers>

using namespace inertiatest;

namespace {

constexpr double primitivePi = std::numbers::pi;

// Inertia of a body symmetric about the unit axis u: axial moment along u, perpendicular moment across it.
void primitiveAxialReference(const double u[3], double axial, double perpendicular, double out[3][3]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // This is perpendicular * I + (axial - perpendicular) * u * u^T. With u = (0, 0, 1),
            // axial 12.5 and perpendicular 14.583, zz becomes 12.5 and xx and yy stay 14.583. As u
            // enters twice, reversing it changes nothing, so swapped end points expect the same
            // tensor.
            out[r][c] = (r == c ? perpendicular : 0.0) + (axial - perpendicular) * u[r] * u[c];
        }
    }
}

struct PrimitiveAxisCase {
    const char* name;
    hkVector4 a, b;
    float radius, mass;
};

// The axis, length and centre of a case, in double.
struct PrimitiveAxis {
    // Stays in place when the two ends coincide. The direction does not matter then, because a
    // capsule of length 0 is a sphere with equal axial and perpendicular moments.
    double u[3] = {0, 0, 1};
    double length = 0;
    double centre[3];
    explicit PrimitiveAxis(const PrimitiveAxisCase& c) {
        double d[3];
        for (int i = 0; i < 3; ++i) {
            // Widening before the subtraction keeps float rounding out of the reference. The end
            // points themselves are the same floats the routine under test receives.
            d[i] = double(c.b(i)) - double(c.a(i));
            centre[i] = 0.5 * (double(c.a(i)) + double(c.b(i)));
        }
        length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Dividing by a zero length would put NaN into u and from there into the whole expected
        // tensor.
        if (length > 0) {
            for (int i = 0; i < 3; ++i) {
                u[i] = d[i] / length;
            }
        }
    }
};

void primitiveExpectCentre(const hkpMassProperties& m, const double centre[3], const char* name) {
    // The tolerance is absolute, which suits the coordinates used here, all within a few units of
    // the origin. Centres far out would need a larger one, as float spacing grows with magnitude.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(m.centerOfMass(i), centre[i], 1e-5) << name << " centre " << i;
    }
}

// Volume, mass, centre and the inertia of a body symmetric about the case's axis.
void primitiveExpectAxialBody(const hkpMassProperties& m, const PrimitiveAxisCase& c, const PrimitiveAxis& axis,
                              double volume, double axial, double perpendicular) {
    double expected[3][3];
    primitiveAxialReference(axis.u, axial, perpendicular, expected);
    EXPECT_NEAR(m.volume, volume, 1e-5) << c.name;
    EXPECT_NEAR(m.mass, c.mass, 1e-5) << c.name;
    primitiveExpectCentre(m, axis.centre, c.name);
    expectMatrixNear(m.inertiaTensor, expected, 1e-5, c.name);
}

const hkVector4 primitiveObliqueA(1.0f, -2.0f, 0.5f, 0.0f);
// No component of this axis is zero, so every off-diagonal term is exercised: xy and xz are 2/9 of
// (axial - perpendicular), and yz is 4/9 of it. Axes along x, y or z leave all of these at 0.
const hkVector4 primitiveObliqueB(1.0f + 2.0f / 3, -2.0f + 4.0f / 3, 0.5f + 4.0f / 3, 0.0f); // length 2 along (1,2,2)/3

} // namespace

class InertiaPrimitiveTest : public BaseTestContext {};

TEST_F(InertiaPrimitiveTest, SphereAndBoxFormulas) {
    hkpMassProperties sphere = sentinelRecord();
    ASSERT_EQ(hkpInertiaTensorComputer::computeSphereVolumeMassProperties(2.0f, 5.0f, sphere), HK_SUCCESS);
    // The tolerance is relative, 1e-5 of the volume 32 * pi / 3, about 33.5. The moment checked
    // below is 0.4 * 5 * 2^2 = 8.
    EXPECT_NEAR(sphere.volume, 4.0 / 3 * primitivePi * 8, 1e-5 * 33.5);
    EXPECT_FLOAT_EQ(sphere.mass, 5.0f);
    expectVectorNear(sphere.centerOfMass, hkVector4(0, 0, 0, 0), 0.0f, 4);
    expectDiagonalNear(sphere.inertiaTensor, 8.0, 8.0, 8.0, 1e-6, "sphere");

    // The chassis: a unit cube of 1800 kg.
    hkpMassProperties box = sentinelRecord();
    ASSERT_EQ(hkpInertiaTensorComputer::computeBoxVolumeMassProperties(hkVector4(0.5f, 0.5f, 0.5f), 1800.0f, box),
              HK_SUCCESS);
    EXPECT_FLOAT_EQ(box.volume, 1.0f);
    EXPECT_FLOAT_EQ(box.mass, 1800.0f);
    expectVectorNear(box.centerOfMass, hkVector4(0, 0, 0, 0), 0.0f, 4);
    expectDiagonalNear(box.inertiaTensor, 300.0, 300.0, 300.0, 1e-6, "cube");

    // Three different half extents show up a swapped axis, which the cube cannot. The moments are
    // m / 3 times the sum of the other two squares: 6 / 3 * (4 + 9) = 26, then 20 and 10. The
    // volume is 8 * 1 * 2 * 3 = 48.
    ASSERT_EQ(hkpInertiaTensorComputer::computeBoxVolumeMassProperties(hkVector4(1.0f, 2.0f, 3.0f), 6.0f, box),
              HK_SUCCESS);
    EXPECT_FLOAT_EQ(box.volume, 48.0f);
    expectDiagonalNear(box.inertiaTensor, 2.0 * 13, 2.0 * 10, 2.0 * 5, 1e-6, "box 1 2 3");
}

// Each cylinder against m (L^2/12 + r^2/4) across its axis and m r^2/2 along it, turned onto the axis.
TEST_F(InertiaPrimitiveTest, CylindersAlongAnyAxis) {
    // The wheel appears with its ends in both orders and along two axes, so the result must depend
    // neither on which end is given first nor on z being the axis.
    const PrimitiveAxisCase cases[] = {
        {"wheel along +z", hkVector4(0, 0, 0), hkVector4(0, 0, 2), 1.0f, 25.0f},
        {"wheel along -z", hkVector4(0, 0, 2), hkVector4(0, 0, 0), 1.0f, 25.0f},
        {"wheel along x", hkVector4(0, 0, 0), hkVector4(2, 0, 0), 1.0f, 25.0f},
        {"along -y", hkVector4(0, 3, 1), hkVector4(0, -1, 1), 0.5f, 4.0f},
        {"oblique", primitiveObliqueA, primitiveObliqueB, 0.3f, 2.0f},
    };
    for (const PrimitiveAxisCase& c : cases) {
        const PrimitiveAxis axis(c);
        // The case's float radius is widened, not retyped as a double literal. The small gap
        // between 0.3f and 0.3 is therefore in both the result and the reference.
        const double r2 = double(c.radius) * c.radius;
        hkpMassProperties m = sentinelRecord();
        ASSERT_EQ(hkpInertiaTensorComputer::computeCylinderVolumeMassProperties(c.a, c.b, c.radius, c.mass, m),
                  HK_SUCCESS)
            << c.name;
        primitiveExpectAxialBody(m, c, axis, primitivePi * r2 * axis.length, c.mass * r2 / 2,
                                 c.mass * (axis.length * axis.length / 12 + r2 / 4));
    }
    // The wheel's figures as the game reads them.
    hkpMassProperties wheel;
    // Typed-in figures check the wheel without the reference helpers, so a mistake in those cannot
    // hide here: 25 * (4 / 12 + 1 / 4) = 14.583 across the axis and 25 / 2 along it.
    hkpInertiaTensorComputer::computeCylinderVolumeMassProperties(hkVector4(0, 0, 0), hkVector4(0, 0, 2), 1.0f, 25.0f,
                                                                  wheel);
    EXPECT_NEAR(wheel.volume, 2 * primitivePi, 1e-5);
    expectDiagonalNear(wheel.inertiaTensor, 14.583333, 14.583333, 12.5, 1e-6, "wheel");
}

// A capsule against its cylinder plus two half spheres, each 3r/8 from its flat face, in double.
TEST_F(InertiaPrimitiveTest, CapsulesMatchCylinderPlusHalfSpheres) {
    const PrimitiveAxisCase cases[] = {
        {"coincident ends", hkVector4(1, 2, 3), hkVector4(1, 2, 3), 0.5f, 7.0f},
        {"along z", hkVector4(0, 0, -1), hkVector4(0, 0, 1), 0.5f, 7.0f},
        {"along -z", hkVector4(0, 0, 1), hkVector4(0, 0, -1), 0.5f, 7.0f},
        {"along x", hkVector4(-2, 1, 0), hkVector4(1, 1, 0), 1.0f, 3.0f},
        {"oblique", primitiveObliqueA, primitiveObliqueB, 0.4f, 2.0f},
    };
    for (const PrimitiveAxisCase& c : cases) {
        const PrimitiveAxis axis(c);
        const double r = c.radius;
        const double sphereVolume = 4.0 / 3 * primitivePi * r * r * r;
        const double cylinderVolume = primitivePi * r * r * axis.length;
        // Uniform density splits the mass by volume. For radius 0.5 and length 2 the sphere part
        // is a quarter of the volume, so a mass of 7 splits into 1.75 and 5.25. With coincident
        // ends the cylinder gets nothing.
        const double sphereMass = c.mass * sphereVolume / (sphereVolume + cylinderVolume);
        const double cylinderMass = c.mass - sphereMass;
        const double offset = 3 * r / 8;
        const double axial = cylinderMass * r * r / 2 + 0.4 * sphereMass * r * r;
        // A half sphere has 0.4 m r^2 about the centre of its flat face. Subtracting m * offset^2
        // moves that to its own centroid, and adding m * (L/2 + offset)^2 moves it to the
        // capsule's centre. For radius 0.5, length 2 and mass 7 the total is 2.078 + 2.581 =
        // 4.659. At length 0 the offset terms cancel and leave the sphere's moment.
        const double perpendicular =
            cylinderMass * (axis.length * axis.length / 12 + r * r / 4) +
            sphereMass * (0.4 * r * r - offset * offset + (axis.length / 2 + offset) * (axis.length / 2 + offset));
        hkpMassProperties m = sentinelRecord();
        ASSERT_EQ(hkpInertiaTensorComputer::computeCapsuleVolumeMassProperties(c.a, c.b, c.radius, c.mass, m),
                  HK_SUCCESS)
            << c.name;
        primitiveExpectAxialBody(m, c, axis, sphereVolume + cylinderVolume, axial, perpendicular);
    }
    // Coincident ends are a solid sphere: 0.4 m r^2 about every axis.
    hkpMassProperties capsule;
    hkpInertiaTensorComputer::computeCapsuleVolumeMassProperties(hkVector4(0, 0, 0), hkVector4(0, 0, 0), 0.5f, 7.0f,
                                                                 capsule);
    expectDiagonalNear(capsule.inertiaTensor, 0.7, 0.7, 0.7, 1e-6, "capsule as sphere");
}

TEST_F(InertiaPrimitiveTest, HollowShellsAgainstOuterMinusInner) {
    {
        const double r = 1.0, t = 0.25, m = 10.0, ri = r - t;
        hkpMassProperties shell = sentinelRecord();
        ASSERT_EQ(hkpInertiaTensorComputer::computeHollowSphereMassProperties(float(r), float(m), float(t), shell),
                  HK_SUCCESS);
        // At equal density a solid sphere's mass grows with r^3 and its moment with r^5, so the
        // shell is a difference of each. Here it gives 4 * 0.7627 / 0.5781 = 5.277, between the
        // solid sphere's 4 and the 6.667 of a thin shell.
        const double moment = 0.4 * m * (std::pow(r, 5) - std::pow(ri, 5)) / (std::pow(r, 3) - std::pow(ri, 3));
        EXPECT_NEAR(shell.volume, 4.0 / 3 * primitivePi * (r * r * r - ri * ri * ri), 1e-5);
        EXPECT_NEAR(shell.mass, m, 1e-5);
        expectDiagonalNear(shell.inertiaTensor, moment, moment, moment, 1e-5, "hollow sphere");
    }
    {
        const double h[3] = {1.0, 2.0, 3.0}, t = 0.5, m = 12.0;
        // The wall is taken off each half extent, so the cavity is (0.5, 1.5, 2.5). Its volume of
        // 15 out of 48 leaves 33 for the shell.
        const double hi[3] = {h[0] - t, h[1] - t, h[2] - t};
        const double outer = 8 * h[0] * h[1] * h[2], inner = 8 * hi[0] * hi[1] * hi[2];
        double moments[3];
        for (int i = 0; i < 3; ++i) {
            // j and k are the two axes across i, wrapping round: i = 1 gives 2 and 0. For i = 0
            // the moment is 12 * (48 * 13 - 15 * 8.5) / 3 / 33, about 60.18.
            const int j = (i + 1) % 3, k = (i + 2) % 3;
            moments[i] = m * (outer * (h[j] * h[j] + h[k] * h[k]) - inner * (hi[j] * hi[j] + hi[k] * hi[k])) / 3 /
                         (outer - inner);
        }
        hkpMassProperties shell = sentinelRecord();
        ASSERT_EQ(
            hkpInertiaTensorComputer::computeHollowBoxMassProperties(hkVector4(1, 2, 3), float(m), float(t), shell),
            HK_SUCCESS);
        EXPECT_NEAR(shell.volume, outer - inner, 1e-4);
        EXPECT_NEAR(shell.mass, m, 1e-5);
        expectDiagonalNear(shell.inertiaTensor, moments[0], moments[1], moments[2], 1e-5, "hollow box");
    }
}

// Every refused input returns 1 and leaves every byte of the record, NaN included.
TEST_F(InertiaPrimitiveTest, RefusedInputsLeaveTheRecord) {
    using Computer = hkpInertiaTensorComputer;
    // NaN makes every ordered comparison false, so a check written as mass <= 0 would let it
    // through. Refusing it takes a test of the form !(mass > 0).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const hkVector4 o(0, 0, 0), z(0, 0, 1), h(1, 1, 1);
    const hkpPlacedMassProperties weightless = {sentinelRecord(0.0f), hkTransform::getIdentity()};
    const float cloud[3] = {1, 2, 3};
    // The lambdas capture the locals above by reference and must run before the test returns. A
    // cylinder whose ends coincide is refused here, while a capsule with coincident ends is
    // accepted as a sphere. The hollow box of half extents (2, 1, 2) shows that a wall as thick as
    // the smallest one is enough to refuse.
    const struct {
        const char* name;
        std::function<hkResult(hkpMassProperties&)> call;
    } cases[] = {
        {"sphere radius 0", [&](auto& m) { return Computer::computeSphereVolumeMassProperties(0, 1, m); }},
        {"sphere mass 0", [&](auto& m) { return Computer::computeSphereVolumeMassProperties(1, 0, m); }},
        {"sphere mass NaN", [&](auto& m) { return Computer::computeSphereVolumeMassProperties(1, nan, m); }},
        {"box mass 0", [&](auto& m) { return Computer::computeBoxVolumeMassProperties(h, 0, m); }},
        {"box mass -1", [&](auto& m) { return Computer::computeBoxVolumeMassProperties(h, -1, m); }},
        {"cylinder a = b", [&](auto& m) { return Computer::computeCylinderVolumeMassProperties(z, z, 1, 1, m); }},
        {"cylinder radius 0", [&](auto& m) { return Computer::computeCylinderVolumeMassProperties(o, z, 0, 1, m); }},
        {"cylinder mass 0", [&](auto& m) { return Computer::computeCylinderVolumeMassProperties(o, z, 1, 0, m); }},
        {"capsule radius 0", [&](auto& m) { return Computer::computeCapsuleVolumeMassProperties(o, z, 0, 1, m); }},
        {"capsule mass 0", [&](auto& m) { return Computer::computeCapsuleVolumeMassProperties(o, z, 1, 0, m); }},
        {"hollow sphere wall = radius",
         [&](auto& m) { return Computer::computeHollowSphereMassProperties(1, 1, 1, m); }},
        {"hollow sphere wall 0", [&](auto& m) { return Computer::computeHollowSphereMassProperties(1, 1, 0, m); }},
        {"hollow sphere mass 0", [&](auto& m) { return Computer::computeHollowSphereMassProperties(1, 0, .5f, m); }},
        {"hollow box wall = a half extent",
         [&](auto& m) { return Computer::computeHollowBoxMassProperties(hkVector4(2, 1, 2), 1, 1, m); }},
        {"hollow box wall 0", [&](auto& m) { return Computer::computeHollowBoxMassProperties(h, 1, 0, m); }},
        {"hollow box mass 0", [&](auto& m) { return Computer::computeHollowBoxMassProperties(h, 0, .5f, m); }},
        {"point cloud count 0", [&](auto& m) { return Computer::computePointCloudMassProperties(cloud, 12, 0, 1, m); }},
        {"combine no parts", [&](auto& m) { return Computer::combineMassProperties(&weightless, 0, m); }},
        {"combine zero mass", [&](auto& m) { return Computer::combineMassProperties(&weightless, 1, m); }},
    };
    for (const auto& c : cases) {
        const hkpMassProperties before = sentinelRecord();
        hkpMassProperties record = before;
        EXPECT_EQ(c.call(record), HK_FAILURE) << c.name;
        // The comparison is by bytes because a NaN field would not compare equal to itself. The
        // call gets a separate copy, so the untouched one remains as the reference.
        EXPECT_TRUE(sameBytes(record, before)) << c.name;
    }
}

// The car is built from a box and cylinders: neither, nor a capsule, may touch the heap or the thread memory.
TEST_F(InertiaPrimitiveTest, CommonRoutinesTakeNoMemory) {
    // The pool figure is compared with its value before the calls, but the list of heap requests
    // must be empty outright. Anything added to this test that takes heap memory through that
    // allocator would therefore fail it.
    const int poolBefore = poolBytesInUse();
    hkpMassProperties m;
    hkpInertiaTensorComputer::computeBoxVolumeMassProperties(hkVector4(1, 0.5f, 2), 1800.0f, m);
    hkpInertiaTensorComputer::computeCylinderVolumeMassProperties(hkVector4(0, 0, 0), hkVector4(0.2f, 0, 0), 0.3f,
                                                                  25.0f, m);
    hkpInertiaTensorComputer::computeCapsuleVolumeMassProperties(hkVector4(0, 0, 0), hkVector4(0, 1, 0), 0.3f, 5.0f, m);
    EXPECT_TRUE(RecordingSystemAllocator::mallocs.empty());
    EXPECT_EQ(poolBytesInUse(), poolBefore);
}

// A part and its copy moved by d along x: twice the mass and volume, the centre midway, twice the turned inertia
// plus 2 P(m, d/2).
TEST_F(InertiaPrimitiveTest, CombiningAPartWithItsMovedCopy) {
    std::mt19937 rng(23);
    const double d = 3.0, m = 2.0;
    hkpPlacedMassProperties parts[2];
    ASSERT_EQ(hkpInertiaTensorComputer::computeBoxVolumeMassProperties(hkVector4(0.5f, 1.0f, 1.5f), float(m),
                                                                       parts[0].massProperties),
              HK_SUCCESS);
    // The tensor is about the centre of mass, so moving the centre afterwards leaves it valid.
    // With the centre away from the part's origin, the rotation affects where it lands, and adding
    // the translation alone would give a wrong answer.
    parts[0].massProperties.centerOfMass.set(0.25f, -0.5f, 0.0f); // off the part's own origin
    parts[0].transform = hkTransform(randomRotation(rng), hkVector4(1.0f, 2.0f, -1.0f));
    // The copy is made after the centre and transform are set, so the two parts differ only by the
    // shift along x in the next statement.
    parts[1] = parts[0];
    parts[1].transform.getTranslation()(0) += float(d);

    hkpMassProperties sum = sentinelRecord();
    ASSERT_EQ(hkpInertiaTensorComputer::combineMassProperties(parts, 2, sum), HK_SUCCESS);
    EXPECT_FLOAT_EQ(sum.mass, 2 * m);
    EXPECT_FLOAT_EQ(sum.volume, 2 * 6.0f);

    const hkRotation& r = parts[0].transform.getRotation();
    const hkMatrix3& local = parts[0].massProperties.inertiaTensor;
    double centre[3];
    double expected[3][3];
    for (int i = 0; i < 3; ++i) {
        centre[i] = parts[0].transform.getTranslation()(i);
        for (int k = 0; k < 3; ++k) {
            // The part's centre in the common frame is the translation plus the rotated local
            // centre.
            centre[i] += double(r(i, k)) * parts[0].massProperties.centerOfMass(k);
        }
        for (int j = 0; j < 3; ++j) {
            double turned = 0;
            for (int k = 0; k < 3; ++k) {
                for (int l = 0; l < 3; ++l) {
                    // Sums R * I * R^T for element (i, j). The factor 2 applied afterwards stands
                    // for the two parts, which share one rotation and so have equal turned
                    // tensors.
                    turned += double(r(i, k)) * local(k, l) * r(j, l);
                }
            }
            expected[i][j] = 2 * turned;
        }
    }
    centre[0] += d / 2;
    // 2 P(m, (d/2, 0, 0)) adds only across x.
    expected[1][1] += 2 * m * (d / 2) * (d / 2);
    expected[2][2] += 2 * m * (d / 2) * (d / 2);
    primitiveExpectCentre(sum, centre, "pair");
    expectMatrixNear(sum.inertiaTensor, expected, 1e-5, "pair");
}

// The corners of a box as point masses, read at several strides; the volume is not the cloud's to write.
TEST_F(InertiaPrimitiveTest, PointCloudAtAnyStride) {
    for (int stride : {12, 16, 20}) {
        // The padding between points holds 99, so reading at the wrong stride would throw the
        // centre and the moments far off. Strides are in bytes and must be multiples of
        // sizeof(float): 20 bytes give 40 floats for the 8 points.
        std::vector<float> data(8 * stride / sizeof(float), 99.0f);
        int i = 0;
        for (float x : {-1.0f, 1.0f}) {
            for (float y : {-2.0f, 2.0f}) {
                for (float z : {-3.0f, 3.0f}) {
                    // Turns a point index into a float index by way of bytes: point 3 at stride 20
                    // starts at 60 / 4 = 15.
                    float* p = &data[i++ * stride / sizeof(float)];
                    p[0] = x + 5.0f;
                    p[1] = y;
                    p[2] = z - 1.0f;
                }
            }
        }
        hkpMassProperties m = sentinelRecord();
        ASSERT_EQ(hkpInertiaTensorComputer::computePointCloudMassProperties(data.data(), stride, 8, 8.0f, m),
                  HK_SUCCESS);
        // The volume must still be the one the record started with, hence the exact comparison.
        EXPECT_EQ(m.volume, sentinelRecord().volume) << stride;
        EXPECT_FLOAT_EQ(m.mass, 8.0f);
        expectVectorNear(m.centerOfMass, hkVector4(5.0f, 0.0f, -1.0f, 0.0f), 1e-6f, 4);
        // Eight unit masses at (±1, ±2, ±3) from their centre give 8 * (4 + 9) about x, 8 * (1 +
        // 9) about y and 8 * (1 + 4) about z. The shift by (5, 0, -1) must not enter.
        expectDiagonalNear(m.inertiaTensor, 8 * 13.0, 8 * 10.0, 8 * 5.0, 1e-6, "stride " + std::to_string(stride));
    }
}

TEST_F(InertiaPrimitiveTest, RecordAndConstructionInfoSetters) {
    hkpMassProperties cube;
    hkpInertiaTensorComputer::computeBoxVolumeMassProperties(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, cube);
    cube.centerOfMass.set(1, 2, 3);
    // The setters accept this local type, so all they need of their target is these three members
    // by name.
    struct {
        hkReal mass;
        hkVector4 centerOfMass;
        hkMatrix3 inertiaTensor;
    } info;
    // The cube has volume 1 and a moment of 1/6 at mass 1. Density 1800 thus gives mass 1800 and
    // moment 300, and mass 6 further down gives moment 1.
    hkpInertiaTensorComputer::setRigidBodyCinfoMassPropertiesFromDensity(cube, 1800.0f, info);
    EXPECT_FLOAT_EQ(info.mass, 1800.0f);
    expectVectorNear(info.centerOfMass, hkVector4(1, 2, 3), 0.0f);
    expectDiagonalNear(info.inertiaTensor, 300, 300, 300, 1e-6, "from density");
    hkpInertiaTensorComputer::setRigidBodyCinfoMassPropertiesWithMass(cube, 6.0f, info);
    expectDiagonalNear(info.inertiaTensor, 1, 1, 1, 1e-6, "with mass");
    // Copies without rescaling. Getting mass 1 back also shows that the two earlier setters wrote
    // to info and left the cube's mass alone.
    hkpInertiaTensorComputer::setRigidBodyCinfoMassProperties(cube, info);
    EXPECT_FLOAT_EQ(info.mass, 1.0f);

    cube.setMassFromDensity(600.0f);
    EXPECT_FLOAT_EQ(cube.mass, 600.0f);
    expectDiagonalNear(cube.inertiaTensor, 100, 100, 100, 1e-6, "record from density");

    // A thin rod's small moment is raised to a tenth of the largest; the off-diagonal stays.
    info.inertiaTensor.setCols(hkVector4(10, 0.5f, 0), hkVector4(0.5f, 10, 0), hkVector4(0, 0, 0.2f));
    hkpInertiaTensorComputer::limitInertiaRatio(10.0f, info);
    const double limited[3][3] = {{10, 0.5, 0}, {0.5, 10, 0}, {0, 0, 1}};
    expectMatrixNear(info.inertiaTensor, limited, 1e-6, "limited");
    // Starts from diagonal 10, 10, 1 with 0.5 off it. The largest moment replaces the other
    // diagonal entries and the off-diagonal ones are cleared, exactly, hence the tolerance of 0.
    hkpInertiaTensorComputer::makeInertiaSpherical(info.inertiaTensor);
    expectDiagonalNear(info.inertiaTensor, 10, 10, 10, 0, "spherical");
}

// A record zeroed and never filled (its routine refused the input) has no inertia shape to rescale: rescaling it
// keeps the zero inertia instead of 0 * (m / 0). A ratio that is not positive limits nothing.
TEST_F(InertiaPrimitiveTest, RescalingAZeroedRecordStaysFinite) {
    struct RescaleCase {
        const char* name;
        std::function<void(const hkpMassProperties&, hkMatrix3&, hkReal&)> rescale;
        hkReal mass;
    };
    // The last value in each case is the mass expected after rescaling. The density case sets a
    // volume of 2 first, because mass is density times volume: 3 * 2 = 6. Each lambda that changes
    // a record works on its own copy, so all cases start from the same zeros.
    const RescaleCase cases[] = {
        {"record setMass", [](const hkpMassProperties& r, hkMatrix3& i, hkReal& m) {
             hkpMassProperties c = r; c.setMass(5.0f); i = c.inertiaTensor; m = c.mass; }, 5.0f},
        {"record from density", [](const hkpMassProperties& r, hkMatrix3& i, hkReal& m) {
             hkpMassProperties c = r; c.volume = 2.0f; c.setMassFromDensity(3.0f); i = c.inertiaTensor; m = c.mass; },
         6.0f},
        {"info with mass", [](const hkpMassProperties& r, hkMatrix3& i, hkReal& m) {
             struct { hkReal mass; hkVector4 centerOfMass; hkMatrix3 inertiaTensor; } info;
             hkpInertiaTensorComputer::setRigidBodyCinfoMassPropertiesWithMass(r, 5.0f, info);
             i = info.inertiaTensor; m = info.mass; }, 5.0f},
    };
    hkpMassProperties zeroed;
    // Zeroing has to come before the refused call. The refusal writes nothing, so these zeros are
    // what the rescaling sees.
    hkpZeroMassProperties(zeroed);
    ASSERT_EQ(hkpInertiaTensorComputer::computeBoxVolumeMassProperties(hkVector4(1, 1, 1), 0.0f, zeroed), HK_FAILURE);
    const double zero[3][3] = {};
    for (const RescaleCase& c : cases) {
        hkMatrix3 inertia;
        hkReal mass = 0;
        c.rescale(zeroed, inertia, mass);
        EXPECT_FLOAT_EQ(mass, c.mass) << c.name;
        expectMatrixNear(inertia, zero, 0.0, c.name);
    }

    // The moments 10 and 0.2 are 50 apart, so a limit of any positive ratio below 50 would change
    // the matrix. Coming back unchanged shows that the ratio was ignored.
    for (const hkReal ratio : {0.0f, -2.0f, std::numeric_limits<hkReal>::quiet_NaN()}) {
        hkMatrix3 inertia;
        inertia.setCols(hkVector4(10, 0, 0), hkVector4(0, 4, 0), hkVector4(0, 0, 0.2f));
        hkpInertiaTensorComputer::limitInertiaRatio(ratio, inertia);
        expectDiagonalNear(inertia, 10, 4, 0.2, 1e-6, "ratio " + std::to_string(ratio));
    }
}

// After the rotations S = V^T S0 V with V a right-handed orthonormal frame, whatever S0; a single off-diagonal
// pair is removed by one rotation, and a nearly diagonal matrix ends diagonal.
TEST_F(InertiaPrimitiveTest, JacobiKeepsTheSimilarity) {
    std::mt19937 rng(41);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int trial = 0; trial < 200; ++trial) {
        // The first 100 trials use full-size off-diagonals and check only the similarity and the
        // frame. The last 100 use off-diagonals of at most 0.01, and only these must also end up
        // diagonal.
        const float offScale = trial < 100 ? 1.0f : 0.01f;
        hkMatrix3 s0;
        s0.setZero();
        for (int i = 0; i < 3; ++i) {
            s0(i, i) = 3.0f * unit(rng) + (trial < 100 ? 0.0f : 2.0f * i);
            for (int j = i + 1; j < 3; ++j) {
                // One draw fills both halves, which keeps the matrix symmetric as the routine
                // requires.
                s0(i, j) = s0(j, i) = offScale * unit(rng);
            }
        }
        // The routine overwrites its first argument, so s0 is kept to rebuild V^T S0 V below.
        hkMatrix3 s = s0;
        hkMatrix3 v;
        hkpInertiaTensorComputer::diagonalizeSymmetricJacobi(s, v);
        double similar[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                similar[i][j] = 0;
                for (int k = 0; k < 3; ++k) {
                    for (int l = 0; l < 3; ++l) {
                        // The columns of V are the new axes, so the row index of v is the one
                        // summed over. Swapping the indices would test the inverse rotation.
                        similar[i][j] += double(v(k, i)) * s0(k, l) * v(l, j);
                    }
                }
            }
        }
        expectMatrixNear(s, similar, 1e-5, "similarity " + std::to_string(trial));
        EXPECT_TRUE(static_cast<hkRotation&>(v).isOrthonormal(1e-5f)) << trial;
        // Orthonormal columns also allow a mirrored frame with determinant -1. Only +1 makes V a
        // rotation.
        EXPECT_NEAR(v.getDeterminant(), 1.0f, 1e-5f) << trial;
        if (offScale < 1.0f) {
            EXPECT_NEAR(s(0, 1), 0.0f, 1e-6f) << trial;
            EXPECT_NEAR(s(0, 2), 0.0f, 1e-6f) << trial;
            EXPECT_NEAR(s(1, 2), 0.0f, 1e-6f) << trial;
        }
    }

    hkMatrix3 pair;
    // The upper block has eigenvalues 2 + 1 and 2 - 1, and 5 stands apart from it. The expected
    // order 3, 1, 5 shows that the results are not sorted by size.
    pair.setCols(hkVector4(2, 1, 0), hkVector4(1, 2, 0), hkVector4(0, 0, 5));
    hkMatrix3 v;
    hkpInertiaTensorComputer::diagonalizeSymmetricJacobi(pair, v);
    // theta 0 takes the negative root: the larger eigenvalue comes first.
    const double eigen[3][3] = {{3, 0, 0}, {0, 1, 0}, {0, 0, 5}};
    expectMatrixNear(pair, eigen, 1e-6, "pair");
    const float half = std::sqrt(0.5f);
    // The signs are checked as well as the directions. (1, 1, 0) and (-1, 1, 0), scaled to unit
    // length, have +z as their cross product, so the frame is right-handed.
    expectVectorNear(v.getColumn(0), hkVector4(half, half, 0), 1e-6f);
    expectVectorNear(v.getColumn(1), hkVector4(-half, half, 0), 1e-6f);
    expectVectorNear(v.getColumn(2), hkVector4(0, 0, 1), 1e-6f);

    hkMatrix3 diagonal;
    diagonal.setCols(hkVector4(4, 0, 0), hkVector4(0, -1, 0), hkVector4(0, 0, 2));
    const hkMatrix3 before = diagonal;
    // v still holds the 45 degree rotation from the previous call, so getting the identity shows
    // that the routine resets it and does not build on what it held. The entries 4, -1, 2 must
    // keep their order and sign, exactly.
    hkpInertiaTensorComputer::diagonalizeSymmetricJacobi(diagonal, v);
    EXPECT_TRUE(diagonal.isApproximatelyEqual(before, 0.0f));
    EXPECT_TRUE(v.isApproximatelyEqual(hkMatrix3::getIdentity(), 0.0f));
}
