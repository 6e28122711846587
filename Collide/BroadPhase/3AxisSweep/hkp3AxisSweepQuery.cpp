// Box queries over the sorted axes, and the extent classes that let a query scan only the part of one axis where
// the boxes it may meet begin or end.
#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweep.h"
#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweepScratch.h"

#include <algorithm>
#include <bit>

void hkp3AxisSweep::countExtents(int node, int delta) {
    const SweepNode& n = nodes[node];
    if (n.isMarker())
        return;
    for (int k = 0; k < 3; ++k) {
        const int extent = valueOf(axes[k][n.position(k, 1)]) - valueOf(axes[k][n.position(k, 0)]);
        extentClassCounts[k][std::bit_width(unsigned(extent))] += delta;
    }
}

void hkp3AxisSweep::recountExtents() {
    for (auto& counts : extentClassCounts)
        std::fill(counts, counts + NUM_EXTENT_CLASSES, 0);
    for (int i = 1; i < nodes.getSize(); ++i)
        countExtents(i, +1);
}

int hkp3AxisSweep::extentBound(int axis) const {
    for (int c = NUM_EXTENT_CLASSES - 1; c > 0; --c)
        if (extentClassCounts[axis][c] != 0)
            return (1 << c) - 1;
    return 0;
}

int hkp3AxisSweep::collectOverlapsAt(const int aboveLo[3], const int aboveHi[3], hkUint16* out) const {
    // An object overlaps on axis k when its minimum lies below aboveHi and its maximum at or above aboveLo. It has
    // an endpoint in [aboveLo, aboveHi), or it spans the range: then its minimum lies below aboveLo but no further
    // than the extent bound below the value at aboveHi. One axis is scanned, the one with the fewest such entries.
    int bestAxis = 0, bestFrom = 0;
    for (int k = 0; k < 3; ++k) {
        const int spanLow = int(valueOf(axes[k][aboveHi[k]])) - extentBound(k);
        const int from =
            std::min(aboveLo[k], findFirstNotBelow(k, 1, axes[k].getSize() - 2, hkUint16(spanLow > 0 ? spanLow : 0)));
        if (k == 0 || aboveHi[k] - from < aboveHi[bestAxis] - bestFrom) {
            bestAxis = k;
            bestFrom = from;
        }
    }
    const hkArray<SweepEndpoint>& e = axes[bestAxis];
    const int lo = aboveLo[bestAxis], hi = aboveHi[bestAxis];
    int count = 0;
    for (int p = bestFrom; p < hi; ++p) {
        const SweepEndpoint entry = e[p];
        const int i = nodeOf(entry);
        const SweepNode& n = nodes[i];
        // Each object once: at its minimum when that lies in the range or the object spans it, otherwise at its
        // maximum in the range. The tests combine without branches: the scan is bound by memory, not by work.
        const bool isMin = (valueOf(entry) & 1) == 0;
        const bool inRange = p >= lo;
        const bool own =
            isMin ? n.position(bestAxis, 1) >= (inRange ? lo : hi) : inRange & (n.position(bestAxis, 0) < lo);
        const bool overlaps = (n.minX < aboveHi[0]) & (n.maxX >= aboveLo[0]) & (n.minY < aboveHi[1]) &
                              (n.maxY >= aboveLo[1]) & (n.minZ < aboveHi[2]) & (n.maxZ >= aboveLo[2]);
        out[count] = hkUint16(i);
        count += int(own & overlaps & !n.isMarker());
    }
    std::sort(out, out + count);
    return count;
}

void hkp3AxisSweep::queryBounds(const hkAabb& aabb, int aboveLo[3], int aboveHi[3]) const {
    hkUint16 lo[3], hi[3];
    quantize(aabb, lo, hi);
    for (int k = 0; k < 3; ++k) {
        const int last = axes[k].getSize() - 2;
        aboveLo[k] = findFirstNotBelow(k, 1, last, lo[k]);
        aboveHi[k] = findFirstNotBelow(k, 1, last, hi[k]);
    }
}

void hkp3AxisSweep::querySingleAabb(const hkAabb& aabb, hkArray<hkpBroadPhasePair>& pairsOut) const {
    int aboveLo[3], aboveHi[3];
    queryBounds(aabb, aboveLo, aboveHi);
    const hkp3AxisSweepScratch<hkUint16> found(nodes.getSize());
    const int count = collectOverlapsAt(aboveLo, aboveHi, found.get());
    for (int i = 0; i < count; ++i)
        pairsOut.pushBack({nullptr, nodes[found[i]].handle()});
}

void hkp3AxisSweep::queryAabbToCollector(const hkAabb& aabb, hkpBroadPhaseCastCollector* collector) const {
    int aboveLo[3], aboveHi[3];
    queryBounds(aabb, aboveLo, aboveHi);
    const hkp3AxisSweepScratch<hkUint16> found(nodes.getSize());
    const int count = collectOverlapsAt(aboveLo, aboveHi, found.get());
    for (int i = 0; i < count; ++i)
        collector->addBroadPhaseHandle(nodes[found[i]].handle(), 0);
}
