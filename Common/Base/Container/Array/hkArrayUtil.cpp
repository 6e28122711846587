/*
 * Does the untyped storage work behind hkArray and hkSmallArray: allocating, moving, splicing and
 * freeing elements as raw bytes. The public functions are thin wrappers over templates that work
 * for both header widths. Growth and exact reservation go through reallocate, which obtains new
 * storage before it gives up the old, so a refusal leaves the array intact. The element size is
 * passed on each call and must stay the same for an array, because freed byte counts are computed
 * from it.
 */
#include "Common/Base/Container/Array/hkArrayUtil.h"

#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkDebugBreak.h"
#include "Common/Base/System/Error/hkError.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr int ARRAY_REFUSED_ID = 0x2A4E0C31;

void reportRefused(int capacity, int size, int elementSize) {
    char text[512];
    std::snprintf(text, sizeof(text),
                  "Array storage for %d elements of %d bytes (size %d) cannot be had; the array is unchanged.",
                  capacity, elementSize, size);
    if (hkErrorMessage(hkError::MESSAGE_ERROR, ARRAY_REFUSED_ID, text, __FILE__, __LINE__))
        HK_BREAKPOINT();
    // An element dropped by a push (a pair, an overlap) is lost silently to its user: recorded as a shortage, it has
    // the next collide rebuild what the step left out.
    if (hkMemory* memory = hkMemory::getInstancePtr())
        memory->memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
}

// New storage of capacity elements, or null (reported) when it cannot be had for an array of size elements.
void* allocateStorage(int capacity, int size, int maxCapacity, int elementSize) {
    // The product is formed in 64 bits: the largest hkArray capacity, 0x3FFFFFFF, times 16 bytes
    // would overflow an int before it could be compared with INT_MAX.
    const long long nbytes = static_cast<long long>(capacity) * elementSize;
    void* p = nullptr;
    // A capacity below the size is refused here because reallocate copies all elements into the
    // new storage.
    if (capacity >= size && capacity <= maxCapacity && nbytes <= INT_MAX)
        p = hkThreadMemory::getInstance().allocateChunk(static_cast<int>(nbytes), HK_MEMORY_CLASS_ARRAY);
    if (!p)
        reportRefused(capacity, size, elementSize);
    return p;
}

// Twice the size (1 when empty), held to the largest capacity; 0 when the array is already that large.
int grownCapacity(int size, int maxCapacity) {
    // The 0 is not handled by the callers; allocateStorage refuses it as smaller than the size,
    // which also reports it.
    if (size >= maxCapacity)
        return 0;
    // For a small array holding 10000 elements, the limit of 16383 is used instead of 20000.
    return size == 0 ? 1 : static_cast<int>(std::min<long long>(2LL * size, maxCapacity));
}

// Marks the array as owning nothing afterwards, so a second call frees nothing. m_size is left
// alone, and reallocate relies on that to keep its element count.
template <typename Header> void freeStorage(Header& array, int elementSize) {
    if (array.ownsStorage())
        hkThreadMemory::getInstance().deallocateChunk(array.m_data, array.getCapacity() * elementSize,
                                                      HK_MEMORY_CLASS_ARRAY);
    array.m_data = nullptr;
    array.m_capacityAndFlags = static_cast<decltype(array.m_capacityAndFlags)>(
        (array.m_capacityAndFlags & Header::LOCKED_FLAG) | Header::DONT_DEALLOCATE_FLAG);
}

template <typename Header> hkResult reallocate(Header& array, int elementSize, void* buffer, int newCapacity) {
    // The size must be strictly below the buffer's capacity: 10 elements move into a buffer of 16,
    // but with a buffer of 10 they go to a new allocation of 10.
    const bool intoBuffer = buffer && array.m_size < newCapacity;
    void* target = intoBuffer ? buffer : allocateStorage(newCapacity, array.m_size, Header::CAPACITY_MASK, elementSize);
    if (!target)
        return HK_FAILURE;
    // The copy has to precede freeStorage, which releases the old block and clears the pointer. An
    // empty array may have null data, so it skips the copy.
    if (array.m_size)
        std::memcpy(target, array.m_data, static_cast<size_t>(array.m_size) * elementSize);
    freeStorage(array, elementSize);
    array.m_data = target;
    // Rebuilds the word from the carried-over flag, the new ownership and the capacity. Storage in
    // a caller's buffer is marked as not owned, so it is never passed to deallocateChunk.
    array.m_capacityAndFlags =
        static_cast<decltype(array.m_capacityAndFlags)>((array.m_capacityAndFlags & Header::LOCKED_FLAG) |
                                                        (intoBuffer ? Header::DONT_DEALLOCATE_FLAG : 0) | newCapacity);
    return HK_SUCCESS;
}

} // namespace

// The present capacity is not looked at, so this can also shrink storage down to the size, and it
// reallocates even when the capacity stays equal.
hkResult hkArrayReserveExactly(hkArrayBase& array, int newCapacity, int elementSize) {
    return reallocate(array, elementSize, nullptr, newCapacity);
}

hkResult hkArrayGrow(hkArrayBase& array, int elementSize) {
    return hkArrayReserveExactly(array, grownCapacity(array.m_size, hkArrayBase::CAPACITY_MASK), elementSize);
}

hkResult hkArrayReallocate(hkArrayBase& array, int elementSize, void* buffer, int newCapacity) {
    return reallocate(array, elementSize, buffer, newCapacity);
}

void hkArrayFreeStorage(hkArrayBase& array, int elementSize) {
    freeStorage(array, elementSize);
}

// Ownership flags travel with the pointers, so each block is still freed, or left alone, as
// before. No element is touched.
void hkArraySwap(hkArrayBase& a, hkArrayBase& b) {
    std::swap(a.m_data, b.m_data);
    std::swap(a.m_size, b.m_size);
    std::swap(a.m_capacityAndFlags, b.m_capacityAndFlags);
}
hkResult hkArraySplice(hkArrayBase& array, int elementSize, int index, int numToRemove, const void* source,
                       int numToInsert) {
    const int newSize = array.m_size - numToRemove + numToInsert;
    const int capacity = array.getCapacity();
    if (capacity < newSize) {
        const long long wanted = std::max(2LL * capacity, static_cast<long long>(newSize));
        const int newCapacity = static_cast<int>(std::min<long long>(wanted, hkArrayBase::CAPACITY_MASK));
        // Growth comes before any element moves, so a failure leaves the contents as they were.
        if (hkArrayReserveExactly(array, newCapacity, elementSize) != HK_SUCCESS)
            return HK_FAILURE;
    }
    char* data = static_cast<char*>(array.m_data);
    const size_t e = static_cast<size_t>(elementSize);
    // Number of elements behind the removed range. With size 5, index 1, 2 removed and 3 inserted,
    // the tail of 2 moves from position 3 to 4 and the size becomes 6.
    const int tail = array.m_size - index - numToRemove;
    // The tail must move before the insertion, which could overwrite it. The two ranges can
    // overlap, hence memmove.
    if (tail > 0)
        std::memmove(data + (index + numToInsert) * e, data + (index + numToRemove) * e, tail * e);
    if (numToInsert > 0)
        std::memmove(data + index * e, source, numToInsert * e);
    array.m_size = newSize;
    return HK_SUCCESS;
}

hkResult hkSmallArrayReserveExactly(hkSmallArrayBase& array, int newCapacity, int elementSize) {
    return reallocate(array, elementSize, nullptr, newCapacity);
}

// Same growth as hkArrayGrow, with the limit of 16383 elements that the 16-bit capacity word sets.
hkResult hkSmallArrayGrow(hkSmallArrayBase& array, int elementSize) {
    return hkSmallArrayReserveExactly(array, grownCapacity(array.m_size, hkSmallArrayBase::CAPACITY_MASK), elementSize);
}

void hkSmallArrayFreeStorage(hkSmallArrayBase& array, int elementSize) {
    freeStorage(array, elementSize);
}
