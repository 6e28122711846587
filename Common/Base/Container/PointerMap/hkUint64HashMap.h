#pragma once
// Maps 64-bit keys (pairs of ids, pointers) to 64-bit values. A key with both words all ones marks an empty slot
// and cannot be stored. The home slot spreads the whole key.
#include "Common/Base/Container/PointerMap/hkOpenHashMap.h"

class hkUint64HashMap : public hkOpenHashMap<hkUint64, hkUint64> {
public:
    static_assert(sizeof(Slot) == 16);

    hkUint64HashMap() = default;
    hkUint64HashMap(void* buffer, int nbytes) : hkOpenHashMap(buffer, nbytes) {}

    // Bytes of a caller buffer for n entries: twice the smallest power of two (from 4) of at least n, in slots.
    static int getSizeInBytesFor(int n) {
        int c = 4;
        while (c < n)
            c *= 2;
        return 32 * c;
    }
};
