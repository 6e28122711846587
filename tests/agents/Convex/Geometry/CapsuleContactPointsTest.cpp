/*
 * Checks contact generation for capsule pairs and for a capsule against a triangle. Contacts land
 * in a three-slot array whose distances are preset beforehand, and a slot counts as filled when
 * its distance ends up below the tolerance. Tables of hand-computed poses pin down slots, normals
 * and distances. Random sweeps then compare the same routines with a reference distance worked out
 * in double. The triangle tests must set up a cache from the corners first and pass those same
 * corners to the manifold call.
 */
#include "agents/Convex/Geometry/hkCapsuleContactPoints.h"

#include "support/MathTestUtil.h"
#include "support/PrimitiveContactCheck.h"

#include <cmath>

namespace {

// Has two roles: the capsule pair tests preset it into the slots as their limit, while the
// triangle tests pass it as an argument and preset some other value.
constexpr hkReal capsuleTestTolerance = 0.1f;

// The distance sits in the w lane of separatingNormal, so one set call writes a zero normal and
// the preset distance together. The position of 99 and the zero normal match no expected contact,
// so a slot whose distance alone was updated fails the later checks.
void presetSlots(hkContactPoint* out, hkReal distance) {
    for (int s = 0; s < 3; s++) {
        out[s].position.set(99.0f, 99.0f, 99.0f, 0.0f);
        out[s].separatingNormal.set(0.0f, 0.0f, 0.0f, distance);
    }
}

// Two components are swapped and one of them negated, so the result is not normalized and the
// products cancel without rounding: for (3, 1, 0.5) the dot product is 3 * 1 + 1 * -3 + 0.5 * 0 =
// 0. That is why the comparisons use a tolerance of zero. A zero direction gives a zero vector,
// which callers cannot normalize.
TEST(CapsuleContactPointsTest, PerpendicularZeroesTheSmallerComponentOrUsesZ) {
    struct Case {
        hkVector4 direction, expected;
    };
    const Case cases[] = {
        {hkVector4(3, 1, 0.5f), hkVector4(1, -3, 0)}, // i = y, |z| < |y|: z = 0, x = y, y = -x
        {hkVector4(1, 3, 2), hkVector4(0, 2, -3)},    // i = x, |z| >= |x|: x = 0, y = z, z = -y
        {hkVector4(2, 2, 1), hkVector4(-2, 2, 0)},    // equal: i = x, z = 0, y = x, x = -y
        {hkVector4(0, 0, 0), hkVector4(0, 0, 0)},
    };
    for (const Case& c : cases) {
        const hkVector4 p = hkComputePerpendicular(c.direction);
        expectVectorNear(p, c.expected, 0.0f);
        EXPECT_EQ(p.dot3(c.direction), 0.0f);
        EXPECT_EQ(p(3), 0.0f);
    }
}

struct CapsulePairCase {
    const char* name;
    hkVector4 a[2];
    hkReal radiusA;
    hkVector4 b[2];
    hkReal radiusB;
    int slots;           // bits of the slots filled (distance below the preset)
    // Entry 0 is also read when bit 0 is clear, as in Separated, where it holds 1.5 although no
    // slot counts as filled.
    hkReal distances[3]; // of the filled slots
    hkVector4 normal0;   // slot 0's normal
    hkVector4 position0; // slot 0's position
};

class CapsuleCapsuleManifoldTest : public ::testing::TestWithParam<CapsulePairCase> {};

TEST_P(CapsuleCapsuleManifoldTest, SlotsNormalAndPosition) {
    const CapsulePairCase& c = GetParam();
    hkContactPoint out[3];
    // The manifold call below takes no tolerance argument, so the distances preset here are the
    // limit its slots are judged against.
    presetSlots(out, capsuleTestTolerance);
    hkCapsuleCapsuleManifold(c.a, c.radiusA, c.b, c.radiusB, out);
    for (int s = 0; s < 3; s++) {
        const bool filled = out[s].getDistance() < capsuleTestTolerance;
        // Bit s of the mask stands for slot s: 0b011 expects slots 0 and 1 filled and slot 2 not.
        // A mismatch ends the case, since the expected distances belong to the slots named in the
        // mask.
        ASSERT_EQ(filled, ((c.slots >> s) & 1) != 0) << "slot " << s;
        if (filled) {
            EXPECT_NEAR(out[s].getDistance(), c.distances[s], 1e-5f) << "slot " << s;
        } else if (s > 0) {
            // Slots 1 and 2 must keep the preset exactly when unused. Slot 0 is exempt because it
            // receives the pair's distance even beyond the limit.
            EXPECT_EQ(out[s].getDistance(), capsuleTestTolerance) << "slot " << s;
        }
    }
    // Runs even when slot 0 is not filled, so a separated pair must still deliver its normal. The
    // position is compared only for a filled slot.
    expectVectorNear(out[0].getNormal(), hkVector4(c.normal0(0), c.normal0(1), c.normal0(2), c.distances[0]), 1e-5f);
    if (c.slots & 1)
        expectVectorNear(out[0].getPosition(), c.position0, 1e-5f);
}

// Expected distances are the gap between the axes minus both radii: side by side 0.55 - 0.5 =
// 0.05, overlapping 0.4 - 0.5 = -0.1, separated 2 - 0.5 = 1.5. Normals point from B towards A, and
// positions lie on B's surface, 0.25 along the normal from B's axis, hence y = 0.25 in the first
// rows. With coincident axes the same rule gives z = -0.25 for the normal (0, 0, -1), and x = 1 +
// 0.25 = 1.25 for two points at (1, 1, 1).
INSTANTIATE_TEST_SUITE_P(
    Cases, CapsuleCapsuleManifoldTest,
    ::testing::Values(
        // Equal, parallel, side by side: the closest-point search ends at both ends (the end pass is skipped).
        CapsulePairCase{"ParallelSideBySide",
                        {hkVector4(0, 0.55f, 0), hkVector4(2, 0.55f, 0)},
                        0.25f,
                        {hkVector4(0, 0, 0), hkVector4(2, 0, 0)},
                        0.25f,
                        0b011,
                        {0.05f, 0.05f, 0.0f},
                        hkVector4(0, 1, 0),
                        hkVector4(2, 0.25f, 0)},
        // A runs the other way: it is taken reversed, so its start pairs with B's start.
        CapsulePairCase{"AntiParallelOverlapping",
                        {hkVector4(3, 0.4f, 0), hkVector4(1, 0.4f, 0)},
                        0.25f,
                        {hkVector4(0, 0, 0), hkVector4(2, 0, 0)},
                        0.25f,
                        0b011,
                        {-0.1f, -0.1f, 0.0f},
                        hkVector4(0, 1, 0),
                        hkVector4(2, 0.25f, 0)},
        CapsulePairCase{"Crossed",
                        {hkVector4(0, 0.55f, -1), hkVector4(0, 0.55f, 1)},
                        0.25f,
                        {hkVector4(-1, 0, 0), hkVector4(1, 0, 0)},
                        0.25f,
                        0b001,
                        {0.05f, 0.0f, 0.0f},
                        hkVector4(0, 1, 0),
                        hkVector4(0, 0.25f, 0)},
        // Beyond the preset: slot 0 gets the normal and the distance only.
        CapsulePairCase{"Separated",
                        {hkVector4(0, 2, -1), hkVector4(0, 2, 1)},
                        0.25f,
                        {hkVector4(-1, 0, 0), hkVector4(1, 0, 0)},
                        0.25f,
                        0b000,
                        {1.5f, 0.0f, 0.0f},
                        hkVector4(0, 1, 0),
                        hkVector4(0, 0, 0)},
        // Coincident axes: the distance is -r and the normal a unit perpendicular of the axis.
        CapsulePairCase{"CoincidentAxes",
                        {hkVector4(0, 0, 0), hkVector4(2, 0, 0)},
                        0.25f,
                        {hkVector4(0, 0, 0), hkVector4(2, 0, 0)},
                        0.25f,
                        0b011,
                        {-0.5f, -0.5f, 0.0f},
                        hkVector4(0, 0, -1),
                        hkVector4(2, 0, -0.25f)},
        // Neither capsule has an axis: no perpendicular to take, so x.
        CapsulePairCase{"CoincidentZeroLength",
                        {hkVector4(1, 1, 1), hkVector4(1, 1, 1)},
                        0.25f,
                        {hkVector4(1, 1, 1), hkVector4(1, 1, 1)},
                        0.25f,
                        0b001,
                        {-0.5f, 0.0f, 0.0f},
                        hkVector4(1, 0, 0),
                        hkVector4(1.25f, 1, 1)},
        // A zero-length A on B's axis: B's perpendicular; its start pairs with the same point of B.
        CapsulePairCase{"ZeroLengthOnAxis",
                        {hkVector4(1, 0, 0), hkVector4(1, 0, 0)},
                        0.25f,
                        {hkVector4(0, 0, 0), hkVector4(2, 0, 0)},
                        0.25f,
                        0b011,
                        {-0.5f, -0.5f, 0.0f},
                        hkVector4(0, 0, -1),
                        hkVector4(1, 0, -0.25f)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CapsuleContactPointsTest, ClosestPointOfCoincidentOrPointAxesHasAUnitNormal) {
    struct Case {
        hkVector4 a[2], b[2], normal;
    };
    const Case cases[] = {
        {{hkVector4(0, 0, 0), hkVector4(2, 0, 0)}, {hkVector4(0, 0, 0), hkVector4(2, 0, 0)}, hkVector4(0, 0, -1)},
        {{hkVector4(1, 0, 0), hkVector4(1, 0, 0)}, {hkVector4(0, 0, 0), hkVector4(2, 0, 0)}, hkVector4(0, 0, -1)},
        {{hkVector4(1, 1, 1), hkVector4(1, 1, 1)}, {hkVector4(1, 1, 1), hkVector4(1, 1, 1)}, hkVector4(1, 0, 0)},
    };
    for (const Case& c : cases) {
        hkContactPoint p;
        // A return of 0 means a contact was written. The axes touch in these cases, so the
        // distance is minus the sum of the unequal radii, -(0.25 + 0.5) = -0.75, which is within
        // the tolerance of 0.
        ASSERT_EQ(hkCapsuleCapsuleClosestPoint(c.a, 0.25f, c.b, 0.5f, 0.0f, p), 0);
        expectVectorNear(p.getNormal(), hkVector4(c.normal(0), c.normal(1), c.normal(2), -0.75f), 1e-6f);
    }
    // Farther than both radii and the tolerance: nothing written.
    const hkVector4 a[2] = {hkVector4(0, 1, 0), hkVector4(2, 1, 0)};
    const hkVector4 b[2] = {hkVector4(0, 0, 0), hkVector4(2, 0, 0)};
    hkContactPoint p;
    // A marker value in all lanes, including the one that holds the distance, shows whether the
    // rejected call below wrote anything.
    p.separatingNormal.setAll(7.0f);
    EXPECT_EQ(hkCapsuleCapsuleClosestPoint(a, 0.25f, b, 0.25f, 0.49f, p), 1);
    EXPECT_EQ(p.getDistance(), 7.0f);
    // The axes are 1 apart and the radii sum to 0.5, so the surfaces are 0.5 apart. Tolerances of
    // 0.49 and 0.51 bracket that value, and the same contact object goes from untouched to
    // written.
    EXPECT_EQ(hkCapsuleCapsuleClosestPoint(a, 0.25f, b, 0.25f, 0.51f, p), 0);
    EXPECT_NEAR(p.getDistance(), 0.5f, 1e-6f);
}

// Short crossed capsules: their cross product is below the threshold, yet their normal is the gap between them.
TEST(CapsuleContactPointsTest, ShortCrossedCapsulesTakeTheGapAsNormal) {
    // The axes are 0.02 long and at right angles, so their cross product has a length of only
    // 0.0004. The gap of 0.05 along y is still well defined: the distance is 0.05 - 0.02 - 0.02 =
    // 0.01, and the position is B's surface at y = 0.02.
    const hkVector4 a[2] = {hkVector4(0, 0.05f, -0.01f), hkVector4(0, 0.05f, 0.01f)};
    const hkVector4 b[2] = {hkVector4(-0.01f, 0, 0), hkVector4(0.01f, 0, 0)};
    hkContactPoint p;
    ASSERT_EQ(hkCapsuleCapsuleClosestPoint(a, 0.02f, b, 0.02f, 0.1f, p), 0);
    expectVectorNear(p.getNormal(), hkVector4(0, 1, 0, 0.01f), 1e-6f);
    expectVectorNear(p.getPosition(), hkVector4(0, 0.02f, 0), 1e-6f);
}

// A right triangle in z = 0, normal +z, radius 0.05; capsule radius 0.2.
const hkVector4 capsuleTriangle[3] = {hkVector4(0, 0, 0), hkVector4(4, 0, 0), hkVector4(0, 4, 0)};
constexpr hkReal capsuleTriRadius = 0.05f;
// Together with the triangle's radius this makes 0.25, so an axis 0.3 from the triangle has
// distance 0.05, and contacts reach to 0.35 with the tolerance of 0.1.
constexpr hkReal capsuleRadius = 0.2f;

struct CapsuleTriangleCase {
    const char* name;
    hkVector4 capsule[2];
    // Passed straight to the manifold: 1 asks for the edge manifold, 0 for the closest edge. The
    // two AlongAnEdge rows use one pose and differ just here, giving two slots against one.
    int mode;
    int slots; // filled below the tolerance
    // Entries for slots outside the mask are placeholders and are not read; the same holds for the
    // normals.
    hkReal distances[3];
    hkVector4 normals[3];
};

class CapsuleTriangleManifoldTest : public ::testing::TestWithParam<CapsuleTriangleCase> {};

TEST_P(CapsuleTriangleManifoldTest, SlotsDistancesAndNormals) {
    const CapsuleTriangleCase& c = GetParam();
    hkCapsuleTriangleCache cache;
    hkSetupCapsuleTriangleCache(capsuleTriangle, cache);
    hkContactPoint out[3];
    // This preset lies below the tolerance, so a slot the manifold left alone would count as
    // filled and break the mask check. The routine therefore has to overwrite the distance of
    // unused slots too, unlike the capsule pair manifold, which leaves them as preset.
    presetSlots(out, -1.0f);
    hkCapsuleTriangleManifold(c.capsule, capsuleRadius, capsuleTriangle, capsuleTriRadius, cache, capsuleTestTolerance,
                              c.mode, out);
    const PrimitiveCore a = PrimitiveCore::of({c.capsule[0], c.capsule[1]}, capsuleRadius);
    const PrimitiveCore b =
        PrimitiveCore::of({capsuleTriangle[0], capsuleTriangle[1], capsuleTriangle[2]}, capsuleTriRadius);
    for (int s = 0; s < 3; s++) {
        const bool filled = out[s].getDistance() < capsuleTestTolerance;
        ASSERT_EQ(filled, ((c.slots >> s) & 1) != 0) << "slot " << s << " distance " << out[s].getDistance();
        if (!filled)
            continue;
        EXPECT_NEAR(out[s].getDistance(), c.distances[s], 1e-5f) << "slot " << s;
        expectVectorNear(out[s].getNormal(),
                         hkVector4(c.normals[s](0), c.normals[s](1), c.normals[s](2), c.distances[s]), 1e-5f);
        // The check returns a text that is empty when the contact fits both shapes, so a failure
        // prints its reason.
        EXPECT_EQ(primitiveContactFault(out[s], a, b), "") << "slot " << s;
    }
}

// For poses beside the triangle the distance is the axis distance minus 0.25, as in 0.3 - 0.25 =
// 0.05, and the normal points from the triangle to the capsule, so it flips to -z below the face.
// For piercing poses it is minus the way out: the lower end at z = -0.1 must rise 0.1 + 0.25 =
// 0.35, and the axis at y = 0.1 must move the same 0.35 across edge 2. Those results arrive in
// slot 1 while slot 0 stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapsuleTriangleManifoldTest,
    ::testing::Values(
        CapsuleTriangleCase{"FlatOnFace",
                            {hkVector4(0.5f, 1, 0.3f), hkVector4(2, 1, 0.3f)},
                            1,
                            0b011,
                            {0.05f, 0.05f, 0},
                            {hkVector4(0, 0, 1), hkVector4(0, 0, 1), hkVector4()}},
        CapsuleTriangleCase{"FlatBelowFace",
                            {hkVector4(0.5f, 1, -0.3f), hkVector4(2, 1, -0.3f)},
                            0,
                            0b011,
                            {0.05f, 0.05f, 0},
                            {hkVector4(0, 0, -1), hkVector4(0, 0, -1), hkVector4()}},
        // One end over the face, the other beyond edge 2 (v0 -> v1, y = 0): a face point and an edge point.
        CapsuleTriangleCase{"OneEndBeyondAnEdge",
                            {hkVector4(1, 0.5f, 0.3f), hkVector4(1, -1, 0.3f)},
                            1,
                            0b011,
                            {0.05f, 0.05f, 0},
                            {hkVector4(0, 0, 1), hkVector4(0, 0, 1), hkVector4()}},
        // Standing through the interior, nearer the plane at its lower end than any edge: out along +z.
        CapsuleTriangleCase{"PiercingNearTheFace",
                            {hkVector4(1, 1, -0.1f), hkVector4(1, 1, 2)},
                            1,
                            0b010,
                            {0, -0.35f, 0},
                            {hkVector4(), hkVector4(0, 0, 1), hkVector4()}},
        // Standing through near edge 2 (y = 0), both ends far from the plane: out across that edge.
        CapsuleTriangleCase{"PiercingNearAnEdge",
                            {hkVector4(1, 0.1f, -2), hkVector4(1, 0.1f, 2)},
                            1,
                            0b010,
                            {0, -0.35f, 0},
                            {hkVector4(), hkVector4(0, -1, 0), hkVector4()}},
        // Beside edge 2, lying along it: the edge manifold gives both end pairs.
        CapsuleTriangleCase{"AlongAnEdge",
                            {hkVector4(1, -0.3f, 0), hkVector4(3, -0.3f, 0)},
                            1,
                            0b011,
                            {0.05f, 0.05f, 0},
                            {hkVector4(0, -1, 0), hkVector4(0, -1, 0), hkVector4()}},
        CapsuleTriangleCase{"AlongAnEdgeClosestEdgeMode",
                            {hkVector4(1, -0.3f, 0), hkVector4(3, -0.3f, 0)},
                            0,
                            0b001,
                            {0.05f, 0, 0},
                            {hkVector4(0, -1, 0), hkVector4(), hkVector4()}},
        // A capsule through edge 2 lying in the plane, crossing it: one point with the shallower way out.
        CapsuleTriangleCase{"CrossingAnEdgeInThePlaneAboveIt",
                            {hkVector4(1, -1, 0.2f), hkVector4(1, 1, 0.2f)},
                            1,
                            0b011,
                            {-0.05f, -0.05f, 0},
                            {hkVector4(0, 0, 1), hkVector4(0, 0, 1), hkVector4()}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both capsules keep their axes 1 away from the triangle, one beyond edge 2 and one under the
// face, against a reach of 0.35. The preset of 0 would pass for a contact, so the test proves that
// all three slots are reset in both modes.
TEST(CapsuleContactPointsTest, FarCapsuleReturnsAtOnceWithNoDistance) {
    hkCapsuleTriangleCache cache;
    hkSetupCapsuleTriangleCache(capsuleTriangle, cache);
    const hkVector4 beyondEdge[2] = {hkVector4(1, -1, 0), hkVector4(2, -1, 0)};
    const hkVector4 deepBelow[2] = {hkVector4(1, 1, -1), hkVector4(2, 1, -1)};
    for (const hkVector4* capsule : {beyondEdge, deepBelow}) {
        for (int mode : {0, 1}) {
            hkContactPoint out[3];
            presetSlots(out, 0.0f);
            hkCapsuleTriangleManifold(capsule, capsuleRadius, capsuleTriangle, capsuleTriRadius, cache,
                                      capsuleTestTolerance, mode, out);
            for (int s = 0; s < 3; s++)
                EXPECT_EQ(out[s].getDistance(), HK_CAPSULE_NO_DISTANCE);
        }
    }
}

// Random capsule pairs, many nearly parallel, against the distance of their axes in double.
TEST(CapsuleContactPointsTest, CapsuleManifoldAgreesWithBruteForce) {
    MathRandom random(4711);
    int sawEndSlots = 0;
    for (int i = 0; i < 10000; i++) {
        hkVector4 a[2], b[2];
        a[0] = random.vector(1.0f);
        a[1] = random.vector(1.0f);
        if (i % 3 == 0) {
            // Nearly parallel: B is A moved sideways, tilted a little and cut differently.
            hkVector4 shift = random.vector(0.6f);
            b[0] = a[0];
            b[0].add4(shift);
            // Slides only B's start, by up to half of A's length either way, so B's ends are not
            // simply A's ends shifted.
            b[0].addMul4(random.real(-0.5f, 0.5f), hkVector4(a[1](0) - a[0](0), a[1](1) - a[0](1), a[1](2) - a[0](2)));
            b[1] = a[1];
            b[1].add4(shift);
            b[1].add4(random.vector(0.1f));
        } else {
            b[0] = random.vector(1.0f);
            b[1] = random.vector(1.0f);
        }
        const hkReal ra = random.real(0.01f, 0.3f);
        const hkReal rb = random.real(0.01f, 0.3f);
        const PrimitiveCore ca = PrimitiveCore::of({a[0], a[1]}, ra);
        const PrimitiveCore cb = PrimitiveCore::of({b[0], b[1]}, rb);
        const double reference = primitiveReferenceDistance(ca, cb);

        hkContactPoint out[3];
        presetSlots(out, capsuleTestTolerance);
        hkCapsuleCapsuleManifold(a, ra, b, rb, out);
        // Starting from infinity makes a pose without any filled slot fail the comparison below
        // whenever the reference says there should be a contact.
        double best = HUGE_VAL;
        for (int s = 0; s < 3; s++) {
            if (!(out[s].getDistance() < capsuleTestTolerance))
                continue;
            sawEndSlots += s > 0;
            ASSERT_EQ(primitiveContactFault(out[s], ca, cb, 1e-4, s > 0), "") << "pose " << i << " slot " << s;
            // No slot may claim to be nearer than the true distance, but an additional slot may be
            // farther. The smallest of them has to match the reference, which is checked after the
            // loop.
            ASSERT_GE(out[s].getDistance(), reference - 1e-4) << "pose " << i << " slot " << s;
            best = std::min(best, double(out[s].getDistance()));
        }
        if (reference < capsuleTestTolerance - 1e-4) {
            ASSERT_NEAR(best, reference, 1e-4) << "pose " << i;
        }

        hkContactPoint closest;
        const bool within = hkCapsuleCapsuleClosestPoint(a, ra, b, rb, capsuleTestTolerance, closest) == 0;
        // Poses with a reference between 0.0999 and 0.1001 are left undecided, because rounding
        // may put them on either side of the tolerance.
        if (reference < capsuleTestTolerance - 1e-4 || reference > capsuleTestTolerance + 1e-4) {
            ASSERT_EQ(within, reference < capsuleTestTolerance) << "pose " << i;
        }
        if (within) {
            ASSERT_EQ(primitiveContactFault(closest, ca, cb), "") << "pose " << i;
            ASSERT_NEAR(closest.getDistance(), reference, 1e-4) << "pose " << i;
        }
    }
    // Guards the sweep itself: if the random poses hardly ever filled slots 1 and 2, the checks on
    // them would pass without testing much.
    EXPECT_GT(sawEndSlots, 100);
}

TEST(CapsuleContactPointsTest, CapsuleTriangleManifoldAgreesWithBruteForce) {
    MathRandom random(815);
    int pierced = 0;
    for (int i = 0; i < 10000; i++) {
        hkVector4 tri[3] = {random.vector(1.0f), random.vector(1.0f), random.vector(1.0f)};
        hkVector4 cap[2] = {random.vector(1.0f), random.vector(1.0f)};
        if (i % 4 == 0) {
            // Lying nearly flat on the triangle's plane.
            hkVector4 n;
            hkVector4 e0, e1;
            e0.setSub4(tri[1], tri[0]);
            e1.setSub4(tri[2], tri[0]);
            n.setCross(e0, e1);
            // With unit length, the factor applied to n below is a true height above the plane.
            n.normalize3();
            const hkReal h = random.real(-0.3f, 0.3f);
            for (hkVector4& p : cap) {
                // Each end is placed on the line from corner 0 to corner 1 or 2, up to a fifth of
                // the edge beyond either corner. The heights of the two ends differ by at most
                // 0.04, which keeps the axis nearly flat.
                p.setInterpolate4(tri[0], tri[random.real(0, 1) < 0.5f ? 1 : 2], random.real(-0.2f, 1.2f));
                p.addMul4(h + random.real(-0.02f, 0.02f), n);
            }
        }
        // Clears whatever the vector arithmetic left in the fourth lane. This has to come before
        // the cache and the reference shapes are built from these points.
        for (hkVector4* v : {&tri[0], &tri[1], &tri[2], &cap[0], &cap[1]})
            (*v)(3) = 0.0f;
        const hkReal rc = random.real(0.01f, 0.3f);
        const hkReal rt = random.real(0.0f, 0.1f);
        hkCapsuleTriangleCache cache;
        hkSetupCapsuleTriangleCache(tri, cache);
        const PrimitiveCore ca = PrimitiveCore::of({cap[0], cap[1]}, rc);
        const PrimitiveCore ct = PrimitiveCore::of({tri[0], tri[1], tri[2]}, rt);
        const bool pierces = primitiveSegmentPiercesTriangle(ca, ct);
        pierced += pierces;
        // A piercing axis has no positive separation to compare with, so minus infinity switches
        // off the lower bound in the slot loop; the piercing branch after it applies its own
        // limit.
        const double reference = pierces ? -HUGE_VAL : primitiveReferenceDistance(ca, ct);
        for (int mode : {0, 1}) {
            hkContactPoint out[3];
            presetSlots(out, 0.0f);
            hkCapsuleTriangleManifold(cap, rc, tri, rt, cache, capsuleTestTolerance, mode, out);
            double best = HUGE_VAL;
            for (int s = 0; s < 3; s++) {
                if (!(out[s].getDistance() < capsuleTestTolerance))
                    continue;
                // In edge-manifold mode the slots can be pairs of the capsule's axis and an edge treated as a
                // capsule: their points lie the triangle's radius from the edge, not always from its nearest point.
                ASSERT_EQ(primitiveContactFault(out[s], ca, ct, 1e-4, mode == 1), "")
                    << "pose " << i << " mode " << mode << " slot " << s;
                ASSERT_GE(out[s].getDistance(), reference - 1e-4) << "pose " << i << " mode " << mode;
                best = std::min(best, double(out[s].getDistance()));
            }
            if (pierces) {
                // Once the axis passes through the triangle, the way out is at least both radii.
                // With radii 0.2 and 0.05 the best distance must be below -0.25 + 0.0001 =
                // -0.2499.
                ASSERT_LT(best, -rc - rt + 1e-4) << "pose " << i << " mode " << mode;
            } else if (reference < capsuleTestTolerance - 1e-4) {
                ASSERT_NEAR(best, reference, 1e-4) << "pose " << i << " mode " << mode;
            }
        }
    }
    // Ensures that the piercing branch was really exercised; the count is taken once per pose, not
    // per mode.
    EXPECT_GT(pierced, 50);
}

} // namespace
