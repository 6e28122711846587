#pragma once

#include "Common/Base/Math/Matrix/hkTransform.h"
#include "Common/Base/Math/Quaternion/hkQuaternion.h"

// A body's pose over one simulation step: the poses at its start and end and the times that bound it.
// The pose at fraction f of the step has its centre of mass on the line between the two centres; its
// origin is that centre minus the rotated local centre of mass.
class alignas(16) hkSweptTransform {
public:
    // Both ends at the pose, start time 0, inverse duration 0, local centre of mass 0.
    void init(const hkVector4& position, const hkQuaternion& rotation);
    // The pose at a time by plain interpolation: normalize((1 - f) rotation0 + f rotation1).
    void calcTransformAtTime(hkReal time, hkTransform& transformOut) const;

    hkReal getBaseTime() const { return centerOfMass0(3); }
    hkReal getInvDeltaTime() const { return centerOfMass1(3); }

    hkVector4 centerOfMass0;     // world centre of mass at the start of the step (m); w: start time t0 (s)
    hkVector4 centerOfMass1;     // world centre of mass at the end (m); w: 1 / (t1 - t0), 0 for no duration (1/s)
    hkQuaternion rotation0;      // orientation at the start
    hkQuaternion rotation1;      // orientation at the end
    hkVector4 centerOfMassLocal; // centre of mass in the body's frame (m)
};

static_assert(sizeof(hkSweptTransform) == 80 && alignof(hkSweptTransform) == 16);

// The pose at a time by midpoint interpolation, f = (time - t0) / (t1 - t0).
void hkSweptTransformCalcTransformAtTimeViaMidpoint(const hkSweptTransform& st, hkReal time, hkTransform& transformOut);
// The same at f = ((baseTime - t0) + delta) / (t1 - t0); the split keeps precision late in long runs.
void hkSweptTransformCalcTransformAtTimePlusDelta(const hkSweptTransform& st, hkReal baseTime, hkReal delta,
                                                  hkTransform& transformOut);
// The same at a given fraction of the step.
void hkSweptTransformCalcTransformAtInterpolationValue(const hkSweptTransform& st, hkReal f, hkTransform& transformOut);

// Shared with the motion-state operations.
namespace hkSweptTransformInterpolation {
// The normalized rotation at fraction f: interpolation towards one step of 1 / sqrt iteration on the
// sum of the end rotations, which is cheaper than a slerp and close to it.
void midpointRotation(const hkSweptTransform& st, hkReal f, hkQuaternion& rotationOut);
// Rotation from q; translation x, y, z = centre - R centerOfMassLocal, w = centre.w.
void transformFromCentre(const hkQuaternion& q, const hkVector4& centre, const hkVector4& centerOfMassLocal,
                         hkTransform& transformOut);
} // namespace hkSweptTransformInterpolation
