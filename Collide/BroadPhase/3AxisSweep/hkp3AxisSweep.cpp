/*
 * Builds the sorted axes with their sentinels and markers, converts boxes between world units and
 * quantised values, answers overlap and box queries, and renumbers or shifts everything in place.
 * Nodes and axes index each other: a node stores positions in the axes, and the endpoint at such a
 * position stores the node's index, so whatever moves one must update the other. Queries first
 * narrow by x with one bit per node, starting at a marker where possible, then test y and z by
 * comparing positions. The conversions need setQuantization32 to have run, because the constructor
 * leaves the scales at zero.
 */
#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweep.h"

#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweepScratch.h"

#include "Common/Base/Algorithm/Sort/hkRadixSort.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkDebugBreak.h"
#include "Common/Base/System/Error/hkError.h"

#include <bit>
#include <cmath>

hkpBroadPhaseCreateFunc hkpBroadPhaseFactory = hkp3AxisSweep::create;

namespace {
constexpr int AXIS_SWEEP_LISTED_NODE_ID = 0x3A5E0F18;

// Value v in [0, 65532] to its integer part after rounding to 1/128: adding 2^16 leaves 7 fraction bits in the
// mantissa, so no change of the rounding mode is needed.
hkUint32 sweepQuantizeClamped(hkReal v) {
    v = v > 0.0f ? v : 0.0f; // a NaN becomes 0
    v = v < 65532.0f ? v : 65532.0f;
    volatile hkReal shifted = v + 65536.0f;
    // At exponent 2^16 the mantissa counts steps of 1/128, so shifting right by 7 drops the
    // fraction and the mask drops the exponent. For v = 3.5 the sum has the bits 0x478001C0, which
    // become 0x8F0003 and then 3. The bound of 65532 keeps the sum below 2^17, where the step
    // would double.
    return (std::bit_cast<hkUint32>(static_cast<hkReal>(shifted)) >> 7) & 0xFFFF;
}

// An inverted box (minimum above maximum) would let its maximum pass its own minimum during an update and break
// the sort; it is kept as the smallest box at its minimum instead.
hkUint16 sweepAtLeastAbove(hkUint16 lo, hkUint16 hi) {
    // The minimum is even, so setting its low bit gives the next value up, which is odd as a
    // maximum must be: 20 and 15 become 20 and 21.
    return hi > lo ? hi : hkUint16(lo | 1);
}
} // namespace

hkp3AxisSweep::hkp3AxisSweep(const hkVector4& worldMin, const hkVector4& worldMax, int requestedMarkers)
    : aabbMin(worldMin), aabbMax(worldMax) {
    int n = requestedMarkers > 1 ? requestedMarkers : 1;
    markerShift = 0;
    // More than 2^13 markers would pass the node limit by themselves; the bound also keeps the shift inside an int
    // for any request.
    while (markerShift < 13 && (2 << markerShift) <= n)
        ++markerShift;
    // The count is a power of two less one, so that markers divide x into equal cells and a shift
    // finds the cell of a value. A request for 8 gives shift 3 and 7 markers at multiples of 8192;
    // a request of 1 or less gives none.
    numMarkers = (1 << markerShift) - 1;

    nodes.reserveExactly(255);
    // The first term covers the two sentinels and two endpoints per marker, as there is one marker
    // fewer than the power of two; 510 more leave room for 255 objects.
    axes[0].reserveExactly(2 * (1 << markerShift) + 510);
    axes[1].reserveExactly(512);
    axes[2].reserveExactly(512);

    // Bisect for the largest value whose successor still quantises to 11 as a maximum.
    hkReal lo = 10.0f, hi = 11.0f;
    for (int i = 0; i < 23; ++i) {
        const hkReal mid = (lo + hi) * 0.5f;
        const hkUint32 q = sweepQuantizeClamped(mid + 1.0f) | 1;
        if (q < 12)
            lo = mid;
        else
            hi = mid;
    }
    // The bisection ends just below 11, where mid + 1 starts to round up to 12 and so becomes 13
    // as a maximum; the difference is about -1/256.
    floorCorrection = (lo + hi) * 0.5f - 11.0f;
    quantOffset.setZero4();
    quantOffsetMax.setZero4();
    quantScale.setZero4();
    quantOffset32.setZero4();
    quantOffsetMax32.setZero4();
    quantScale32.setZero4();

    // Node 0 is the world node and owns the sentinels at both ends of each axis. Its index
    // therefore never belongs to an object, which lets a handle's id of 0 mean "not in the sweep".
    nodes.pushBack(SweepNode{0, 0, 0, 0, 0, 0, 0});
    for (auto& axis : axes)
        axis.pushBack(makeEndpoint(0, 0));
    if (numMarkers > 0) {
        markers = static_cast<SweepMarker*>(hkThreadMemory::getInstance().allocateChunk(
            int(sizeof(SweepMarker)) * numMarkers, HK_MEMORY_CLASS_BROAD_PHASE));
        for (int i = 0; i < numMarkers; ++i) {
            SweepMarker* m = new (&markers[i]) SweepMarker;
            m->nodeIndex = hkUint16(nodes.getSize());
            m->value = hkUint16((i + 1) << (16 - markerShift));
            const hkUint16 x = hkUint16(axes[0].getSize());
            // Positions 0 and 1 on y and z are the two sentinels, the second of them appended
            // below, so a marker passes every y and z test. The low bit of the owner word tells a
            // marker from a handle.
            nodes.pushBack(SweepNode{0, 0, 1, 1, x, hkUint16(x + 1), (hkUlong(i) << 1) | 1});
            // Marker values rise with i, so appending keeps the axis sorted.
            axes[0].pushBack(makeEndpoint(m->value, m->nodeIndex));
            axes[0].pushBack(makeEndpoint(m->value + 1u, m->nodeIndex));
        }
    }
    // The end sentinels are appended next, so each axis's current size is the position its
    // sentinel will take.
    nodes[0].maxX = hkUint16(axes[0].getSize());
    nodes[0].maxY = hkUint16(axes[1].getSize());
    nodes[0].maxZ = hkUint16(axes[2].getSize());
    for (auto& axis : axes)
        axis.pushBack(makeEndpoint(END_SENTINEL_VALUE, 0));
}

hkp3AxisSweep::~hkp3AxisSweep() {
    if (markers) {
        // The markers were constructed in place in a raw chunk, so their destructors run by hand
        // before the chunk goes back with the size it was requested with.
        for (int i = 0; i < numMarkers; ++i)
            markers[i].~SweepMarker();
        hkThreadMemory::getInstance().deallocateChunk(markers, int(sizeof(SweepMarker)) * numMarkers,
                                                      HK_MEMORY_CLASS_BROAD_PHASE);
    }
}

void hkp3AxisSweep::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    // Only storage the sweep owns and has allocated: a loaded or empty array holds none of its memory.
    auto reportArray = [collector](const char* name, const auto& array) {
        if (!array.ownsStorage() || array.getCapacity() == 0)
            return;
        const int elementBytes = static_cast<int>(sizeof(array[0]));
        collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, name, array.begin(), array.getSize() * elementBytes,
                            hkMemoryGetAllocatedSize(array.getCapacity() * elementBytes));
    };
    reportArray("Nodes", nodes);
    for (const auto& axis : axes)
        reportArray("Axis", axis);
    reportArray("Index", index.getTree());
    reportArray("Index", index.getLeaves());
    reportArray("Index", index.getGrid());
    reportArray("Index", index.getCells());
    if (!markers)
        return;
    collector->addChunk("Markers", markers, static_cast<int>(sizeof(SweepMarker)) * numMarkers);
    for (int i = 0; i < numMarkers; ++i)
        reportArray("Markers", markers[i].overlaps);
}

hkpBroadPhase* hkp3AxisSweep::create(const hkVector4& worldMin, const hkVector4& worldMax, int numMarkers) {
    return new hkp3AxisSweep(worldMin, worldMax, numMarkers);
}

void hkp3AxisSweep::setQuantization32(const hkVector4& offset, const hkVector4& offsetMax, const hkVector4& scale) {
    quantOffset32 = offset;
    quantOffsetMax32 = offsetMax;
    quantScale32 = scale;
    hkVector4 extent;
    extent.setSub4(aabbMax, aabbMin);
    quantOffset = offset;
    quantOffsetMax = offset;
    // Maxima use an offset one quantum larger, so that dropping the fraction rounds them outwards.
    // The extents divide below, so the world box must have a nonzero size on each axis.
    quantOffsetMax.addMul4(1.0f / 65532.0f, extent);
    for (int k = 0; k < 3; ++k)
        quantScale(k) = (1.0f / extent(k)) * 65532.0f;
    quantOffset(3) = 0.0f;
    quantOffsetMax(3) = 0.0f;
    quantScale(3) = 0.0f;
}

void hkp3AxisSweep::getQuantOffsets32(hkVector4& offsetOut, hkVector4& offsetMaxOut) const {
    offsetOut = quantOffset32;
    offsetMaxOut = quantOffsetMax32;
}

// Both sides are widened to the required parity: a box from 11.3 to 12.5 quanta gets minimum 11,
// made even as 10, and maximum 13 from 13.5, which is odd already.
void hkp3AxisSweep::quantize(const hkAabb& aabb, hkUint16 minOut[3], hkUint16 maxOut[3]) const {
    for (int k = 0; k < 3; ++k) {
        const volatile hkReal lo = (aabb.min(k) + quantOffset(k)) * quantScale(k);
        const volatile hkReal hi = (aabb.max(k) + quantOffsetMax(k)) * quantScale(k);
        minOut[k] = hkUint16(sweepQuantizeClamped(lo) & 0xFFFE);
        maxOut[k] = sweepAtLeastAbove(minOut[k], hkUint16(sweepQuantizeClamped(hi) | 1));
    }
}

void hkp3AxisSweep::quantize32(const hkAabb& aabb, hkAabbUint32& out) const {
    out = hkAabbUint32{};
    for (int k = 0; k < 3; ++k) {
        const hkReal bound[2] = {aabb.min(k), aabb.max(k)};
        hkUint32* dest[2] = {&out.min[k], &out.max[k]};
        for (int side = 0; side < 2; ++side) {
            // Both sides use the plain offset here; the extra quantum for a maximum is added later
            // by reduceTo16.
            hkReal v = (bound[side] + quantOffset32(k)) * quantScale32(k);
            v = v > 0.0f ? v : 0.0f;
            // This bound is 0x7FFE0000, which shifted right by 15 is 0xFFFC, the largest 16-bit
            // minimum. A NaN fails the comparison above and becomes 0.
            v = v < 2147352576.0f ? v : 2147352576.0f;
            *dest[side] = hkUint32(lrintf(v));
        }
    }
}

void hkp3AxisSweep::reduceTo16(const hkAabbUint32& aabb, hkUint16 minOut[3], hkUint16 maxOut[3]) {
    // Words above the conversion's range would give values beyond the end sentinel; they clamp onto the top border.
    constexpr hkUint32 topMin = 0xFFFC, topMax = END_SENTINEL_VALUE;
    for (int k = 0; k < 3; ++k) {
        const hkUint32 lo = (aabb.min[k] >> 15) & 0xFFFE;
        minOut[k] = hkUint16(lo < topMin ? lo : topMin);
        const hkUint32 m = aabb.max[k];
        // One is added before the low bit is set, so a maximum is rounded up even when it lies
        // exactly on a quantum: 0x58000 is 11 after the shift and becomes 13, while the same word
        // as a minimum becomes 10. Words from 0x7FFF8000 up skip the addition and are clamped to
        // the sentinel's value below.
        const hkUint32 hi = m < 0x7FFF8000u ? ((m >> 15) + 1) | 1 : (m >> 15) | 1;
        maxOut[k] = sweepAtLeastAbove(minOut[k], hkUint16(hi < topMax ? hi : topMax));
    }
}

hkReal hkp3AxisSweep::dequantize(int axis, hkUint16 value) const {
    const hkReal inverse = 1.0f / quantScale(axis);
    return hkReal(value) * inverse - quantOffset(axis);
}

bool hkp3AxisSweep::overlapsOnOtherAxes(int axis, const SweepNode& a, const SweepNode& b) const {
    // Two 16-bit subtractions run in one word, with y in the low half and z in the high half, and
    // a set bit 15 or 31 means a maximum lies before the other's minimum. With a.minY = 5 and
    // b.maxY = 3 the low half is 0xFFFE, so bit 15 is set. A borrow from y can disturb z only when
    // y is already negative, and then the answer is settled. This relies on positions staying
    // below 32768.
    if (axis == 0)
        return (((b.yzMax() - a.yzMin()) | (a.yzMax() - b.yzMin())) & 0x80008000u) == 0;
    for (int j = 0; j < 3; ++j) {
        if (j == axis)
            continue;
        if (hkInt16(b.position(j, 1) - a.position(j, 0)) < 0 || hkInt16(a.position(j, 1) - b.position(j, 0)) < 0)
            return false;
    }
    return true;
}

bool hkp3AxisSweep::listedNodeExists(int node, int numNodes) {
    if (node < numNodes)
        return true;
    if (hkErrorMessage(hkError::MESSAGE_ASSERT, AXIS_SWEEP_LISTED_NODE_ID,
                       "A broad-phase marker lists a node that does not exist; the entry is passed over.", __FILE__,
                       __LINE__))
        HK_BREAKPOINT();
    return false;
}

// markerAbove is the number of markers whose value does not exceed the key's, so it names the
// nearest one counting from 1. With shift 3, the value 20000 gives 20000 >> 13 = 2, which is
// markers[1] at 16384.
int hkp3AxisSweep::scanMarker(int markerAbove, int minX) const {
    int a = markerAbove;
    // Equal values sort by node index, so a marker at the key's own minimum may lie after it; its list would then
    // count the endpoints between the two twice. The marker below starts before the key.
    if (a > 0 && nodes[markers[a - 1].nodeIndex].minX > minX)
        --a;
    // A list that lost an entry would leave its object out of the scan; any marker below serves as well.
    while (a > 0 && !markers[a - 1].listComplete)
        --a;
    return a;
}

void hkp3AxisSweep::enterMarker(SweepMarker& marker, int node) {
    const int listed = marker.overlaps.getSize();
    marker.overlaps.pushBack(hkUint16(node));
    // An unchanged size is the sign that storage was refused. The flag then keeps scans off this
    // marker until its list is refilled.
    if (marker.overlaps.getSize() == listed)
        marker.listComplete = false;
}

namespace {
// Whether an object's x interval contains the marker's, by positions.
bool axisSweepMarkerContains(const hkp3AxisSweep::SweepNode& marker, const hkp3AxisSweep::SweepNode& n) {
    // An object whose minimum falls between the marker's two endpoints passes as well. Scans clear
    // such objects from the bits taken from the list, because they meet that minimum again on
    // their way.
    return !n.isMarker() && n.maxX > marker.minX && marker.maxX > n.minX;
}
} // namespace

void hkp3AxisSweep::refillMarker(SweepMarker& marker) {
    const SweepNode& mn = nodes[marker.nodeIndex];
    // Counting first lets the whole list be reserved at once, so it ends up either complete or
    // empty and flagged. Both loops start at 1 because the world node spans the whole axis and is
    // no object.
    int count = 0;
    for (int i = 1; i < nodes.getSize(); ++i)
        count += int(axisSweepMarkerContains(mn, nodes[i]));
    marker.overlaps.clear();
    marker.listComplete = marker.overlaps.reserve(count) == HK_SUCCESS;
    if (!marker.listComplete)
        return;
    for (int i = 1; i < nodes.getSize(); ++i)
        if (axisSweepMarkerContains(mn, nodes[i]))
            marker.overlaps.pushBack(hkUint16(i));
}

void hkp3AxisSweep::enterContainedMarkers(int node) {
    for (int m = 0; m < numMarkers; ++m)
        if (axisSweepMarkerContains(nodes[markers[m].nodeIndex], nodes[node]))
            enterMarker(markers[m], node);
}

void hkp3AxisSweep::repairMarkerLists() {
    for (int m = 0; m < numMarkers; ++m)
        if (!markers[m].listComplete)
            refillMarker(markers[m]);
}

// Each endpoint passed flips its node's bit, so a box that opened and closed before the key ends
// at 0 and one still open stays at 1. For the order A min, B min, A max, key min, C min, B max,
// key max, the first walk leaves B and the second adds C. The result may include markers, which
// callers must filter out.
bool hkp3AxisSweep::collectXOverlaps(int key, BitSet& bits) const {
    if (bits.setSize((nodes.getSize() >> 5) + 1) != HK_SUCCESS) {
        bits.clear();
        return false;
    }
    for (int i = 0; i < bits.getSize(); ++i)
        bits[i] = 0;
    auto toggle = [&bits](int i) { bits[i >> 5] ^= 1u << (i & 31); };
    const SweepNode& n = nodes[key];
    const hkArray<SweepEndpoint>& x = axes[0];
    int s = 1;
    if (numMarkers > 0) {
        const int a = scanMarker(valueOf(x[n.minX]) >> (16 - markerShift), n.minX);
        if (a > 0) {
            const SweepMarker& m = markers[a - 1];
            const SweepNode& mn = nodes[m.nodeIndex];
            // The scan starts just after the marker's minimum, so the marker counts as open until
            // the walk meets its maximum.
            toggle(m.nodeIndex);
            // The key can be in the list when its minimum lies between the marker's endpoints. It
            // is left out because the walks skip the key's own endpoints and would never clear its
            // bit.
            for (int i = 0; i < m.overlaps.getSize(); ++i)
                if (m.overlaps[i] != key && listedNodeExists(m.overlaps[i], nodes.getSize()))
                    toggle(m.overlaps[i]);
            // Listed objects that open inside the marker's interval are set back to 0, since the
            // walk below flips them at that minimum and would otherwise turn them off.
            for (int p = mn.minX + 1; p < mn.maxX; ++p)
                if ((valueOf(x[p]) & 1) == 0)
                    bits[nodeOf(x[p]) >> 5] &= ~(1u << (nodeOf(x[p]) & 31));
            s = mn.minX + 1;
        }
    }
    for (int p = s; p < n.minX; ++p)
        toggle(nodeOf(x[p]));
    // Only minima count here: a maximum inside the key's interval belongs to a box already found
    // to overlap, and flipping it would lose that box.
    for (int p = n.minX + 1; p < n.maxX; ++p)
        if ((valueOf(x[p]) & 1) == 0)
            toggle(nodeOf(x[p]));
    return true;
}

int hkp3AxisSweep::findFirstNotBelow(int axis, int first, int last, hkUint16 value) const {
    const hkArray<SweepEndpoint>& e = axes[axis];
    while (last - first > 16) {
        const int mid = first + (last - first) / 2;
        if (valueOf(e[mid]) < value)
            first = mid;
        else
            last = mid;
    }
    // The bisection leaves a short range whose start is below the value or is the original start,
    // so the walk reaches the first of several equal values. It may go past last, but stops at the
    // end sentinel.
    while (valueOf(e[first]) < value && first < e.getSize() - 1)
        ++first;
    return first;
}

bool hkp3AxisSweep::collectBoxCandidates(const hkUint16 lo[3], const hkUint16 hi[3], hkArray<int>& out) const {
    BitSet bits;
    // Every node may be a candidate: room for all of them, so that none is dropped.
    if (bits.setSize((nodes.getSize() >> 5) + 1) != HK_SUCCESS ||
        out.reserve(out.getSize() + nodes.getSize()) != HK_SUCCESS)
        return false;
    for (int i = 0; i < bits.getSize(); ++i)
        bits[i] = 0;
    auto toggle = [&bits](int i) { bits[i >> 5] ^= 1u << (i & 31); };
    const hkArray<SweepEndpoint>& x = axes[0];
    int s = 1;
    if (numMarkers > 0) {
        // The box has no position on the axis, so 0xFFFF, which is above any position, switches
        // off the step back for ties. The walks below likewise stop by value instead of by
        // position.
        const int a = scanMarker(lo[0] >> (16 - markerShift), 0xFFFF);
        if (a > 0) {
            const SweepMarker& m = markers[a - 1];
            const SweepNode& mn = nodes[m.nodeIndex];
            toggle(m.nodeIndex);
            for (int i = 0; i < m.overlaps.getSize(); ++i)
                if (listedNodeExists(m.overlaps[i], nodes.getSize()))
                    toggle(m.overlaps[i]);
            for (int p = mn.minX + 1; p < mn.maxX; ++p)
                if ((valueOf(x[p]) & 1) == 0)
                    bits[nodeOf(x[p]) >> 5] &= ~(1u << (nodeOf(x[p]) & 31));
            s = mn.minX + 1;
        }
    }
    const int end = x.getSize() - 1;
    int p = s;
    for (; p < end && valueOf(x[p]) < lo[0]; ++p)
        toggle(nodeOf(x[p]));
    for (; p < end && valueOf(x[p]) < hi[0]; ++p)
        if ((valueOf(x[p]) & 1) == 0)
            toggle(nodeOf(x[p]));

    // The y and z values are turned into positions so that the packed sign test applies to a box
    // that is not in the axes. sPos is the first endpoint not below lo, and qPos is the last one
    // below hi. A node overlaps when its maximum lies at or after sPos and its minimum at or
    // before qPos.
    int sPos[3], qPos[3];
    for (int k = 1; k < 3; ++k) {
        const int last = axes[k].getSize() - 2;
        sPos[k] = findFirstNotBelow(k, 1, last, lo[k]);
        qPos[k] = findFirstNotBelow(k, 1, last, hi[k]) - 1;
    }
    const hkUint32 sWord = hkUint32(sPos[1]) | hkUint32(sPos[2]) << 16;
    const hkUint32 qWord = hkUint32(qPos[1]) | hkUint32(qPos[2]) << 16;
    for (int w = 0; w < bits.getSize(); ++w) {
        // Clearing the lowest set bit each time visits the nodes in ascending index order.
        for (hkUint32 word = bits[w]; word; word &= word - 1) {
            const int i = w * 32 + std::countr_zero(word);
            const SweepNode& node = nodes[i];
            if ((((qWord - node.yzMin()) | (node.yzMax() - sWord)) & 0x80008000u) != 0)
                continue;
            out.pushBack(i);
        }
    }
    return true;
}

void hkp3AxisSweep::queryObjectOverlaps(const hkpBroadPhaseHandle* object, hkArray<hkpBroadPhasePair>& pairsOut) const {
    const int key = int(object->id);
    if (key == 0)
        return;
    BitSet bits;
    if (!collectXOverlaps(key, bits))
        return hkp3AxisSweepScratchRefused("queryObjectOverlaps");
    const SweepNode& n = nodes[key];
    for (int w = 0; w < bits.getSize(); ++w) {
        for (hkUint32 word = bits[w]; word; word &= word - 1) {
            const SweepNode& other = nodes[w * 32 + std::countr_zero(word)];
            // The x overlap is settled by the bits, so only y and z remain to be tested.
            if (!other.isMarker() && overlapsOnOtherAxes(0, n, other))
                pairsOut.pushBack({const_cast<hkpBroadPhaseHandle*>(object), other.handle()});
        }
    }
}

bool hkp3AxisSweep::testOverlap(const hkpBroadPhaseHandle* a, const hkpBroadPhaseHandle* b) const {
    // Id 0 is a handle that is not in the sweep (never inserted, refused or removed); node 0 would answer for the
    // whole world.
    if (a->id == 0 || b->id == 0)
        return false;
    const SweepNode& na = nodes[int(a->id)];
    const SweepNode& nb = nodes[int(b->id)];
    for (int k = 0; k < 3; ++k)
        if (hkInt16(nb.position(k, 1) - na.position(k, 0)) < 0 || hkInt16(na.position(k, 1) - nb.position(k, 0)) < 0)
            return false;
    return true;
}

void hkp3AxisSweep::getAabb(const hkpBroadPhaseHandle* object, hkAabb& aabb) const {
    if (object->id == 0) {
        aabb.setEmpty();
        return;
    }
    getNodeAabb(int(object->id), aabb);
}

void hkp3AxisSweep::getNodeAabb(int node, hkAabb& aabb) const {
    const SweepNode& n = nodes[node];
    for (int k = 0; k < 3; ++k) {
        // The box returned is the quantised one, so it is usually a little larger than the box
        // given: 11.3 to 12.5 quanta come back as 10 to 13.
        aabb.min(k) = dequantize(k, valueOf(axes[k][n.position(k, 0)]));
        aabb.max(k) = dequantize(k, valueOf(axes[k][n.position(k, 1)]));
    }
    aabb.min(3) = -quantOffset(3);
    aabb.max(3) = -quantOffset(3);
}

void hkp3AxisSweep::getAllAabbs(hkArray<hkAabb>& allAabbs) const {
    allAabbs.setSize(nodes.getSize() - numMarkers);
    int out = 0;
    // The walk starts at node 0, so the first box written is the world node's, read from the
    // sentinels; the size above counts it.
    for (int i = 0; i < nodes.getSize(); ++i) {
        if (nodes[i].isMarker())
            continue;
        getNodeAabb(i, allAabbs[out++]);
    }
}

void hkp3AxisSweep::getExtents(hkVector4& worldMinOut, hkVector4& worldMaxOut) const {
    for (int k = 0; k < 4; ++k) {
        worldMinOut(k) = -quantOffset(k);
        worldMaxOut(k) = k < 3 ? -quantOffset(k) + 65532.0f / quantScale(k) : -quantOffset(3) + 65532.0f;
    }
}

void hkp3AxisSweep::setEndpointPosition(int axis, int pos) {
    const SweepEndpoint e = axes[axis][pos];
    // The parity of the value tells which side the endpoint is, so no separate flag is stored.
    nodes[nodeOf(e)].position(axis, valueOf(e) & 1) = hkUint16(pos);
}

void hkp3AxisSweep::sortTiesAfterRenumber(int node) {
    // A marker's y and z positions are the world node's sentinels, which are not its own.
    const int numAxes = nodes[node].isMarker() ? 1 : 3;
    for (int k = 0; k < numAxes; ++k) {
        hkArray<SweepEndpoint>& e = axes[k];
        for (int side = 0; side < 2; ++side) {
            int p = nodes[node].position(k, side);
            const SweepEndpoint mine = e[p];
            // Equal values have equal parity, so a minimum never passes a maximum here and no
            // overlap changes. The walk cannot run off the start, because the sentinel there
            // belongs to node 0, which is greater than no node.
            while (valueOf(e[p - 1]) == valueOf(mine) && nodeOf(e[p - 1]) > node) {
                e[p] = e[p - 1];
                setEndpointPosition(k, p);
                --p;
            }
            e[p] = mine;
            nodes[node].position(k, side) = hkUint16(p);
        }
    }
}

void hkp3AxisSweep::defragment() {
    index.markRenumbered();
    const int count = nodes.getSize();
    hkArray<hkRadixSortItem32> order;
    order.setSize(count - 1);
    // Node 0 is left out of the sort and keeps its index, so the sentinels and the meaning of id 0
    // survive the renumbering.
    for (int i = 1; i < count; ++i)
        order[i - 1] = {nodes[i].minX, hkUint32(i)};
    hkArray<hkRadixSortItem32> scratch;
    scratch.setSize(count - 1);
    hkRadixSort32(order.begin(), count - 1, scratch.begin());

    hkArray<SweepNode> old;
    old.setSize(count);
    hkArray<hkUint16> table;
    table.setSize(count);
    table[0] = 0;
    // Nodes are overwritten in sorted order below, so the old ones are read from this copy. The
    // table maps each old index to its new one, for the lists and the axes.
    for (int i = 0; i < count; ++i)
        old[i] = nodes[i];
    for (int i = 1; i < count; ++i) {
        const int from = int(order[i - 1].value);
        nodes[i] = old[from];
        table[from] = hkUint16(i);
        if (nodes[i].isMarker())
            markers[nodes[i].markerIndex()].nodeIndex = hkUint16(i);
        else
            nodes[i].handle()->id = hkUint32(i);
    }
    for (int m = 0; m < numMarkers; ++m) {
        hkArray<hkUint16>& overlaps = markers[m].overlaps;
        int out = 0;
        // The list is compacted in place: out never passes j, so no entry is overwritten before it
        // has been read.
        for (int j = 0; j < overlaps.getSize(); ++j)
            if (listedNodeExists(overlaps[j], count))
                overlaps[out++] = table[overlaps[j]];
        overlaps.setSize(out);
    }
    for (auto& axis : axes)
        for (int p = 0; p < axis.getSize(); ++p)
            axis[p] = makeEndpoint(valueOf(axis[p]), table[nodeOf(axis[p])]);
    // Ties are ordered by node index, which has just changed. This pass must follow the rewriting
    // of the axes, because it compares the new indices stored there.
    for (int i = 1; i < count; ++i)
        sortTiesAfterRenumber(i);
}

void hkp3AxisSweep::shiftObjects(const hkVector4& shiftDistance, hkVector4& effectiveShiftDistanceOut,
                                 hkArray<hkpBroadPhasePair>& newPairs) {
    effectiveShiftDistanceOut = shiftDistance;
    hkInt64 shift[3];
    for (int k = 0; k < 3; ++k) {
        // Any shift beyond the range moves every endpoint onto a border, so the quanta are bounded before the
        // conversion to an integer; a shift that is not a number moves nothing.
        hkReal quanta = shiftDistance(k) * quantScale(k);
        quanta = quanta == quanta ? quanta : 0.0f;
        quanta = quanta > -131072.0f ? (quanta < 131072.0f ? quanta : 131072.0f) : -131072.0f;
        // Shifts are made even so that each endpoint keeps its parity. The conversion truncates
        // and the mask then rounds down: 7.9 gives 6 and -3.5 gives -4. The caller gets back the
        // shift that was really applied.
        shift[k] = hkInt64(quanta) & ~hkInt64(1);
        effectiveShiftDistanceOut(k) = hkReal(shift[k]) / quantScale(k);
    }
    for (int k = 0; k < 3; ++k) {
        hkArray<SweepEndpoint>& e = axes[k];
        const int last = e.getSize() - 2;
        for (int step = 0; step < last; ++step) {
            const int p = shift[k] >= 0 ? last - step : 1 + step;
            const hkUint32 v = valueOf(e[p]);
            // Values 0, 1, 0xFFFC and 0xFFFD are the border, and an endpoint there stays put
            // whatever the shift. An object once clamped on both sides therefore does not come
            // back with a later opposite shift.
            if (v < 2 || v > 0xFFFB || nodes[nodeOf(e[p])].isMarker())
                continue;
            const hkInt64 parity = v & 1;
            hkInt64 moved = ((hkInt64(v) + shift[k]) & ~hkInt64(1)) | parity;
            if (moved < 0)
                moved = parity;
            else if (moved > 0xFFFB)
                moved = 0xFFFC | parity;
            e[p] = makeEndpoint(hkUint32(moved), hkUint32(nodeOf(e[p])));
        }
    }
    // Markers keep their fixed x values, which the queries rely on to start their scans: the objects moved past
    // them, so each marker is taken out and put back in order, and its list rebuilt from the positions.
    for (int m = 0; m < numMarkers; ++m) {
        const int node = markers[m].nodeIndex;
        const int oldLo = nodes[node].minX, oldHi = nodes[node].maxX;
        removeEndpointPair(0, oldLo, oldHi);
        for (int i = 0; i < nodes.getSize(); ++i)
            for (int side = 0; side < 2; ++side) {
                hkUint16& p = nodes[i].position(0, side);
                // Each position drops by the number of removed endpoints before it: with 4 and 7
                // removed, 5 becomes 4 and 9 becomes 7. The world node is included, so that its
                // end sentinel's position follows too.
                p = hkUint16(p - (p > oldLo) - (p > oldHi));
            }
        int lo, hi;
        insertEndpointPair(0, node, markers[m].value, hkUint16(markers[m].value + 1), lo, hi);
        for (int i = 0; i < nodes.getSize(); ++i)
            for (int side = 0; side < 2; ++side) {
                hkUint16& p = nodes[i].position(0, side);
                // This is the reverse step, with lo and hi as final positions: for 4 and 7, the
                // old 4, 5 and 6 become 5, 6 and 8. The marker's own fields are meaningless during
                // both steps and are set just after.
                p = hkUint16(p + (p >= lo) + (p >= hi - 1));
            }
        nodes[node].minX = hkUint16(lo);
        nodes[node].maxX = hkUint16(hi);
    }
    // The lists wait until every marker is back, since each reinsertion shifts the positions that
    // a refill compares.
    for (int m = 0; m < numMarkers; ++m)
        refillMarker(markers[m]);
    // Endpoints clamped together keep their old order, also against endpoints that were on the border already; an
    // insertion pass over each axis restores the order, and each minimum it moves below a maximum starts a pair.
    // Only clamped endpoints are out of order, and markers never lie on the border.
    hkArray<hkpBroadPhasePair> discarded;
    for (int k = 0; k < 3; ++k) {
        for (int p = 1; p < axes[k].getSize() - 1; ++p) {
            const SweepEndpoint cur = axes[k][p], prev = axes[k][p - 1];
            const bool below =
                valueOf(prev) > valueOf(cur) || (valueOf(prev) == valueOf(cur) && nodeOf(prev) > nodeOf(cur));
            if (!below)
                continue;
            // Suppose A and then B, apart on this axis, are both pushed onto the top border: their
            // endpoints read 0xFFFC, 0xFFFD, 0xFFFC, 0xFFFD. B's minimum has to move below A's
            // maximum, which is how the two come to overlap.
            const int isMax = valueOf(cur) & 1;
            moveEndpoint(k, nodeOf(cur), isMax, valueOf(cur), -1, isMax == 0, isMax ? discarded : newPairs);
        }
    }
    index.markMoved();
}

void hkp3AxisSweep::shiftBox(const hkVector4& shiftDistance, hkVector4& effectiveShiftDistanceOut,
                             hkArray<hkpBroadPhasePair>& newPairs) {
    hkVector4 negated;
    negated.setNeg4(shiftDistance);
    hkVector4 effective;
    shiftObjects(negated, effective, newPairs);
    for (int k = 0; k < 3; ++k) {
        // The offset takes up exactly what the endpoints moved, so dequantised positions stay the
        // same for objects off the border. Moving the box by +6 quanta takes an endpoint from 100
        // to 94 and raises the world minimum, the negated offset, by 6 quanta.
        quantOffset(k) += effective(k);
        quantOffsetMax(k) = quantOffset(k) + 1.0f / quantScale(k);
        quantOffset32(k) += effective(k);
        quantOffsetMax32(k) = quantOffset32(k) + 1.0f / quantScale32(k);
    }
    quantOffsetMax(3) = quantOffset(3) + 1.0f;
    quantOffsetMax32(3) = quantOffset32(3) + 1.0f;
    effectiveShiftDistanceOut.setNeg4(effective);
    effectiveShiftDistanceOut(3) = effective(3);
}
