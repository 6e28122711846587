/*
 * Places, cuts, stretches and advances the simulation step held in a body's motion state. The
 * operations rewrite the ends of the swept transform, then either derive the current pose from the
 * new end or derive both centres from a given pose. Start time and inverse duration sit in the w
 * lanes of the two centres, so a whole-vector write to a centre overwrites them and they must be
 * stored again afterwards.
 */
#include "Common/Base/Math/SweptTransform/hkMotionState.h"

#include <limits>

using hkSweptTransformInterpolation::midpointRotation;
using hkSweptTransformInterpolation::transformFromCentre;

namespace {
// Floor for the clipped fraction, which later divides the inverse duration and so must not be
// zero.
constexpr hkReal smallestFraction = 1.1920929e-7f;

void setTransformFromEnd(hkMotionState& ms) {
    const hkSweptTransform& st = ms.sweptTransform;
    transformFromCentre(st.rotation1, st.centerOfMass1, st.centerOfMassLocal, ms.transform);
}

// Both centres = position + R centerOfMassLocal (w = position.w); then the start time is put back and
// the inverse duration cleared: the step keeps its start but has no duration.
void placeCentresAtRest(const hkVector4& position, hkMotionState& ms) {
    hkSweptTransform& st = ms.sweptTransform;
    const hkReal startTime = st.getBaseTime();
    hkVector4 offset;
    // Reads the matrix, not the quaternions, so a caller that changes the orientation must set
    // transform.m_rotation first.
    offset.setRotatedDir(ms.transform.m_rotation, st.centerOfMassLocal);
    st.centerOfMass0.setAdd4(position, offset);
    st.centerOfMass1 = st.centerOfMass0;
    st.centerOfMass0(3) = startTime;
    st.centerOfMass1(3) = 0.0f;
}
} // namespace

void hkMotionState::init(const hkVector4& position, const hkQuaternion& rotation) {
    sweptTransform.init(position, rotation);
    transform.m_rotation.set(rotation);
    transform.m_translation = position;
    deltaAngle.setZero4();
    objectRadius = 1.0f;
}

// Placing the body at rest clears the inverse duration, so set the times after that, not before.
void hkMotionStateSetTimeInfo(hkReal startTime, hkReal invDeltaTime, hkMotionState& ms) {
    ms.sweptTransform.centerOfMass0(3) = startTime;
    ms.sweptTransform.centerOfMass1(3) = invDeltaTime;
}

void hkMotionStateClipEndToTime(hkReal time, hkMotionState& ms) {
    hkSweptTransform& st = ms.sweptTransform;
    const hkReal invDeltaTime = st.getInvDeltaTime();
    hkReal f = (time - st.getBaseTime()) * invDeltaTime;
    // The negated test also catches a NaN fraction, along with times at or before the start.
    if (!(f > smallestFraction)) {
        f = smallestFraction;
    }
    // A time past the end stretches the step; an infinite one cannot, and would turn the pose into NaN, so it
    // leaves the step as it is.
    if (f == std::numeric_limits<hkReal>::infinity()) {
        f = 1.0f;
    }
    hkQuaternion rotation;
    midpointRotation(st, f, rotation);
    st.rotation1 = rotation;
    hkVector4 centre;
    centre.setInterpolate4(st.centerOfMass0, st.centerOfMass1, f);
    // The step is now f times as long: with start 2, inverse duration 4 and time 2.125, f is 0.5
    // and the inverse becomes 8. The interpolation had left a mix of both w lanes here.
    centre(3) = invDeltaTime / f;
    st.centerOfMass1 = centre;
    ms.deltaAngle.mul4(f);
    setTransformFromEnd(ms);
}

void hkMotionStateCollapseToTime(hkReal time, hkMotionState& ms) {
    hkSweptTransform& st = ms.sweptTransform;
    // An earlier or NaN time becomes the start, so f is 0; a time past the end extrapolates.
    if (!(st.getBaseTime() < time)) {
        time = st.getBaseTime();
    }
    const hkReal f = (time - st.getBaseTime()) * st.getInvDeltaTime();
    hkQuaternion rotation;
    midpointRotation(st, f, rotation);
    st.rotation0 = rotation;
    st.rotation1 = rotation;
    hkVector4 centre;
    centre.setInterpolate4(st.centerOfMass0, st.centerOfMass1, f);
    st.centerOfMass0 = centre;
    st.centerOfMass1 = centre;
    st.centerOfMass0(3) = time;
    st.centerOfMass1(3) = 0.0f;
    setTransformFromEnd(ms);
}

void hkMotionStateSetPositionAndRotation(const hkVector4& position, const hkQuaternion& rotation, hkMotionState& ms) {
    ms.deltaAngle.setZero4();
    ms.sweptTransform.rotation0 = rotation;
    ms.sweptTransform.rotation1 = rotation;
    ms.transform.m_rotation.set(rotation);
    ms.transform.m_translation = position;
    placeCentresAtRest(position, ms);
}

void hkMotionStateSetTransform(const hkTransform& transform, hkMotionState& ms) {
    ms.deltaAngle.setZero4();
    hkQuaternion rotation;
    rotation.setFromRotation(transform.m_rotation);
    ms.sweptTransform.rotation0 = rotation;
    ms.sweptTransform.rotation1 = rotation;
    ms.transform = transform;
    placeCentresAtRest(transform.m_translation, ms);
}

void hkMotionStateSetPosition(const hkVector4& position, hkMotionState& ms) {
    ms.deltaAngle.setZero4();
    ms.transform.m_translation = position;
    placeCentresAtRest(position, ms);
    // The pose keeps the end's orientation, so the start must take it too or the step would still
    // contain a turn.
    ms.sweptTransform.rotation0 = ms.sweptTransform.rotation1;
}

void hkMotionStateSetRotation(const hkQuaternion& rotation, hkMotionState& ms) {
    // The origin stays put: the body turns about it, and an off-origin centre of mass moves.
    const hkVector4 position = ms.transform.m_translation;
    hkMotionStateSetPositionAndRotation(position, rotation, ms);
}

void hkMotionStateSetCenterOfMassLocal(const hkVector4& centerOfMassLocal, hkMotionState& ms) {
    hkSweptTransform& st = ms.sweptTransform;
    hkVector4 change;
    change.setSub4(centerOfMassLocal, st.centerOfMassLocal);
    hkVector4 worldChange;
    worldChange.setRotatedDir(ms.transform.m_rotation, change);
    st.centerOfMassLocal = centerOfMassLocal;
    // The end's origin is its centre minus R centerOfMassLocal, so adding the rotated change keeps
    // it in place. The loop stops before w, which holds the times.
    for (int i = 0; i < 3; i++) {
        st.centerOfMass0(i) += worldChange(i);
        st.centerOfMass1(i) += worldChange(i);
    }
}

void hkMotionStateAdvanceTo(const hkpStepInfo& stepInfo, const hkVector4& centerOfMass, const hkQuaternion& rotation,
                            hkMotionState& ms) {
    hkSweptTransform& st = ms.sweptTransform;
    st.centerOfMass0 = st.centerOfMass1;
    st.rotation0 = st.rotation1;
    st.centerOfMass1 = centerOfMass;
    st.rotation1 = rotation;

    hkQuaternion change;
    // rotation0 already holds the old end, so this is the turn made during the new step.
    change.setMulInverse(rotation, st.rotation0);
    const hkReal angle = change.getAngle();
    hkVector4 axis;
    // A vector part this short gives no dependable direction, so the axis becomes zero.
    if (change.m_vec.length3() > 1.1920929e-7f) {
        hkQuaternionGetSignedAxis(change, axis);
    } else {
        axis.setZero4();
    }
    ms.deltaAngle.setMul4(angle, axis);
    // Must follow the product, which writes all four lanes.
    ms.deltaAngle(3) = angle;

    st.centerOfMass0(3) = stepInfo.startTime;
    st.centerOfMass1(3) = stepInfo.invDeltaTime;
    setTransformFromEnd(ms);
}
