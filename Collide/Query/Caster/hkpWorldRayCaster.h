#pragma once
// World ray queries through the broad phase: the caster hands itself to the broad phase as the cast's collector
// and, for each world object whose box a ray reaches, asks the world filter and casts the ray at the object's
// shape, every hit going to the ray's collector. Lives on the caller's stack for one query and holds no
// references.
#include "Collide/BroadPhase/hkpBroadPhase.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"

class hkpCollisionFilter;
class hkpRayCollidableFilter;
class hkpRayHitCollector;
struct hkpWorldRayInput;

class hkpWorldRayCaster : public hkpBroadPhaseCastCollector {
public:
    // A null filter lets every object through. The cache may be null; it must have been built for a box holding
    // the ray.
    void castRay(const hkpBroadPhase& broadPhase, const hkpWorldRayInput& input, const hkpCollisionFilter* filter,
                 const hkpBroadPhaseAxisCache* cache, hkpRayHitCollector& collector);
    // Ray i goes to the collector collectorStride * i bytes after the first, each ray cast over one cache built
    // for the box of all rays.
    void castRayGroup(const hkpBroadPhase& broadPhase, const hkpWorldRayInput* inputs, int numRays,
                      const hkpCollisionFilter* filter, hkpRayHitCollector* collectors, int collectorStride);
    // Every ray starts at the first ray's from; one broad-phase walk serves them all.
    void castRaysFromPoint(const hkpBroadPhase& broadPhase, const hkpWorldRayInput* inputs, int numRays,
                           const hkpCollisionFilter* filter, const hkpBroadPhaseAxisCache* cache,
                           hkpRayHitCollector* collectors, int collectorStride);

    hkReal addBroadPhaseHandle(const hkpBroadPhaseHandle* handle, int castIndex) override;

    const hkpWorldRayInput* input = nullptr;
    const hkpRayCollidableFilter* filter = nullptr;
    hkpRayHitCollector* firstCollector = nullptr;
    // 0 when all casts share one collector.
    int collectorStride = 0;
    hkpShapeRayInput shapeInput;

private:
    void setUpFilters(const hkpWorldRayInput& first, const hkpCollisionFilter* collisionFilter);
};

// Shared by the ray casters: the world box of all the rays' end points, and a broad-phase axis cache over it in
// the thread's stack memory (released with hkpReleaseRayGroupCache), or null when the stack memory has no room.
hkAabb hkpCalcRayGroupAabb(const hkpWorldRayInput* inputs, int numRays);
hkpBroadPhaseAxisCache* hkpBuildRayGroupCache(const hkpBroadPhase& broadPhase, const hkAabb& box);
void hkpReleaseRayGroupCache(hkpBroadPhaseAxisCache* cache);
// One broad-phase request for the rays: all from the first ray's start, each to its own end (read in place).
hkpBroadPhase::hkpCastRayInput hkpMakeRayCastRequest(const hkpWorldRayInput* inputs, int numRays,
                                                     const hkpBroadPhaseAxisCache* cache);
// The collidable a broad-phase handle of a world object belongs to.
const hkpCollidable* hkpGetHandleCollidable(const hkpBroadPhaseHandle* handle);
