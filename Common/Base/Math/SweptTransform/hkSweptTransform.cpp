/*
 * Computes a body's pose at a time or fraction within a step. Times become a fraction through the
 * start time and inverse duration; rotation and centre of mass are then interpolated separately,
 * and the origin is recovered from the centre last. Fractions are not clamped, so those outside 0
 * to 1 extrapolate.
 */
#include "Common/Base/Math/SweptTransform/hkSweptTransform.h"

namespace hkSweptTransformInterpolation {
void midpointRotation(const hkSweptTransform& st, hkReal f, hkQuaternion& rotationOut) {
    hkVector4 sum;
    sum.setAdd4(st.rotation0.m_vec, st.rotation1.m_vec);
    const hkReal n = sum.dot4(sum);
    // One step of the iteration for 1 / sqrt(n) from 0.75 - 0.125 n; mid is not of unit length, only
    // the final result is normalized.
    const hkReal k0 = 0.75f - 0.125f * n;
    // For equal unit ends n is 4, k0 is 0.25 and k is 0.34375, so mid is 0.6875 times the
    // rotation; the final normalize removes that shortfall.
    const hkReal k = k0 * (1.5f - 0.5f * n * (k0 * k0));
    hkVector4 mid;
    mid.setMul4(k, sum);
    hkQuaternion q;
    if (f < 0.5f) {
        // Each half of the step gets its own 0 to 1 range: f = 0.25 gives u = 0.5, halfway from
        // rotation0 to mid.
        const hkReal u = 2.0f * f;
        q.m_vec.setInterpolate4(st.rotation0.m_vec, mid, u);
    } else {
        // Also for a NaN fraction.
        const hkReal u = 2.0f * f - 1.0f;
        q.m_vec.setInterpolate4(mid, st.rotation1.m_vec, u);
    }
    q.normalize();
    // Written last, so rotationOut may be one of st's own rotations.
    rotationOut = q;
}

void transformFromCentre(const hkQuaternion& q, const hkVector4& centre, const hkVector4& centerOfMassLocal,
                         hkTransform& transformOut) {
    transformOut.m_rotation.set(q);
    hkVector4 offset;
    // Needs the matrix set just above. With centre (5, 0, 0), local centre (1, 0, 0) and no
    // rotation, the origin is (4, 0, 0).
    offset.setRotatedDir(transformOut.m_rotation, centerOfMassLocal);
    transformOut.m_translation.setSub4(centre, offset);
}
} // namespace hkSweptTransformInterpolation

namespace {
void transformAtFraction(const hkSweptTransform& st, hkReal f, hkTransform& transformOut) {
    hkQuaternion q;
    hkSweptTransformInterpolation::midpointRotation(st, f, q);
    hkVector4 centre;
    centre.setInterpolate4(st.centerOfMass0, st.centerOfMass1, f);
    hkSweptTransformInterpolation::transformFromCentre(q, centre, st.centerOfMassLocal, transformOut);
}
} // namespace

void hkSweptTransform::init(const hkVector4& position, const hkQuaternion& rotation) {
    // w is the start time, so the position's own w is not carried over.
    centerOfMass0.set(position(0), position(1), position(2), 0.0f);
    centerOfMass1 = centerOfMass0;
    rotation0 = rotation;
    rotation1 = rotation;
    centerOfMassLocal.setZero4();
}

void hkSweptTransform::calcTransformAtTime(hkReal time, hkTransform& transformOut) const {
    // With no duration the inverse is 0, so a finite time gives f = 0, the start pose.
    const hkReal f = (time - getBaseTime()) * getInvDeltaTime();
    hkQuaternion q;
    q.m_vec.setInterpolate4(rotation0.m_vec, rotation1.m_vec, f);
    q.normalize();
    hkVector4 centre;
    centre.setInterpolate4(centerOfMass0, centerOfMass1, f);
    hkSweptTransformInterpolation::transformFromCentre(q, centre, centerOfMassLocal, transformOut);
}

void hkSweptTransformCalcTransformAtTimeViaMidpoint(const hkSweptTransform& st, hkReal time,
                                                    hkTransform& transformOut) {
    transformAtFraction(st, (time - st.getBaseTime()) * st.getInvDeltaTime(), transformOut);
}

void hkSweptTransformCalcTransformAtTimePlusDelta(const hkSweptTransform& st, hkReal baseTime, hkReal delta,
                                                  hkTransform& transformOut) {
    // Subtracting the two large times first leaves a small number to add delta to. Near 1000 s
    // floats are about 0.00006 s apart, so baseTime + delta would lose the finer part of delta.
    const hkReal sinceStart = baseTime - st.getBaseTime();
    transformAtFraction(st, (sinceStart + delta) * st.getInvDeltaTime(), transformOut);
}

void hkSweptTransformCalcTransformAtInterpolationValue(const hkSweptTransform& st, hkReal f,
                                                       hkTransform& transformOut) {
    transformAtFraction(st, f, transformOut);
}
