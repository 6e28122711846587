#pragma once
// In-place quick sort around the middle element: the left part by recursion, the right part by looping, so the
// stack depth stays that of the left parts. Not stable.
#include "Common/Base/Types/hkBaseTypes.h"

template <typename T, typename Less> void hkQuickSortInPlace(T* a, int lo, int hi, Less less) {
    for (;;) {
        const T pivot = a[(lo + hi) / 2];
        int i = lo;
        int j = hi;
        do {
            while (less(a[i], pivot))
                ++i;
            while (less(pivot, a[j]))
                --j;
            if (i <= j) {
                if (i != j) {
                    const T t = a[i];
                    a[i] = a[j];
                    a[j] = t;
                }
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j)
            hkQuickSortInPlace(a, lo, j, less);
        if (i >= hi)
            return;
        lo = i;
    }
}

// Sorts values[first ... last] ascending.
inline void hkQuickSortUint32(hkUint32* values, int first, int last) {
    hkQuickSortInPlace(values, first, last, [](hkUint32 a, hkUint32 b) { return a < b; });
}

// Sorts a[lo ... hi] of pointers by the caller's less-than.
inline void hkQuickSortPointers(void** a, int lo, int hi, bool (*less)(const void*, const void*)) {
    hkQuickSortInPlace(a, lo, hi, less);
}
