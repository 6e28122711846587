#pragma once
// The out-of-line reallocations of the physics engine's arrays, shared by every element type. Storage comes from
// the calling thread's thread memory with the array memory class.
#include "Common/Base/Types/hkBaseTypes.h"

// The untyped header of an array: data, size, and a capacity word whose low bits are the capacity, whose top bit
// marks storage the array does not own and never frees, and whose next bit is carried over unchanged by every
// reallocation (nothing sets or tests it).
template <typename Count, int CapacityMask, int DontDeallocateFlag, int LockedFlag> class hkArrayHeader {
public:
    static constexpr int CAPACITY_MASK = CapacityMask;
    static constexpr int DONT_DEALLOCATE_FLAG = DontDeallocateFlag;
    static constexpr int LOCKED_FLAG = LockedFlag;

    int getSize() const { return m_size; }
    int getCapacity() const { return m_capacityAndFlags & CAPACITY_MASK; }
    int getCapacityAndFlags() const { return m_capacityAndFlags; }
    bool isEmpty() const { return m_size == 0; }
    bool ownsStorage() const { return (m_capacityAndFlags & DONT_DEALLOCATE_FLAG) == 0; }

    constexpr hkArrayHeader()
        : m_data(nullptr), m_size(0), m_capacityAndFlags(static_cast<Count>(DONT_DEALLOCATE_FLAG)) {}
    // Keeps the header of a loaded image.
    explicit hkArrayHeader(hkFinishLoadedObjectFlag) {}

    void* m_data;
    Count m_size;
    Count m_capacityAndFlags;
};

// hkArray's header: 16 bytes on 64-bit.
using hkArrayBase = hkArrayHeader<int, 0x3FFFFFFF, static_cast<int>(0x80000000u), 0x40000000>;
static_assert(sizeof(hkArrayBase) == 16);
// hkSmallArray's header: 16-bit size and capacity word.
using hkSmallArrayBase = hkArrayHeader<hkUint16, 0x3FFF, 0x8000, 0x4000>;

// The reallocations refuse a capacity that is below the size, beyond the capacity bits, or whose byte size does
// not fit an allocation, and a failed allocation: they report an Error and leave the array as it was.

// New owned storage of exactly newCapacity elements.
hkResult hkArrayReserveExactly(hkArrayBase& array, int newCapacity, int elementSize);
// The push-back slow path: twice the size, 1 when empty.
hkResult hkArrayGrow(hkArrayBase& array, int elementSize);
// Moves the elements into buffer (not owned) when one is given and the size is below newCapacity, else into a new
// allocation of exactly newCapacity.
hkResult hkArrayReallocate(hkArrayBase& array, int elementSize, void* buffer, int newCapacity);
void hkArraySwap(hkArrayBase& a, hkArrayBase& b);
// Replaces numToRemove elements at index with numToInsert from source; a growing array doubles its capacity.
hkResult hkArraySplice(hkArrayBase& array, int elementSize, int index, int numToRemove, const void* source,
                       int numToInsert);
// Gives owned storage back; the array is left empty without storage.
void hkArrayFreeStorage(hkArrayBase& array, int elementSize);

hkResult hkSmallArrayReserveExactly(hkSmallArrayBase& array, int newCapacity, int elementSize);
hkResult hkSmallArrayGrow(hkSmallArrayBase& array, int elementSize);
void hkSmallArrayFreeStorage(hkSmallArrayBase& array, int elementSize);
