#pragma once
// Allocation of reference-counted classes from the calling thread's thread memory, tagged with the class's
// memory class. The allocated size reaches the object's memSizeAndFlags through a short per-thread record that
// the constructor of hkReferencedObject consumes; objects built anywhere else (statics, members, the stack) find
// no record and get 0.
#include "Common/Base/Memory/Memory/hkMemoryClasses.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <cstddef>
#include <new>

namespace hkClassAllocator {

// Allocates an object of nbytes and records it for the constructor that follows.
void* allocateObject(std::size_t nbytes, HK_MEMORY_CLASS memoryClass);
// Frees an object, also one whose constructor did not complete and so left its record behind.
void deallocateObject(void* p, std::size_t nbytes, HK_MEMORY_CLASS memoryClass);
// The size recorded for the object being constructed whose block holds p (a base may sit at an offset),
// 0 when no block allocated by allocateObject and not yet constructed holds it.
hkUint16 takeAllocatedSize(const void* p);

} // namespace hkClassAllocator

// Declares the class allocator of a reference-counted class. The sized delete receives the object's size, which is
// what its memSizeAndFlags holds, so the block goes back to the right size class.
#define HK_DECLARE_CLASS_ALLOCATOR(MEMORY_CLASS)                                                                       \
    static void* operator new(std::size_t nbytes) noexcept {                                                           \
        return hkClassAllocator::allocateObject(nbytes, MEMORY_CLASS);                                                 \
    }                                                                                                                  \
    static void operator delete(void* p, std::size_t nbytes) {                                                         \
        hkClassAllocator::deallocateObject(p, nbytes, MEMORY_CLASS);                                                   \
    }                                                                                                                  \
    static void* operator new(std::size_t, void* place) noexcept {                                                     \
        return place;                                                                                                  \
    }                                                                                                                  \
    static void operator delete(void*, void*) noexcept {}
