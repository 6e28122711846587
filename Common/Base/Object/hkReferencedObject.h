#pragma once
// The base of every physics object that lives on the heap: an intrusive 16-bit reference count beside the
// object's allocated size, so that the last holder deletes the object and its memory goes back to the right size
// class. One process-wide lock (hkReferencedObjectLock) keeps count changes safe across threads, taken as the
// lock mode decides.
#include "Common/Base/Object/hkBaseObject.h"
#include "Common/Base/Object/hkClassAllocator.h"

class hkClass;
class hkCriticalSection;
class hkStatisticsCollector;

class hkReferencedObject : public hkBaseObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    enum LockMode {
        LOCK_MODE_NONE = 0,   // no locking at all
        LOCK_MODE_AUTO = 1,   // every single add or remove locks, except the release of the last reference
        LOCK_MODE_MANUAL = 2, // only the array operations lock; callers lock around single changes themselves
    };

    // Count 1; the allocated size when built by the class allocator, else 0 (not counted, never deleted).
    hkReferencedObject() : memSizeAndFlags(hkClassAllocator::takeAllocatedSize(this)), referenceCount(1) {}
    // A copy is a new object: its count and size are its own.
    hkReferencedObject(const hkReferencedObject&) : hkReferencedObject() {}
    // Keeps the loaded size and count.
    explicit hkReferencedObject(hkFinishLoadedObjectFlag flag) : hkBaseObject(flag) {}
    hkReferencedObject& operator=(const hkReferencedObject&) { return *this; }

    // The reflection class of the object; null unless a class answers its own.
    virtual const hkClass* getClassType() const { return nullptr; }
    // Reports the memory the object owns through the reflected members of klass and its ancestors. A class that
    // owns memory outside its members reports that first and then calls this with its own record.
    virtual void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const;

    void addReference() const;
    // Deletes the object when its last reference goes.
    void removeReference() const;
    void addReferenceUnlocked() const;
    void removeReferenceUnlocked() const;
    // The operation on n objects whose pointers stand pointerStriding bytes apart, under one lock.
    static void addReferences(const hkReferencedObject* const* objects, int numObjects, int pointerStriding);
    static void removeReferences(const hkReferencedObject* const* objects, int numObjects, int pointerStriding);

    // Take and leave the reference lock explicitly; re-entrant for the owning thread.
    static void lockAll();
    static void unlockAll();

    // The mode is kept in the lock singleton; without one there is no locking and setLockMode does nothing.
    static void setLockMode(LockMode mode);
    // Creates and installs the lock singleton first when there is none.
    static void setLockModeAndCreateLock(LockMode mode);
    static LockMode getLockMode();
    static hkCriticalSection* getLockCriticalSection();

    int getReferenceCount() const;
    int getAllocatedSize() const { return memSizeAndFlags; }

    // 0: not owned by the engine's heap, counting disabled.
    hkUint16 memSizeAndFlags;
    // At most 32767 references; changed only through the operations above.
    mutable hkInt16 referenceCount;
};
