#pragma once
// The out-of-line reallocations of the physics engine's arrays, shared by every element type. Storage comes from
// the calling thread's thread memory with the array memory class.
#include "Common/Base/Types/hkBaseTypes.h"

// The untyped header of hkArray: 16 bytes on 64-bit.
class hkArrayBase {
public:
    // Capacity in the low 30 bits; bit 31 marks storage the array does not own and never frees; bit 30 is carried
    // over unchanged by every reallocation.
    static constexpr int CAPACITY_MASK = 0x3FFFFFFF;
    static constexpr int DONT_DEALLOCATE_FLAG = static_cast<int>(0x80000000u);
    static constexpr int LOCKED_FLAG = 0x40000000;

    int getSize() const { return m_size; }
    int getCapacity() const { return m_capacityAndFlags & CAPACITY_MASK; }
    int getCapacityAndFlags() const { return m_capacityAndFlags; }
    bool isEmpty() const { return m_size == 0; }
    bool ownsStorage() const { return (m_capacityAndFlags & DONT_DEALLOCATE_FLAG) == 0; }

    void* m_data = nullptr;
    int m_size = 0;
    int m_capacityAndFlags = DONT_DEALLOCATE_FLAG;
};
static_assert(sizeof(hkArrayBase) == 16);

// The untyped header of hkSmallArray.
class hkSmallArrayBase {
public:
    static constexpr int CAPACITY_MASK = 0x3FFF;
    static constexpr int DONT_DEALLOCATE_FLAG = 0x8000;
    static constexpr int LOCKED_FLAG = 0x4000;

    int getSize() const { return m_size; }
    int getCapacity() const { return m_capacityAndFlags & CAPACITY_MASK; }
    int getCapacityAndFlags() const { return m_capacityAndFlags; }
    bool isEmpty() const { return m_size == 0; }
    bool ownsStorage() const { return (m_capacityAndFlags & DONT_DEALLOCATE_FLAG) == 0; }

    void* m_data = nullptr;
    hkUint16 m_size = 0;
    hkUint16 m_capacityAndFlags = DONT_DEALLOCATE_FLAG;
};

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
