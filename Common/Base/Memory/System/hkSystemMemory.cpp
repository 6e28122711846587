/*
 * Backs the two replaceable allocation pointers with posix_memalign and free until a host installs
 * its own.
 */
#include "Common/Base/Memory/System/hkSystemMemory.h"

#include <cstddef>
#include <cstdlib>

void* hkDefaultSystemMalloc(int nbytes, int alignment) {
    // A negative size is refused rather than read as a huge one.
    if (nbytes < 0)
        return nullptr;
    std::size_t align = alignment > 0 ? static_cast<std::size_t>(alignment) : 1;
    // posix_memalign rejects alignments smaller than a pointer, so 4 becomes 8 on 64-bit.
    if (align < sizeof(void*))
        align = sizeof(void*);
    void* p = nullptr;
    if (posix_memalign(&p, align, static_cast<std::size_t>(nbytes)) != 0)
        return nullptr;
    return p;
}

void hkDefaultSystemFree(void* p) {
    std::free(p);
}

// Replace both together, with no blocks outstanding: a block must be freed by its own allocator's
// partner.
void* (*hkSystemMalloc)(int, int) = hkDefaultSystemMalloc;
void (*hkSystemFree)(void*) = hkDefaultSystemFree;
