#pragma once
// All overlapping pairs between two lists of boxes, or within one: boxes become integers whose unsigned order is
// the order of the floats, the lists are sorted by x minimum, and a merge along x tests y and z only for boxes
// whose x intervals can still overlap. Every list must be followed by four end records (hk1AxisSweepSetEndMarkers):
// the walks read in groups of four and stop at them.
#include "Common/Base/Math/Vector/hkVector4.h"

#include <cstddef>

struct hk1AxisSweepAabb {
    // Sortable forms of the minimum x, y, z.
    hkUint32 min[3];
    // The caller's identifier of the box, copied into the pairs.
    hkUint32 key;
    // Sortable forms of the maximum x, y, z plus 1; the fourth word belongs to the caller.
    hkUint32 max[4];
};
// A stored layout: callers fill the fourth word of max.
static_assert(sizeof(hk1AxisSweepAabb) == 32 && offsetof(hk1AxisSweepAabb, max) == 16);

struct hk1AxisSweepKeyPair {
    hkUint32 keyA;
    hkUint32 keyB;
};
static_assert(sizeof(hk1AxisSweepKeyPair) == 8);

inline constexpr int HK_1AXIS_SWEEP_END_MARKERS = 4;

// A float's bits turned into an unsigned value of the same order: at most 0x7FFFFFFF, 0.0 at 0x40000000.
hkUint32 hk1AxisSweepSortable(hkReal value);
void hk1AxisSweepSetAabb(hk1AxisSweepAabb& record, const hkVector4& min, const hkVector4& max, hkUint32 key);
// Writes the four end records after the first count records (the list must have room for count + 4).
void hk1AxisSweepSetEndMarkers(hk1AxisSweepAabb* list, int count);
// Sorts by ascending minimum x; the end records stay last.
void hk1AxisSweepSortAabbs(hk1AxisSweepAabb* list, int count);
// Both lists sorted and end-marked. Pairs beyond the capacity are counted in numMissed, not written; returns the
// number written. Pairs are (key of the A record, key of the B record).
int hk1AxisSweepCollideTwoLists(const hk1AxisSweepAabb* listA, int countA, const hk1AxisSweepAabb* listB, int countB,
                                hk1AxisSweepKeyPair* pairsOut, int capacity, int& numMissed);
int hk1AxisSweepCollideOneList(const hk1AxisSweepAabb* list, int count, hk1AxisSweepKeyPair* pairsOut, int capacity,
                               int& numMissed);
