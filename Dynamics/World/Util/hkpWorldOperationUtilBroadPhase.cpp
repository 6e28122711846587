// The world's operations that put entities into the broad phase, take them out and move their boxes there; the
// pairs these report become agents through the world's broad-phase dispatcher.
#include "Collide/BroadPhase/hkpBroadPhaseDispatcher.h"
#include "Collide/BroadPhase/hkpBroadPhaseRemoveDuplicatePairs.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/Phantom/hkpPhantom.h"
#include "Dynamics/World/Simulation/hkpSimulation.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/Util/hkpScratchPairList.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "Dynamics/World/hkpWorldOperation.h"

namespace {

// Null when the world has no collision filter; the add paths hand that null on to the dispatcher.
// Removals take no filter, so a pair that ends is reported whatever the filter would say now.
const hkpCollidableCollidableFilter* worldBroadPhaseFilter(const hkpWorld* world) {
    return world->collisionFilter ? static_cast<const hkpCollidableCollidableFilter*>(world->collisionFilter) : nullptr;
}

} // namespace

// Unlike updateEntityBP, this neither takes nor checks the critical-operations lock; that is left
// to the caller. An entity without a shape is skipped here and in removeEntityBP by the same test,
// so a shape must not be set or cleared between the two calls, or the handle would be left in or
// removed without having been added.
void hkpWorldOperationUtil::addEntityBP(hkpWorld* world, hkpEntity* entity) {
    if (!entity->getCollidable()->shape)
        return;
    // Has to come first: the integer box below is read from the bounding-volume data this call
    // fills.
    hkpRecalcEntityAabbsBatch(*world->collisionInput, &entity, 1);
    hkpScratchPairList newPairs(world->broadPhaseQuerySize);
    hkpLinkedCollidable* collidable = entity->getCollidableRw();
    const hkAabbUint32 box = hkpGetIntegerAabb(collidable->boundingVolumeData);
    world->broadPhase->addObjectQuantized(&collidable->broadPhaseHandle, box, newPairs.pairs);
    if (newPairs.pairs.getSize() != 0)
        world->broadPhaseDispatcher->addPairs(newPairs.pairs.begin(), newPairs.pairs.getSize(),
                                              worldBroadPhaseFilter(world));
}

void hkpWorldOperationUtil::removeEntityBP(hkpWorld* world, hkpEntity* entity) {
    if (!entity->getCollidable()->shape)
        return;
    // Runs while the entity's agents still exist; the pair removal below takes them away.
    world->simulation->resetCollisionInformation(&entity, 1, world, hkpSimulation::RESET_TOI);
    hkpScratchPairList delPairs(world->broadPhaseQuerySize);
    world->broadPhase->removeObject(&entity->getCollidableRw()->broadPhaseHandle, delPairs.pairs);
    if (delPairs.pairs.getSize() != 0)
        world->broadPhaseDispatcher->removePairs(delPairs.pairs.begin(), delPairs.pairs.getSize());
    // A pair the list could not hold (its memory refused) still has its agent, which would outlive the entity.
    const hkArray<hkpCollisionEntry>& left = entity->getCollidableRw()->collisionEntries;
    // The reference sees the live array, so its size is read afresh on each pass. The loop ends
    // only because removing an agent also takes its entry out of this array.
    while (left.getSize() != 0)
        hkpRemoveCollisionAgentAndToiEvents(left[left.getSize() - 1].agentEntry);
}

void hkpWorldOperationUtil::updateEntityBP(hkpWorld* world, hkpEntity* entity) {
    if (world->criticalOperationsLockCount != 0) {
        hkpWorldOperation::BaseOperation op =
            hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_UPDATE_ENTITY_BROAD_PHASE);
        op.objects.object = entity;
        world->queueOperation(op);
        return;
    }
    // Set rather than incremented, since the early return above leaves only a count of 0.
    // Operations that pair callbacks ask for are queued until the unlock at the end, so no path
    // may return in between.
    world->criticalOperationsLockCount = 1;
    if (entity->getCollidable()->shape) {
        hkpCollidableBoundingVolumeData& bv = entity->getCollidableRw()->boundingVolumeData;
        // A box still marked valid is used as it stands; whoever moved the entity must have
        // refreshed or invalidated it before this call.
        if (!bv.isValid())
            hkpRecalcEntityAabbsBatch(*world->collisionInput, &entity, 1);
        // The broad phase sees the box over the whole step's motion.
        hkAabbUint32 box = hkpGetIntegerAabb(bv);
        for (int i = 0; i < 3; i++) {
            // One shift scales all axes and both sides. With a shift of 4, a min of 1000 and
            // expansionMin 3 give 1000 - 48 = 952, and a max of 2000 and expansionMax 5 give 2000
            // + 80 = 2080.
            box.min[i] -= hkUint32(bv.expansionMin[i]) << bv.expansionShift;
            box.max[i] += hkUint32(bv.expansionMax[i]) << bv.expansionShift;
        }
        hkpScratchPairList newPairs(world->broadPhaseQuerySize);
        hkpScratchPairList delPairs(world->broadPhaseQuerySize);
        hkpBroadPhaseHandle* handle = &entity->getCollidableRw()->broadPhaseHandle;
        world->broadPhase->updateAabbsQuantized(&handle, &box, 1, newPairs.pairs, delPairs.pairs);
        if (newPairs.pairs.getSize() + delPairs.pairs.getSize() != 0) {
            // A pair in both lists has not really changed; cancelling it keeps its agent, with
            // what it has cached, from being destroyed and made again.
            hkpBroadPhaseRemoveDuplicatePairs(newPairs.pairs, delPairs.pairs);
            world->broadPhaseDispatcher->removePairs(delPairs.pairs.begin(), delPairs.pairs.getSize());
            world->broadPhaseDispatcher->addPairs(newPairs.pairs.begin(), newPairs.pairs.getSize(),
                                                  worldBroadPhaseFilter(world));
        }
    }
    // Stands outside the shape test because the lock was taken for shapeless entities too.
    world->unlockAndAttemptToExecutePendingOperations();
}

void hkpWorldOperationUtil::addPhantomBP(hkpWorld* world, hkpPhantom* phantom) {
    if (!phantom->occupiesBroadPhase())
        return;
    hkAabb box;
    phantom->calcAabb(box);
    hkpScratchPairList newPairs(world->broadPhaseQuerySize);
    world->broadPhase->addObject(&phantom->getCollidableRw()->broadPhaseHandle, box, newPairs.pairs);
    // Stored before the pairs are dispatched, so that whatever the dispatch calls finds the
    // phantom's current box.
    phantom->setBoundingVolumeDataFromAabb(box);
    if (newPairs.pairs.getSize() != 0)
        world->broadPhaseDispatcher->addPairs(newPairs.pairs.begin(), newPairs.pairs.getSize(),
                                              worldBroadPhaseFilter(world));
}

void hkpWorldOperationUtil::removePhantomBP(hkpWorld* world, hkpPhantom* phantom) {
    // Must give the same answer as it did in addPhantomBP, or the handle stays behind in the broad
    // phase.
    if (!phantom->occupiesBroadPhase())
        return;
    hkpScratchPairList delPairs(world->broadPhaseQuerySize);
    world->broadPhase->removeObject(&phantom->getCollidableRw()->broadPhaseHandle, delPairs.pairs);
    if (delPairs.pairs.getSize() != 0)
        world->broadPhaseDispatcher->removePairs(delPairs.pairs.begin(), delPairs.pairs.getSize());
}
