#pragma once
// Moving an island's bodies on by one step: from the solved body velocity records, or on their own velocities with
// gravity and damping when the island holds no constraint; the deactivation bookkeeping of each integrated body. The
// motion is the entity's own, reached by member access.
#include "Common/Base/Math/SweptTransform/hkpStepInfo.h"
#include "Dynamics/World/hkpSolverInfo.h"

class hkpEntity;
class hkpMotion;
class hkpVelocityAccumulator;

// The Warning reported, once per body and step, when a body's integration velocities were NaN or had a component
// of 1e6 or more, or its velocity came out NaN after the clamp, and was replaced by (1, 0, 0, 0).
inline constexpr int HK_INTEGRATION_VELOCITY_REPLACED_WARNING = 0x5C4E7A31;

// The Warning reported when a body starts a step with a velocity that is NaN, infinite or has a component of 1e6 or
// more: the body is stopped (both velocities zero) before the solver joins it to any other body.
inline constexpr int HK_INTEGRATION_FAILED_BODY_STOPPED_WARNING = 0x5C4E7A41;

// Whether a body that is not fixed starts the step with a velocity that is NaN, infinite or has a component of 1e6
// or more: the one the body record build and the island integration stop.
bool hkpBodyStartsWithFailedVelocity(const hkpEntity& body);

// The result of an integration that met no body: no body is inactive for fewer frames.
inline constexpr int HK_INTEGRATION_NO_BODIES = 2147483647;

// A fixed body's record, which also stands for every body outside an island: every float zero. The deactivation
// class is left as it is.
void hkpWriteFixedBodyVelocityRecord(hkpVelocityAccumulator& record);

// Writes one record per body from `first` on (a motion type without a record still takes its slot), damping the
// motions' velocities on the way; returns the slot after the last record.
hkpVelocityAccumulator* hkpBuildBodyVelocityRecords(const hkpStepInfo& stepInfo, hkpEntity* const* bodies, int count,
                                                    hkpVelocityAccumulator* first);

// Takes the solved velocities from the records (first: the record of bodies[0]) and integrates the transforms.
// Returns the smallest inactive-frame count of the bodies.
int hkpIntegrateFromBodyVelocityRecords(const hkpSolverInfo& solverInfo, const hkpStepInfo& stepInfo,
                                        const hkpVelocityAccumulator* first, hkpEntity* const* bodies, int count);

// An island without constraints: gravity (m/s, per step) and damping, then the transforms. Fixed bodies are left out.
int hkpIntegrateUnconstrainedIsland(const hkpSolverInfo& solverInfo, const hkpStepInfo& stepInfo,
                                    const hkVector4& gravityPerStep, hkpEntity* const* bodies, int count);

// Integrates the transforms of the non-fixed bodies again on their current velocities; nothing else changes.
void hkpIntegrateEntityTransforms(const hkpStepInfo& stepInfo, hkpEntity* const* bodies, int count);

// Whether a motion of this type has its record's angular velocity in the body's own frame (the box inertias); the
// others keep it in world axes.
bool hkpMotionKeepsBodyFrameVelocity(int motionType);

// |v|^2 + r^2 |w|^2 of the motion's velocities, r the radius factor (m).
hkReal hkpMotionDeactivationEnergy(const hkpMotion& motion, hkReal radiusFactor);

// Integration from record 1 of the buffer, then the bodies' broad-phase boxes from their world's collision input.
int hkpIntegrateAndRecalcEntityAabbs(const hkpSolverInfo& solverInfo, const hkpStepInfo& stepInfo,
                                     const hkpVelocityAccumulator* records, hkpEntity* const* bodies, int count);
