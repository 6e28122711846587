#pragma once
// The continuous check of a convex pair: the first time within the step at which the two shapes come within the
// target distance, found by advancing conservatively from the pair's cached features and refining the bracket, and
// the impact at that time reported to the pair's contact manager and kept in the output's TOI record.
#include "Collide/Agent/hkpAgent3Funcs.h"

class hkpGskCache;
struct hkpProcessCollisionOutput;

// allowedPenetrationDepth, triggerDistance and targetDistance in metres; separatingNormal: world normal from B
// towards A with the distance at the step's start in w. The bodies must run on motion states. Scratch memory comes
// from the thread's stack area and is given back before the call returns; the cache receives the features the
// search ends on.
void hkpGskCheckTimeOfImpact(const hkpAgent3ProcessInput& input, hkReal allowedPenetrationDepth, hkReal triggerDistance,
                             hkReal targetDistance, hkpGskCache& cache, const hkVector4& separatingNormal,
                             hkpProcessCollisionOutput& output);
