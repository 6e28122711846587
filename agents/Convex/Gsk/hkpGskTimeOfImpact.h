#pragma once
// The continuous check of a convex pair: whether the pair comes within the target distance during the step, and
// if so the impact reported to its contact manager. This build finds no impact (no world here enables continuous
// quality); the first call reports that as an Error.
#include "Collide/Agent/hkpAgent3Funcs.h"

class hkpGskCache;
struct hkpProcessCollisionOutput;

// allowedPenetrationDepth, triggerDistance and targetDistance in metres; separatingNormal holds the distance at
// the step's start in w.
void hkpGskCheckTimeOfImpact(const hkpAgent3ProcessInput& input, hkReal allowedPenetrationDepth, hkReal triggerDistance,
                             hkReal targetDistance, hkpGskCache& cache, const hkVector4& separatingNormal,
                             hkpProcessCollisionOutput& output);
