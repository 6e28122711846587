#include "Collide/Mopp/Builder/hkpMoppPrimitiveSort.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The loops over the records, a key's digits and the digit values are unrolled by pragma: -O2 leaves them rolled, and
// their counters cost as much as the counting.

namespace {

// Below this many records an insertion sort beats the radix passes' histograms.
constexpr int SORT_INSERTION_LIMIT = 48;
// From this many records on, 11-bit digits (three passes over the keys) beat bytes (four): their longer histograms
// cost less than the pass they save.
constexpr int SORT_WIDE_DIGIT_LIMIT = 2048;

// The float's bits turned into an unsigned key of the same order; both zeros give the key of +0, as they compare
// equal. The records' minima are never NaN.
hkUint32 sortKey(hkReal v) {
    const hkUint32 bits = std::bit_cast<hkUint32>(v) == 0x80000000u ? 0u : std::bit_cast<hkUint32>(v);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

void sortByInsertion(hkpMoppPrimitive* records, int count) {
    for (int i = 1; i < count; i++) {
        if (!(records[i].extentMin < records[i - 1].extentMin))
            continue;
        const hkpMoppPrimitive moved = records[i];
        int j = i;
        do {
            records[j] = records[j - 1];
            j--;
        } while (j > 0 && moved.extentMin < records[j - 1].extentMin);
        records[j] = moved;
    }
}

// Least significant digit first; a digit that is the same in every key leaves the order as it is and is skipped,
// which on a grid's coordinates skips most passes.
template <int DIGIT_BITS> void sortByDigits(hkpMoppPrimitive* records, int count, hkpMoppPrimitive* scratch) {
    constexpr int NUM_DIGITS = (32 + DIGIT_BITS - 1) / DIGIT_BITS;
    constexpr int RADIX = 1 << DIGIT_BITS;
    constexpr hkUint32 MASK = RADIX - 1;
    int histogram[NUM_DIGITS][RADIX] = {};
    bool sorted = true;
    hkUint32 previous = 0;
#pragma GCC unroll 4
    for (int i = 0; i < count; i++) {
        const hkUint32 key = sortKey(records[i].extentMin);
#pragma GCC unroll 4
        for (int d = 0; d < NUM_DIGITS; d++)
            histogram[d][(key >> (DIGIT_BITS * d)) & MASK]++;
        sorted = sorted && key >= previous;
        previous = key;
    }
    if (sorted)
        return;
    hkpMoppPrimitive* from = records;
    hkpMoppPrimitive* to = scratch;
    for (int d = 0; d < NUM_DIGITS; d++) {
        int* counts = histogram[d];
        const int shift = DIGIT_BITS * d;
        if (counts[(sortKey(records[0].extentMin) >> shift) & MASK] == count)
            continue;
        int offset = 0;
#pragma GCC unroll 8
        for (int b = 0; b < RADIX; b++) {
            const int c = counts[b];
            counts[b] = offset;
            offset += c;
        }
#pragma GCC unroll 4
        for (int i = 0; i < count; i++)
            to[counts[(sortKey(from[i].extentMin) >> shift) & MASK]++] = from[i];
        std::swap(from, to);
    }
    if (from != records)
        std::memcpy(static_cast<void*>(records), from, sizeof(hkpMoppPrimitive) * count);
}

} // namespace

void hkpMoppSortByExtentMin(hkpMoppPrimitive* records, int count, hkpMoppPrimitive* scratch) {
    if (count <= SORT_INSERTION_LIMIT) {
        sortByInsertion(records, count);
        return;
    }
    if (!scratch) {
        std::stable_sort(records, records + count, [](const hkpMoppPrimitive& a, const hkpMoppPrimitive& b) {
            return a.extentMin < b.extentMin;
        });
        return;
    }
    if (count >= SORT_WIDE_DIGIT_LIMIT)
        sortByDigits<11>(records, count, scratch);
    else
        sortByDigits<8>(records, count, scratch);
}
