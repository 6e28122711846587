// Box queries over the sweep: the index finds the objects whose stored boxes overlap the quantised query box.
#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweep.h"
#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweepScratch.h"

#include <cmath>

bool hkp3AxisSweep::queryBounds(const hkAabb& aabb, int lo[3], int hi[3]) const {
    // A corner that is not a number would quantise onto the lower border and find the objects there.
    for (int k = 0; k < 3; ++k)
        if (std::isnan(aabb.min(k)) || std::isnan(aabb.max(k)))
            return false;
    hkUint16 qLo[3], qHi[3];
    quantize(aabb, qLo, qHi);
    for (int k = 0; k < 3; ++k) {
        lo[k] = qLo[k];
        hi[k] = qHi[k];
    }
    return true;
}

void hkp3AxisSweep::querySingleAabb(const hkAabb& aabb, hkArray<hkpBroadPhasePair>& pairsOut) const {
    int lo[3], hi[3];
    if (!queryBounds(aabb, lo, hi))
        return;
    const hkp3AxisSweepScratch<hkUint16> found(nodes.getSize());
    if (!found.valid())
        return hkp3AxisSweepScratchRefused("querySingleAabb");
    const int count = index.collect(*this, lo, hi, found.get());
    for (int i = 0; i < count; ++i)
        pairsOut.pushBack({nullptr, nodes[found[i]].handle()});
}

void hkp3AxisSweep::queryAabbToCollector(const hkAabb& aabb, hkpBroadPhaseCastCollector* collector) const {
    int lo[3], hi[3];
    if (!queryBounds(aabb, lo, hi))
        return;
    const hkp3AxisSweepScratch<hkUint16> found(nodes.getSize());
    if (!found.valid())
        return hkp3AxisSweepScratchRefused("queryAabbToCollector");
    const int count = index.collect(*this, lo, hi, found.get());
    for (int i = 0; i < count; ++i)
        collector->addBroadPhaseHandle(nodes[found[i]].handle(), 0);
}
