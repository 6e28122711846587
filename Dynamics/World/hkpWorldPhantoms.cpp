// The world's phantom operations. Phantoms are deferred only while the phantom sum of the locks is held, so the
// actions of a step may add and remove them at once.
#include "Dynamics/Phantom/hkpPhantom.h"
#include "Dynamics/Phantom/hkpPhantomListener.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/hkpWorld.h"

namespace {

// Last to first, so a listener may remove itself.
template <typename Call> void worldPhantomsFireOwnListeners(hkpPhantom* phantom, Call call) {
    for (int i = phantom->phantomListeners.getSize() - 1; i >= 0; --i) {
        if (phantom->phantomListeners[i])
            call(phantom->phantomListeners[i]);
    }
}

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
    worldPhantomsFireOwnListeners(phantom, [phantom](hkpPhantomListener* l) { l->phantomAddedCallback(phantom); });
}

void worldPhantomsFireRemoved(hkpWorld* world, hkpPhantom* phantom) {
    hkpFirePhantomRemovedOnWorld(world, phantom);
    worldPhantomsFireOwnListeners(phantom, [phantom](hkpPhantomListener* l) { l->phantomRemovedCallback(phantom); });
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
    phantom->removeReference();
}

} // namespace

// Phantoms take no broad-phase entry yet, so they report no overlaps.
hkpPhantom* hkpWorld::addPhantom(hkpPhantom* phantom) {
    if (areCriticalOperationsLockedForPhantoms()) {
        worldPhantomsQueue(this, hkpWorldOperation::WORLD_OP_ADD_PHANTOM, phantom);
        return nullptr;
    }
    lockCriticalOperations();
    worldPhantomsEnter(this, phantom);
    worldPhantomsFireAdded(this, phantom);
    unlockAndAttemptToExecutePendingOperations();
    return phantom;
}

void hkpWorld::removePhantom(hkpPhantom* phantom) {
    if (areCriticalOperationsLockedForPhantoms())
        return worldPhantomsQueue(this, hkpWorldOperation::WORLD_OP_REMOVE_PHANTOM, phantom);
    lockCriticalOperations();
    worldPhantomsFireRemoved(this, phantom);
    worldPhantomsLeave(this, phantom);
    unlockAndAttemptToExecutePendingOperations();
}

void hkpWorld::addPhantomBatch(hkpPhantom* const* phantomsIn, int numPhantoms) {
    if (numPhantoms <= 0)
        return;
    if (areCriticalOperationsLockedForPhantoms())
        return worldPhantomsQueueBatch(this, hkpWorldOperation::WORLD_OP_ADD_PHANTOM_BATCH, phantomsIn, numPhantoms);
    lockCriticalOperations();
    // The listeners of a batch hear of each phantom before the batch reaches the broad phase.
    for (int i = 0; i < numPhantoms; ++i) {
        worldPhantomsEnter(this, phantomsIn[i]);
        worldPhantomsFireAdded(this, phantomsIn[i]);
    }
    unlockAndAttemptToExecutePendingOperations();
}

void hkpWorld::removePhantomBatch(hkpPhantom* const* phantomsIn, int numPhantoms) {
    if (numPhantoms <= 0)
        return;
    if (areCriticalOperationsLockedForPhantoms())
        return worldPhantomsQueueBatch(this, hkpWorldOperation::WORLD_OP_REMOVE_PHANTOM_BATCH, phantomsIn,
                                       numPhantoms);
    lockCriticalOperations();
    for (int i = 0; i < numPhantoms; ++i)
        worldPhantomsFireRemoved(this, phantomsIn[i]);
    for (int i = 0; i < numPhantoms; ++i)
        worldPhantomsLeave(this, phantomsIn[i]);
    unlockAndAttemptToExecutePendingOperations();
}
