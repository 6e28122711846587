#pragma once

#include "Common/Base/Math/SweptTransform/hkSweptTransform.h"
#include "Common/Base/Math/SweptTransform/hkpStepInfo.h"

#include <cstddef>

// A moving body's state over a simulation step: its current pose, the step's swept transform, the
// rotation made during the step and a few per-body limits.
class alignas(16) hkMotionState {
public:
    // Both swept ends at the pose, time 0, inverse duration 0; deltaAngle 0, objectRadius 1.
    // Damping, maxima and deactivation class keep their values.
    void init(const hkVector4& position, const hkQuaternion& rotation);

    hkTransform transform;           // current pose, body frame to world
    hkSweptTransform sweptTransform; // the step's start and end poses
    hkVector4 deltaAngle;            // rotation during the step: axis times angle in x, y, z (rad), the angle in w
    hkReal objectRadius;             // radius round the centre of mass that holds the body (m)
    hkReal linearDamping;            // linear velocity damping (1/s)
    hkReal angularDamping;           // angular velocity damping (1/s)
    hkUint8 maxLinearVelocity;       // largest linear speed, as an 8-bit float code (m/s)
    hkUint8 maxAngularVelocity;      // largest angular speed, as an 8-bit float code (rad/s)
    hkUint8 deactivationClass;       // deactivation class number
};

static_assert(sizeof(hkMotionState) == 176 && alignof(hkMotionState) == 16);
static_assert(offsetof(hkMotionState, sweptTransform) == 64 && offsetof(hkMotionState, deltaAngle) == 144);
static_assert(offsetof(hkMotionState, objectRadius) == 160 && offsetof(hkMotionState, maxLinearVelocity) == 172);
static_assert(offsetof(hkMotionState, deactivationClass) == 174);

// Stores the start time and the inverse duration of the step.
void hkMotionStateSetTimeInfo(hkReal startTime, hkReal invDeltaTime, hkMotionState& ms);
// Moves the end of the step to a time after its start (a later time than the end stretches the step); the start is
// unchanged.
void hkMotionStateClipEndToTime(hkReal time, hkMotionState& ms);
// Makes the step start and end at a time (not before its start), with no duration.
void hkMotionStateCollapseToTime(hkReal time, hkMotionState& ms);
// Places the body at rest in the step: start time kept, no duration, deltaAngle 0.
void hkMotionStateSetPositionAndRotation(const hkVector4& position, const hkQuaternion& rotation, hkMotionState& ms);
void hkMotionStateSetTransform(const hkTransform& transform, hkMotionState& ms);
void hkMotionStateSetPosition(const hkVector4& position, hkMotionState& ms);
void hkMotionStateSetRotation(const hkQuaternion& rotation, hkMotionState& ms);
// Moves the local centre of mass, keeping the body's pose and the step's times.
void hkMotionStateSetCenterOfMassLocal(const hkVector4& centerOfMassLocal, hkMotionState& ms);
// The old end of the step becomes the new start and the given pose the new end.
void hkMotionStateAdvanceTo(const hkpStepInfo& stepInfo, const hkVector4& centerOfMass, const hkQuaternion& rotation,
                            hkMotionState& ms);
