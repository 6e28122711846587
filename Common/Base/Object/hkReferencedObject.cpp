#include "Common/Base/Object/hkReferencedObject.h"

#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Object/hkReferencedObjectLock.h"
#include "Common/Base/Reflection/hkClass.h"

#include <atomic>
#include <cstring>

namespace {

// The count is a plain 16-bit field changed inside the lock, but the release of the last reference reads it
// without the lock: relaxed atomic access keeps those reads well defined at the cost of a plain move.
hkInt16 loadCount(const hkInt16& count) {
    return std::atomic_ref<hkInt16>(const_cast<hkInt16&>(count)).load(std::memory_order_relaxed);
}

void storeCount(hkInt16& count, int value) {
    std::atomic_ref<hkInt16>(count).store(static_cast<hkInt16>(value), std::memory_order_relaxed);
}

hkReferencedObjectLock* referenceLock() {
    return hkReferencedObjectLock::s_instance;
}

bool mustLockSingleChange() {
    const hkReferencedObjectLock* lock = referenceLock();
    return lock && lock->m_lockMode == hkReferencedObject::LOCK_MODE_AUTO &&
           !hkReferencedObjectLock::isHeldByThisThread();
}

bool mustLockArrayChange() {
    const hkReferencedObjectLock* lock = referenceLock();
    return lock && lock->m_lockMode != hkReferencedObject::LOCK_MODE_NONE &&
           !hkReferencedObjectLock::isHeldByThisThread();
}

// The array operations: one lock around the whole loop (when the mode asks for any locking), each object changed
// without a lock of its own, so a removal may delete its object inside the lock.
void forEachUnderOneLock(const hkReferencedObject* const* objects, int numObjects, int pointerStriding,
                         void (hkReferencedObject::*change)() const) {
    const bool lock = mustLockArrayChange();
    if (lock)
        hkReferencedObject::lockAll();
    const char* entry = reinterpret_cast<const char*>(objects);
    for (int i = 0; i < numObjects; ++i, entry += pointerStriding)
        ((*reinterpret_cast<const hkReferencedObject* const*>(entry))->*change)();
    if (lock)
        hkReferencedObject::unlockAll();
}

} // namespace

int hkReferencedObject::getReferenceCount() const {
    return loadCount(referenceCount);
}

void hkReferencedObject::addReferenceUnlocked() const {
    if (memSizeAndFlags == 0)
        return;
    storeCount(referenceCount, loadCount(referenceCount) + 1);
}

void hkReferencedObject::removeReferenceUnlocked() const {
    if (memSizeAndFlags == 0)
        return;
    const int count = loadCount(referenceCount) - 1;
    storeCount(referenceCount, count);
    if (count == 0)
        delete this;
}

void hkReferencedObject::addReference() const {
    if (memSizeAndFlags == 0)
        return;
    if (mustLockSingleChange()) {
        lockAll();
        addReferenceUnlocked();
        unlockAll();
    } else {
        addReferenceUnlocked();
    }
}

void hkReferencedObject::removeReference() const {
    if (memSizeAndFlags == 0)
        return;
    // The holder of the last reference is the only thread still using the object: no lock is needed.
    if (loadCount(referenceCount) == 1) {
        storeCount(referenceCount, 0);
        delete this;
        return;
    }
    if (mustLockSingleChange()) {
        lockAll();
        const int count = loadCount(referenceCount) - 1;
        storeCount(referenceCount, count);
        unlockAll();
        // Two holders of the last two references may both have seen a count of 2; the one that brings it to 0
        // deletes, so that the object is not lost.
        if (count == 0)
            delete this;
    } else {
        storeCount(referenceCount, loadCount(referenceCount) - 1);
    }
}

void hkReferencedObject::addReferences(const hkReferencedObject* const* objects, int numObjects, int pointerStriding) {
    forEachUnderOneLock(objects, numObjects, pointerStriding, &hkReferencedObject::addReferenceUnlocked);
}

void hkReferencedObject::removeReferences(const hkReferencedObject* const* objects, int numObjects,
                                          int pointerStriding) {
    forEachUnderOneLock(objects, numObjects, pointerStriding, &hkReferencedObject::removeReferenceUnlocked);
}

void hkReferencedObject::lockAll() {
    hkReferencedObjectLock* lock = referenceLock();
    if (!lock)
        return;
    if (hkReferencedObjectLock::isHeldByThisThread()) {
        lock->m_recursionCount++;
        return;
    }
    lock->m_criticalSection.enter();
    lock->m_recursionCount = 1;
    hkReferencedObjectLock::s_ownerMarker = hkReferencedObjectLock::OWNER_MARKER;
}

void hkReferencedObject::unlockAll() {
    hkReferencedObjectLock* lock = referenceLock();
    if (!lock)
        return;
    if (--lock->m_recursionCount <= 0) {
        hkReferencedObjectLock::s_ownerMarker = 0;
        lock->m_criticalSection.leave();
    }
}

void hkReferencedObject::setLockMode(LockMode mode) {
    if (hkReferencedObjectLock* lock = referenceLock())
        lock->m_lockMode = mode;
}

void hkReferencedObject::setLockModeAndCreateLock(LockMode mode) {
    if (!referenceLock())
        hkReferencedObjectLock::replaceInstance(new hkReferencedObjectLock());
    setLockMode(mode);
}

hkReferencedObject::LockMode hkReferencedObject::getLockMode() {
    const hkReferencedObjectLock* lock = referenceLock();
    return lock ? static_cast<LockMode>(lock->m_lockMode) : LOCK_MODE_NONE;
}

hkCriticalSection* hkReferencedObject::getLockCriticalSection() {
    hkReferencedObjectLock* lock = referenceLock();
    return lock ? &lock->m_criticalSection : nullptr;
}

void hkReferencedObject::calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const {
    // Only the classes between klass and hkReferencedObject can own memory the walk would find.
    bool hasMembers = false;
    for (const hkClass* c = klass; c && std::strcmp(c->getName(), "hkReferencedObject") != 0; c = c->getParent())
        hasMembers = hasMembers || c->getNumDeclaredMembers() > 0;
    if (!hasMembers)
        return;
    for (const hkClass* c = klass; c; c = c->getParent())
        collector->calcMemberStatistics(this, *c);
}
