/*
 * Checks how a body's swept state records one time step and how its pose is rebuilt from that
 * state at a given time. The fixture sets the state up in a fixed order: init at rest, then the
 * local centre of mass, then an advance over the step. The tests read poses back by fraction, by
 * time and by time plus delta, and alter the state through clipping, collapsing, placing and
 * moving the centre. Since gtest runs SetUp anew for each test, changes to ms do not carry over.
 */
#include "support/MathTestUtil.h"

#include "Common/Base/Math/SweptTransform/hkMotionState.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {
const hkVector4 sweptZAxis(0.0f, 0.0f, 1.0f, 0.0f);

// A body that turns by 1 rad about z and moves by (1, 2, 3) m during a step from t = 2 s to t = 4 s,
// with its centre of mass off its origin.
class SweptTransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The axis has unit length and lies across z, so this rotation does not commute with the
        // turn and a swapped multiplication order would show.
        start.setAxisAngle(hkVector4(0.6f, 0.8f, 0.0f), 0.4f);
        hkQuaternion turn;
        turn.setAxisAngle(sweptZAxis, 1.0f);
        // The turn is the left factor, so it acts after start and about the world z axis;
        // deltaAngle is therefore expected along z although start is tilted.
        end.setMul(turn, start);
        ms = hkMotionState{};
        ms.init(hkVector4(1.0f, 2.0f, 3.0f), start);
        hkMotionStateSetCenterOfMassLocal(hkVector4(0.5f, 0.0f, -0.25f), ms);
        // Read after the local centre is set, since that call moves the world centre off the
        // body's origin. The expected end positions are offsets from this value.
        startCentre = ms.sweptTransform.centerOfMass0;
        hkpStepInfo step{2.0f, 4.0f, 2.0f, 0.5f};
        hkVector4 endCentre;
        endCentre.setAdd4(startCentre, hkVector4(1.0f, 2.0f, 3.0f));
        hkMotionStateAdvanceTo(step, endCentre, end, ms);
        // AdvanceTo made the old end (the rest pose) the start.
        ASSERT_EQ(ms.sweptTransform.getBaseTime(), 2.0f);
    }

    // The pose's origin must be the centre of mass minus the rotated local centre.
    void expectConsistentPose(const hkTransform& t, const hkVector4& centre, const hkVector4& local) {
        // Gives R * local + origin, which lands on centre only if the origin was derived with the
        // same R that the pose stores.
        hkVector4 mapped;
        mapped.setTransformedPos(t, local);
        expectVectorNear(mapped, centre, 1e-5f);
        EXPECT_TRUE(t.m_rotation.isOrthonormal(1e-5f));
    }

    hkQuaternion start, end;
    hkVector4 startCentre;
    hkMotionState ms;
};

// Poses hold matrices while the expected rotations are quaternions. Going through the matrix also
// makes q and -q compare equal.
hkRotation rotationOf(const hkQuaternion& q) {
    hkRotation r;
    r.set(q);
    return r;
}

TEST_F(SweptTransformTest, AdvanceToRecordsTheStepsRotation) {
    // xyz is the turn as axis times angle and w is the angle alone, so 1 rad about z reads (0, 0,
    // 1, 1).
    expectVectorNear(ms.deltaAngle, hkVector4(0.0f, 0.0f, 1.0f, 1.0f), 1e-6f, 4);
    EXPECT_EQ(ms.sweptTransform.getInvDeltaTime(), 0.5f);
    expectConsistentPose(ms.transform, ms.sweptTransform.centerOfMass1, ms.sweptTransform.centerOfMassLocal);
    EXPECT_TRUE(ms.transform.m_rotation.isApproximatelyEqual(rotationOf(end), 1e-6f));

    // Advancing to the same rotation records no turn.
    hkpStepInfo next{4.0f, 6.0f, 2.0f, 0.5f};
    hkMotionStateAdvanceTo(next, ms.sweptTransform.centerOfMass1, end, ms);
    // Equal rotations must give an exact zero, with no rounding residue and no NaN from
    // normalising an axis of zero length.
    expectVectorNear(ms.deltaAngle, hkVector4::getZero(), 0.0f, 4);
    EXPECT_EQ(ms.sweptTransform.getBaseTime(), 4.0f);
}

TEST_F(SweptTransformTest, InterpolationAtTheEndsAndMiddle) {
    const hkSweptTransform& st = ms.sweptTransform;
    struct Case {
        hkReal f;
        hkQuaternion expected;
    };
    hkQuaternion middle;
    // The normalised sum of two quaternions is the rotation halfway between them if their dot
    // product is positive. Here it is cos(0.5), about 0.88, as the turn between them is 1 rad. At
    // 0, 0.5 and 1 a normalised blend and a turn at constant rate agree, so these expected values
    // fit either scheme.
    middle.m_vec.setAdd4(start.m_vec, end.m_vec);
    middle.normalize();
    const Case cases[] = {{0.0f, start}, {1.0f, end}, {0.5f, middle}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        hkTransform byFraction, byTime, plusDelta;
        hkSweptTransformCalcTransformAtInterpolationValue(st, c.f, byFraction);
        EXPECT_TRUE(byFraction.m_rotation.isApproximatelyEqual(rotationOf(c.expected), 1e-6f));
        hkVector4 centre;
        centre.setInterpolate4(st.centerOfMass0, st.centerOfMass1, c.f);
        expectConsistentPose(byFraction, centre, st.centerOfMassLocal);

        // Fraction f lies at time 2 + 2f, for example 3 s for f = 0.5. These values convert back
        // exactly in float, so no tolerance is needed.
        hkSweptTransformCalcTransformAtTimeViaMidpoint(st, 2.0f + 2.0f * c.f, byTime);
        EXPECT_TRUE(byTime.isApproximatelyEqual(byFraction, 0.0f));
        // The same instant split in two: for f = 0.5, 1.5 + 1.5 = 3 s.
        hkSweptTransformCalcTransformAtTimePlusDelta(st, 1.5f, 0.5f + 2.0f * c.f, plusDelta);
        EXPECT_TRUE(plusDelta.isApproximatelyEqual(byFraction, 1e-6f));
    }
}

TEST_F(SweptTransformTest, PlainInterpolationBlendsTheEndRotations) {
    const hkSweptTransform& st = ms.sweptTransform;
    hkQuaternion middle;
    middle.m_vec.setAdd4(start.m_vec, end.m_vec);
    middle.normalize();
    const std::pair<hkReal, hkQuaternion> cases[] = {{2.0f, start}, {3.0f, middle}, {4.0f, end}};
    for (const auto& [time, expected] : cases) {
        SCOPED_TRACE(time);
        hkTransform plain;
        st.calcTransformAtTime(time, plain);
        EXPECT_TRUE(plain.m_rotation.isApproximatelyEqual(rotationOf(expected), 1e-6f));
        hkVector4 centre;
        centre.setInterpolate4(st.centerOfMass0, st.centerOfMass1, (time - 2.0f) * 0.5f);
        expectConsistentPose(plain, centre, st.centerOfMassLocal);
        // The translation's w carries the blended time values.
        EXPECT_EQ(plain.m_translation(3), centre(3));
    }
}

TEST_F(SweptTransformTest, NoDurationGivesTheStartPoseAtAnyTime) {
    hkMotionState rest{};
    rest.init(hkVector4(1.0f, 2.0f, 3.0f), start);
    EXPECT_EQ(rest.objectRadius, 1.0f);
    // A state without duration has nothing to interpolate, so times before, at and after zero must
    // all give the initial pose and no division by a zero length may show.
    for (hkReal time : {-5.0f, 0.0f, 7.0f}) {
        hkTransform plain, midpoint;
        rest.sweptTransform.calcTransformAtTime(time, plain);
        hkSweptTransformCalcTransformAtTimeViaMidpoint(rest.sweptTransform, time, midpoint);
        EXPECT_TRUE(plain.isApproximatelyEqual(rest.transform, 1e-6f));
        EXPECT_TRUE(midpoint.isApproximatelyEqual(rest.transform, 1e-6f));
    }
}

TEST_F(SweptTransformTest, ClipEndToTheStartUsesTheSmallestFraction) {
    // Clipping to the start asks for fraction 0, which would make the new inverse duration
    // infinite. The fraction is held at 1.1920929e-7 (2^-23) instead, so the inverse duration
    // grows by 2^23 = 8388608, from 0.5 to 4194304, and the 1 rad turn shrinks to 1.1920929e-7.
    hkMotionStateClipEndToTime(2.0f, ms);
    const hkReal ratio = ms.sweptTransform.getInvDeltaTime() / 0.5f;
    EXPECT_NEAR(ratio, 8388608.0f, 1.0f);
    EXPECT_NEAR(ms.deltaAngle(3), 1.1920929e-7f, 1e-12f);
    expectVectorNear(ms.sweptTransform.centerOfMass1, startCentre, 1e-5f);
    EXPECT_TRUE(ms.transform.m_rotation.isApproximatelyEqual(rotationOf(start), 1e-5f));
}

TEST_F(SweptTransformTest, ClipEndHalfwayKeepsTheStart) {
    hkTransform expected;
    // Taken before the clip, which overwrites the end this pose is interpolated from.
    hkSweptTransformCalcTransformAtTimeViaMidpoint(ms.sweptTransform, 3.0f, expected);
    const hkSweptTransform before = ms.sweptTransform;
    hkMotionStateClipEndToTime(3.0f, ms);
    // The step now runs from 2 s to 3 s, so the inverse duration doubles to 1 and half of the 1
    // rad turn is left.
    EXPECT_EQ(ms.sweptTransform.getInvDeltaTime(), 1.0f);
    EXPECT_NEAR(ms.deltaAngle(3), 0.5f, 1e-6f);
    EXPECT_TRUE(ms.transform.isApproximatelyEqual(expected, 1e-6f));
    // Compared as 16 raw bytes so that w counts too; the start may not change by a single bit.
    EXPECT_EQ(std::memcmp(&ms.sweptTransform.centerOfMass0, &before.centerOfMass0, 16), 0);
    EXPECT_EQ(std::memcmp(&ms.sweptTransform.rotation0, &before.rotation0, 16), 0);
}

TEST_F(SweptTransformTest, ClipEndPastTheEndExtrapolatesTheStep) {
    // The step runs from 2 s to 4 s; a later time stretches it along the same motion.
    for (const hkReal time : {5.0f, 40.0f}) {
        SCOPED_TRACE(time);
        // Fractions above 1: 5 s gives 1.5 and 40 s gives 19.
        const hkReal f = (time - 2.0f) * 0.5f;
        hkMotionState clipped = ms;
        hkTransform expected;
        hkSweptTransformCalcTransformAtTimeViaMidpoint(ms.sweptTransform, time, expected);
        hkMotionStateClipEndToTime(time, clipped);
        EXPECT_FLOAT_EQ(clipped.sweptTransform.getInvDeltaTime(), 0.5f / f);
        // The angle is not wrapped to a full turn: at 40 s it must read 19 rad, about three
        // revolutions.
        EXPECT_NEAR(clipped.deltaAngle(2), f, 1e-5f);
        EXPECT_NEAR(clipped.deltaAngle(3), f, 1e-5f);
        hkVector4 centre;
        centre.setAdd4(startCentre, hkVector4(f, 2.0f * f, 3.0f * f));
        expectVectorNear(clipped.sweptTransform.centerOfMass1, centre, 1e-4f);
        EXPECT_TRUE(clipped.transform.isApproximatelyEqual(expected, 1e-4f));
        expectConsistentPose(clipped.transform, clipped.sweptTransform.centerOfMass1,
                             clipped.sweptTransform.centerOfMassLocal);
    }
}

TEST_F(SweptTransformTest, ClipEndToANonFiniteTimeKeepsTheStateFinite) {
    // NaN clips to the smallest fraction; an infinite time leaves the step as it is instead of turning it into NaN.
    struct Case {
        hkReal time;
        hkReal invDeltaTime;
        hkReal angle;
    };
    const Case cases[] = {{std::numeric_limits<hkReal>::quiet_NaN(), 0.5f / 1.1920929e-7f, 1.1920929e-7f},
                          {std::numeric_limits<hkReal>::infinity(), 0.5f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        hkMotionState clipped = ms;
        hkMotionStateClipEndToTime(c.time, clipped);
        EXPECT_FLOAT_EQ(clipped.sweptTransform.getInvDeltaTime(), c.invDeltaTime);
        EXPECT_NEAR(clipped.deltaAngle(3), c.angle, 1e-6f);
        for (int i = 0; i < 3; i++) {
            EXPECT_TRUE(std::isfinite(clipped.sweptTransform.centerOfMass1(i))) << i;
            EXPECT_TRUE(std::isfinite(clipped.transform.m_translation(i))) << i;
        }
        EXPECT_TRUE(clipped.transform.m_rotation.isOrthonormal(1e-5f));
    }
}

TEST_F(SweptTransformTest, CollapseToTime) {
    // A copy, so that the second half of the test still starts from the full step.
    hkMotionState early = ms;
    hkMotionStateCollapseToTime(1.0f, early); // before the start: collapses to the start
    EXPECT_EQ(early.sweptTransform.getBaseTime(), 2.0f);
    EXPECT_EQ(early.sweptTransform.getInvDeltaTime(), 0.0f);
    expectVectorNear(early.sweptTransform.centerOfMass1, startCentre, 1e-6f);
    EXPECT_TRUE(early.transform.m_rotation.isApproximatelyEqual(rotationOf(start), 1e-6f));

    hkTransform expected;
    hkSweptTransformCalcTransformAtTimeViaMidpoint(ms.sweptTransform, 3.0f, expected);
    hkMotionStateCollapseToTime(3.0f, ms);
    EXPECT_EQ(ms.sweptTransform.getBaseTime(), 3.0f);
    EXPECT_EQ(ms.sweptTransform.getInvDeltaTime(), 0.0f);
    EXPECT_EQ(std::memcmp(&ms.sweptTransform.rotation0, &ms.sweptTransform.rotation1, 16), 0);
    EXPECT_TRUE(ms.transform.isApproximatelyEqual(expected, 1e-6f));
    // Unlike clipping, collapsing leaves deltaAngle alone: it still holds the whole 1 rad although
    // the pose stops halfway.
    expectVectorNear(ms.deltaAngle, hkVector4(0.0f, 0.0f, 1.0f, 1.0f), 1e-6f, 4);
}

TEST_F(SweptTransformTest, PlacingTheBodyPutsItAtRestKeepingTheStartTime) {
    const hkVector4 position(-4.0f, 5.0f, 6.0f);
    hkQuaternion rotation;
    rotation.setAxisAngle(sweptZAxis, -0.3f);
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, which lets the three
        // ways of placing the body share one set of checks.
        void (*place)(hkMotionState&, const hkVector4&, const hkQuaternion&);
    };
    const Case cases[] = {
        {"position and rotation", [](hkMotionState& m, const hkVector4& p,
                                     const hkQuaternion& q) { hkMotionStateSetPositionAndRotation(p, q, m); }},
        {"transform",
         [](hkMotionState& m, const hkVector4& p, const hkQuaternion& q) {
             hkTransform t;
             t.m_rotation.set(q);
             t.m_translation = p;
             hkMotionStateSetTransform(t, m);
         }},
        {"rotation then position",
         [](hkMotionState& m, const hkVector4& p, const hkQuaternion& q) {
             hkMotionStateSetRotation(q, m);
             hkMotionStateSetPosition(p, m);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkMotionState m = ms;
        c.place(m, position, rotation);
        const hkSweptTransform& st = m.sweptTransform;
        EXPECT_EQ(st.getBaseTime(), 2.0f);
        EXPECT_EQ(st.getInvDeltaTime(), 0.0f);
        expectVectorNear(m.deltaAngle, hkVector4::getZero(), 0.0f, 4);
        // Exact, so the position has to be kept as given; recovering it from the centre of mass
        // would add rounding.
        expectVectorNear(m.transform.m_translation, position, 0.0f);
        EXPECT_TRUE(m.transform.m_rotation.isApproximatelyEqual(rotationOf(rotation), 1e-6f));
        expectVectorNear(st.centerOfMass0, st.centerOfMass1, 0.0f);
        expectConsistentPose(m.transform, st.centerOfMass0, st.centerOfMassLocal);
        expectVectorNear(st.rotation0.m_vec, st.rotation1.m_vec, 0.0f, 4);
    }
}

TEST_F(SweptTransformTest, MovingTheLocalCentreKeepsThePoseAndTimes) {
    const hkTransform before = ms.transform;
    const hkVector4 newLocal(-1.0f, 0.5f, 2.0f);
    hkMotionStateSetCenterOfMassLocal(newLocal, ms);
    EXPECT_EQ(ms.sweptTransform.getBaseTime(), 2.0f);
    EXPECT_EQ(ms.sweptTransform.getInvDeltaTime(), 0.5f);
    // The world centre must move to where the old pose puts the new local point, or the origin
    // derived from it would jump.
    expectConsistentPose(before, ms.sweptTransform.centerOfMass1, newLocal);
    // A transform that hides the fixture's quaternion of the same name. Rebuilding the pose
    // subtracts the rotated new local centre from the new world centre, and the two changes must
    // cancel.
    hkTransform end;
    hkSweptTransformCalcTransformAtInterpolationValue(ms.sweptTransform, 1.0f, end);
    EXPECT_TRUE(end.isApproximatelyEqual(before, 1e-5f));
}

TEST_F(SweptTransformTest, SetTimeInfo) {
    hkMotionStateSetTimeInfo(0.0f, 0.0f, ms);
    EXPECT_EQ(ms.sweptTransform.getBaseTime(), 0.0f);
    EXPECT_EQ(ms.sweptTransform.getInvDeltaTime(), 0.0f);
}
} // namespace
