#include "Collide/Util/hkpSweptTransformSamples.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {
// A body that turns about z during a step from t = 1 s to t = 1.5 s, with its centre of mass off its origin.
hkMotionState turningBody(hkReal angle) {
    hkMotionState ms{};
    ms.init(hkVector4(1.0f, 2.0f, 3.0f), hkQuaternion(0, 0, 0, 1));
    hkMotionStateSetCenterOfMassLocal(hkVector4(0.5f, 0.0f, 0.0f), ms);
    hkQuaternion end;
    end.setAxisAngle(hkVector4(0, 0, 1), angle < 3.0f ? angle : 3.0f);
    hkpStepInfo step{1.0f, 1.5f, 0.5f, 2.0f};
    hkMotionStateAdvanceTo(step, hkVector4(2.0f, 2.0f, 3.0f), end, ms);
    ms.deltaAngle(3) = angle;
    return ms;
}

TEST(SweptTransformSamplesTest, BodyAtRestHasNoSamples) {
    hkMotionState ms{};
    ms.init(hkVector4(1.0f, 2.0f, 3.0f), hkQuaternion(0, 0, 0, 1));
    hkpSweptTransformSamples out;
    hkpCalcSweptTransformSubSteps(&ms, out);
    EXPECT_EQ(out.numSamples, 0);
    EXPECT_EQ(out.motionState, &ms);
    EXPECT_TRUE(out.startTransform.isApproximatelyEqual(ms.transform, 0.0f));
}

TEST(SweptTransformSamplesTest, SampleCountsTimesAndFactors) {
    struct Case {
        hkReal angle;
        int numSamples;
        hkReal factor;
        hkReal firstFraction; // of the step, of the first sample
    };
    const Case cases[] = {
        {0.2f, 1, 1.0204082f, 0.0f},
        {0.5f, 1, 1.0f / (1.0f - 0.03125f), 0.5f},
        {1.0f, 2, 1.0824f, 1.0f / 3.546479f},
        {3.0f, 4, 1.0824f, 1.0f / 8.639437f},
        {std::numbers::pi_v<float>, 4, 1.0824f, 1.0f / 9.0f},
        // Beyond half a turn the four slots are spread as for half a turn.
        {10.0f, 4, 1.0824f, 1.0f / 9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const hkMotionState ms = turningBody(c.angle);
        hkpSweptTransformSamples out;
        hkpCalcSweptTransformSubSteps(&ms, out);
        ASSERT_EQ(out.numSamples, c.numSamples);
        for (int i = 0; i < out.numSamples; i++) {
            EXPECT_FLOAT_EQ(out.samples[i].m_translation(3), c.factor) << i;
        }
        // Each sample is the pose at its time: compare with the interpolation at that fraction.
        hkTransform expected;
        ms.sweptTransform.calcTransformAtTime(1.0f + 0.5f * c.firstFraction, expected);
        EXPECT_TRUE(out.samples[0].isApproximatelyEqual(expected, 1e-5f));

        hkTransform start;
        ms.sweptTransform.calcTransformAtTime(1.0f, start);
        EXPECT_TRUE(out.startTransform.isApproximatelyEqual(start, 0.0f));
        hkTransform identity;
        identity.setMul(out.inverseTransform, ms.transform);
        EXPECT_TRUE(identity.isApproximatelyEqual(hkTransform::getIdentity(), 1e-5f));
    }
}

TEST(SweptTransformSamplesTest, SmallAngleSampleIsTheStartTransform) {
    const hkMotionState ms = turningBody(0.2f);
    hkpSweptTransformSamples out;
    hkpCalcSweptTransformSubSteps(&ms, out);
    ASSERT_EQ(out.numSamples, 1);
    EXPECT_EQ(out.samples[0].m_translation(3), 1.0204082f);
    EXPECT_TRUE(out.samples[0].isApproximatelyEqual(out.startTransform, 0.0f));
}

TEST(SweptTransformSamplesTest, NaNAngleStaysWithinTheRecord) {
    const hkMotionState ms = turningBody(NAN);
    hkpSweptTransformSamples out;
    hkpCalcSweptTransformSubSteps(&ms, out);
    EXPECT_LE(out.numSamples, hkpSweptTransformSamples::MAX_SAMPLES);
}
} // namespace
