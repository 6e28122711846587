/*
 * Casts world rays through the broad phase and passes each object's hits to the collector of the
 * ray concerned, next to helpers for group boxes, axis caches and requests. A cast stores the
 * inputs, the first collector, the stride and the filters, then passes the caster to the broad
 * phase. addBroadPhaseHandle uses the cast index to find both the ray and its collector, and
 * returns that collector's early-out fraction as the bound. A group builds one cache, casts its
 * rays one by one and releases the cache after the last.
 */
#include "Collide/Query/Caster/hkpWorldRayCaster.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Collide/Query/Caster/hkpWorldRayInput.h"
#include "Collide/Query/Collector/RayCollector/hkpRayHitCollector.h"
#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

#include <initializer_list>

const hkpCollidable* hkpGetHandleCollidable(const hkpBroadPhaseHandle* handle) {
    // Both casts are unchecked: the handle must be a typed one whose owner is a collidable.
    return static_cast<const hkpCollidable*>(static_cast<const hkpTypedBroadPhaseHandle*>(handle)->getOwner());
}

hkAabb hkpCalcRayGroupAabb(const hkpWorldRayInput* inputs, int numRays) {
    // Starting from a real point avoids an empty box, but needs at least one ray. Ends at x = 4
    // and x = -2 with starts at 0 give the range -2 to 4.
    hkAabb box(inputs[0].from, inputs[0].from);
    for (int i = 0; i < numRays; ++i)
        for (const hkVector4* p : {&inputs[i].from, &inputs[i].to})
            for (int k = 0; k < 4; ++k) {
                box.min(k) = (*p)(k) < box.min(k) ? (*p)(k) : box.min(k);
                box.max(k) = (*p)(k) > box.max(k) ? (*p)(k) : box.max(k);
            }
    return box;
}

hkpBroadPhaseAxisCache* hkpBuildRayGroupCache(const hkpBroadPhase& broadPhase, const hkAabb& box) {
    // Rounds up to a multiple of 16 that is strictly larger than the size: 100 becomes 112, and 96
    // also becomes 112.
    const int size = (broadPhase.getAxisCacheSize() + 16) & ~15;
    void* storage = hkThreadMemory::getInstance().allocateStack(size);
    // Without room for the cache the rays are cast without one, which finds the same hits.
    if (!storage)
        return nullptr;
    broadPhase.buildAxisCacheForAabb(box, storage);
    // The cache sits at the start of the block, so its pointer is also the one to give back on
    // release.
    return static_cast<hkpBroadPhaseAxisCache*>(storage);
}

void hkpReleaseRayGroupCache(hkpBroadPhaseAxisCache* cache) {
    // Null is accepted, so callers need not check whether the cache could be built.
    if (!cache)
        return;
    // The cache's arrays live in the same block and own nothing.
    cache->~hkpBroadPhaseAxisCache();
    hkThreadMemory::getInstance().deallocateStack(cache);
}

hkpBroadPhase::hkpCastRayInput hkpMakeRayCastRequest(const hkpWorldRayInput* inputs, int numRays,
                                                     const hkpBroadPhaseAxisCache* cache) {
    hkpBroadPhase::hkpCastRayInput request;
    request.from = inputs[0].from;
    request.numCasts = numRays;
    request.to = &inputs[0].to;
    // The stride steps from one ray's end to the next inside the input array, which must therefore
    // stay in place during the cast.
    request.toStriding = int(sizeof(hkpWorldRayInput));
    request.cache = cache;
    return request;
}

void hkpWorldRayCaster::setUpFilters(const hkpWorldRayInput& first, const hkpCollisionFilter* collisionFilter) {
    filter = collisionFilter;
    // The first ray's flag holds for all rays of one broad-phase cast.
    shapeInput.rayShapeCollectionFilter = first.useShapeCollectionFilter && collisionFilter ? collisionFilter : nullptr;
}

void hkpWorldRayCaster::castRay(const hkpBroadPhase& broadPhase, const hkpWorldRayInput& rayInput,
                                const hkpCollisionFilter* collisionFilter, const hkpBroadPhaseAxisCache* cache,
                                hkpRayHitCollector& collector) {
    HK_TIMER_BEGIN("RayCstCached");
    input = &rayInput;
    firstCollector = &collector;
    // A single cast has index 0, so no step between collectors is needed.
    collectorStride = 0;
    setUpFilters(rayInput, collisionFilter);
    broadPhase.castRay(hkpMakeRayCastRequest(&rayInput, 1, cache), this, 0);
    HK_TIMER_END();
}

void hkpWorldRayCaster::castRayGroup(const hkpBroadPhase& broadPhase, const hkpWorldRayInput* inputs, int numRays,
                                     const hkpCollisionFilter* collisionFilter, hkpRayHitCollector* collectors,
                                     int stride) {
    if (numRays <= 0)
        return;
    HK_TIMER_BEGIN("RayCastGroup");
    hkpBroadPhaseAxisCache* cache = hkpBuildRayGroupCache(broadPhase, hkpCalcRayGroupAabb(inputs, numRays));
    for (int i = 0; i < numRays; ++i) {
        // The step is in bytes because the collectors may be of a larger derived type, where
        // indexing by the base type would land inside an object. With a stride of 96, ray 2 uses
        // the collector at byte 192.
        auto* collector =
            reinterpret_cast<hkpRayHitCollector*>(reinterpret_cast<char*>(collectors) + hkLong(i) * stride);
        // Each ray sets up the members anew, so here its own shape collection flag applies, unlike
        // in castRaysFromPoint.
        castRay(broadPhase, inputs[i], collisionFilter, cache, *collector);
    }
    hkpReleaseRayGroupCache(cache);
    HK_TIMER_END();
}

void hkpWorldRayCaster::castRaysFromPoint(const hkpBroadPhase& broadPhase, const hkpWorldRayInput* inputs, int numRays,
                                          const hkpCollisionFilter* collisionFilter,
                                          const hkpBroadPhaseAxisCache* cache, hkpRayHitCollector* collectors,
                                          int stride) {
    if (numRays <= 0)
        return;
    HK_TIMER_BEGIN("RayCastFSP");
    input = inputs;
    firstCollector = collectors;
    collectorStride = stride;
    setUpFilters(inputs[0], collisionFilter);
    broadPhase.castRay(hkpMakeRayCastRequest(inputs, numRays, cache), this, 0);
    HK_TIMER_END();
}

hkReal hkpWorldRayCaster::addBroadPhaseHandle(const hkpBroadPhaseHandle* handle, int castIndex) {
    const hkpCollidable* collidable = hkpGetHandleCollidable(handle);
    // With a stride of 0 every index gives the first collector.
    auto* collector = reinterpret_cast<hkpRayHitCollector*>(reinterpret_cast<char*>(firstCollector) +
                                                            hkLong(castIndex) * collectorStride);
    const hkpWorldRayInput& ray = input[castIndex];
    if (!collidable->shape || (filter && !filter->isCollisionEnabled(ray, *collidable)))
        return collector->earlyOutHitFraction;
    // Every cast of a group from one point starts at the first ray's start.
    const hkTransform& transform = collidable->getTransform();
    shapeInput.from.setTransformedInversePos(transform, input[0].from);
    shapeInput.to.setTransformedInversePos(transform, ray.to);
    shapeInput.filterInfo = ray.collisionFilterInfo;
    collidable->shape->castRayWithCollector(shapeInput, *collidable, *collector);
    // Read after the shape's cast, since the hits just added may have lowered it.
    return collector->earlyOutHitFraction;
}
