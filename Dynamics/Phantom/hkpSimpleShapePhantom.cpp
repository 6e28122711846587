/*
 * Answers shape queries by walking a flat list of overlapping collidables. Adding and removing
 * pass that list to the shared helpers of hkpPhantom together with orderDirty, which tells
 * ensureDeterministicOrder whether a sort is due. Each query looks up the agent functions for the
 * two shape types and runs them entry by entry, keeping no result between calls. The linear casts
 * also move the phantom and update its broad-phase box before they walk the list, while
 * getClosestPoints and getPenetrations take the list as it stands.
 */
#include "Dynamics/Phantom/hkpSimpleShapePhantom.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCopyCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"

hkpSimpleShapePhantom::hkpSimpleShapePhantom(const hkpShape* shape, const hkTransform& transform,
                                             hkUint32 collisionFilterInfo)
    : hkpShapePhantom(shape, transform), orderDirty(false) {
    collidable.broadPhaseHandle.collisionFilterInfo = collisionFilterInfo;
}

hkpSimpleShapePhantom::hkpSimpleShapePhantom(hkFinishLoadedObjectFlag flag)
    : hkpShapePhantom(flag), overlappingCollidables(flag) {
    // Overlaps belong to a world's broad phase, which a stored phantom is not in.
    if (flag.m_finishing)
        new (&overlappingCollidables) hkArray<hkpCollidable*>();
}

hkpSimpleShapePhantom::~hkpSimpleShapePhantom() {
    // Only the pointer array is given back; the collidables themselves are not touched here.
    hkArrayFreeStorage(overlappingCollidables, int(sizeof(hkpCollidable*)));
}

void hkpSimpleShapePhantom::calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const {
    hkpPhantom::calcContentStatistics(collector, klass);
    const hkArray<hkpCollidable*>& list = overlappingCollidables;
    // Used and allocated bytes are reported apart: 3 entries in a capacity of 8, with 8-byte
    // pointers, give 24 used and the allocator's size for 64.
    if (list.ownsStorage())
        collector->addChunk("OverlapPtr", list.begin(), list.getSize() * int(sizeof(hkpCollidable*)),
                            hkMemoryGetAllocatedSize(list.getCapacity() * int(sizeof(hkpCollidable*))));
}

void hkpSimpleShapePhantom::addOverlappingCollidable(hkpCollidable* c) {
    // The queries read the shape type of each entry without a null check, so a collidable without
    // a shape must not get into the list.
    if (c->shape)
        addToOverlapList(overlappingCollidables, orderDirty, c);
}

hkBool hkpSimpleShapePhantom::isOverlappingCollidableAdded(const hkpCollidable* c) {
    for (const hkpCollidable* entry : overlappingCollidables) {
        if (entry == c)
            return true;
    }
    return false;
}

void hkpSimpleShapePhantom::removeOverlappingCollidable(hkpCollidable* c) {
    if (c->shape)
        removeFromOverlapList(overlappingCollidables, orderDirty, c, true);
}

void hkpSimpleShapePhantom::ensureDeterministicOrder() {
    sortOverlapList(overlappingCollidables, orderDirty);
}

hkpPhantom* hkpSimpleShapePhantom::clone() const {
    // The copy shares the shape but starts with an empty overlap list and a clean orderDirty,
    // since it is in no world yet.
    hkpSimpleShapePhantom* copy = new hkpSimpleShapePhantom(collidable.shape, motionState.transform,
                                                            collidable.broadPhaseHandle.collisionFilterInfo);
    copy->copyListenersFrom(*this);
    copy->copyProperties(this);
    return copy;
}

void hkpSimpleShapePhantom::deallocateInternalArrays() {
    // A list that still has entries keeps its storage, because those overlaps remain in use.
    if (overlappingCollidables.getSize() == 0)
        hkArrayFreeStorage(overlappingCollidables, int(sizeof(hkpCollidable*)));
    hkpPhantom::deallocateInternalArrays();
}

namespace {

const hkpCollisionAgentFuncs& simplePhantomFuncs(const hkpCollisionInput& input, const hkpCollidable& a,
                                                 const hkpCollidable& b) {
    // The lookup depends on the order of the types: the phantom's shape comes first, and the
    // callers pass the bodies to the agent function in that same order.
    return input.dispatcher->getCollisionAgentFuncs(a.shape->getType(), b.shape->getType());
}

} // namespace

void hkpSimpleShapePhantom::getPenetrations(hkpCdBodyPairCollector& collector, const hkpCollisionInput* input) {
    // Passing no input requires the phantom to be in a world, because the world pointer is
    // followed unchecked.
    const hkpCollisionInput& in = input ? *input : *world->collisionInput;
    for (int i = overlappingCollidables.getSize() - 1; i >= 0; --i) {
        const hkpCollidable& other = *overlappingCollidables[i];
        simplePhantomFuncs(in, collidable, other).getPenetrationsFunc(collidable, other, in, collector);
        // Checked after each pair, so the entry that satisfies the collector is the last one
        // tested.
        if (collector.earlyOut)
            return;
    }
}

void hkpSimpleShapePhantom::getClosestPoints(hkpCdPointCollector& collector, const hkpCollisionInput* input) {
    const hkpCollisionInput& in = input ? *input : *world->collisionInput;
    for (int i = overlappingCollidables.getSize() - 1; i >= 0; --i) {
        const hkpCollidable& other = *overlappingCollidables[i];
        simplePhantomFuncs(in, collidable, other).getClosestPointsFunc(collidable, other, in, collector);
    }
}

void hkpSimpleShapePhantom::setPositionAndLinearCast(const hkVector4& position, const hkpWorldLinearCastInput& input,
                                                     hkpCdPointCollector& castCollector,
                                                     hkpCdPointCollector* startCollector) {
    motionState.transform.getTranslation() = position;
    hkVector4 path;
    path.setSub4(input.to, position);
    // The broad-phase box covers the whole sweep, so every collidable the shape can reach is in the list.
    hkAabb box;
    // The cast's penetration limit widens the box too, on top of half the world's tolerance.
    calcAabbWithTolerance(input.extraPenetrationLimit, box);
    // Each axis grows only on the side the sweep heads for: a path of (2, -3, 0) raises max x by
    // 2, lowers min y by 3 and leaves z as it was.
    for (int i = 0; i < 3; ++i) {
        if (path(i) < 0.0f)
            box.min(i) += path(i);
        else
            box.max(i) += path(i);
    }
    // Has to come before the loop below, since dispatching the pairs adds to and removes from the
    // list that the loop walks.
    updateBroadPhase(box);
    // Outside a world the phantom has still been moved, but nothing is cast.
    if (!world)
        return;
    const hkpWorldCollisionInput& worldInput = *world->collisionInput;
    hkpLinearCastAgentInput castInput;
    // The copy comes first so that the cast's own values, such as the start tolerance, replace the
    // world's and not the other way round.
    hkpCopyCollisionInput(castInput, worldInput);
    castInput.path = path;
    castInput.pathLength = path.length3();
    castInput.tolerance = input.startTolerance;
    castInput.extraPenetrationLimit = input.extraPenetrationLimit;
    castInput.agentConfig = worldInput.collisionAgentConfig;
    for (int i = overlappingCollidables.getSize() - 1; i >= 0; --i) {
        const hkpCollidable& other = *overlappingCollidables[i];
        simplePhantomFuncs(castInput, collidable, other)
            .linearCastFunc(collidable, other, castInput, castCollector, startCollector);
    }
}

void hkpSimpleShapePhantom::setTransformAndLinearCast(const hkTransform& transform,
                                                      const hkpWorldLinearCastInput& input,
                                                      hkpCdPointCollector& castCollector,
                                                      hkpCdPointCollector* startCollector) {
    // The rotation has to be in place before the call, which computes the box from the whole
    // transform; the translation is written there, so the broad phase is updated once for both.
    motionState.transform.getRotation() = transform.getRotation();
    setPositionAndLinearCast(transform.getTranslation(), input, castCollector, startCollector);
}
