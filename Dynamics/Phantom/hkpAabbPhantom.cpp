#include "Dynamics/Phantom/hkpAabbPhantom.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCopyCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Query/Collector/RayCollector/hkpRayHitCollector.h"
#include "Collide/Query/Collector/RayCollector/hkpWorldRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"

hkpAabbPhantom::hkpAabbPhantom(const hkAabb& box, hkUint32 collisionFilterInfo)
    : hkpPhantom(nullptr), aabb(box), orderDirty(false) {
    collidable.broadPhaseHandle.collisionFilterInfo = collisionFilterInfo;
    overlappingCollidables.reserve(4);
}

hkpAabbPhantom::hkpAabbPhantom(hkFinishLoadedObjectFlag flag) : hkpPhantom(flag), overlappingCollidables(flag) {
    // Overlaps belong to a world's broad phase, which a stored phantom is not in.
    if (flag.m_finishing)
        new (&overlappingCollidables) hkArray<hkpCollidable*>();
}

hkpAabbPhantom::~hkpAabbPhantom() {
    hkArrayFreeStorage(overlappingCollidables, int(sizeof(hkpCollidable*)));
}

void hkpAabbPhantom::calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const {
    hkpPhantom::calcContentStatistics(collector, klass);
    const hkArray<hkpCollidable*>& list = overlappingCollidables;
    if (list.ownsStorage())
        collector->addChunk("OvrlpCollPtr", list.begin(), list.getSize() * int(sizeof(hkpCollidable*)),
                            hkMemoryGetAllocatedSize(list.getCapacity() * int(sizeof(hkpCollidable*))));
}

void hkpAabbPhantom::addOverlappingCollidable(hkpCollidable* c) {
    addToOverlapList(overlappingCollidables, orderDirty, c);
}

hkBool hkpAabbPhantom::isOverlappingCollidableAdded(const hkpCollidable* c) {
    for (const hkpCollidable* entry : overlappingCollidables) {
        if (entry == c)
            return true;
    }
    return false;
}

void hkpAabbPhantom::removeOverlappingCollidable(hkpCollidable* c) {
    removeFromOverlapList(overlappingCollidables, orderDirty, c, false);
}

void hkpAabbPhantom::ensureDeterministicOrder() {
    sortOverlapList(overlappingCollidables, orderDirty);
}

hkpPhantom* hkpAabbPhantom::clone() const {
    hkpAabbPhantom* copy = new hkpAabbPhantom(aabb, collidable.broadPhaseHandle.collisionFilterInfo);
    copy->copyListenersFrom(*this);
    copy->copyProperties(this);
    return copy;
}

void hkpAabbPhantom::deallocateInternalArrays() {
    if (overlappingCollidables.getSize() == 0)
        hkArrayFreeStorage(overlappingCollidables, int(sizeof(hkpCollidable*)));
    hkpPhantom::deallocateInternalArrays();
}

void hkpAabbPhantom::setAabb(const hkAabb& newAabb) {
    aabb = newAabb;
    updateBroadPhase(aabb);
}

namespace {

// The shape ray input for a ray from the world, with the world filter when the ray asks for it.
hkpShapeRayInput aabbPhantomShapeRay(const hkpWorld* world, const hkpWorldRayInput& input) {
    hkpShapeRayInput ray;
    ray.filterInfo = input.collisionFilterInfo;
    if (input.useShapeCollectionFilter && world && world->collisionFilter)
        ray.rayShapeCollectionFilter = world->collisionFilter;
    return ray;
}

} // namespace

void hkpAabbPhantom::castRay(const hkpWorldRayInput& input, hkpRayHitCollector& collector) const {
    HK_TIMER_BEGIN("rcPhantom");
    hkpShapeRayInput ray = aabbPhantomShapeRay(world, input);
    for (const hkpCollidable* c : overlappingCollidables) {
        if (!c->shape)
            continue;
        const hkTransform& t = c->getTransform();
        ray.from.setTransformedInversePos(t, input.from);
        ray.to.setTransformedInversePos(t, input.to);
        c->shape->castRayWithCollector(ray, *c, collector);
    }
    HK_TIMER_END();
}

void hkpAabbPhantom::castRay(const hkpWorldRayInput& input, hkpWorldRayHit& output) const {
    HK_TIMER_BEGIN("rcPhantom");
    hkpShapeRayInput ray = aabbPhantomShapeRay(world, input);
    for (const hkpCollidable* c : overlappingCollidables) {
        if (!c->shape)
            continue;
        const hkTransform& t = c->getTransform();
        ray.from.setTransformedInversePos(t, input.from);
        ray.to.setTransformedInversePos(t, input.to);
        // The shape writes only a hit nearer than the one the output holds.
        if (c->shape->castRay(ray, output))
            output.rootCollidable = c;
    }
    if (output.rootCollidable) {
        const hkVector4 local = output.normal;
        output.normal.setRotatedDir(output.rootCollidable->getTransform().getRotation(), local);
    }
    HK_TIMER_END();
}

void hkpAabbPhantom::linearCast(const hkpCollidable* moving, const hkpWorldLinearCastInput& input,
                                hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) const {
    if (!world || !moving->shape)
        return;
    HK_TIMER_BEGIN("hkpAabbPhantom::linearCast");
    const hkpWorldCollisionInput& worldInput = *world->collisionInput;
    hkpLinearCastAgentInput castInput;
    hkpCopyCollisionInput(castInput, worldInput);
    castInput.path.setSub4(input.to, moving->getTransform().getTranslation());
    castInput.pathLength = castInput.path.length3();
    castInput.tolerance = input.startTolerance;
    castInput.extraPenetrationLimit = input.extraPenetrationLimit;
    castInput.agentConfig = worldInput.collisionAgentConfig;
    const hkpCollisionDispatcher& dispatcher = *worldInput.dispatcher;
    const hkpCollisionFilter* filter = world->collisionFilter;
    for (const hkpCollidable* c : overlappingCollidables) {
        if (!c->shape || c == moving || (filter && !filter->isCollisionEnabled(*moving, *c)))
            continue;
        dispatcher.getCollisionAgentFuncs(moving->shape->getType(), c->shape->getType())
            .linearCastFunc(*moving, *c, castInput, castCollector, startCollector);
    }
    HK_TIMER_END();
}
