// Insertion, removal and movement of objects in the 3-axis sweep, with the pairs they start or end.
#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweep.h"

#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweepScratch.h"

#include "Common/Base/Algorithm/Sort/hkRadixSort.h"
#include "Common/Base/System/Error/hkError.h"

#include <bit>
#include <cstddef>

#include <emmintrin.h>

namespace {
constexpr int AXIS_SWEEP_FULL_ID = 0x3A5E0F16;
constexpr int AXIS_SWEEP_REFUSED_ID = 0x3A5E0F21;

bool axisSweepRefuseFull(int count, int adding) {
    if (count + adding <= hkp3AxisSweep::MAX_NODES)
        return false;
    hkErrorMessage(hkError::MESSAGE_ERROR, AXIS_SWEEP_FULL_ID,
                   "The broad phase holds its maximum of 16383 nodes; the object is not added.", __FILE__, __LINE__);
    return true;
}

// Room for one more node and its endpoints on every axis, so that an insertion is never stopped halfway.
bool axisSweepReserveOne(hkArray<hkp3AxisSweep::SweepNode>& nodes, hkArray<hkp3AxisSweep::SweepEndpoint>* axes) {
    bool room = nodes.reserve(nodes.getSize() + 1) == HK_SUCCESS;
    for (int k = 0; k < 3 && room; ++k)
        room = axes[k].reserve(axes[k].getSize() + 2) == HK_SUCCESS;
    if (!room)
        hkErrorMessage(hkError::MESSAGE_ERROR, AXIS_SWEEP_REFUSED_ID,
                       "hkp3AxisSweep::addObject: memory refused; the object is not added.", __FILE__, __LINE__);
    return room;
}

// Order of endpoints: value first, node index second.
hkUint32 axisSweepOrderKey(hkUint32 endpoint) {
    return (endpoint & 0xFFFF) << 16 | endpoint >> 16;
}

void axisSweepRemoveFromOverlaps(hkArray<hkUint16>& overlaps, int node) {
    for (int i = 0; i < overlaps.getSize(); ++i) {
        if (overlaps[i] == node) {
            overlaps.removeAt(i);
            return;
        }
    }
}
// The overlap test on the two axes besides the one an endpoint moves along, against every node it passes of the
// other kind. A node's positions load as eight 16-bit lanes (minY minZ maxY maxZ minX maxX, then padding, masked);
// subtracting the moving node's opposite ends leaves a maximum's lane negative where the passed node ends before
// the moving one starts, and a minimum's lane non-negative where it starts after the moving one ends. Positions
// stay below 32768 and a moving node never shares one with a node it passes (only markers, which never move, share
// positions), so flipping the minima's signs leaves a set sign exactly where the intervals miss.
template <int AXIS> class AxisSweepCrossingTest {
public:
    explicit AxisSweepCrossingTest(const hkp3AxisSweep::SweepNode& moving)
        : opposite(_mm_setr_epi16(short(moving.maxY), short(moving.maxZ), short(moving.minY), short(moving.minZ),
                                  short(moving.maxX), short(moving.minX), 0, 0)),
          minimaSigns(_mm_setr_epi16(short(0x8000), short(0x8000), 0, 0, short(0x8000), 0, 0, 0)) {}

    bool overlaps(const hkp3AxisSweep::SweepNode& passed) const {
        const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&passed));
        const int signs = _mm_movemask_epi8(_mm_xor_si128(_mm_sub_epi16(lanes, opposite), minimaSigns));
        return (signs & OTHER_AXES_SIGNS) == 0;
    }

private:
    // The sign of lane l is bit 2l + 1 of the byte mask.
    static constexpr int laneSign(int lane) { return 1 << (2 * lane + 1); }
    static constexpr int OTHER_AXES_SIGNS = (AXIS == 1 ? 0 : laneSign(0) | laneSign(2)) |
                                            (AXIS == 2 ? 0 : laneSign(1) | laneSign(3)) |
                                            (AXIS == 0 ? 0 : laneSign(4) | laneSign(5));
    __m128i opposite;
    __m128i minimaSigns;
};
static_assert(offsetof(hkp3AxisSweep::SweepNode, minY) == 0 && offsetof(hkp3AxisSweep::SweepNode, minZ) == 2 &&
              offsetof(hkp3AxisSweep::SweepNode, maxY) == 4 && offsetof(hkp3AxisSweep::SweepNode, maxZ) == 6 &&
              offsetof(hkp3AxisSweep::SweepNode, minX) == 8 && offsetof(hkp3AxisSweep::SweepNode, maxX) == 10);
} // namespace

void hkp3AxisSweep::addPairOrMarker(int node, int other, hkArray<hkpBroadPhasePair>& pairs) {
    const SweepNode& o = nodes[other];
    if (o.isMarker())
        enterMarker(markers[o.markerIndex()], node);
    else
        pairs.pushBack({nodes[node].handle(), o.handle()});
}

void hkp3AxisSweep::removePairOrMarker(int node, int other, hkArray<hkpBroadPhasePair>& pairs) {
    const SweepNode& o = nodes[other];
    if (o.isMarker())
        axisSweepRemoveFromOverlaps(markers[o.markerIndex()].overlaps, node);
    else
        pairs.pushBack({nodes[node].handle(), o.handle()});
}

void hkp3AxisSweep::insertEndpointPair(int axis, int node, hkUint16 lo, hkUint16 hi, int& loPos, int& hiPos) {
    hkArray<SweepEndpoint>& e = axes[axis];
    const int oldSize = e.getSize();
    e.setSize(oldSize + 2);
    const hkUint32 hiKey = hkUint32(hi) << 16 | hkUint32(node);
    const hkUint32 loKey = hkUint32(lo) << 16 | hkUint32(node);
    int i = oldSize - 1;
    e[i + 2] = e[i]; // the end sentinel always moves
    --i;
    while (axisSweepOrderKey(e[i]) > hiKey) {
        e[i + 2] = e[i];
        --i;
    }
    hiPos = i + 2;
    e[hiPos] = makeEndpoint(hi, hkUint32(node));
    while (axisSweepOrderKey(e[i]) > loKey) {
        e[i + 1] = e[i];
        --i;
    }
    loPos = i + 1;
    e[loPos] = makeEndpoint(lo, hkUint32(node));
}

void hkp3AxisSweep::removeEndpointPair(int axis, int loPos, int hiPos) {
    hkArray<SweepEndpoint>& e = axes[axis];
    const int size = e.getSize();
    for (int p = loPos + 1; p < hiPos; ++p)
        e[p - 1] = e[p];
    for (int p = hiPos + 1; p < size; ++p)
        e[p - 2] = e[p];
    e.setSize(size - 2);
}

void hkp3AxisSweep::addObject(hkpBroadPhaseHandle* object, const hkAabb& aabb, hkArray<hkpBroadPhasePair>& newPairs) {
    hkAabbUint32 q;
    quantize32(aabb, q);
    addObjectQuantized(object, q, newPairs);
}

void hkp3AxisSweep::addObjectQuantized(hkpBroadPhaseHandle* object, const hkAabbUint32& aabb,
                                       hkArray<hkpBroadPhasePair>& newPairs) {
    hkUint16 lo[3], hi[3];
    reduceTo16(aabb, lo, hi);
    addQuantized16(object, lo, hi, newPairs);
}

void hkp3AxisSweep::addQuantized16(hkpBroadPhaseHandle* object, const hkUint16 lo[3], const hkUint16 hi[3],
                                   hkArray<hkpBroadPhasePair>& newPairs) {
    if (axisSweepRefuseFull(nodes.getSize(), 1) || !axisSweepReserveOne(nodes, axes)) {
        object->id = 0;
        return;
    }
    repairMarkerLists();
    const int n = nodes.getSize();
    SweepNode node{};
    int loPos[3], hiPos[3];
    for (int k = 0; k < 3; ++k) {
        insertEndpointPair(k, n, lo[k], hi[k], loPos[k], hiPos[k]);
        node.position(k, 0) = hkUint16(loPos[k]);
        node.position(k, 1) = hkUint16(hiPos[k]);
    }
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            for (int side = 0; side < 2; ++side) {
                hkUint16& p = nodes[i].position(k, side);
                p = hkUint16(p + (p >= loPos[k]) + (p >= hiPos[k] - 1));
            }
        }
    }
    node.owner = reinterpret_cast<hkUlong>(object);
    nodes.pushBack(node);
    object->id = hkUint32(n);
    index.reserve(nodes.getSize());
    index.markRenumbered();

    BitSet bits;
    // The object is in; the pairs it starts are found by the recovery from the recorded shortage. The markers it
    // contains must list it all the same, or later scans from them would pass over it.
    if (!collectXOverlaps(n, bits)) {
        enterContainedMarkers(n);
        hkp3AxisSweepScratchRefused("addObject");
    }
    for (int w = 0; w < bits.getSize(); ++w) {
        for (hkUint32 word = bits[w]; word; word &= word - 1) {
            const int other = w * 32 + std::countr_zero(word);
            if (overlapsOnOtherAxes(0, nodes[n], nodes[other]))
                addPairOrMarker(n, other, newPairs);
        }
    }
}

void hkp3AxisSweep::renumberInMarkers(int from, int to, int xMinValue, int xMaxValue, int xMinPos) {
    if (numMarkers == 0)
        return;
    const int shift = 16 - markerShift;
    int first = xMinValue >> shift;
    if (first > 0 && xMinPos < nodes[markers[first - 1].nodeIndex].maxX)
        --first;
    int last = (xMaxValue >> shift) - 1;
    if (last >= numMarkers)
        last = numMarkers - 1;
    for (int m = first; m <= last; ++m) {
        hkArray<hkUint16>& overlaps = markers[m].overlaps;
        for (int i = 0; i < overlaps.getSize(); ++i)
            if (overlaps[i] == from)
                overlaps[i] = hkUint16(to);
    }
}

void hkp3AxisSweep::removeObject(hkpBroadPhaseHandle* object, hkArray<hkpBroadPhasePair>& lostPairs) {
    const int i = int(object->id);
    if (i == 0)
        return;
    index.markRenumbered();
    repairMarkerLists();
    BitSet bits;
    if (!collectXOverlaps(i, bits)) {
        // Without the bit set every node is tested: a pair not reported here would keep an agent of the object.
        for (int other = 1; other < nodes.getSize(); ++other)
            if (other != i && !nodes[other].isMarker() && overlapsOnOtherAxes(-1, nodes[i], nodes[other]))
                removePairOrMarker(i, other, lostPairs);
        for (int m = 0; m < numMarkers; ++m)
            axisSweepRemoveFromOverlaps(markers[m].overlaps, i);
    }
    for (int w = 0; w < bits.getSize(); ++w) {
        for (hkUint32 word = bits[w]; word; word &= word - 1) {
            const int other = w * 32 + std::countr_zero(word);
            if (overlapsOnOtherAxes(0, nodes[i], nodes[other]))
                removePairOrMarker(i, other, lostPairs);
        }
    }
    const SweepNode removed = nodes[i];
    for (int k = 0; k < 3; ++k)
        removeEndpointPair(k, removed.position(k, 0), removed.position(k, 1));
    for (int n = 0; n < nodes.getSize(); ++n) {
        for (int k = 0; k < 3; ++k) {
            const int lo = removed.position(k, 0), hi = removed.position(k, 1);
            for (int side = 0; side < 2; ++side) {
                hkUint16& p = nodes[n].position(k, side);
                p = hkUint16(p - (p > lo) - (p > hi));
            }
        }
    }
    object->id = 0;
    const int last = nodes.getSize() - 1;
    if (i != last) {
        SweepNode& moved = nodes[i];
        moved = nodes[last];
        axes[0][moved.minX] = makeEndpoint(valueOf(axes[0][moved.minX]), hkUint32(i));
        axes[0][moved.maxX] = makeEndpoint(valueOf(axes[0][moved.maxX]), hkUint32(i));
        if (moved.isMarker()) {
            markers[moved.markerIndex()].nodeIndex = hkUint16(i);
        } else {
            for (int k = 1; k < 3; ++k)
                for (int side = 0; side < 2; ++side) {
                    const int p = moved.position(k, side);
                    axes[k][p] = makeEndpoint(valueOf(axes[k][p]), hkUint32(i));
                }
            moved.handle()->id = hkUint32(i);
            renumberInMarkers(last, i, valueOf(axes[0][moved.minX]), valueOf(axes[0][moved.maxX]), moved.minX);
        }
        nodes.popBack();
        sortTiesAfterRenumber(i);
    } else {
        nodes.popBack();
    }
}

void hkp3AxisSweep::updateAabbs(hkpBroadPhaseHandle* const* objects, const hkAabb* aabbs, int numObjects,
                                hkArray<hkpBroadPhasePair>& addedPairs, hkArray<hkpBroadPhasePair>& removedPairs) {
    index.markMoved();
    for (int i = 0; i < numObjects; ++i) {
        if (objects[i]->id == 0)
            continue;
        hkUint16 lo[3], hi[3];
        quantize(aabbs[i], lo, hi);
        updateOne(int(objects[i]->id), lo, hi, addedPairs, removedPairs);
    }
}

void hkp3AxisSweep::updateAabbsQuantized(hkpBroadPhaseHandle* const* objects, const hkAabbUint32* aabbs, int numObjects,
                                         hkArray<hkpBroadPhasePair>& addedPairs,
                                         hkArray<hkpBroadPhasePair>& removedPairs) {
    index.markMoved();
    for (int i = 0; i < numObjects; ++i) {
        if (objects[i]->id == 0)
            continue;
        hkUint16 lo[3], hi[3];
        reduceTo16(aabbs[i], lo, hi);
        updateOne(int(objects[i]->id), lo, hi, addedPairs, removedPairs);
    }
}

void hkp3AxisSweep::moveEndpoint(int axis, int n, int isMax, hkUint16 target, int direction, bool adding,
                                 hkArray<hkpBroadPhasePair>& pairs) {
    // One loop per axis and direction: the crossed nodes' fields and the other axes' test are then fixed offsets,
    // which is most of an endpoint's step past another in a scene of fast bodies.
    switch (axis * 2 + (direction > 0)) {
    case 0:
        return moveEndpointAlong<0, -1>(n, isMax, target, adding, pairs);
    case 1:
        return moveEndpointAlong<0, +1>(n, isMax, target, adding, pairs);
    case 2:
        return moveEndpointAlong<1, -1>(n, isMax, target, adding, pairs);
    case 3:
        return moveEndpointAlong<1, +1>(n, isMax, target, adding, pairs);
    case 4:
        return moveEndpointAlong<2, -1>(n, isMax, target, adding, pairs);
    default:
        return moveEndpointAlong<2, +1>(n, isMax, target, adding, pairs);
    }
}

template <int AXIS, int DIRECTION>
void hkp3AxisSweep::moveEndpointAlong(int n, int isMax, hkUint16 target, bool adding,
                                      hkArray<hkpBroadPhasePair>& pairs) {
    // Neither array changes size while the endpoint moves: pairs and marker lists are held elsewhere.
    SweepEndpoint* const e = axes[AXIS].begin();
    SweepNode* const all = nodes.begin();
    // The moving node's fields on the other axes do not change while it passes others (it never passes itself).
    const AxisSweepCrossingTest<AXIS> meets(all[n]);
    const hkUint32 self = hkUint32(n);
    const int from = all[n].position(AXIS, isMax);
    const int passed = countPassed<DIRECTION>(e, from, axes[AXIS].getSize() - 1, hkUint32(target) << 16 | self);
    // Moving down, the endpoint passes the other kind's endpoints from above, moving up from below: a minimum
    // starts or ends an overlap where it passes maxima, a maximum where it passes minima.
    const hkUint32 crossedParity = hkUint32(1 - isMax);
    for (int i = 0; i < passed; ++i) {
        const int p = from + DIRECTION * i;
        const SweepEndpoint s = e[p + DIRECTION];
        e[p] = s;
        const int other = nodeOf(s);
        const hkUint32 parity = valueOf(s) & 1;
        // Passing an endpoint of its own kind changes no overlap: in a crowd moving together most of them are.
        // The test reads the passed node before its position is written, which keeps the wide load from waiting on
        // that narrow store.
        if (parity == crossedParity && meets.overlaps(all[other])) {
            if (adding)
                addPairOrMarker(n, other, pairs);
            else
                removePairOrMarker(n, other, pairs);
        }
        all[other].setPositionOn<AXIS>(parity, hkUint16(p));
    }
    const int to = from + DIRECTION * passed;
    e[to] = makeEndpoint(target, self);
    all[n].setPositionOn<AXIS>(hkUint32(isMax), hkUint16(to));
}

template <int DIRECTION>
int hkp3AxisSweep::countPassed(const SweepEndpoint* e, int from, int last, hkUint32 targetKey) {
    // The axis is in (value, node) order apart from the moving endpoint, so the endpoints it passes are the run next
    // to it whose keys lie on the other side of its target's: found by doubling steps, then halving, instead of
    // one test per endpoint passed. The sentinels (0 first, `last` the end whose node 0 sorts it last) never pass.
    const auto passes = [e, from, targetKey](int distance) {
        const SweepEndpoint s = e[from + DIRECTION * distance];
        const hkUint32 key = hkUint32(valueOf(s)) << 16 | hkUint32(nodeOf(s));
        return DIRECTION < 0 ? key > targetKey : key < targetKey && nodeOf(s) != 0;
    };
    const int toSentinel = DIRECTION < 0 ? from : last - from;
    int passing = 0;
    int step = 1;
    while (step < toSentinel && passes(step)) {
        passing = step;
        step *= 2;
    }
    int failing = step < toSentinel ? step : toSentinel;
    while (failing - passing > 1) {
        const int mid = passing + (failing - passing) / 2;
        if (passes(mid))
            passing = mid;
        else
            failing = mid;
    }
    return passing;
}

void hkp3AxisSweep::updateOne(int n, const hkUint16 lo[3], const hkUint16 hi[3], hkArray<hkpBroadPhasePair>& added,
                              hkArray<hkpBroadPhasePair>& removed) {
    updateAxis<0>(n, lo[0], hi[0], added, removed);
    updateAxis<1>(n, lo[1], hi[1], added, removed);
    updateAxis<2>(n, lo[2], hi[2], added, removed);
}

template <int AXIS>
void hkp3AxisSweep::updateAxis(int n, hkUint16 lo, hkUint16 hi, hkArray<hkpBroadPhasePair>& added,
                               hkArray<hkpBroadPhasePair>& removed) {
    const SweepEndpoint* const e = axes[AXIS].begin();
    const hkUint16 oldLo = valueOf(e[nodes[n].position(AXIS, 0)]);
    const hkUint16 oldHi = valueOf(e[nodes[n].position(AXIS, 1)]);
    // Growing moves first (minimum down, maximum up), then shrinking ones (maximum down, minimum up). An endpoint
    // that keeps its value keeps its place: the axis is in (value, node) order.
    if (lo < oldLo)
        moveEndpointAlong<AXIS, -1>(n, 0, lo, true, added);
    if (hi > oldHi)
        moveEndpointAlong<AXIS, +1>(n, 1, hi, true, added);
    if (hi < oldHi)
        moveEndpointAlong<AXIS, -1>(n, 1, hi, false, removed);
    if (lo > oldLo)
        moveEndpointAlong<AXIS, +1>(n, 0, lo, false, removed);
}
