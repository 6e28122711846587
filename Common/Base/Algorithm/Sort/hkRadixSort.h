#pragma once

#include "Common/Base/Types/hkBaseTypes.h"

// A 4-byte item sorted by its low 16 bits; the value travels with the key.
struct hkRadixSortItem16 {
    hkUint16 key;
    hkUint16 value;
};

// An 8-byte item sorted by its first 32-bit word.
struct hkRadixSortItem32 {
    hkUint32 key;
    hkUint32 value;
};

static_assert(sizeof(hkRadixSortItem16) == 4 && sizeof(hkRadixSortItem32) == 8);

// Stable sorts by ascending key in linear time, least significant byte first. buffer is scratch of n
// items; exactly n items of each array are read and written.
void hkRadixSort16(hkRadixSortItem16* items, int n, hkRadixSortItem16* buffer);
void hkRadixSort32(hkRadixSortItem32* items, int n, hkRadixSortItem32* buffer);
