#include "Collide/Util/hkpSweptTransformSamples.h"

#include <numbers>

namespace {
constexpr hkReal halfTurn = std::numbers::pi_v<hkReal>; // (rad)
constexpr hkReal quarterTurn = halfTurn / 4.0f;         // (rad)
constexpr hkReal eighthTurn = halfTurn / 8.0f;          // (rad)
constexpr hkReal spacedSampleFactor = 1.0824f;          // bit pattern 0x3F8A8C15: 1 / cos(pi / 8)

void addSample(const hkSweptTransform& st, hkReal time, hkReal factor, hkpSweptTransformSamples& out) {
    hkTransform& sample = out.samples[out.numSamples++];
    st.calcTransformAtTime(time, sample);
    sample.m_translation(3) = factor;
}
} // namespace

void hkpCalcSweptTransformSubSteps(const hkMotionState* motionState, hkpSweptTransformSamples& out) {
    const hkSweptTransform& st = motionState->sweptTransform;
    out.motionState = motionState;
    out.inverseTransform.setInverse(motionState->transform);
    st.calcTransformAtTime(st.getBaseTime(), out.startTransform);
    out.numSamples = 0;

    const hkReal invDeltaTime = st.getInvDeltaTime();
    if (invDeltaTime == 0.0f) {
        return;
    }
    const hkReal deltaTime = 1.0f / invDeltaTime;
    const hkReal t0 = st.getBaseTime();
    const hkReal angle = motionState->deltaAngle(3);

    if (angle <= eighthTurn) {
        out.samples[0] = out.startTransform;
        out.samples[0].m_translation(3) = 1.0f / (1.0f - angle * angle * 0.5f);
        out.numSamples = 1;
    } else if (angle <= quarterTurn) {
        addSample(st, t0 + deltaTime * 0.5f, 1.0f / (1.0f - angle * angle * 0.25f * 0.5f), out);
    } else {
        // Each sample covers a quarter turn. A step never turns more than half a turn; a larger (or NaN)
        // angle from elsewhere is treated as half a turn, so the four slots still span the step.
        const hkReal sweptAngle = angle <= halfTurn ? angle : halfTurn;
        const hkReal n = (sweptAngle + eighthTurn) / eighthTurn;
        for (int k = 1; hkReal(k) < n && out.numSamples < hkpSweptTransformSamples::MAX_SAMPLES; k += 2) {
            addSample(st, t0 + (hkReal(k) / n) * deltaTime, spacedSampleFactor, out);
        }
    }
}
