#pragma once
// Closest points of two convex shapes through the GSK algorithm, starting from and updating the pair's cache.
#include "agents/Convex/Gsk/hkpGskCache.h"

struct hkpGskClosestPointsInput {
    const hkTransform* aTb;        // B's space into A's: inverse(transform of A) times transform of B
    const hkTransform* transformA; // A's world transform
    const hkpConvexShape* shapeA;
    const hkpConvexShape* shapeB;
    hkReal collisionTolerance; // (m)
};

// Returns 0 and writes the world normal from B toward A (surface distance, both radii taken off, in w) and the
// contact point on B's surface (world, w 0) when that distance is below the tolerance; otherwise returns 1 with
// the normal written and the position untouched.
int hkpGskGetClosestPoint(const hkpGskClosestPointsInput& input, hkpGskCache& cache, hkVector4& separatingNormal,
                          hkVector4& position);
