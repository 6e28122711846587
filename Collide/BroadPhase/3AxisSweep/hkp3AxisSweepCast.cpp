// Ray and box casts over the sorted axes, and the axis cache that lets many casts walk a smaller set of endpoints.
// Each node keeps one flag byte: per axis whether the walk is inside the node's interval on that axis.
#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweep.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

namespace {
// The fraction of an axis that has nothing more to cross.
constexpr hkReal CAST_FINISHED = std::numeric_limits<hkReal>::infinity();

hkReal castQuantized(hkReal coordinate, hkReal offset, hkReal scale) {
    return (coordinate + offset) * scale;
}

// The start value: clamped into the box, integer part after rounding to 1/128, parity kept.
hkUint32 castStartValue(hkReal q) {
    q = q > 0.0f ? q : 0.0f;
    q = q < 65532.0f ? q : 65532.0f;
    volatile hkReal shifted = q + 65536.0f;
    return (std::bit_cast<hkUint32>(static_cast<hkReal>(shifted)) >> 7) & 0xFFFF;
}

// A path along one axis: where it crosses an endpoint value, or never when it runs parallel to the axis.
struct CastAxisPath {
    bool parallel;
    hkReal invP;
    hkReal base;
    hkReal at(hkUint32 value) const { return parallel ? CAST_FINISHED : invP * hkReal(value) - invP * base; }
};

CastAxisPath castPath(hkReal start, hkReal length, hkReal offset, hkReal scale, hkReal floorCorrection,
                      hkReal referenceA, hkReal referenceB) {
    CastAxisPath path{};
    const hkReal p = length * scale;
    const hkReal epsilon = 1.0f / 8388608.0f;
    const hkReal a = castQuantized(referenceA, offset, scale), b = castQuantized(referenceB, offset, scale);
    path.parallel = !(std::fabs(p) >= epsilon * std::fabs(a) && std::fabs(p) >= epsilon * std::fabs(b)) || p == 0.0f;
    if (!path.parallel) {
        path.invP = 1.0f / p;
        path.base = castQuantized(start, offset, scale) - floorCorrection;
    }
    return path;
}

// The axis with the smallest fraction; on equal fractions z before y before x.
int castSmallest(const hkReal fractions[3]) {
    int best = 2;
    for (int k = 1; k >= 0; --k)
        if (fractions[k] < fractions[best])
            best = k;
    return best;
}

// The axes a cast walks (the cache's or the sweep's own) and one cleared flag byte per node.
void castSetUp(int numNodes, const hkArray<hkUint32> (&axes)[3], const hkpBroadPhaseAxisCache* cache,
               const hkArray<hkUint32>* walk[3], hkArray<hkUint8>& flags) {
    for (int k = 0; k < 3; ++k)
        walk[k] = cache ? &cache->axes[k] : &axes[k];
    flags.setSize(numNodes);
    for (int i = 0; i < numNodes; ++i)
        flags[i] = 0;
}

hkReal castReport(hkpBroadPhaseCastCollector* collector, const hkpBroadPhaseHandle* handle, int index,
                  hkReal earlyOut) {
    const hkReal fraction = collector->addBroadPhaseHandle(handle, index);
    return fraction < earlyOut ? fraction : earlyOut;
}
} // namespace

void hkp3AxisSweep::castRay(const hkpCastRayInput& input, hkpBroadPhaseCastCollector* collectors,
                            int collectorStriding) const {
    const hkArray<SweepEndpoint>* walk[3];
    hkArray<hkUint8> flags;
    castSetUp(nodes.getSize(), axes, input.cache, walk, flags);

    hkUint32 start[3];
    int startPos[3];
    for (int k = 0; k < 3; ++k) {
        const hkArray<SweepEndpoint>& e = *walk[k];
        start[k] = castStartValue(castQuantized(input.from(k), quantOffset(k), quantScale(k)));
        // The last entry ends the scan, also in a cache whose end entry does not lie above the start.
        int p = 1;
        for (; p < e.getSize() - 1 && valueOf(e[p]) <= start[k]; ++p)
            flags[nodeOf(e[p])] ^= hkUint8(0x11 << k);
        startPos[k] = p;
    }
    auto collectorAt = [&](int i) {
        return reinterpret_cast<hkpBroadPhaseCastCollector*>(reinterpret_cast<char*>(collectors) +
                                                             hkLong(i) * collectorStriding);
    };
    hkArray<hkReal> earlyOut;
    earlyOut.setSize(input.numCasts);
    for (int i = 0; i < input.numCasts; ++i)
        earlyOut[i] = 1.0f;
    for (int n = 1; n < nodes.getSize(); ++n)
        if (flags[n] == 0x77 && !nodes[n].isMarker())
            for (int i = 0; i < input.numCasts; ++i)
                earlyOut[i] = castReport(collectorAt(i), nodes[n].handle(), i, earlyOut[i]);
    flags[0] = 0x88;

    for (int i = 0; i < input.numCasts; ++i) {
        const hkVector4& to =
            *reinterpret_cast<const hkVector4*>(reinterpret_cast<const char*>(input.to) + hkLong(i) * input.toStriding);
        CastAxisPath path[3];
        int pos[3], step[3];
        hkReal next[3];
        for (int k = 0; k < 3; ++k) {
            path[k] = castPath(input.from(k), to(k) - input.from(k), quantOffset(k), quantScale(k), floorCorrection,
                               input.from(k), to(k));
            step[k] = !path[k].parallel && path[k].invP > 0.0f ? 1 : -1;
            pos[k] = step[k] > 0 ? startPos[k] : startPos[k] - 1;
            next[k] = path[k].parallel ? CAST_FINISHED : path[k].at(valueOf((*walk[k])[pos[k]]));
        }
        for (;;) {
            const int k = castSmallest(next);
            const hkReal f = next[k];
            if (f == CAST_FINISHED || earlyOut[i] < f)
                break;
            const hkArray<SweepEndpoint>& e = *walk[k];
            const int node = nodeOf(e[pos[k]]);
            // The first and last entries of every axis belong to the world node: the axis is done.
            if (pos[k] == 0 || pos[k] == e.getSize() - 1) {
                next[k] = CAST_FINISHED;
                continue;
            }
            flags[node] ^= hkUint8(0x10 << k);
            if (flags[node] > 0x6F && !nodes[node].isMarker())
                earlyOut[i] = castReport(collectorAt(i), nodes[node].handle(), i, earlyOut[i]);
            const hkUint32 value = valueOf(e[pos[k]]);
            pos[k] += step[k];
            if (valueOf(e[pos[k]]) != value)
                next[k] = path[k].at(valueOf(e[pos[k]]));
        }
        for (int n = 0; n < flags.getSize(); ++n)
            flags[n] = hkUint8((flags[n] & 0x0F) | (flags[n] << 4));
    }
}

void hkp3AxisSweep::castAabb(const hkpCastAabbInput& input, hkpBroadPhaseCastCollector& collector) const {
    const hkArray<SweepEndpoint>* walk[3];
    hkArray<hkUint8> flags;
    castSetUp(nodes.getSize(), axes, input.cache, walk, flags);

    hkReal faceMin[3], faceMax[3];
    int aboveMin[3], aboveMax[3];
    for (int k = 0; k < 3; ++k) {
        const hkArray<SweepEndpoint>& e = *walk[k];
        faceMin[k] = input.from(k) - input.halfExtents(k);
        faceMax[k] = input.from(k) + input.halfExtents(k);
        const hkUint32 lo = castStartValue(castQuantized(faceMin[k], quantOffset(k), quantScale(k)));
        const hkUint32 hi = castStartValue(castQuantized(faceMax[k], quantOffset(k), quantScale(k)));
        int p = 1;
        for (; p < e.getSize() - 1 && valueOf(e[p]) <= lo; ++p)
            flags[nodeOf(e[p])] ^= hkUint8(1 << k);
        aboveMin[k] = p;
        for (; p < e.getSize() - 1 && valueOf(e[p]) <= hi; ++p)
            if ((valueOf(e[p]) & 1) == 0)
                flags[nodeOf(e[p])] ^= hkUint8(1 << k);
        aboveMax[k] = p;
    }
    hkReal earlyOut = 1.0f;
    for (int n = 1; n < nodes.getSize(); ++n)
        if (flags[n] == 7 && !nodes[n].isMarker())
            earlyOut = castReport(&collector, nodes[n].handle(), 0, earlyOut);
    flags[0] = 8;

    // Face 0 leads (turns bits on), face 1 trails (turns them off).
    CastAxisPath path[2][3];
    int pos[2][3], step[3];
    hkUint32 kind[2][3];
    hkReal next[2][3];
    for (int k = 0; k < 3; ++k) {
        const hkReal d = input.to(k) - input.from(k);
        const CastAxisPath probe =
            castPath(faceMax[k], d, quantOffset(k), quantScale(k), floorCorrection, faceMin[k], faceMax[k]);
        const bool positive = !probe.parallel && probe.invP > 0.0f;
        step[k] = positive ? 1 : -1;
        const hkReal leadFace = positive ? faceMax[k] : faceMin[k], trailFace = positive ? faceMin[k] : faceMax[k];
        path[0][k] = castPath(leadFace, d, quantOffset(k), quantScale(k), floorCorrection, faceMin[k], faceMax[k]);
        path[1][k] = castPath(trailFace, d, quantOffset(k), quantScale(k), floorCorrection, faceMin[k], faceMax[k]);
        pos[0][k] = positive ? aboveMax[k] : aboveMin[k] - 1;
        pos[1][k] = positive ? aboveMin[k] : aboveMax[k] - 1;
        // Moving up, the leading face enters at minima (even) and the trailing face leaves at maxima (odd).
        kind[0][k] = positive ? 0 : 1;
        kind[1][k] = positive ? 1 : 0;
        for (int face = 0; face < 2; ++face)
            next[face][k] = path[face][k].at(valueOf((*walk[k])[pos[face][k]]));
    }
    for (;;) {
        const int lead = castSmallest(next[0]), trail = castSmallest(next[1]);
        const hkReal l = next[0][lead], t = next[1][trail];
        if (l == CAST_FINISHED)
            break;
        const int face = t <= l ? 1 : 0;
        const int k = face ? trail : lead;
        if (earlyOut < next[face][k])
            break;
        const hkArray<SweepEndpoint>& e = *walk[k];
        if (pos[face][k] == 0 || pos[face][k] == e.getSize() - 1) {
            next[face][k] = CAST_FINISHED;
            continue;
        }
        const SweepEndpoint entry = e[pos[face][k]];
        const int node = nodeOf(entry);
        if ((valueOf(entry) & 1) == kind[face][k]) {
            flags[node] ^= hkUint8(1 << k);
            if (face == 0 && flags[node] == 7 && !nodes[node].isMarker())
                earlyOut = castReport(&collector, nodes[node].handle(), 0, earlyOut);
        }
        pos[face][k] += step[k];
        if (valueOf(e[pos[face][k]]) != valueOf(entry))
            next[face][k] = path[face][k].at(valueOf(e[pos[face][k]]));
    }
}

int hkp3AxisSweep::getAxisCacheSize() const {
    return 24 * (nodes.getSize() - numMarkers) + int(sizeof(hkpBroadPhaseAxisCache));
}

void hkp3AxisSweep::buildAxisCacheForCollidables(const hkArray<const hkpCollidable*>& collidables,
                                                 void* cacheStorage) const {
    hkArray<int> nodeList;
    // Id 0 is the world node: such a collidable is not in the broad phase and has no endpoints to cache.
    for (int i = 0; i < collidables.getSize(); ++i)
        if (collidables[i]->broadPhaseHandle.id != 0)
            nodeList.pushBack(int(collidables[i]->broadPhaseHandle.id));
    buildAxisCache(nodeList, cacheStorage);
}

void hkp3AxisSweep::buildAxisCacheForAabb(const hkAabb& aabb, void* cacheStorage) const {
    hkUint16 lo[3], hi[3];
    quantize(aabb, lo, hi);
    hkArray<int> nodeList;
    collectBoxCandidates(lo, hi, false, nodeList);
    buildAxisCache(nodeList, cacheStorage);
}

void hkp3AxisSweep::buildAxisCache(const hkArray<int>& nodeList, void* cacheStorage) const {
    auto* cache = new (cacheStorage) hkpBroadPhaseAxisCache;
    const int capacity = 2 * nodeList.getSize() + 2;
    auto* storage = reinterpret_cast<SweepEndpoint*>(cache + 1);
    for (int k = 0; k < 3; ++k) {
        cache->axes[k].~hkArray();
        auto* axis = new (&cache->axes[k]) hkArray<SweepEndpoint>(storage + k * capacity, 0, capacity);
        axis->pushBack(makeEndpoint(0, 0));
        for (int i = 0; i < nodeList.getSize(); ++i) {
            const SweepNode& n = nodes[nodeList[i]];
            axis->pushBack(axes[k][n.position(k, 0)]);
            axis->pushBack(axes[k][n.position(k, 1)]);
        }
        std::sort(axis->begin() + 1, axis->end(), [](SweepEndpoint x, SweepEndpoint y) {
            return (hkUint32(valueOf(x)) << 16 | hkUint32(nodeOf(x))) <
                   (hkUint32(valueOf(y)) << 16 | hkUint32(nodeOf(y)));
        });
        axis->pushBack(makeEndpoint(0xFFFC, 0));
    }
}
