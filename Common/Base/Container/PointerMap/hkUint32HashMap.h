#pragma once
// Maps 32-bit keys (ids, handles) to 32-bit values. The key 0xFFFFFFFF marks an empty slot: it is never found
// and inserting it is refused.
#include "Common/Base/Container/PointerMap/hkOpenHashMap.h"

class hkUint32HashMap : public hkOpenHashMap<hkUint32, hkUint32> {
public:
    static_assert(sizeof(Slot) == 8);

    hkUint32HashMap() = default;
    // Room for n entries within the half-full limit: the smallest power of two of at least 2n, never below 8.
    explicit hkUint32HashMap(int n) : hkOpenHashMap() {
        const int capacity = smallestPowerOfTwo(MIN_CAPACITY, 2 * n);
        if (capacity > getCapacity())
            resize(capacity);
    }
    hkUint32HashMap(void* buffer, int nbytes) : hkOpenHashMap(buffer, nbytes) {}

    // HK_SUCCESS and the value in out when found, HK_FAILURE when absent.
    hkResult get(hkUint32 key, hkUint32* out) const {
        const int i = findKey(key);
        if (i == getCapacity())
            return HK_FAILURE;
        *out = getValueAt(i);
        return HK_SUCCESS;
    }

    // Grows to the smallest power of two, starting from 4, of at least 3n slots. A map never shrinks here, so
    // entries already stored always keep room.
    void reserve(int n) {
        const int capacity = smallestPowerOfTwo(4, 3 * n);
        if (capacity > getCapacity())
            resize(capacity);
    }

private:
    static int smallestPowerOfTwo(int start, int atLeast) {
        int c = start;
        while (c < atLeast)
            c *= 2;
        return c;
    }
};
