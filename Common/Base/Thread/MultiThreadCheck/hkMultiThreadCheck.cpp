/*
 * Records on an object which kind of access is in progress and, for writing, by which thread.
 * Marks nest: markCount is their number, markBitStack their kinds, and threadId holds the state
 * until the last one is removed. One section shared by all objects guards these changes.
 * staticInit and staticQuit need an installed hkThreadMemory and must not run while a thread is
 * marking, because MarkLock tests the pointer separately on entering and on leaving.
 */
#include "Common/Base/Thread/MultiThreadCheck/hkMultiThreadCheck.h"

#include "Common/Base/Memory/Memory/hkMemoryClasses.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Thread/CriticalSection/hkCriticalSection.h"
#include "Common/Base/Thread/Thread/hkThread.h"

#include <new>

namespace {

hkCriticalSection* markSection = nullptr;

class MarkLock {
public:
    MarkLock() {
        if (markSection)
            markSection->enter();
    }
    ~MarkLock() {
        if (markSection)
            markSection->leave();
    }
};

hkUint32 myThreadId() {
    return static_cast<hkUint32>(hkThread::getMyThreadId());
}

} // namespace

void hkMultiThreadCheck::staticInit() {
    if (markSection)
        return;
    void* storage = hkThreadMemory::getInstance().allocateChunk(sizeof(hkCriticalSection), HK_MEMORY_CLASS_BASE);
    markSection = new (storage) hkCriticalSection(1000, true);
}

void hkMultiThreadCheck::staticQuit() {
    if (!markSection)
        return;
    // Placement new built the section, so its destructor is called by hand before the chunk is
    // returned with the same size and class.
    markSection->~hkCriticalSection();
    hkThreadMemory::getInstance().deallocateChunk(markSection, sizeof(hkCriticalSection), HK_MEMORY_CLASS_BASE);
    markSection = nullptr;
}

void hkMultiThreadCheck::enableChecks() {
    if (threadId != CHECKS_DISABLED)
        return;
    threadId = UNMARKED;
    markCount = 0;
}

void hkMultiThreadCheck::markForRead(ReadMode mode) {
    if (!isCheckingEnabled())
        return;
    MarkLock lock;
    // A thread id left by a write mark stays, so a read nested in a write does not end the
    // writer's ownership.
    if (threadId == UNMARKED || threadId == MARKED_RO || threadId == MARKED_RO_SELF_ONLY)
        threadId = mode == RECURSIVE ? MARKED_RO : MARKED_RO_SELF_ONLY;
    markBitStack = static_cast<hkUint16>(markBitStack << 1);
    markCount++;
}

void hkMultiThreadCheck::markForWrite() {
    if (!isCheckingEnabled())
        return;
    MarkLock lock;
    // A write pushes a 1 and a read a 0: a read inside a write gives binary 10. Sixteen bits are
    // kept, so a seventeenth nested mark drops the oldest.
    markBitStack = static_cast<hkUint16>(markBitStack * 2 + 1);
    markCount++;
    if (threadId == UNMARKED)
        threadId = myThreadId();
}

bool hkMultiThreadCheck::isMarkedForWriteByThisThread() const {
    // Disabled checks answer true.
    return !isCheckingEnabled() || threadId == myThreadId();
}

void hkMultiThreadCheck::unmarkForRead() {
    if (!isCheckingEnabled())
        return;
    MarkLock lock;
    // The count before the decrement is compared, so 1 means the outermost mark is going.
    if (markCount-- == 1)
        threadId = UNMARKED;
    markBitStack = static_cast<hkUint16>(markBitStack >> 1);
}

void hkMultiThreadCheck::unmarkForWrite() {
    // Removing either kind pops one bit and one count.
    unmarkForRead();
}
