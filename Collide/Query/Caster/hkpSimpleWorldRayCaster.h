#pragma once
// World ray queries that keep only the closest hit: the output's fraction bounds every cast and prunes the broad
// phase's walk as soon as a hit is found. Lives on the caller's stack for one query and holds no references.
#include "Collide/BroadPhase/hkpBroadPhase.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"

class hkpCollisionFilter;
class hkpRayCollidableFilter;
struct hkpWorldRayHit;
struct hkpWorldRayInput;

class hkpSimpleWorldRayCaster : public hkpBroadPhaseCastCollector {
public:
    // The output keeps its hit unless a nearer one is found; the caller sets its fraction (1 for the whole ray).
    // A null filter lets every object through.
    void castRayUncached(const hkpBroadPhase& broadPhase, const hkpWorldRayInput& input,
                         const hkpCollisionFilter* filter, hkpWorldRayHit& output);
    void castRay(const hkpBroadPhase& broadPhase, const hkpWorldRayInput& input, const hkpCollisionFilter* filter,
                 const hkpBroadPhaseAxisCache* cache, hkpWorldRayHit& output);
    // Ray i into outputs[i], over one cache built for the box of all rays.
    void castRayGroup(const hkpBroadPhase& broadPhase, const hkpWorldRayInput* inputs, int numRays,
                      const hkpCollisionFilter* filter, hkpWorldRayHit* outputs);
    // Every ray keeps its own start and end; the one output ends holding the nearest hit of them all.
    void castRaysFromPoint(const hkpBroadPhase& broadPhase, const hkpWorldRayInput* inputs, int numRays,
                           const hkpCollisionFilter* filter, const hkpBroadPhaseAxisCache* cache,
                           hkpWorldRayHit& output);

    hkReal addBroadPhaseHandle(const hkpBroadPhaseHandle* handle, int castIndex) override;

    const hkpWorldRayInput* input = nullptr;
    const hkpRayCollidableFilter* filter = nullptr;
    hkpWorldRayHit* output = nullptr;
    hkpShapeRayInput shapeInput;

private:
    void castRays(const hkpBroadPhase& broadPhase, const hkpWorldRayInput* inputs, int numRays,
                  const hkpCollisionFilter* collisionFilter, const hkpBroadPhaseAxisCache* cache, hkpWorldRayHit& out);
};
