/*
 * Gives phantoms their listener handling, overlap list helpers and broad-phase update. A moved box
 * goes to the broad phase, whose lost and new pairs are dispatched under the world's critical
 * lock, or the whole update is queued if that lock is already held. Derived classes pass their own
 * overlap list and dirty flag to the protected helpers, which fire the listeners and edit the
 * list. Removing a listener only nulls its slot, so firing loops skip nulls and compaction comes
 * after them.
 */
#include "Dynamics/Phantom/hkpPhantom.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/BroadPhase/hkpBroadPhaseDispatcher.h"
#include "Collide/BroadPhase/hkpBroadPhaseRemoveDuplicatePairs.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Dynamics/Phantom/hkpPhantomListener.h"
#include "Dynamics/Phantom/hkpPhantomOverlapListener.h"
#include "Dynamics/World/Util/hkpScratchPairList.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldOperation.h"

#include <algorithm>

namespace {

template <typename T> void phantomCompact(hkArray<T*>& array) {
    // Moves the live entries forward in their existing order, then cuts the tail: A, null, B
    // becomes A, B with kept = 2 and one pop.
    int kept = 0;
    for (int i = 0; i < array.getSize(); ++i) {
        if (array[i])
            array[kept++] = array[i];
    }
    while (array.getSize() > kept)
        array.popBack();
}

// Last to first, so a listener may remove itself (its slot becomes null) while the firing goes on.
template <typename Call> void phantomFireOwnListeners(hkArray<hkpPhantomListener*>& listeners, Call call) {
    // The size is read once and the index only falls, so a listener appended during the firing is
    // first called at the next event.
    for (int i = listeners.getSize() - 1; i >= 0; --i) {
        if (listeners[i])
            call(listeners[i]);
    }
}

// A removal while listeners may be firing must not shift the slots a firing loop still has to visit, so the slot
// becomes null and the next compaction drops it. Listeners that are not registered are ignored.
template <typename T> void phantomRemoveListener(hkArray<T*>& array, T* listener) {
    for (int i = 0; i < array.getSize(); ++i) {
        // Only the first match is cleared, so a listener registered twice has to be removed twice.
        if (array[i] == listener) {
            array[i] = nullptr;
            return;
        }
    }
}

template <typename T> void phantomReportArray(hkStatisticsCollector* collector, const char* name, const hkArray<T>& a) {
    // An array that does not own its storage is left out, since that memory is not its own. The
    // chunk carries both the bytes in use and the bytes allocated for the capacity.
    if (a.ownsStorage())
        collector->addChunk(name, a.begin(), a.getSize() * int(sizeof(T)),
                            hkMemoryGetAllocatedSize(a.getCapacity() * int(sizeof(T))));
}

template <typename T> void phantomFreeIfEmpty(hkArray<T>& a) {
    // Nulled slots still count in the size, so a listener array is released only after compaction
    // has dropped them.
    if (a.getSize() == 0)
        hkArrayFreeStorage(a, int(sizeof(T)));
}

} // namespace

hkpPhantom::hkpPhantom(const hkpShape* shape) : hkpWorldObject(shape, BROAD_PHASE_PHANTOM) {}

hkpPhantom::hkpPhantom(hkFinishLoadedObjectFlag flag)
    : hkpWorldObject(flag), overlapListeners(flag), phantomListeners(flag) {
    // A stored phantom's listeners were never saved: their pointers mean nothing in this process.
    if (flag.m_finishing) {
        // Constructed over the loaded arrays without destroying them, so the old pointers are
        // neither called nor freed.
        new (&overlapListeners) hkArray<hkpPhantomOverlapListener*>();
        new (&phantomListeners) hkArray<hkpPhantomListener*>();
    }
}

hkpPhantom::~hkpPhantom() {
    // Must come before the arrays are freed, as the firing reads them. Derived destructors have
    // already run by now, so listeners can count only on the base part of the phantom.
    firePhantomDeleted();
    hkArrayFreeStorage(overlapListeners, int(sizeof(hkpPhantomOverlapListener*)));
    hkArrayFreeStorage(phantomListeners, int(sizeof(hkpPhantomListener*)));
}

void hkpPhantom::calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const {
    hkpWorldObject::calcContentStatistics(collector, klass);
    phantomReportArray(collector, "OvrlapLisPtr", overlapListeners);
    phantomReportArray(collector, "PhantmLisPtr", phantomListeners);
}

void hkpPhantom::deallocateInternalArrays() {
    deallocateListenerArrays();
}

void hkpPhantom::deallocateListenerArrays() {
    phantomFreeIfEmpty(overlapListeners);
    phantomFreeIfEmpty(phantomListeners);
}

void hkpPhantom::updateBroadPhase(const hkAabb& aabb) {
    // Outside a world, or without a place in the broad phase, there is nothing to update; the
    // caller keeps the new box itself.
    if (!world || !occupiesBroadPhase())
        return;
    // While the lock is held the pairs must not change, so the update is queued and the phantom's
    // overlaps stay as they are until it is carried out.
    if (world->areCriticalOperationsLockedForPhantoms()) {
        hkpWorldOperation::BaseOperation op =
            hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_UPDATE_PHANTOM_BROAD_PHASE);
        op.objects.object = this;
        // The queue copies the box into a block of its own.
        op.objects.block = const_cast<hkAabb*>(&aabb);
        world->queueOperation(op);
        return;
    }
    // The local pointer makes sure the world that was locked is also the one unlocked, whatever
    // the callbacks do to the member.
    hkpWorld* w = world;
    w->lockCriticalOperations();
    {
        // The inner block ends the life of both scratch lists before the unlock below, which may
        // run queued operations.
        hkpScratchPairList newPairs(w->broadPhaseUpdateSize);
        hkpScratchPairList delPairs(w->broadPhaseUpdateSize);
        hkpBroadPhase* broadPhase = w->broadPhase;
        // Remembered in a flag so that the unlock further down matches exactly what was done here.
        const bool locked = broadPhase->getCriticalSection() != nullptr;
        if (locked)
            broadPhase->lock();
        hkpBroadPhaseHandle* handle = &collidable.broadPhaseHandle;
        // The call takes arrays of handles and boxes; the addresses of one handle and one box
        // serve as arrays of length 1.
        broadPhase->updateAabbs(&handle, &aabb, 1, newPairs.pairs, delPairs.pairs);
        if (newPairs.pairs.getSize() + delPairs.pairs.getSize() != 0) {
            // Runs on both lists before either is dispatched. Lost pairs are then handed on before
            // new ones, so listeners hear of ended overlaps first.
            hkpBroadPhaseRemoveDuplicatePairs(newPairs.pairs, delPairs.pairs);
            w->broadPhaseDispatcher->removePairs(delPairs.pairs.begin(), delPairs.pairs.getSize());
            w->broadPhaseDispatcher->addPairs(newPairs.pairs.begin(), newPairs.pairs.getSize(), w->collisionFilter);
            // Listeners may have taken themselves off meanwhile.
            compactOverlapListeners();
        }
        if (locked)
            broadPhase->unlock();
        setBoundingVolumeDataFromAabb(aabb);
        // The phantom's bounds have changed, so a tree built from the old ones no longer fits.
        w->markKdTreeDirty();
    }
    // Only now, with the pair lists gone and the broad phase unlocked, may operations queued
    // during the callbacks run.
    w->unlockAndAttemptToExecutePendingOperations();
}

hkUint32 hkpPhantom::fireCollidableAdded(const hkpCollidable* c) {
    hkpPhantomOverlapAddedEvent event;
    event.phantom = this;
    event.collidable = c;
    // The one event is shared by the listeners in turn, last registered first. Each can see and
    // change the reject value left by those before it, and what remains at the end decides.
    event.reject = 0;
    for (int i = overlapListeners.getSize() - 1; i >= 0; --i) {
        // Slots nulled during the loop are skipped but not compacted here, because an outer loop
        // may still be walking the array.
        if (overlapListeners[i])
            overlapListeners[i]->collidableAddedCallback(event);
    }
    return event.reject;
}

void hkpPhantom::fireCollidableRemoved(const hkpCollidable* c, hkBool wasAdded) {
    hkpPhantomOverlapRemovedEvent event;
    event.phantom = this;
    event.collidable = c;
    // False tells the listener that the collidable had not been in the overlap list, as after a
    // refusal.
    event.wasAdded = wasAdded;
    for (int i = overlapListeners.getSize() - 1; i >= 0; --i) {
        if (overlapListeners[i])
            overlapListeners[i]->collidableRemovedCallback(event);
    }
}

void hkpPhantom::firePhantomAdded() {
    phantomFireOwnListeners(phantomListeners, [this](hkpPhantomListener* l) { l->phantomAddedCallback(this); });
    // Compaction waits until the loop is over, since shifting slots earlier would make it miss or
    // repeat listeners.
    phantomCompact(phantomListeners);
}

void hkpPhantom::firePhantomRemoved() {
    phantomFireOwnListeners(phantomListeners, [this](hkpPhantomListener* l) { l->phantomRemovedCallback(this); });
    phantomCompact(phantomListeners);
}

void hkpPhantom::firePhantomShapeSet() {
    phantomFireOwnListeners(phantomListeners, [this](hkpPhantomListener* l) { l->phantomShapeSetCallback(this); });
    phantomCompact(phantomListeners);
}

void hkpPhantom::firePhantomDeleted() {
    // No compaction follows: the destructor that calls this frees the array next.
    phantomFireOwnListeners(phantomListeners, [this](hkpPhantomListener* l) { l->phantomDeletedCallback(this); });
}

void hkpPhantom::addOverlapListener(hkpPhantomOverlapListener* listener) {
    // No check for duplicates: a listener added twice is called twice per event.
    overlapListeners.pushBack(listener);
}

void hkpPhantom::removeOverlapListener(hkpPhantomOverlapListener* listener) {
    phantomRemoveListener(overlapListeners, listener);
}

void hkpPhantom::addPhantomListener(hkpPhantomListener* listener) {
    phantomListeners.pushBack(listener);
}

void hkpPhantom::removePhantomListener(hkpPhantomListener* listener) {
    phantomRemoveListener(phantomListeners, listener);
}

void hkpPhantom::compactOverlapListeners() {
    phantomCompact(overlapListeners);
}

void hkpPhantom::copyListenersFrom(const hkpPhantom& other) {
    // Null slots are copied along with the rest, which does no harm because firing skips them and
    // the next compaction removes them.
    for (hkpPhantomOverlapListener* l : other.overlapListeners)
        overlapListeners.pushBack(l);
    for (hkpPhantomListener* l : other.phantomListeners)
        phantomListeners.pushBack(l);
}

void hkpPhantom::addToOverlapList(hkArray<hkpCollidable*>& list, hkBool& orderDirty, hkpCollidable* c) {
    // The listeners are asked before the push, so during the callback the list does not yet hold
    // this entry. A nonzero answer leaves both list and flag untouched.
    if (fireCollidableAdded(c) != 0)
        return;
    list.pushBack(c);
    orderDirty = true;
}

void hkpPhantom::removeFromOverlapList(hkArray<hkpCollidable*>& list, hkBool& orderDirty, hkpCollidable* c,
                                       bool searchFromEnd) {
    // Either loop stops at its first match, so one call removes one entry even if the collidable
    // was added several times. Searching from the end is quicker for recent additions.
    int found = -1;
    if (searchFromEnd) {
        for (int i = list.getSize() - 1; i >= 0 && found < 0; --i)
            found = list[i] == c ? i : -1;
    } else {
        for (int i = 0; i < list.getSize() && found < 0; ++i)
            found = list[i] == c ? i : -1;
    }
    // A collidable a listener refused was never in the list; its listeners still hear of the end of the overlap.
    if (found < 0) {
        fireCollidableRemoved(c, false);
        return;
    }
    // Fired while the entry is still in the list, so a listener that looks there finds it.
    fireCollidableRemoved(c, true);
    // The last entry fills the gap: removing B from A, B, C, D gives A, D, C. That breaks a sorted
    // order, hence the flag.
    list.removeAt(found);
    orderDirty = true;
}

void hkpPhantom::sortOverlapList(hkArray<hkpCollidable*>& list, hkBool& orderDirty) {
    if (!orderDirty)
        return;
    // Sorted by broad-phase id and not by pointer, since addresses can differ from run to run and
    // would change the order in which casts visit the entries.
    std::sort(list.begin(), list.end(), [](const hkpCollidable* a, const hkpCollidable* b) {
        return a->broadPhaseHandle.id < b->broadPhaseHandle.id;
    });
    orderDirty = false;
}

hkBool hkpPhantom::overlapListHas(const hkArray<hkpCollidable*>& list, const hkpCollidable* c) {
    // A linear search by pointer, so it works whether or not the list is sorted, at a cost that
    // grows with its length.
    return std::find(list.begin(), list.end(), c) != list.end();
}

void hkpPhantom::reportOverlapList(hkStatisticsCollector* collector, const char* name,
                                   const hkArray<hkpCollidable*>& list) {
    phantomReportArray(collector, name, list);
}

void hkpPhantom::freeOverlapListIfEmpty(hkArray<hkpCollidable*>& list) {
    phantomFreeIfEmpty(list);
}
