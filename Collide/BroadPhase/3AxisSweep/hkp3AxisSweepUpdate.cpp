// Insertion, removal and movement of objects in the 3-axis sweep, with the pairs they start or end.
#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweep.h"

#include "Common/Base/Algorithm/Sort/hkRadixSort.h"
#include "Common/Base/System/Error/hkError.h"

#include <bit>

namespace {
constexpr int AXIS_SWEEP_FULL_ID = 0x3A5E0F16;

bool axisSweepRefuseFull(int count, int adding) {
    if (count + adding <= hkp3AxisSweep::MAX_NODES)
        return false;
    hkErrorMessage(hkError::MESSAGE_ERROR, AXIS_SWEEP_FULL_ID,
                   "The broad phase holds its maximum of 16383 nodes; the object is not added.", __FILE__, __LINE__);
    return true;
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
} // namespace

void hkp3AxisSweep::addPairOrMarker(int node, int other, hkArray<hkpBroadPhasePair>& pairs) {
    const SweepNode& o = nodes[other];
    if (o.isMarker())
        markers[o.markerIndex()].overlaps.pushBack(hkUint16(node));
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
    if (axisSweepRefuseFull(nodes.getSize(), 1)) {
        object->id = 0;
        return;
    }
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
    collectXOverlaps(n, bits);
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
    BitSet bits;
    collectXOverlaps(i, bits);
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
    const SweepNode& node = all[n];
    const hkUint32 self = hkUint32(n);
    // Moving down, the endpoint passes the other kind's endpoints from above, moving up from below: a minimum
    // starts or ends an overlap where it passes maxima, a maximum where it passes minima.
    const hkUint32 crossedParity = hkUint32(1 - isMax);
    int p = node.position(AXIS, isMax);
    for (;;) {
        const SweepEndpoint s = e[p + DIRECTION];
        if (DIRECTION < 0 ? valueOf(s) <= target : valueOf(s) >= target)
            break;
        e[p] = s;
        const int other = nodeOf(s);
        const hkUint32 parity = valueOf(s) & 1;
        all[other].position(AXIS, int(parity)) = hkUint16(p);
        // Both tests without branches: which kind of endpoint comes next is as good as random.
        if ((parity == crossedParity) & overlapsBesides<AXIS>(node, all[other])) {
            if (adding)
                addPairOrMarker(n, other, pairs);
            else
                removePairOrMarker(n, other, pairs);
        }
        p += DIRECTION;
    }
    // Equal values keep node order; the world node's end sentinel stays last.
    for (;;) {
        const SweepEndpoint s = e[p + DIRECTION];
        const hkUint32 crossed = hkUint32(nodeOf(s));
        if (valueOf(s) != target || (DIRECTION < 0 ? crossed <= self : (crossed >= self || crossed == 0)))
            break;
        e[p] = s;
        all[crossed].position(AXIS, valueOf(s) & 1) = hkUint16(p);
        p += DIRECTION;
    }
    e[p] = makeEndpoint(target, self);
    all[n].position(AXIS, isMax) = hkUint16(p);
}

void hkp3AxisSweep::updateOne(int n, const hkUint16 lo[3], const hkUint16 hi[3], hkArray<hkpBroadPhasePair>& added,
                              hkArray<hkpBroadPhasePair>& removed) {
    for (int k = 0; k < 3; ++k) {
        // Growing moves first (minimum down, maximum up), then shrinking ones (maximum down, minimum up); each
        // does nothing when its endpoint does not move that way.
        moveEndpoint(k, n, 0, lo[k], -1, true, added);
        moveEndpoint(k, n, 1, hi[k], +1, true, added);
        moveEndpoint(k, n, 1, hi[k], -1, false, removed);
        moveEndpoint(k, n, 0, lo[k], +1, false, removed);
    }
}
