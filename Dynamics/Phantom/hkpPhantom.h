#pragma once
// A world object that takes part in the broad phase without being simulated: it keeps the collidables whose boxes
// overlap its own (told by the world's broad-phase listeners) and runs narrow-phase queries against just those.
// Its own listeners hear of its addition, removal, shape change and deletion; its overlap listeners of each overlap.
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "Dynamics/Phantom/hkpPhantomType.h"
#include "Dynamics/World/hkpWorldObject.h"

class hkpCollidable;
class hkpPhantomListener;
class hkpPhantomOverlapListener;

class hkpPhantom : public hkpWorldObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_PHANTOM)

    explicit hkpPhantom(const hkpShape* shape);
    explicit hkpPhantom(hkFinishLoadedObjectFlag flag);
    // Tells the phantom's own listeners before the listener arrays go.
    ~hkpPhantom() override;

    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;

    virtual hkpPhantomType getPhantomType() const = 0;
    // The box the phantom takes in the broad phase (world space).
    virtual void calcAabb(hkAabb& aabb) = 0;
    virtual void addOverlappingCollidable(hkpCollidable* collidable) = 0;
    virtual hkBool isOverlappingCollidableAdded(const hkpCollidable* collidable) = 0;
    virtual void removeOverlappingCollidable(hkpCollidable* collidable) = 0;
    // Sorts the overlap list by broad-phase handle id when it changed since the last sort.
    virtual void ensureDeterministicOrder() = 0;
    // Same class, shape or box, transform, filter info, listeners and properties; in no world, no overlaps.
    virtual hkpPhantom* clone() const = 0;
    virtual void updateShapeCollectionFilter() {}
    // Frees the storage of each empty list; called for phantoms not owned by the heap as they leave a world.
    virtual void deallocateInternalArrays();

    // A shape phantom without a shape stays out of the broad phase, as a body without one does.
    bool occupiesBroadPhase() const { return collidable.shape || getPhantomType() == HK_PHANTOM_AABB; }

    // Puts the box into the world's broad phase and dispatches the pairs that start or stop; queued (with a copy
    // of the box) while the world is locked for phantoms. Nothing outside a world.
    void updateBroadPhase(const hkAabb& aabb);

    // Last to first; the result is the event's reject word.
    hkUint32 fireCollidableAdded(const hkpCollidable* collidable);
    void fireCollidableRemoved(const hkpCollidable* collidable, hkBool wasAdded);
    // The phantom's own listeners, last to first, nulls skipped; the array is compacted afterwards.
    void firePhantomAdded();
    void firePhantomRemoved();
    void firePhantomShapeSet();
    // From the destructor: no compaction.
    void firePhantomDeleted();

    void addOverlapListener(hkpPhantomOverlapListener* listener);
    // The listener's slot becomes null (a firing may be walking the array) and the next compaction drops it, so
    // the others keep their order; a listener that is not registered is ignored.
    void removeOverlapListener(hkpPhantomOverlapListener* listener);
    void addPhantomListener(hkpPhantomListener* listener);
    void removePhantomListener(hkpPhantomListener* listener);
    const hkArray<hkpPhantomOverlapListener*>& getPhantomOverlapListeners() const { return overlapListeners; }
    const hkArray<hkpPhantomListener*>& getPhantomListeners() const { return phantomListeners; }

    // Not referenced. A removal during a firing leaves a null slot that the next compaction drops.
    hkArray<hkpPhantomOverlapListener*> overlapListeners;
    hkArray<hkpPhantomListener*> phantomListeners;

protected:
    // Drops the null slots, keeping the order.
    void compactOverlapListeners();
    // The listener arrays of other, for a clone.
    void copyListenersFrom(const hkpPhantom& other);
    // Frees the storage of the two listener arrays when they are empty.
    void deallocateListenerArrays();

    // The overlap list shared by the concrete phantoms: the added event is fired and, unless a listener refuses,
    // the collidable appended; a removal fires the removed event, the last entry moving into the gap.
    void addToOverlapList(hkArray<hkpCollidable*>& list, hkBool& orderDirty, hkpCollidable* collidable);
    void removeFromOverlapList(hkArray<hkpCollidable*>& list, hkBool& orderDirty, hkpCollidable* collidable,
                               bool searchFromEnd);
    static void sortOverlapList(hkArray<hkpCollidable*>& list, hkBool& orderDirty);
    static hkBool overlapListHas(const hkArray<hkpCollidable*>& list, const hkpCollidable* collidable);
    // The list's storage under the given name, when the list owns it.
    static void reportOverlapList(hkStatisticsCollector* collector, const char* name,
                                  const hkArray<hkpCollidable*>& list);
    // Gives the storage back when the list is empty (always, from a destructor, where it is).
    static void freeOverlapListIfEmpty(hkArray<hkpCollidable*>& list);
};
