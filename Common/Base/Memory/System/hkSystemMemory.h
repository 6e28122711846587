#pragma once
// The system allocator under the memory managers. Pages, large blocks, the managers themselves and memory
// snapshots come from these two process-wide functions, which a host may replace.

// Returns a block of nbytes aligned to alignment (a power of two), or null.
extern void* (*hkSystemMalloc)(int nbytes, int alignment);
// Frees a block of hkSystemMalloc; null does nothing.
extern void (*hkSystemFree)(void* p);

void* hkDefaultSystemMalloc(int nbytes, int alignment);
void hkDefaultSystemFree(void* p);

#include <cstddef>

// The processor's cache line: the unit in which cores pass memory between them.
constexpr int HK_CACHE_LINE_SIZE = 64;

// Objects of the memory system itself live in system memory, aligned to 16 (or more, for objects that one thread
// writes and must not share a cache line with another's), never in the pools they manage.
#define HK_DECLARE_SYSTEM_ALLOCATOR_ALIGNED(ALIGNMENT)                                                                 \
    static void* operator new(std::size_t nbytes) noexcept {                                                           \
        return hkSystemMalloc(static_cast<int>(nbytes), ALIGNMENT);                                                    \
    }                                                                                                                  \
    static void operator delete(void* p) {                                                                             \
        hkSystemFree(p);                                                                                               \
    }
#define HK_DECLARE_SYSTEM_ALLOCATOR() HK_DECLARE_SYSTEM_ALLOCATOR_ALIGNED(16)
