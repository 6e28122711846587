// The world's spatial queries: rays, linear casts, closest points and penetrations of a collidable. Rays and linear
// casts take the kd-tree while it is up to date; everything else walks the broad phase with a caster on the stack.
// None takes a lock or changes the world.
#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Collide/Query/Caster/hkpSimpleWorldRayCaster.h"
#include "Collide/Query/Caster/hkpWorldLinearCaster.h"
#include "Collide/Query/Caster/hkpWorldRayCaster.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Dynamics/World/hkpKdTreeWorldManager.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"

namespace {

// Room for the broad-phase hits of a query before the list spills to the heap.
constexpr int WORLD_QUERIES_INPLACE_HITS = 128;

// The broad-phase handles whose boxes meet the collidable's box widened to the query's tolerance. The world's
// boxes already carry half the world tolerance, so only the rest is added here.
void worldQueriesCollectHits(const hkpWorld& world, const hkpCollidable& collidable, const hkpCollisionInput& input,
                             hkArray<hkpBroadPhasePair>& hits) {
    hkAabb box;
    collidable.shape->getAabb(collidable.getTransform(), input.tolerance - 0.5f * world.collisionInput->tolerance, box);
    world.broadPhase->querySingleAabb(box, hits);
}

// Calls query(other, funcs) for every hit other than the collidable itself that has a shape and that the world's
// filter lets collide with it, from the last hit to the first, until query returns false.
template <typename Query>
void worldQueriesForEachPartner(const hkpWorld& world, const hkpCollidable* collidable, const hkpCollisionInput& input,
                                const char* timerName, Query query) {
    // A collidable without a shape has no box and meets nothing.
    if (!collidable->shape)
        return;
    hkMonitorStream::timerBeginList(timerName, "Stbroadphase");
    hkpBroadPhasePair inplace[WORLD_QUERIES_INPLACE_HITS];
    hkArray<hkpBroadPhasePair> hits(inplace, 0, WORLD_QUERIES_INPLACE_HITS);
    worldQueriesCollectHits(world, *collidable, input, hits);

    hkMonitorStream::timerCommand("Stnarrowphase");
    const hkpCollidableCollidableFilter* filter = world.collisionFilter;
    const hkpShapeType typeA = collidable->shape->getType();
    for (int i = hits.getSize() - 1; i >= 0; --i) {
        const hkpCollidable* other = hkpGetHandleCollidable(hits[i].b);
        if (other == collidable || !other->shape)
            continue;
        if (filter && !filter->isCollisionEnabled(*collidable, *other))
            continue;
        const hkpCollisionAgentFuncs& funcs = input.dispatcher->getCollisionAgentFuncs(typeA, other->shape->getType());
        if (!query(*other, funcs))
            break;
    }
    hkMonitorStream::timerCommand("lt");
}

} // namespace

void hkpWorld::castRay(const hkpWorldRayInput& input, hkpRayHitCollector& collector) const {
    HK_TIMER_BEGIN("worldCastRayCollector");
    if (isKdTreeUpToDate()) {
        kdTreeManager->castRay(input, collisionFilter, collector);
    } else {
        hkpWorldRayCaster caster;
        caster.castRay(*broadPhase, input, collisionFilter, nullptr, collector);
    }
    HK_TIMER_END();
}

void hkpWorld::castRayClosest(const hkpWorldRayInput& input, hkpWorldRayHit& output) const {
    HK_TIMER_BEGIN("worldCastRay");
    if (isKdTreeUpToDate()) {
        kdTreeManager->castRay(input, collisionFilter, output);
    } else {
        hkpSimpleWorldRayCaster caster;
        caster.castRay(*broadPhase, input, collisionFilter, nullptr, output);
    }
    HK_TIMER_END();
}

void hkpWorld::linearCast(const hkpCollidable* collidable, const hkpWorldLinearCastInput& input,
                          hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) const {
    if (!collidable->shape)
        return;
    HK_TIMER_BEGIN("worldLinCast");
    const hkpCollidableCollidableFilter* filter = collisionFilter;
    if (isKdTreeUpToDate()) {
        kdTreeManager->linearCast(collidable, input, filter, *collisionInput, collisionInput->collisionAgentConfig,
                                  castCollector, startCollector);
    } else {
        hkpWorldLinearCaster caster;
        caster.linearCast(*broadPhase, collidable, input, filter, *collisionInput, collisionInput->collisionAgentConfig,
                          nullptr, castCollector, startCollector);
    }
    HK_TIMER_END();
}

void hkpWorld::getClosestPoints(const hkpCollidable* collidable, const hkpCollisionInput& input,
                                hkpCdPointCollector& collector) const {
    worldQueriesForEachPartner(*this, collidable, input, "LthkpWorld::getClosestPoints",
                               [&](const hkpCollidable& other, const hkpCollisionAgentFuncs& funcs) {
                                   funcs.getClosestPointsFunc(*collidable, other, input, collector);
                                   return true;
                               });
}

void hkpWorld::getPenetrations(const hkpCollidable* collidable, const hkpCollisionInput& input,
                               hkpCdBodyPairCollector& collector) const {
    worldQueriesForEachPartner(*this, collidable, input, "LthkpWorld::getPenetrations",
                               [&](const hkpCollidable& other, const hkpCollisionAgentFuncs& funcs) {
                                   funcs.getPenetrationsFunc(*collidable, other, input, collector);
                                   return !collector.earlyOut;
                               });
}
