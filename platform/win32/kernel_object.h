#pragma once
// Internal: the object behind every HANDLE. Shared between the handle and, for threads, the running thread.
#include "platform/win32/types.h"

#include <atomic>

namespace platform {

class KernelObject {
public:
    KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject() = default;

    // Waits until the object is signalled or the time-out passes: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
    virtual DWORD wait(DWORD milliseconds);

    void addReference() { references.fetch_add(1, std::memory_order_relaxed); }
    void release() {
        if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

private:
    std::atomic<int> references{1};
};

// A handle is the address of the KernelObject base, so that converting it back is exact.
inline HANDLE toHandle(KernelObject* object) { return static_cast<void*>(object); }

// The object behind a handle, or null for null and INVALID_HANDLE_VALUE.
KernelObject* fromHandle(HANDLE handle);

template <class T>
T* handleAs(HANDLE handle) {
    return dynamic_cast<T*>(fromHandle(handle));
}

} // namespace platform
