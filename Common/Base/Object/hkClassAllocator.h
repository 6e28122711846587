#pragma once
// Allocation of classes from the calling thread's thread memory, tagged with the class's memory class.
// For reference-counted classes the allocated size reaches the object's memSizeAndFlags through a short per-thread
// record that the constructor of hkReferencedObject consumes; objects built anywhere else (statics, members, the
// stack) find no record and get 0. Classes that are not reference counted take the plain allocator, which leaves
// no record: nothing would consume it, and a left-over record would both slow every later construction and hand
// its size to a referenced object built inside the block.
#include "Common/Base/Memory/Memory/hkMemoryClasses.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <cstddef>
#include <new>
#include <type_traits>

class hkReferencedObject;

namespace hkClassAllocator {

// Allocates an object of nbytes and records it for the constructor that follows.
void* allocateObject(std::size_t nbytes, HK_MEMORY_CLASS memoryClass);
// Frees an object, also one whose constructor did not complete and so left its record behind.
void deallocateObject(void* p, std::size_t nbytes, HK_MEMORY_CLASS memoryClass);

// Records still waiting for their constructor on this thread; the constructor of every referenced object reads it,
// so the common case (nothing pending) costs one compare and no call.
extern thread_local constinit int numPendingObjects;
// The size recorded for the object being constructed whose block holds p (a base may sit at an offset),
// 0 when no block allocated by allocateObject and not yet constructed holds it.
hkUint16 takePendingSize(const void* p);
inline hkUint16 takeAllocatedSize(const void* p) {
    return numPendingObjects ? takePendingSize(p) : hkUint16(0);
}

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
    static void operator delete(void*, void*) noexcept {}                                                              \
    void hkCheckClassAllocator() const {                                                                               \
        static_assert(std::is_base_of_v<hkReferencedObject, std::remove_cvref_t<decltype(*this)>>,                     \
                      "a class that is not reference counted takes HK_DECLARE_PLAIN_CLASS_ALLOCATOR");                 \
    }

// Declares the class allocator of a class that is not reference counted: its fixed size goes straight to and from
// its size class.
#define HK_DECLARE_PLAIN_CLASS_ALLOCATOR(MEMORY_CLASS)                                                                 \
    static void* operator new(std::size_t nbytes) noexcept {                                                           \
        return hkThreadMemory::getInstance().allocateChunk(static_cast<int>(nbytes), MEMORY_CLASS);                    \
    }                                                                                                                  \
    static void operator delete(void* p, std::size_t nbytes) {                                                         \
        hkThreadMemory::getInstance().deallocateChunk(p, static_cast<int>(nbytes), MEMORY_CLASS);                      \
    }                                                                                                                  \
    static void* operator new(std::size_t, void* place) noexcept {                                                     \
        return place;                                                                                                  \
    }                                                                                                                  \
    static void operator delete(void*, void*) noexcept {}                                                              \
    void hkCheckClassAllocator() const {                                                                               \
        static_assert(!std::is_base_of_v<hkReferencedObject, std::remove_cvref_t<decltype(*this)>>,                    \
                      "a reference-counted class takes HK_DECLARE_CLASS_ALLOCATOR");                                   \
    }
