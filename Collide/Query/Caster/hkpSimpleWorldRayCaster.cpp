/*
 * Casts one or more rays through the broad phase and keeps a single nearest hit per output. The
 * public casts go through castRays, which stores the query in the members and passes the caster to
 * the broad phase; addBroadPhaseHandle then tests each object reported. The output's hit fraction
 * is both the result and the bound handed back to the broad phase, so the caller must set it
 * before the cast.
 */
#include "Collide/Query/Caster/hkpSimpleWorldRayCaster.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Collide/Query/Caster/hkpWorldRayCaster.h"
#include "Collide/Query/Caster/hkpWorldRayInput.h"
#include "Collide/Query/Collector/RayCollector/hkpWorldRayHit.h"
#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

void hkpSimpleWorldRayCaster::castRays(const hkpBroadPhase& broadPhase, const hkpWorldRayInput* inputs, int numRays,
                                       const hkpCollisionFilter* collisionFilter, const hkpBroadPhaseAxisCache* cache,
                                       hkpWorldRayHit& out) {
    input = inputs;
    output = &out;
    filter = collisionFilter;
    // The first ray's flag decides for the whole batch, and the same filter object then serves
    // both for whole objects and for the children of containers.
    shapeInput.rayShapeCollectionFilter =
        inputs[0].useShapeCollectionFilter && collisionFilter ? collisionFilter : nullptr;
    broadPhase.castRay(hkpMakeRayCastRequest(inputs, numRays, cache), this, 0);
}

void hkpSimpleWorldRayCaster::castRayUncached(const hkpBroadPhase& broadPhase, const hkpWorldRayInput& rayInput,
                                              const hkpCollisionFilter* collisionFilter, hkpWorldRayHit& out) {
    HK_TIMER_BEGIN("RayCastSimpl");
    castRays(broadPhase, &rayInput, 1, collisionFilter, nullptr, out);
    HK_TIMER_END();
}

void hkpSimpleWorldRayCaster::castRay(const hkpBroadPhase& broadPhase, const hkpWorldRayInput& rayInput,
                                      const hkpCollisionFilter* collisionFilter, const hkpBroadPhaseAxisCache* cache,
                                      hkpWorldRayHit& out) {
    HK_TIMER_BEGIN("RayCstCchSim");
    castRays(broadPhase, &rayInput, 1, collisionFilter, cache, out);
    HK_TIMER_END();
}

void hkpSimpleWorldRayCaster::castRayGroup(const hkpBroadPhase& broadPhase, const hkpWorldRayInput* inputs, int numRays,
                                           const hkpCollisionFilter* collisionFilter, hkpWorldRayHit* outputs) {
    // Returns before the timer begins, which keeps begin and end paired; the box below also needs
    // at least one ray to start from.
    if (numRays <= 0)
        return;
    HK_TIMER_BEGIN("RayCstGrpSim");
    // May be null, in which case the rays below are cast without a cache.
    hkpBroadPhaseAxisCache* cache = hkpBuildRayGroupCache(broadPhase, hkpCalcRayGroupAabb(inputs, numRays));
    for (int i = 0; i < numRays; ++i)
        castRay(broadPhase, inputs[i], collisionFilter, cache, outputs[i]);
    hkpReleaseRayGroupCache(cache);
    HK_TIMER_END();
}

void hkpSimpleWorldRayCaster::castRaysFromPoint(const hkpBroadPhase& broadPhase, const hkpWorldRayInput* inputs,
                                                int numRays, const hkpCollisionFilter* collisionFilter,
                                                const hkpBroadPhaseAxisCache* cache, hkpWorldRayHit& out) {
    if (numRays <= 0)
        return;
    HK_TIMER_BEGIN("RayCstFSPSim");
    castRays(broadPhase, inputs, numRays, collisionFilter, cache, out);
    HK_TIMER_END();
}

// Rays cast together share one output, so a hit at 0.3 on one of them also bounds the others. A
// skipped object returns the fraction unchanged.
hkReal hkpSimpleWorldRayCaster::addBroadPhaseHandle(const hkpBroadPhaseHandle* handle, int castIndex) {
    const hkpCollidable* collidable = hkpGetHandleCollidable(handle);
    const hkpWorldRayInput& ray = input[castIndex];
    if (!collidable->shape || (filter && !filter->isCollisionEnabled(ray, *collidable)))
        return output->hitFraction;
    const hkTransform& transform = collidable->getTransform();
    // The ray is moved into the shape's space instead of the shape into the world; a rigid
    // transform keeps fractions along the ray, so hitFraction needs no conversion.
    shapeInput.from.setTransformedInversePos(transform, ray.from);
    shapeInput.to.setTransformedInversePos(transform, ray.to);
    shapeInput.filterInfo = ray.collisionFilterInfo;
    if (collidable->shape->castRay(shapeInput, *output)) {
        output->rootCollidable = collidable;
        // The copy keeps the source intact while output->normal is written. This runs only on a
        // hit, as otherwise a world-space normal from an earlier object would be rotated again.
        hkVector4 normal = output->normal;
        output->normal.setRotatedDir(transform.getRotation(), normal);
    }
    return output->hitFraction;
}
