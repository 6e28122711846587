/*
 * Keeps the list of collidables that overlap a world-space box and runs ray and linear casts
 * against that list alone. Additions and removals pass through the base class helpers, which tell
 * the overlap listeners and mark the order as dirty. Moving the box stores it and then asks the
 * base class to update the broad phase. The casts walk the list in its present order, so
 * ensureDeterministicOrder has to run first where that order matters.
 */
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
    // There is no shape to describe the phantom, so the filter info is set directly on the
    // broad-phase handle. The empty list counts as sorted, hence orderDirty starts false.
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
    reportOverlapList(collector, "OvrlpCollPtr", overlappingCollidables);
}

void hkpAabbPhantom::addOverlappingCollidable(hkpCollidable* c) {
    // Overlap listeners are asked first, and the collidable stays out of the list if they refuse
    // it.
    addToOverlapList(overlappingCollidables, orderDirty, c);
}

hkBool hkpAabbPhantom::isOverlappingCollidableAdded(const hkpCollidable* c) {
    return overlapListHas(overlappingCollidables, c);
}

void hkpAabbPhantom::removeOverlappingCollidable(hkpCollidable* c) {
    // The last argument selects the search from the front, which finds the oldest entries sooner
    // as long as removals have not reordered the list.
    removeFromOverlapList(overlappingCollidables, orderDirty, c, false);
}

void hkpAabbPhantom::ensureDeterministicOrder() {
    sortOverlapList(overlappingCollidables, orderDirty);
}

hkpPhantom* hkpAabbPhantom::clone() const {
    // The copy gets the box, filter info, listeners and properties but starts with an empty
    // overlap list.
    hkpAabbPhantom* copy = new hkpAabbPhantom(aabb, collidable.broadPhaseHandle.collisionFilterInfo);
    copy->copyListenersFrom(*this);
    copy->copyProperties(this);
    return copy;
}

void hkpAabbPhantom::deallocateInternalArrays() {
    freeOverlapListIfEmpty(overlappingCollidables);
    hkpPhantom::deallocateInternalArrays();
}

void hkpAabbPhantom::setAabb(const hkAabb& newAabb) {
    // Stored before the broad phase is told. If that update has to be queued, getAabb already
    // answers the new box while the overlap list still reflects the old one.
    aabb = newAabb;
    updateBroadPhase(aabb);
}

namespace {

// Casts the world-space ray at each overlapping collidable that has a shape, first to last, in the collidable's
// own space; the world filter goes with the ray when the ray asks for it.
template <typename Cast>
void aabbPhantomCastEach(const hkpWorld* world, const hkArray<hkpCollidable*>& list, const hkpWorldRayInput& input,
                         Cast cast) {
    // One ray object serves the whole loop; the filters are set once and only the end points
    // change per collidable.
    hkpShapeRayInput ray;
    ray.filterInfo = input.collisionFilterInfo;
    if (input.useShapeCollectionFilter && world && world->collisionFilter)
        ray.rayShapeCollectionFilter = world->collisionFilter;
    for (const hkpCollidable* c : list) {
        if (!c->shape)
            continue;
        const hkTransform& t = c->getTransform();
        // Both ends go into the collidable's space, so shapes need no world transform. For an
        // unrotated collidable at (10, 0, 0), a ray from the origin to (20, 0, 0) becomes (-10, 0,
        // 0) to (10, 0, 0). A rigid transform keeps fractions along the ray unchanged.
        ray.from.setTransformedInversePos(t, input.from);
        ray.to.setTransformedInversePos(t, input.to);
        cast(ray, c);
    }
}

} // namespace

void hkpAabbPhantom::castRay(const hkpWorldRayInput& input, hkpRayHitCollector& collector) const {
    HK_TIMER_BEGIN("rcPhantom");
    aabbPhantomCastEach(world, overlappingCollidables, input, [&](const hkpShapeRayInput& ray, const hkpCollidable* c) {
        // The collector receives the local-space ray together with the collidable, whose transform
        // leads back to world space.
        c->shape->castRayWithCollector(ray, *c, collector);
    });
    HK_TIMER_END();
}

void hkpAabbPhantom::castRay(const hkpWorldRayInput& input, hkpWorldRayHit& output) const {
    HK_TIMER_BEGIN("rcPhantom");
    // The shape writes only a hit nearer than the one the output holds; a hit the caller brought is left as it is.
    bool hitHere = false;
    aabbPhantomCastEach(world, overlappingCollidables, input, [&](const hkpShapeRayInput& ray, const hkpCollidable* c) {
        if (c->shape->castRay(ray, output)) {
            // Overwritten at each nearer hit, so after the loop it names the collidable of the
            // nearest one.
            output.rootCollidable = c;
            hitHere = true;
        }
    });
    if (hitHere) {
        // The normal is still in the space of the collidable that was hit. It is rotated once,
        // after the loop, because a later hit may replace it, and from a copy because source and
        // destination are the same vector.
        const hkVector4 local = output.normal;
        output.normal.setRotatedDir(output.rootCollidable->getTransform().getRotation(), local);
    }
    HK_TIMER_END();
}

void hkpAabbPhantom::linearCast(const hkpCollidable* moving, const hkpWorldLinearCastInput& input,
                                hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) const {
    // The collision settings come from the world, so without one nothing is cast. Returning before
    // the timer starts keeps its begin and end paired.
    if (!world || !moving->shape)
        return;
    HK_TIMER_BEGIN("hkpAabbPhantom::linearCast");
    const hkpWorldCollisionInput& worldInput = *world->collisionInput;
    hkpLinearCastAgentInput castInput;
    hkpCopyCollisionInput(castInput, worldInput);
    // The path is a displacement, not an end point: from (1, 0, 0) to (4, 4, 0) it is (3, 4, 0)
    // with length 5.
    castInput.path.setSub4(input.to, moving->getTransform().getTranslation());
    castInput.pathLength = castInput.path.length3();
    castInput.tolerance = input.startTolerance;
    castInput.extraPenetrationLimit = input.extraPenetrationLimit;
    castInput.agentConfig = worldInput.collisionAgentConfig;
    const hkpCollisionDispatcher& dispatcher = *worldInput.dispatcher;
    const hkpCollisionFilter* filter = world->collisionFilter;
    for (const hkpCollidable* c : overlappingCollidables) {
        // The moving collidable may itself be inside the box and must not be cast against itself.
        // Without a world filter each remaining pair is accepted.
        if (!c->shape || c == moving || (filter && !filter->isCollisionEnabled(*moving, *c)))
            continue;
        // The function is looked up by the two shape types with the moving one first, and its
        // arguments follow the same order.
        dispatcher.getCollisionAgentFuncs(moving->shape->getType(), c->shape->getType())
            .linearCastFunc(*moving, *c, castInput, castCollector, startCollector);
    }
    HK_TIMER_END();
}
