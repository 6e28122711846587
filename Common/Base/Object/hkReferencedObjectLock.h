#pragma once
// The process-wide lock of reference counting: a critical section entered at most once per thread, with a
// per-thread marker telling whether the calling thread holds it.
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/Singleton/hkSingleton.h"
#include "Common/Base/Thread/CriticalSection/hkCriticalSection.h"
#include "Common/Base/Thread/MultiThreadCheck/hkMultiThreadCheck.h"

class hkReferencedObjectLock : public hkReferencedObject, public hkSingleton<hkReferencedObjectLock> {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_REFERENCE_LOCK)

    // The calling thread's marker holds this while it holds the lock, 0 otherwise.
    static constexpr hkUint32 OWNER_MARKER = 0x23DF4554u;

    hkReferencedObjectLock() = default;

    static bool isHeldByThisThread() { return s_ownerMarker == OWNER_MARKER; }

    int m_lockMode = LOCK_MODE_AUTO;
    // How many times the owning thread has entered.
    int m_recursionCount = 0;
    hkMultiThreadCheck m_multiThreadCheck;
    hkCriticalSection m_criticalSection{4000, true};

    static inline thread_local hkUint32 s_ownerMarker = 0;
};
