// A box put down flat on another, the pair tilted as on a slope, turned about the contact normal and moved far from
// the origin: wherever the double-precision axes of the pair overlap, the agent must report contacts at the faces'
// overlap at every corner of the patch, never the pair apart; a pair lifted clear stays apart. Nearly parallel edges
// give rounding for an axis, which must not separate them, and flat faces leave which of their parallel edges or
// corners is deepest to rounding, which must not pick one that misses the other box.
#include "support/BaseTestContext.h"
#include "support/BoxPairReference.h"
#include "support/IslandDouble.h"
#include "support/RecordingContactMgr.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Convex/BoxBox/hkBoxBoxAgent3.h"

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

struct FlushTouchCase {
    const char* name;
    hkVector4 lowerHalf;
    hkVector4 upperHalf;
    // The upper box's centre over the lower's, along the lower's x and z (m).
    hkReal offsetX, offsetZ;
};

const FlushTouchCase flushTouchCases[] = {
    {"SlabOnWideGround", {100.0f, 0.5f, 5.0f}, {1.0f, 0.25f, 0.5f}, 0.0f, 0.0f},
    {"SlabOnSlab", {1.0f, 0.25f, 0.5f}, {1.0f, 0.25f, 0.5f}, 0.0f, 0.0f},
    {"SlabAcrossSlab", {1.0f, 0.25f, 0.5f}, {0.5f, 0.25f, 1.0f}, 0.0f, 0.0f},
    {"CubeOverCubesCorner", {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 0.3f, 0.2f},
    {"SmallTileOnLargeTile", {4.0f, 0.1f, 4.0f}, {0.2f, 0.1f, 0.3f}, -1.5f, 2.0f},
};

const hkReal flushTolerance = 0.1f; // (m)

struct FlushPose {
    hkTransform lower, upper;
    // (m) How far the pose lies from the origin.
    hkReal far;
};

// Tilts (about z, as a slope, and about an oblique axis) from 0 to 45 degrees, the upper box turned about the normal
// from 0 to 90 degrees and leaning by as little as rounding or one step's turning leaves it, its faces sunk into the
// lower's by `sink` (m; negative: lifted clear), near the origin and 1e4 away.
template <class Visit> void forEachFlushPose(const FlushTouchCase& c, hkReal sink, Visit visit) {
    const double degree = 3.14159265358979 / 180.0;
    const hkVector4 tiltAxes[2] = {hkVector4(0.0f, 0.0f, 1.0f), hkVector4(0.70710678f, 0.0f, 0.70710678f)};
    for (const hkVector4& tiltAxis : tiltAxes) {
        for (const double tilt : {0.0, 5.0, 17.0, 30.0, 40.0, 45.0}) {
            for (const double turn : {0.0, 10.0, 20.0, 30.0, 45.0, 60.0, 70.0, 80.0, 90.0}) {
                for (const hkReal lean : {0.0f, 2e-7f, -2e-6f}) {
                    for (const hkReal far : {0.0f, 1e4f}) {
                        hkRotation tiltRotation, turnRotation, leanRotation, turned;
                        tiltRotation.setAxisAngle(tiltAxis, hkReal(-tilt * degree));
                        turnRotation.setAxisAngle(hkVector4(0.0f, 1.0f, 0.0f), hkReal(turn * degree));
                        leanRotation.setAxisAngle(hkVector4(0.0f, 0.0f, 1.0f), lean);
                        FlushPose pose;
                        pose.far = far;
                        pose.lower.getRotation() = tiltRotation;
                        pose.lower.getTranslation().set(far, 0.5f * far, -0.25f * far);
                        turned.setMul(tiltRotation, turnRotation);
                        pose.upper.getRotation().setMul(turned, leanRotation);
                        const hkVector4 over(c.offsetX, c.lowerHalf(1) + c.upperHalf(1) - sink, c.offsetZ);
                        hkVector4 overInWorld;
                        overInWorld.setRotatedDir(tiltRotation, over);
                        pose.upper.getTranslation().setAdd4(pose.lower.getTranslation(), overInWorld);
                        SCOPED_TRACE(testing::Message() << "tilt " << tilt << " about (" << tiltAxis(0) << ", "
                                                        << tiltAxis(2) << "), turn " << turn << ", lean " << lean
                                                        << ", at " << far);
                        visit(pose);
                    }
                }
            }
        }
    }
}

// A fresh agent's first points for the pair, with the first body as given.
std::vector<hkContactPoint> firstFlushPoints(const hkpBoxShape& firstShape, const hkTransform& first,
                                             const hkpBoxShape& secondShape, const hkTransform& second) {
    hkpProcessCollisionInput input;
    input.tolerance = flushTolerance;
    hkpCollidable firstBody(&firstShape, &first), secondBody(&secondShape, &second);
    hkpAgent3ProcessInput in{};
    in.bodyA = &firstBody;
    in.bodyB = &secondBody;
    in.input = &input;
    IslandDouble island;
    RecordingContactMgr contactMgr;
    in.contactMgr = &contactMgr;
    in.aTb.setMulInverseMul(first, second);
    alignas(16) hkUint8 data[hkBoxBoxAgent3::DATA_SIZE];
    auto* agentData = reinterpret_cast<hkpAgentData*>(data);
    hkpAgentEntry entry{};
    hkBoxBoxAgent3::create(in, &entry, agentData);
    hkpProcessCollisionOutput output(&island);
    output.reset();
    hkBoxBoxAgent3::process(in, &entry, agentData, nullptr, output);
    std::vector<hkContactPoint> points;
    for (int i = 0; i < output.getNumContactPoints(); i++)
        points.push_back(output.contactPoints[i].contact);
    hkBoxBoxAgent3::destroy(&entry, agentData, &contactMgr, island, nullptr);
    return points;
}

// Every point at the faces' gap along the lower box's face normal (turned from the second body towards the first),
// on the second body's face and over the first's (each face grown by the tolerance, where the manifold takes corners
// from).
void expectPointsAtTheGap(const std::vector<hkContactPoint>& points, const BoxPairReference& reference,
                          bool lowerFirst, hkReal far) {
    // (m) The faces' gap along the lower box's y axis, the same everywhere on the patch.
    const double gap = reference.separation[1];
    // (m) Float positions 1e4 away are a millimetre apart.
    const double nearby = 1e-4 + 2e-7 * double(far);
    const double reach = double(flushTolerance) + nearby;
    for (size_t i = 0; i < points.size(); i++) {
        const hkContactPoint& p = points[i];
        EXPECT_NEAR(p.getDistance(), gap, 1e-5) << "point " << i;
        double facing = 0.0;
        for (int k = 0; k < 3; k++)
            facing += p.getNormal()(k) * reference.ra[k][1];
        EXPECT_GT(lowerFirst ? -facing : facing, 1.0 - 1e-6) << "point " << i << " normal";
        double inLower[3], inUpper[3];
        reference.frames(p.getPosition(), inLower, inUpper);
        // The lower box's top face, the upper's bottom face: the one of the second body holds the point.
        EXPECT_NEAR(inLower[1], reference.eA[1] + (lowerFirst ? gap : 0.0), nearby) << "point " << i;
        EXPECT_NEAR(inUpper[1], -reference.eB[1] - (lowerFirst ? 0.0 : gap), nearby) << "point " << i;
        for (const int k : {0, 2}) {
            EXPECT_LE(std::fabs(inLower[k]), reference.eA[k] + reach) << "point " << i << " off the lower face";
            EXPECT_LE(std::fabs(inUpper[k]), reference.eB[k] + reach) << "point " << i << " off the upper face";
        }
    }
}

// The corners of the contact patch that are box corners: each face's corners over the other face (within 1e-4 m of
// its rim), in the lower box's frame. A manifold of vertex points must hold every one: one holding a slab's one end
// lets the slab tip about that end until the other sinks in.
std::vector<std::array<double, 3>> flushPatchCorners(const BoxPairReference& reference) {
    const double slack = 1e-4;
    std::vector<std::array<double, 3>> corners;
    for (int k = 0; k < 4; k++) {
        const double sx = (k & 1) ? -1.0 : 1.0, sz = (k & 2) ? -1.0 : 1.0;
        // The lower's top face corner, seen from the upper box.
        const std::array<double, 3> lower = {sx * reference.eA[0], reference.eA[1], sz * reference.eA[2]};
        double inUpper[3];
        for (int j = 0; j < 3; j++) {
            inUpper[j] = 0.0;
            for (int i = 0; i < 3; i++)
                inUpper[j] += reference.r[i][j] * (lower[i] - reference.t[i]);
        }
        if (std::fabs(inUpper[0]) <= reference.eB[0] + slack && std::fabs(inUpper[2]) <= reference.eB[2] + slack)
            corners.push_back(lower);
        // The upper's bottom face corner, in the lower's frame.
        const double own[3] = {sx * reference.eB[0], -reference.eB[1], sz * reference.eB[2]};
        std::array<double, 3> upper;
        for (int i = 0; i < 3; i++)
            upper[i] =
                reference.t[i] + reference.r[i][0] * own[0] + reference.r[i][1] * own[1] + reference.r[i][2] * own[2];
        if (std::fabs(upper[0]) <= reference.eA[0] + slack && std::fabs(upper[2]) <= reference.eA[2] + slack)
            corners.push_back(upper);
    }
    return corners;
}

// A corner is held by a point across the patch from it (along the lower's face) by less than the tolerance: the
// manifold keeps one of two vertices so near.
void expectPatchCornersHeld(const std::vector<hkContactPoint>& points, const BoxPairReference& reference, hkReal far) {
    const double reach = double(flushTolerance) + 1e-4 + 2e-7 * double(far);
    for (const std::array<double, 3>& corner : flushPatchCorners(reference)) {
        bool held = false;
        for (const hkContactPoint& p : points) {
            double inLower[3], inUpper[3];
            reference.frames(p.getPosition(), inLower, inUpper);
            held |= std::hypot(inLower[0] - corner[0], inLower[2] - corner[2]) < reach;
        }
        EXPECT_TRUE(held) << "patch corner (" << corner[0] << ", " << corner[2]
                          << ") of the lower box's face missing from " << points.size() << " points";
    }
}

class BoxBoxFlushTouchTest : public BaseTestContext, public ::testing::WithParamInterface<FlushTouchCase> {};

// Sunk as deep as one free step of 1/240 s at g = 98 takes it, each box as the pair's first body: never reported
// apart, and the first manifold stands on the whole patch.
TEST_P(BoxBoxFlushTouchTest, OverlappingPairGetsItsWholePatch) {
    const FlushTouchCase& c = GetParam();
    hkpBoxShape lowerShape(c.lowerHalf, 0.0f), upperShape(c.upperHalf, 0.0f);
    int overlapping = 0;
    forEachFlushPose(c, 0.0015f, [&](const FlushPose& pose) {
        const BoxPairReference reference(lowerShape, pose.lower, upperShape, pose.upper);
        if (reference.bestSeparation() > 0.0)
            return;
        overlapping++;
        for (const bool lowerFirst : {true, false}) {
            SCOPED_TRACE(lowerFirst ? "lower first" : "upper first");
            const std::vector<hkContactPoint> points =
                lowerFirst ? firstFlushPoints(lowerShape, pose.lower, upperShape, pose.upper)
                           : firstFlushPoints(upperShape, pose.upper, lowerShape, pose.lower);
            EXPECT_GT(points.size(), 0u) << "reported apart";
            expectPointsAtTheGap(points, reference, lowerFirst, pose.far);
            expectPatchCornersHeld(points, reference, pose.far);
        }
    });
    EXPECT_GT(overlapping, 0);
}

// Lifted clear by a little (within the tolerance: points at the gap, none overlapping) and by more than the
// tolerance (no point).
TEST_P(BoxBoxFlushTouchTest, PairLiftedClearIsNeverReportedOverlapping) {
    const FlushTouchCase& c = GetParam();
    hkpBoxShape lowerShape(c.lowerHalf, 0.0f), upperShape(c.upperHalf, 0.0f);
    for (const hkReal lift : {0.002f, 0.12f}) {
        int clear = 0;
        forEachFlushPose(c, -lift, [&](const FlushPose& pose) {
            const BoxPairReference reference(lowerShape, pose.lower, upperShape, pose.upper);
            if (reference.bestSeparation() <= 0.0)
                return;
            clear++;
            const bool near = reference.bestSeparation() < double(flushTolerance);
            for (const bool lowerFirst : {true, false}) {
                SCOPED_TRACE(lowerFirst ? "lower first" : "upper first");
                const std::vector<hkContactPoint> points =
                    lowerFirst ? firstFlushPoints(lowerShape, pose.lower, upperShape, pose.upper)
                               : firstFlushPoints(upperShape, pose.upper, lowerShape, pose.lower);
                if (near) {
                    EXPECT_GT(points.size(), 0u) << "no point within the tolerance";
                    expectPointsAtTheGap(points, reference, lowerFirst, pose.far);
                } else {
                    EXPECT_EQ(points.size(), 0u) << "points beyond the tolerance";
                }
            }
        });
        EXPECT_GT(clear, 0) << "lift " << lift;
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, BoxBoxFlushTouchTest, ::testing::ValuesIn(flushTouchCases),
                         [](const ::testing::TestParamInfo<FlushTouchCase>& info) { return info.param.name; });

} // namespace

namespace {

class BoxBoxFlatPairsTest : public BaseTestContext {};

// Slabs of random sizes laid on each other at random offsets, tilted or not, turned at random, a quarter turn, not at
// all or by less than the parallel-edge limit, leaning or not: every overlapping pair gets a point in each order, and
// none deeper than the least penetration the double-precision axes give.
TEST_F(BoxBoxFlatPairsTest, OverlappingFlatPairsGetPointsNoDeeperThanTheirOverlap) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto randomHalf = [&] {
        const hkReal x = 0.2f + 2.0f * unit(random);
        const hkReal z = 0.2f + 2.0f * unit(random);
        return hkVector4(x, 0.25f, z);
    };
    int overlapping = 0;
    for (int n = 0; n < 20000; n++) {
        const hkVector4 lowerHalf = randomHalf();
        const hkVector4 upperHalf = n % 3 == 0 ? lowerHalf : randomHalf();
        hkpBoxShape lowerShape(lowerHalf, 0.0f), upperShape(upperHalf, 0.0f);
        hkVector4 tiltAxis(unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f);
        tiltAxis.normalize3();
        const hkReal tilt = n % 2 ? 0.0f : unit(random);
        const hkReal turns[4] = {0.0f, 1.5707963f, 1e-4f * unit(random), 3.14159f * unit(random)};
        const hkReal turn = turns[n % 4];
        const hkReal lean = n % 5 == 0 ? 0.0f : 1e-6f * (unit(random) - 0.5f);
        const bool centred = n % 7 == 0;
        const hkReal offsetX = centred ? 0.0f : (unit(random) - 0.5f) * 2.0f * (lowerHalf(0) + upperHalf(0));
        const hkReal offsetZ = centred ? 0.0f : (unit(random) - 0.5f) * 2.0f * (lowerHalf(2) + upperHalf(2));

        hkRotation tiltRotation, turnRotation, leanRotation, turned;
        tiltRotation.setAxisAngle(tiltAxis, tilt);
        turnRotation.setAxisAngle(hkVector4(0.0f, 1.0f, 0.0f), turn);
        leanRotation.setAxisAngle(hkVector4(0.0f, 0.0f, 1.0f), lean);
        hkTransform lower, upper;
        lower.getRotation() = tiltRotation;
        lower.getTranslation().setZero4();
        turned.setMul(tiltRotation, turnRotation);
        upper.getRotation().setMul(turned, leanRotation);
        const hkVector4 over(offsetX, lowerHalf(1) + upperHalf(1) - 0.0015f, offsetZ);
        upper.getTranslation().setRotatedDir(tiltRotation, over);

        const BoxPairReference reference(lowerShape, lower, upperShape, upper);
        const double least = reference.bestSeparation();
        if (least > 0.0)
            continue;
        overlapping++;
        for (const bool lowerFirst : {true, false}) {
            const std::vector<hkContactPoint> points = lowerFirst
                                                           ? firstFlushPoints(lowerShape, lower, upperShape, upper)
                                                           : firstFlushPoints(upperShape, upper, lowerShape, lower);
            SCOPED_TRACE(testing::Message() << "pose " << n << (lowerFirst ? ", lower first" : ", upper first"));
            EXPECT_GT(points.size(), 0u) << "reported apart";
            for (const hkContactPoint& p : points)
                EXPECT_GE(p.getDistance(), least - 1e-4) << "deeper than the overlap";
        }
    }
    EXPECT_GT(overlapping, 10000);
}

} // namespace

namespace {

// Every overlapping pair gets a point in each body order; none deeper than the least penetration the double-precision
// axes give, and each normal (from the second body towards the first) on the side of the first body's centre, as the
// separating axes are oriented. False when any of that fails.
bool expectDeepPairContacts(const hkpBoxShape& firstShape, const hkTransform& first, const hkpBoxShape& secondShape,
                            const hkTransform& second) {
    const BoxPairReference reference(firstShape, first, secondShape, second);
    const double least = reference.bestSeparation();
    EXPECT_LT(least, -1e-3) << "the pose does not overlap";
    bool sound = true;
    for (const bool given : {true, false}) {
        SCOPED_TRACE(given ? "as given" : "bodies swapped");
        const std::vector<hkContactPoint> points = given ? firstFlushPoints(firstShape, first, secondShape, second)
                                                         : firstFlushPoints(secondShape, second, firstShape, first);
        sound &= !points.empty();
        EXPECT_GT(points.size(), 0u) << "reported apart at an overlap of " << -least;
        hkVector4 towardsFirst;
        towardsFirst.setSub4(given ? first.getTranslation() : second.getTranslation(),
                             given ? second.getTranslation() : first.getTranslation());
        for (size_t i = 0; i < points.size(); i++) {
            const hkContactPoint& p = points[i];
            const bool shallowEnough = p.getDistance() >= least - 0.05 * flushTolerance - 1e-4;
            const bool facing = p.getNormal().dot3(towardsFirst) >= -1e-5f;
            sound &= shallowEnough && facing;
            EXPECT_TRUE(shallowEnough) << "point " << i << " at " << p.getDistance() << ", deeper than the overlap";
            EXPECT_TRUE(facing) << "point " << i << " normal on the wrong side";
        }
    }
    return sound;
}

struct DeepPose {
    const char* name;
    hkVector4 halfA, halfB;
    // Rows of the rotations, then the translations.
    hkReal rotationA[9], rotationB[9];
    hkVector4 translationA, translationB;
};

hkTransform deepPlacement(const hkReal (&rows)[9], const hkVector4& translation) {
    hkTransform t;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            t.getRotation()(i, j) = rows[3 * i + j];
    t.getTranslation() = translation;
    return t;
}

class BoxBoxDeepOverlapTest : public BaseTestContext {};

// Poses a random probe found reported apart.
TEST_F(BoxBoxDeepOverlapTest, ReproducedDeepPosesGetContacts) {
    static const DeepPose deepPoses[] = {
        // a general pose, 0.34 m deep
        {"GeneralPoseOverlapping34cm", {0x1.018e06p-4f, 0x1.0117cap+1f, 0x1.384c46p-1f}, {0x1.54db12p-1f, 0x1.4f4e2ep-1f, 0x1.fe45d6p-3f},
         {0x1.6edcfcp-1f, -0x1.60abe2p-1f, 0x1.c301e8p-4f, 0x1.267812p-1f, 0x1.586b3ap-1f, 0x1.dcafeap-2f, -0x1.9431e6p-2f, -0x1.14b68ap-2f, 0x1.c19eb4p-1f},
         {-0x1.d5ce8p-4f, 0x1.1de7a8p-1f, -0x1.a4a89cp-1f, -0x1.b9e4b4p-3f, -0x1.a4839cp-1f, -0x1.0e6254p-1f, -0x1.f07a8p-1f, 0x1.de0424p-4f, 0x1.b7afdp-3f},
         {0x0p+0f, -0x0p+0f, 0x0p+0f}, {-0x1.c0117p-6f, -0x1.6a174cp-3f, 0x1.a606eep-4f}},
        // a slab 0.12 thick wholly inside the other along its thickness, nearly flat, 0.26 m deep
        {"ThinSlabInsideAlongItsThickness", {0x1.253bccp-2f, 0x1.4e46c8p-1f, 0x1.71a7fep-2f}, {0x1.e6002cp-2f, 0x1.046f86p+1f, 0x1.f28dap-5f},
         {-0x1.0456a8p-2f, -0x1.65cbe4p-2f, 0x1.cdbb1ap-1f, -0x1.6a0d0ep-1f, 0x1.68159cp-1f, 0x1.2b93fp-4f, -0x1.51d0aap-1f, -0x1.3cfbd2p-1f, -0x1.b41a3p-2f},
         {-0x1.557308p-1f, -0x1.65a05ap-2f, -0x1.5105p-1f, 0x1.1bd828p-2f, 0x1.684b0ep-1f, -0x1.4ef2fap-1f, 0x1.622394p-1f, -0x1.3ccb5cp-1f, -0x1.7d6c5p-2f},
         {0x0p+0f, -0x0p+0f, 0x0p+0f}, {-0x1.b68c94p-3f, -0x1.a5cf5ep-4f, -0x1.a0bfa6p-5f}},
    };
    for (const DeepPose& pose : deepPoses) {
        SCOPED_TRACE(pose.name);
        hkpBoxShape a(pose.halfA, 0.0f), b(pose.halfB, 0.0f);
        expectDeepPairContacts(a, deepPlacement(pose.rotationA, pose.translationA), b,
                               deepPlacement(pose.rotationB, pose.translationB));
    }
}

// Boxes of random sizes at random orientations, centres up to a third of their reach apart (deep) or anywhere they
// may still overlap, and thin slabs laid nearly flat inside one another.
TEST_F(BoxBoxDeepOverlapTest, OverlappingRandomPairsGetContacts) {
    std::mt19937 random(23);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int overlapping = 0, failed = 0;
    // A few failed poses say enough.
    for (int n = 0; n < 30000 && failed < 10; n++) {
        const bool flat = n % 3 == 2;
        const auto randomHalf = [&] {
            const hkReal thin = flat ? 0.02f + 0.1f * unit(random) : 0.05f + 2.0f * unit(random);
            return hkVector4(0.05f + 2.0f * unit(random), 0.05f + 2.0f * unit(random), thin);
        };
        const hkVector4 halfA = randomHalf(), halfB = randomHalf();
        hkpBoxShape a(halfA, 0.0f), b(halfB, 0.0f);
        hkTransform ta = randomBoxPlacement(random, hkVector4(0.0f, 0.0f, 0.0f));
        hkTransform tb = randomBoxPlacement(random, hkVector4(0.0f, 0.0f, 0.0f));
        if (flat) {
            hkVector4 axis(unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f);
            axis.normalize3();
            hkRotation lean, turn, relative;
            lean.setAxisAngle(axis, 1e-3f * unit(random));
            turn.setAxisAngle(hkVector4(0.0f, 0.0f, 1.0f), 3.14159f * unit(random));
            relative.setMul(turn, lean);
            tb.getRotation().setMul(ta.getRotation(), relative);
        }
        hkVector4 direction(unit(random) - 0.5f, unit(random) - 0.5f, unit(random) - 0.5f);
        direction.normalize3();
        const hkReal reach = halfA.length3() + halfB.length3();
        const hkReal scale = n % 3 == 0 ? 0.3f * unit(random) : unit(random);
        tb.getTranslation().setMul4(scale * reach, direction);
        if (BoxPairReference(a, ta, b, tb).bestSeparation() >= -1e-3)
            continue;
        overlapping++;
        SCOPED_TRACE(testing::Message() << "pose " << n);
        failed += expectDeepPairContacts(a, ta, b, tb) ? 0 : 1;
    }
    EXPECT_EQ(failed, 0);
    EXPECT_GT(overlapping, failed ? 0 : 10000);
}

} // namespace
