// The world's phantom operations. Phantoms are deferred only while the phantom sum of the locks is held, so the
// actions of a step may add and remove them at once.
#include "Collide/BroadPhase/hkpBroadPhaseDispatcher.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Dynamics/Phantom/hkpPhantom.h"
#include "Dynamics/World/Util/hkpScratchPairList.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpWorld.h"

#include <algorithm>

namespace {

void worldPhantomsQueue(hkpWorld* world, hkpWorldOperation::Type type, hkpPhantom* phantom) {
    hkpWorldOperation::BaseOperation op = hkpWorldOperation::makeOperation(type);
    op.objects.object = phantom;
    world->queueOperation(op);
}

void worldPhantomsQueueBatch(hkpWorld* world, hkpWorldOperation::Type type, hkpPhantom* const* phantoms, int n) {
    hkpWorldOperation::BaseOperation op = hkpWorldOperation::makeOperation(type);
    op.batch.phantoms = const_cast<hkpPhantom**>(phantoms);
    op.batch.count = static_cast<hkUint32>(n);
    world->queueOperation(op);
}

void worldPhantomsEnter(hkpWorld* world, hkpPhantom* phantom) {
    // A box phantom has no motion state; its collidable keeps no transform.
    if (!phantom->collidable.motion) {
        if (hkMotionState* state = phantom->getMotionState())
            phantom->collidable.motion = &state->transform;
    }
    phantom->world = world;
    phantom->addReference();
    world->phantoms.pushBack(phantom);
}

void worldPhantomsFireAdded(hkpWorld* world, hkpPhantom* phantom) {
    hkpFirePhantomAddedOnWorld(world, phantom);
    phantom->firePhantomAdded();
}

void worldPhantomsFireRemoved(hkpWorld* world, hkpPhantom* phantom) {
    hkpFirePhantomRemovedOnWorld(world, phantom);
    phantom->firePhantomRemoved();
}

// The last phantom moves into the gap; the world's reference goes last.
void worldPhantomsLeave(hkpWorld* world, hkpPhantom* phantom) {
    for (int i = 0; i < world->phantoms.getSize(); ++i) {
        if (world->phantoms[i] == phantom) {
            world->phantoms.removeAt(i);
            break;
        }
    }
    phantom->world = nullptr;
    // A phantom not owned by the heap gives its arrays back now; nothing else would.
    if (phantom->memSizeAndFlags == 0)
        phantom->deallocateInternalArrays();
    phantom->removeReference();
}

// The phantoms of a batch that are where the call expects them (`from`: null for an add, the world for a
// removal), each once: a phantom named twice would have its handle inserted or its reference dropped twice.
void worldPhantomsDistinct(const hkpWorld* from, hkpPhantom* const* phantoms, int n, hkArray<hkpPhantom*>& out) {
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        hkpPhantom* phantom = phantoms[i];
        if (phantom->world == from && std::find(out.begin(), out.end(), phantom) == out.end())
            out.pushBack(phantom);
    }
}

const hkpCollidableCollidableFilter* worldPhantomsFilter(const hkpWorld* world) {
    return world->collisionFilter;
}

} // namespace

hkpPhantom* hkpWorld::addPhantom(hkpPhantom* phantom) {
    if (areCriticalOperationsLockedForPhantoms()) {
        worldPhantomsQueue(this, hkpWorldOperation::WORLD_OP_ADD_PHANTOM, phantom);
        return nullptr;
    }
    // Already in a world: a second insertion would put its handle into a broad phase twice.
    if (phantom->world)
        return phantom->world == this ? phantom : nullptr;
    lockCriticalOperations();
    worldPhantomsEnter(this, phantom);
    hkpWorldOperationUtil::addPhantomBP(this, phantom);
    worldPhantomsFireAdded(this, phantom);
    unlockAndAttemptToExecutePendingOperations();
    return phantom;
}

void hkpWorld::removePhantom(hkpPhantom* phantom) {
    if (areCriticalOperationsLockedForPhantoms())
        return worldPhantomsQueue(this, hkpWorldOperation::WORLD_OP_REMOVE_PHANTOM, phantom);
    // Not ours: its reference is not the world's to drop.
    if (phantom->world != this)
        return;
    lockCriticalOperations();
    worldPhantomsFireRemoved(this, phantom);
    hkpWorldOperationUtil::removePhantomBP(this, phantom);
    worldPhantomsLeave(this, phantom);
    unlockAndAttemptToExecutePendingOperations();
}

void hkpWorld::addPhantomBatch(hkpPhantom* const* phantomsAsked, int numAsked) {
    if (numAsked <= 0)
        return;
    if (areCriticalOperationsLockedForPhantoms())
        return worldPhantomsQueueBatch(this, hkpWorldOperation::WORLD_OP_ADD_PHANTOM_BATCH, phantomsAsked, numAsked);
    hkArray<hkpPhantom*> distinct;
    worldPhantomsDistinct(nullptr, phantomsAsked, numAsked, distinct);
    hkpPhantom* const* phantomsIn = distinct.begin();
    const int numPhantoms = distinct.getSize();
    lockCriticalOperations();
    {
        hkArray<hkpBroadPhaseHandle*> handles;
        hkArray<hkAabb> boxes;
        bool listed = handles.reserve(numPhantoms) == HK_SUCCESS && boxes.reserve(numPhantoms) == HK_SUCCESS;
        // The listeners of a batch hear of each phantom before the batch reaches the broad phase.
        for (int i = 0; i < numPhantoms; ++i) {
            hkpPhantom* phantom = phantomsIn[i];
            worldPhantomsEnter(this, phantom);
            if (phantom->occupiesBroadPhase()) {
                hkAabb box;
                phantom->calcAabb(box);
                phantom->setBoundingVolumeDataFromAabb(box);
                if (listed) {
                    handles.pushBack(&phantom->getCollidableRw()->broadPhaseHandle);
                    boxes.pushBack(box);
                }
            }
            worldPhantomsFireAdded(this, phantom);
        }
        hkpScratchPairList newPairs(broadPhaseQuerySize);
        if (listed) {
            broadPhase->addObjectBatch(handles, boxes, newPairs.pairs);
        } else {
            // Without the lists a handle could meet another phantom's box: each phantom goes in alone.
            for (int i = 0; i < numPhantoms; ++i) {
                hkpPhantom* phantom = phantomsIn[i];
                if (!phantom->occupiesBroadPhase())
                    continue;
                hkAabb box;
                phantom->calcAabb(box);
                broadPhase->addObject(&phantom->getCollidableRw()->broadPhaseHandle, box, newPairs.pairs);
            }
        }
        if (newPairs.pairs.getSize() != 0)
            broadPhaseDispatcher->addPairs(newPairs.pairs.begin(), newPairs.pairs.getSize(), worldPhantomsFilter(this));
    }
    unlockAndAttemptToExecutePendingOperations();
}

void hkpWorld::removePhantomBatch(hkpPhantom* const* phantomsAsked, int numAsked) {
    if (numAsked <= 0)
        return;
    if (areCriticalOperationsLockedForPhantoms())
        return worldPhantomsQueueBatch(this, hkpWorldOperation::WORLD_OP_REMOVE_PHANTOM_BATCH, phantomsAsked, numAsked);
    hkArray<hkpPhantom*> distinct;
    worldPhantomsDistinct(this, phantomsAsked, numAsked, distinct);
    hkpPhantom* const* phantomsIn = distinct.begin();
    const int numPhantoms = distinct.getSize();
    lockCriticalOperations();
    {
        hkArray<hkpBroadPhaseHandle*> handles;
        handles.reserve(numPhantoms);
        for (int i = 0; i < numPhantoms; ++i) {
            if (phantomsIn[i]->occupiesBroadPhase())
                handles.pushBack(&phantomsIn[i]->getCollidableRw()->broadPhaseHandle);
            worldPhantomsFireRemoved(this, phantomsIn[i]);
        }
        hkpScratchPairList delPairs(broadPhaseQuerySize);
        broadPhase->removeObjectBatch(handles, delPairs.pairs);
        if (delPairs.pairs.getSize() != 0)
            broadPhaseDispatcher->removePairs(delPairs.pairs.begin(), delPairs.pairs.getSize());
    }
    for (int i = 0; i < numPhantoms; ++i)
        worldPhantomsLeave(this, phantomsIn[i]);
    unlockAndAttemptToExecutePendingOperations();
}
