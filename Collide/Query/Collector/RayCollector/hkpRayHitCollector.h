#pragma once
// Receives the hits of a ray query one by one, with the body that was hit. Shapes cast with the collector's
// early-out fraction as their bound, so a collector that lowers it prunes the rest of the query.
#include "Collide/Shape/Query/hkpRayHit.h"

class hkpCdBody;

class hkpRayHitCollector {
public:
    // The hit's normal is in world space.
    virtual void addRayHit(const hkpCdBody& cdBody, const hkpRayHit& hit) = 0;
    virtual ~hkpRayHitCollector() = default;

    // Hits at a larger fraction are no longer wanted.
    hkReal earlyOutHitFraction = 1.0f;
};
