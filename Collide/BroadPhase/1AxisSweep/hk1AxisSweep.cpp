/*
 * Finds overlapping pairs of boxes by sorting them on minimum x and sweeping along that axis.
 * Float bounds first become integers in the same order, so the overlap tests need only integer
 * arithmetic. The collide functions expect sorted lists closed by end markers, and the markers
 * must be written before sorting, which may read past the last box. Pairs that do not fit the
 * output are counted instead of stored.
 */
#include "Collide/BroadPhase/1AxisSweep/hk1AxisSweep.h"

#include "Common/Base/Algorithm/Sort/hkRadixSort.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
// A difference wraps and sets its top bit when a maximum lies below the other box's minimum: 5 - 7
// gives 0xFFFFFFFE. This relies on bounds from hk1AxisSweepSortable staying below 2^31. Equal
// bounds give 0 and pass.
bool oneAxisOverlapYZ(const hk1AxisSweepAabb& r, const hk1AxisSweepAabb& s) {
    const hkUint32 d = (s.max[1] - r.min[1]) | (s.max[2] - r.min[2]) | (r.max[1] - s.min[1]) | (r.max[2] - s.min[2]);
    return (d & 0x80000000u) == 0;
}

struct OneAxisOutput {
    hk1AxisSweepKeyPair* pairs;
    int capacity;
    int written = 0;
    int missed = 0;
    void report(hkUint32 a, hkUint32 b) {
        if (written < capacity)
            pairs[written++] = {a, b};
        else
            ++missed;
    }
};

// Walks `walked` from its current record against `fixed` in groups of four, while a group's first record starts
// below fixed's maximum; swap says whether the walked list is B.
void oneAxisWalk(const hk1AxisSweepAabb* walked, const hk1AxisSweepAabb& fixed, bool walkedIsB, OneAxisOutput& out) {
    const hkUint32 limit = fixed.max[0];
    for (; walked[0].min[0] < limit; walked += 4) {
        for (int j = 0; j < 4; ++j) {
            const hk1AxisSweepAabb& r = walked[j];
            // The loop condition has already tested the first record; the others may start beyond
            // the limit or be end markers, which fail here.
            if ((j == 0 || r.min[0] <= limit) && oneAxisOverlapYZ(r, fixed)) {
                if (walkedIsB)
                    out.report(fixed.key, r.key);
                else
                    out.report(r.key, fixed.key);
            }
        }
    }
}
} // namespace

hkUint32 hk1AxisSweepSortable(hkReal value) {
    const hkInt32 a = std::bit_cast<hkInt32>(value);
    // Negative floats get all bits inverted, because their bit patterns grow as the value falls;
    // the rest get the top bit set. -1, 0 and 1 become 0x203FFFFF, 0x40000000 and 0x5FC00000.
    const hkUint32 m = hkUint32(a >> 31) | 0x80000001u;
    return (hkUint32(a) ^ m) >> 1;
}

void hk1AxisSweepSetAabb(hk1AxisSweepAabb& record, const hkVector4& min, const hkVector4& max, hkUint32 key) {
    for (int k = 0; k < 3; ++k) {
        record.min[k] = hk1AxisSweepSortable(min(k));
        // The shift drops the lowest bit, so close bounds can become equal; adding 1 keeps a flat
        // box's maximum above its minimum for the strict x test.
        record.max[k] = hk1AxisSweepSortable(max(k)) + 1;
    }
    record.key = key;
}

void hk1AxisSweepSetEndMarkers(hk1AxisSweepAabb* list, int count) {
    for (int i = 0; i < HK_1AXIS_SWEEP_END_MARKERS; ++i) {
        hk1AxisSweepAabb& end = list[count + i];
        std::memset(&end, 0, sizeof(end));
        // No limit exceeds this value, so a walk stops here without knowing the count; stepping by
        // four, it can read as far as list[count + 3].
        end.min[0] = 0xFFFFFFFFu;
    }
}

void hk1AxisSweepSortAabbs(hk1AxisSweepAabb* list, int count) {
    if (count < 2)
        return;
    // Five boxes give eight items, the last three read from the end markers. Those sort last, so
    // the first count items still name boxes.
    const int padded = (count + 3) & ~3;
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    // Without room for the radix sort's lists, a stable sort in place gives the same order: the radix sort keeps
    // equal minima in list order and the end markers' minima sort after every box's.
    const auto sortInPlace = [list, count] {
        std::stable_sort(list, list + count,
                         [](const hk1AxisSweepAabb& a, const hk1AxisSweepAabb& b) { return a.min[0] < b.min[0]; });
    };
    auto* items = static_cast<hkRadixSortItem32*>(memory.allocateStack(padded * int(sizeof(hkRadixSortItem32))));
    if (!items)
        return sortInPlace();
    for (int i = 0; i < padded; ++i)
        items[i] = {list[i].min[0], hkUint32(i)};
    auto* scratch = static_cast<hkRadixSortItem32*>(memory.allocateStack(padded * int(sizeof(hkRadixSortItem32))));
    if (!scratch) {
        memory.deallocateStack(items);
        return sortInPlace();
    }
    hkRadixSort32(items, padded, scratch);
    memory.deallocateStack(scratch);
    auto* sorted = static_cast<hk1AxisSweepAabb*>(memory.allocateStack(count * int(sizeof(hk1AxisSweepAabb))));
    if (!sorted) {
        memory.deallocateStack(items);
        return sortInPlace();
    }
    for (int i = 0; i < count; ++i)
        sorted[i] = list[items[i].value];
    std::memcpy(static_cast<void*>(list), sorted, sizeof(hk1AxisSweepAabb) * size_t(count));
    memory.deallocateStack(sorted);
    memory.deallocateStack(items);
}

int hk1AxisSweepCollideTwoLists(const hk1AxisSweepAabb* a, int countA, const hk1AxisSweepAabb* b, int countB,
                                hk1AxisSweepKeyPair* pairsOut, int capacity, int& numMissed) {
    OneAxisOutput out{pairsOut, capacity};
    while (countA > 0 && countB > 0) {
        // The box that starts first is held fixed while the other list is walked from its current
        // record, and is then dropped, so a pair is found once. On equal minima A's box is the
        // fixed one.
        if (a->min[0] > b->min[0]) {
            if (a->min[0] < b->max[0])
                oneAxisWalk(a, *b, false, out);
            ++b;
            --countB;
        } else {
            if (b->min[0] < a->max[0])
                oneAxisWalk(b, *a, true, out);
            ++a;
            --countA;
        }
    }
    numMissed = out.missed;
    return out.written;
}

int hk1AxisSweepCollideOneList(const hk1AxisSweepAabb* list, int count, hk1AxisSweepKeyPair* pairsOut, int capacity,
                               int& numMissed) {
    OneAxisOutput out{pairsOut, capacity};
    for (int i = 0; i + 1 < count; ++i) {
        const hk1AxisSweepAabb& r = list[i];
        const hkUint32 limit = r.max[0];
        for (const hk1AxisSweepAabb* walked = list + i + 1; walked[0].min[0] < limit; walked += 4)
            for (int j = 0; j < 4; ++j)
                if ((j == 0 || walked[j].min[0] <= limit) && oneAxisOverlapYZ(walked[j], r))
                    out.report(r.key, walked[j].key);
    }
    numMissed = out.missed;
    return out.written;
}
