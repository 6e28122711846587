#include "Common/Base/Object/hkClassAllocator.h"

namespace hkClassAllocator {
thread_local constinit int numPendingObjects = 0;
} // namespace hkClassAllocator

namespace {

// Objects allocated and not yet constructed on this thread, as many as numPendingObjects. More than one is open
// when the arguments of a constructor allocate objects themselves; the oldest record gives way when the table is
// full.
struct PendingObjects {
    static constexpr int CAPACITY = 8;
    const void* address[CAPACITY];
    hkUint16 size[CAPACITY];

    void add(const void* p, hkUint16 nbytes) {
        int& count = hkClassAllocator::numPendingObjects;
        if (count == CAPACITY)
            remove(0);
        address[count] = p;
        size[count] = nbytes;
        count++;
    }
    void remove(int i) {
        int& count = hkClassAllocator::numPendingObjects;
        for (int j = i + 1; j < count; ++j) {
            address[j - 1] = address[j];
            size[j - 1] = size[j];
        }
        count--;
    }
    int find(const void* p) const {
        const hkUlong a = reinterpret_cast<hkUlong>(p);
        for (int i = hkClassAllocator::numPendingObjects - 1; i >= 0; --i) {
            const hkUlong start = reinterpret_cast<hkUlong>(address[i]);
            if (a >= start && a - start < size[i])
                return i;
        }
        return -1;
    }
};

thread_local PendingObjects pendingObjects;

} // namespace

namespace hkClassAllocator {

void* allocateObject(std::size_t nbytes, HK_MEMORY_CLASS memoryClass) {
    void* p = hkThreadMemory::getInstance().allocateChunk(static_cast<int>(nbytes), memoryClass);
    // A size that does not fit 16 bits is kept non-zero, so the object is still counted and deleted.
    if (p)
        pendingObjects.add(p, nbytes > 0xFFFF ? hkUint16(0xFFFF) : static_cast<hkUint16>(nbytes));
    return p;
}

void deallocateObject(void* p, std::size_t nbytes, HK_MEMORY_CLASS memoryClass) {
    if (numPendingObjects) {
        const int i = pendingObjects.find(p);
        if (i >= 0)
            pendingObjects.remove(i);
    }
    hkThreadMemory::getInstance().deallocateChunk(p, static_cast<int>(nbytes), memoryClass);
}

hkUint16 takePendingSize(const void* p) {
    const int i = pendingObjects.find(p);
    if (i < 0)
        return 0;
    const hkUint16 nbytes = pendingObjects.size[i];
    pendingObjects.remove(i);
    return nbytes;
}

} // namespace hkClassAllocator
