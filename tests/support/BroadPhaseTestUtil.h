#pragma once
// Shared helpers of the broad-phase tests: a sweep over a fixed world box with the world's 32-bit conversion, a
// full check of the sweep's invariants, and the exact overlaps of quantised boxes by brute force.
#include "support/BaseTestContext.h"
#include "support/BroadPhaseSweep.h"

#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweep.h"

#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// The world box is [-100, 100] on every axis.
inline std::unique_ptr<hkp3AxisSweep, void (*)(hkp3AxisSweep*)> makeTestSweep(int numMarkers) {
    return makeWorldSweep(hkVector4(-100.0f, -100.0f, -100.0f, 0.0f), hkVector4(100.0f, 100.0f, 100.0f, 0.0f),
                          numMarkers);
}

inline hkAabb makeBox(hkReal x0, hkReal y0, hkReal z0, hkReal x1, hkReal y1, hkReal z1) {
    return hkAabb(hkVector4(x0, y0, z0), hkVector4(x1, y1, z1));
}

// A box as the sweep stores it: 16-bit minima and maxima.
struct QuantBox {
    hkUint16 lo[3], hi[3];
    bool overlaps(const QuantBox& o) const {
        for (int k = 0; k < 3; ++k)
            if (!(lo[k] < o.hi[k] && o.lo[k] < hi[k]))
                return false;
        return true;
    }
};

using HandlePairKey = std::pair<const void*, const void*>;
inline HandlePairKey pairKey(const void* a, const void* b) {
    return a < b ? HandlePairKey{a, b} : HandlePairKey{b, a};
}

// The stored box of an object, read back from its node.
inline QuantBox storedBox(const hkp3AxisSweep& sweep, int node) {
    QuantBox q;
    for (int k = 0; k < 3; ++k) {
        q.lo[k] = hkp3AxisSweep::valueOf(sweep.axes[k][sweep.nodes[node].position(k, 0)]);
        q.hi[k] = hkp3AxisSweep::valueOf(sweep.axes[k][sweep.nodes[node].position(k, 1)]);
    }
    return q;
}

// The objects whose stored box overlaps the query box as the sweep quantises it, in node order; none for a box
// with a corner that is not a number.
inline std::vector<const hkpBroadPhaseHandle*> bruteForceQuery(const hkp3AxisSweep& sweep, const hkAabb& box) {
    for (int k = 0; k < 3; ++k)
        if (std::isnan(box.min(k)) || std::isnan(box.max(k)))
            return {};
    QuantBox q;
    sweep.quantize(box, q.lo, q.hi);
    std::vector<const hkpBroadPhaseHandle*> found;
    for (int i = 1; i < sweep.nodes.getSize(); ++i)
        if (!sweep.nodes[i].isMarker() && storedBox(sweep, i).overlaps(q))
            found.push_back(sweep.nodes[i].handle());
    return found;
}

// The objects a query paired with its box, in the order it reported them.
inline std::vector<const hkpBroadPhaseHandle*> queriedHandles(const hkArray<hkpBroadPhasePair>& pairs) {
    std::vector<const hkpBroadPhaseHandle*> queried;
    for (int p = 0; p < pairs.getSize(); ++p)
        queried.push_back(pairs[p].b);
    return queried;
}

// Every handle a cast reports, with its cast index; each report is answered with `answer`.
struct RecordingCastCollector : hkpBroadPhaseCastCollector {
    hkReal addBroadPhaseHandle(const hkpBroadPhaseHandle* handle, int castIndex) override {
        hits.push_back(handle);
        indices.push_back(castIndex);
        return answer;
    }
    std::vector<const hkpBroadPhaseHandle*> hits;
    std::vector<int> indices;
    hkReal answer = 1.0f;
};

// Every overlapping pair of objects by brute force over the stored boxes.
inline std::set<HandlePairKey> bruteForcePairs(const hkp3AxisSweep& sweep) {
    std::vector<std::pair<QuantBox, const void*>> boxes;
    for (int i = 1; i < sweep.nodes.getSize(); ++i)
        if (!sweep.nodes[i].isMarker())
            boxes.push_back({storedBox(sweep, i), sweep.nodes[i].handle()});
    std::set<HandlePairKey> pairs;
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j)
            if (boxes[i].first.overlaps(boxes[j].first))
                pairs.insert(pairKey(boxes[i].second, boxes[j].second));
    return pairs;
}

// The sorted axes, the node positions, the handle ids, the sentinels and the markers' lists.
inline ::testing::AssertionResult sweepInvariantsHold(const hkp3AxisSweep& sweep) {
    const auto& nodes = sweep.nodes;
    for (int k = 0; k < 3; ++k) {
        const auto& e = sweep.axes[k];
        if (e.getSize() != 2 * nodes.getSize() + (k == 0 ? 0 : -2 * sweep.numMarkers))
            return ::testing::AssertionFailure() << "axis " << k << " has " << e.getSize() << " entries";
        if (e[0] != 0 || e[e.getSize() - 1] != hkp3AxisSweep::END_SENTINEL_VALUE ||
            hkp3AxisSweep::valueOf(e[e.getSize() - 2]) > hkp3AxisSweep::END_SENTINEL_VALUE)
            return ::testing::AssertionFailure() << "axis " << k << " sentinels";
        for (int p = 1; p < e.getSize() - 1; ++p) {
            const hkUint32 prev = (e[p - 1] & 0xFFFF) << 16 | e[p - 1] >> 16;
            const hkUint32 cur = (e[p] & 0xFFFF) << 16 | e[p] >> 16;
            if (prev >= cur)
                return ::testing::AssertionFailure() << "axis " << k << " unsorted at " << p;
            const int node = hkp3AxisSweep::nodeOf(e[p]);
            if (node <= 0 || node >= nodes.getSize() || nodes[node].position(k, e[p] & 1) != p)
                return ::testing::AssertionFailure() << "axis " << k << " entry " << p << " not its node's";
        }
    }
    for (int i = 1; i < nodes.getSize(); ++i) {
        if (!nodes[i].isMarker() && nodes[i].handle()->id != hkUint32(i))
            return ::testing::AssertionFailure() << "node " << i << " handle id " << nodes[i].handle()->id;
        for (int k = 0; k < 3; ++k)
            for (int side = 0; side < 2; ++side) {
                if (nodes[i].isMarker() && k > 0)
                    continue;
                const auto e = sweep.axes[k][nodes[i].position(k, side)];
                if (hkp3AxisSweep::nodeOf(e) != i || int(e & 1) != side)
                    return ::testing::AssertionFailure() << "node " << i << " position " << k << "/" << side;
            }
    }
    for (int m = 0; m < sweep.numMarkers; ++m) {
        const auto& marker = sweep.markers[m];
        const auto& mn = nodes[marker.nodeIndex];
        if (!mn.isMarker() || mn.markerIndex() != m ||
            hkp3AxisSweep::valueOf(sweep.axes[0][mn.minX]) != (m + 1) << (16 - sweep.markerShift) || mn.minY != 0 ||
            mn.maxY != sweep.axes[1].getSize() - 1 || mn.maxZ != sweep.axes[2].getSize() - 1)
            return ::testing::AssertionFailure() << "marker " << m << " node";
        std::multiset<int> listed(marker.overlaps.begin(), marker.overlaps.end());
        std::multiset<int> covering;
        for (int i = 1; i < nodes.getSize(); ++i)
            if (!nodes[i].isMarker() && nodes[i].maxX > mn.minX && mn.maxX > nodes[i].minX)
                covering.insert(i);
        if (listed != covering)
            return ::testing::AssertionFailure()
                   << "marker " << m << " lists " << listed.size() << " objects, " << covering.size() << " cover it";
    }
    return ::testing::AssertionSuccess();
}
