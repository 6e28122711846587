// Ray and box casts over the sorted axes, and the axis cache that lets many casts walk a smaller set of endpoints.
// Over the sweep's own axes a node's position fields tell whether the walk is inside its interval on an axis, so a
// cast touches only the endpoints it crosses and the objects around its start. Over a cache, whose positions are
// not the nodes' fields, each node keeps one flag byte instead: per axis whether the walk is inside its interval.
#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweep.h"
#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweepCastWindow.h"
#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweepScratch.h"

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

// A path along one axis: where it crosses an endpoint value, or never when it runs parallel to the axis. The way
// it steps comes from the length itself: an infinite length has invP = +0 or -0, both of which fail invP > 0.
struct CastAxisPath {
    bool parallel;
    bool up;
    hkReal invP;
    hkReal base;
    hkReal at(int value) const { return parallel ? CAST_FINISHED : invP * hkReal(value) - invP * base; }
    // A length too large to quantise crosses every endpoint at fraction 0, in the axis's order.
    bool endless() const { return !parallel && invP == 0.0f; }
};

CastAxisPath castPath(hkReal start, hkReal length, hkReal offset, hkReal scale, hkReal floorCorrection,
                      hkReal referenceA, hkReal referenceB) {
    CastAxisPath path{};
    const hkReal p = length * scale;
    const hkReal epsilon = 1.0f / 8388608.0f;
    const hkReal a = castQuantized(referenceA, offset, scale), b = castQuantized(referenceB, offset, scale);
    path.parallel = !(std::fabs(p) >= epsilon * std::fabs(a) && std::fabs(p) >= epsilon * std::fabs(b)) || p == 0.0f;
    if (!path.parallel) {
        path.up = p > 0.0f;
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

// The faces of a box cast's start box. An inverted axis (a negative half extent) is kept as the point at its
// minimum, as the sweep keeps an inverted box as the smallest box at its minimum.
void castStartFaces(const hkpBroadPhase::hkpCastAabbInput& input, hkReal faceMin[3], hkReal faceMax[3]) {
    for (int k = 0; k < 3; ++k) {
        faceMin[k] = input.from(k) - input.halfExtents(k);
        faceMax[k] = input.from(k) + input.halfExtents(k);
        faceMax[k] = faceMax[k] >= faceMin[k] ? faceMax[k] : faceMin[k];
    }
}

// The cache's axes and one cleared flag byte per node.
void castSetUp(const hkpBroadPhaseAxisCache* cache, const hkArray<hkUint32>* walk[3], hkUint8* flags, int numNodes) {
    for (int k = 0; k < 3; ++k)
        walk[k] = &cache->axes[k];
    std::fill(flags, flags + numNodes, hkUint8(0));
}

// The first position of a sweep axis whose value lies above the given one (the end sentinel at the latest).
int castFirstAbove(const hkArray<hkUint32>& e, hkUint32 value) {
    return int(std::upper_bound(e.begin() + 1, e.end() - 1, value,
                                [](hkUint32 v, hkUint32 entry) { return v < hkp3AxisSweep::valueOf(entry); }) -
               e.begin());
}

// How far past the values of its ends a ray's box reaches, in quanta: the crossing fractions round.
constexpr int RAY_REACH_MARGIN = 4;

// How far past a box's values the line test reaches, in quanta. An axis whose interval holds the start then enters
// below fraction 0 and every axis leaves above it, whatever the rounding of the start, so the test passes every box
// the walk can enter.
constexpr int RAY_LINE_MARGIN = 2;
// How many mean object extents a ray's box must span on its second-longest axis before its line is tested.
constexpr int LINE_TEST_REACH_RATIO = 2;

// A crossing of the walk, in the walk's order: by fraction, on equal fractions z before y before x, then along the
// axis in the walk's direction.
struct CastRayEvent {
    hkReal fraction;
    int rank;
    int order;
    hkUint16 node;

    static CastRayEvent before() { return {-CAST_FINISHED, 0, 0, 0}; }
    static CastRayEvent never() { return {CAST_FINISHED, 0, 0, 0}; }
    bool operator<(const CastRayEvent& o) const {
        if (fraction != o.fraction)
            return fraction < o.fraction;
        if (rank != o.rank)
            return rank < o.rank;
        return order < o.order;
    }
};

struct CastRayAxis {
    CastAxisPath path;
    int step;
    // The start's value on the axis.
    int start;
    int rank;

    // The walk crossing the entry at a position of the sweep's axis.
    CastRayEvent event(const hkArray<hkUint32>& e, int pos) const {
        return {path.at(hkp3AxisSweep::valueOf(e[pos])), rank, step * pos, 0};
    }
};

hkReal castReport(hkpBroadPhaseCastCollector* collector, const hkpBroadPhaseHandle* handle, int index,
                  hkReal earlyOut) {
    const hkReal fraction = collector->addBroadPhaseHandle(handle, index);
    return fraction < earlyOut ? fraction : earlyOut;
}

// The two faces of a box moving from input.from to input.to, per axis. Face 0 leads (meets nodes first), face 1
// trails: each face's path, its position on the axis, the way it steps, the kind of endpoint it crosses and the
// fraction at which it crosses its next endpoint.
struct CastFaces {
    CastAxisPath path[2][3];
    int pos[2][3];
    int step[3];
    hkUint32 kind[2][3];
    hkReal next[2][3];

    // The face that crosses an endpoint next, and on which axis; false once the leading face has nothing more to
    // cross. On equal fractions the trailing face leaves first; along an endless axis the leading face is ahead of
    // it at every finite distance, so it enters everything ahead first.
    bool nextCrossing(int& face, int& axis) const {
        const int lead = castSmallest(next[0]), trail = castSmallest(next[1]);
        const hkReal l = next[0][lead], t = next[1][trail];
        if (l == CAST_FINISHED)
            return false;
        face = t < l || (t == l && !path[0][lead].endless()) ? 1 : 0;
        axis = face ? trail : lead;
        return true;
    }
};

CastFaces castFaces(const hkpBroadPhase::hkpCastAabbInput& input, const hkArray<hkUint32>* const walk[3],
                    const hkReal faceMin[3], const hkReal faceMax[3], const int aboveMin[3], const int aboveMax[3],
                    const hkVector4& offset, const hkVector4& scale, hkReal floorCorrection) {
    CastAxisPath probe[3];
    for (int k = 0; k < 3; ++k)
        probe[k] = castPath(faceMax[k], input.to(k) - input.from(k), offset(k), scale(k), floorCorrection, faceMin[k],
                            faceMax[k]);
    // An end too far on several axes has no direction between them (inf / inf): the box goes the way of the first
    // of them in the walk's order, z before y before x, and stays at its start on the others, as a ray's walk does
    // (once it has crossed every endpoint of that axis it is inside no object on it).
    bool endlessSeen = false;
    for (int k = 2; k >= 0; --k) {
        if (!probe[k].endless())
            continue;
        probe[k].parallel = endlessSeen;
        endlessSeen = true;
    }
    CastFaces f;
    for (int k = 0; k < 3; ++k) {
        const hkReal d = input.to(k) - input.from(k);
        const bool positive = !probe[k].parallel && probe[k].up;
        f.step[k] = positive ? 1 : -1;
        const hkReal leadFace = positive ? faceMax[k] : faceMin[k], trailFace = positive ? faceMin[k] : faceMax[k];
        f.path[0][k] = castPath(leadFace, d, offset(k), scale(k), floorCorrection, faceMin[k], faceMax[k]);
        f.path[1][k] = castPath(trailFace, d, offset(k), scale(k), floorCorrection, faceMin[k], faceMax[k]);
        f.path[0][k].parallel = f.path[1][k].parallel = probe[k].parallel;
        f.pos[0][k] = positive ? aboveMax[k] : aboveMin[k] - 1;
        f.pos[1][k] = positive ? aboveMin[k] : aboveMax[k] - 1;
        // Moving up, the leading face enters at minima (even) and the trailing face leaves at maxima (odd).
        f.kind[0][k] = positive ? 0 : 1;
        f.kind[1][k] = positive ? 1 : 0;
        for (int face = 0; face < 2; ++face)
            f.next[face][k] = f.path[face][k].at(hkp3AxisSweep::valueOf((*walk[k])[f.pos[face][k]]));
    }
    return f;
}
} // namespace

void hkp3AxisSweep::castRay(const hkpCastRayInput& input, hkpBroadPhaseCastCollector* collectors,
                            int collectorStriding) const {
    const hkVector4 noSize(0.0f, 0.0f, 0.0f);
    if (!hkp3AxisSweepCastStartsNear(input.from, noSize, quantOffset, quantScale)) {
        // Each ray walks from where its own path comes near the world.
        for (int i = 0; i < input.numCasts; ++i) {
            const hkVector4& to = *reinterpret_cast<const hkVector4*>(reinterpret_cast<const char*>(input.to) +
                                                                      hkLong(i) * input.toStriding);
            const hkp3AxisSweepCastWindow window =
                hkp3AxisSweepFindCastWindow(input.from, to, noSize, quantOffset, quantScale);
            if (window.kind == hkp3AxisSweepCastWindow::EMPTY)
                continue;
            hkp3AxisSweepWindowCollector collector(
                reinterpret_cast<hkpBroadPhaseCastCollector*>(reinterpret_cast<char*>(collectors) +
                                                              hkLong(i) * collectorStriding),
                i, window);
            hkpCastRayInput part;
            part.from = window.from;
            part.to = &window.to;
            part.cache = input.cache;
            castRay(part, &collector, 0);
        }
        return;
    }
    if (input.cache) {
        castRayThroughCache(input, collectors, collectorStriding);
        return;
    }
    // Bounds in the axes' values: an object holds the start on axis k when its minimum lies at or below start[k]
    // and its maximum above it.
    int start[3], startAbove[3];
    // A start outside the world walks from the border it is clamped onto, off the ray's line.
    bool startInWorld = true;
    for (int k = 0; k < 3; ++k) {
        const hkReal q = castQuantized(input.from(k), quantOffset(k), quantScale(k));
        startInWorld = startInWorld && q >= 0.0f && q <= 65532.0f;
        start[k] = int(castStartValue(q));
        startAbove[k] = start[k] + 1;
    }
    auto collectorAt = [&](int i) {
        return reinterpret_cast<hkpBroadPhaseCastCollector*>(reinterpret_cast<char*>(collectors) +
                                                             hkLong(i) * collectorStriding);
    };
    const hkp3AxisSweepScratch<hkReal> earlyOut(input.numCasts);
    const hkp3AxisSweepScratch<hkUint16> candidates(nodes.getSize());
    const hkp3AxisSweepScratch<CastRayEvent> events(nodes.getSize());
    if (!earlyOut.valid() || !candidates.valid() || !events.valid())
        return hkp3AxisSweepScratchRefused("castRay");
    std::fill(earlyOut.get(), earlyOut.get() + input.numCasts, 1.0f);
    index.bringUpToDate(*this);
    // Every ray reports the objects around the start before any ray walks; a single ray finds them among its own
    // candidates below.
    const bool startReported = input.numCasts > 1;
    if (startReported) {
        const int count = index.collect(*this, startAbove, startAbove, candidates.get());
        for (int j = 0; j < count; ++j)
            for (int i = 0; i < input.numCasts; ++i)
                earlyOut[i] = castReport(collectorAt(i), nodes[candidates[j]].handle(), i, earlyOut[i]);
    }

    // Instead of walking every endpoint the ray crosses, each object whose box the ray's box overlaps gets the
    // event at which the walk would enter it on its last axis: the walk reports it there unless it has left the
    // object on another axis before. Reporting in event order with the walk's stop rule gives the walk's reports.
    for (int i = 0; i < input.numCasts; ++i) {
        const hkVector4& to =
            *reinterpret_cast<const hkVector4*>(reinterpret_cast<const char*>(input.to) + hkLong(i) * input.toStriding);
        CastRayAxis axis[3];
        int reachLo[3], reachHi[3];
        for (int k = 0; k < 3; ++k) {
            axis[k].path = castPath(input.from(k), to(k) - input.from(k), quantOffset(k), quantScale(k),
                                    floorCorrection, input.from(k), to(k));
            axis[k].step = !axis[k].path.parallel && axis[k].path.up ? 1 : -1;
            axis[k].start = start[k];
            axis[k].rank = 2 - k;
            if (axis[k].path.parallel) {
                reachLo[k] = reachHi[k] = startAbove[k];
                continue;
            }
            // The walk stops beyond the end (fraction 1): a few quanta past the end's value cover the rounding.
            const int end = int(castStartValue(castQuantized(to(k), quantOffset(k), quantScale(k))));
            const int lo = std::min(start[k], end) - RAY_REACH_MARGIN;
            reachLo[k] = (lo > 0 ? lo : 0) + 1;
            reachHi[k] = std::max(start[k], end) + RAY_REACH_MARGIN + 1;
        }
        // Branches whose boxes the ray's line misses hold nothing the walk enters. Testing the line pays when the
        // ray's box is much larger than the objects on two axes, so that it holds many boxes off the line.
        int reach[3];
        for (int k = 0; k < 3; ++k)
            reach[k] = reachHi[k] - reachLo[k];
        std::sort(reach, reach + 3);
        const bool testLine = startInWorld && reach[1] > LINE_TEST_REACH_RATIO * index.getMeanObjectExtent();
        auto crossedByLine = [&axis, testLine](const hkp3AxisSweepIndex::TreeNode& box) {
            if (!testLine)
                return true;
            hkReal enter = -CAST_FINISHED, leave = CAST_FINISHED;
            for (int k = 0; k < 3; ++k) {
                if (axis[k].path.parallel)
                    continue;
                const hkReal a = axis[k].path.at(box.lo[k] - RAY_LINE_MARGIN);
                const hkReal b = axis[k].path.at(box.hi[k] + RAY_LINE_MARGIN);
                enter = std::max(enter, std::min(a, b));
                leave = std::min(leave, std::max(a, b));
            }
            return enter <= leave;
        };
        const int count = index.collectWhere(*this, reachLo, reachHi, crossedByLine, candidates.get());
        int numEvents = 0;
        for (int j = 0; j < count; ++j) {
            const SweepNode& n = nodes[candidates[j]];
            CastRayEvent enter = CastRayEvent::before(), leave = CastRayEvent::never();
            bool reachable = true;
            for (int k = 0; k < 3 && reachable; ++k) {
                const CastRayAxis& a = axis[k];
                const int minPos = n.position(k, 0), maxPos = n.position(k, 1);
                const bool minAtOrBelow = int(valueOf(axes[k][minPos])) <= a.start;
                const bool maxAbove = int(valueOf(axes[k][maxPos])) > a.start;
                const bool inside = minAtOrBelow && maxAbove;
                if (a.path.parallel) {
                    reachable = inside;
                } else if (a.step > 0) {
                    reachable = maxAbove;
                    if (!inside && reachable)
                        enter = std::max(enter, a.event(axes[k], minPos));
                    leave = std::min(leave, a.event(axes[k], maxPos));
                } else {
                    reachable = minAtOrBelow;
                    if (!inside && reachable)
                        enter = std::max(enter, a.event(axes[k], maxPos));
                    leave = std::min(leave, a.event(axes[k], minPos));
                }
            }
            if (!reachable)
                continue;
            if (!(CastRayEvent::before() < enter)) {
                if (!startReported)
                    earlyOut[i] = castReport(collectorAt(i), n.handle(), i, earlyOut[i]);
            } else if (enter < leave) {
                enter.node = candidates[j];
                events[numEvents++] = enter;
            }
        }
        std::sort(events.get(), events.get() + numEvents);
        for (int j = 0; j < numEvents && !(earlyOut[i] < events[j].fraction); ++j)
            earlyOut[i] = castReport(collectorAt(i), nodes[events[j].node].handle(), i, earlyOut[i]);
    }
}

void hkp3AxisSweep::castAabb(const hkpCastAabbInput& input, hkpBroadPhaseCastCollector& collector) const {
    if (!hkp3AxisSweepCastStartsNear(input.from, input.halfExtents, quantOffset, quantScale)) {
        const hkp3AxisSweepCastWindow window =
            hkp3AxisSweepFindCastWindow(input.from, input.to, input.halfExtents, quantOffset, quantScale);
        if (window.kind == hkp3AxisSweepCastWindow::EMPTY)
            return;
        hkp3AxisSweepWindowCollector windowed(&collector, 0, window);
        hkpCastAabbInput part = input;
        part.from = window.from;
        part.to = window.to;
        castAabb(part, windowed);
        return;
    }
    if (input.cache) {
        castAabbThroughCache(input, collector);
        return;
    }
    hkReal faceMin[3], faceMax[3];
    int aboveMin[3], aboveMax[3];
    // The objects around the start: maximum above the start box's minimum, minimum at or below its maximum.
    int startAbove[3], startAtOrBelow[3];
    castStartFaces(input, faceMin, faceMax);
    for (int k = 0; k < 3; ++k) {
        const hkUint32 lo = castStartValue(castQuantized(faceMin[k], quantOffset(k), quantScale(k)));
        const hkUint32 hi = castStartValue(castQuantized(faceMax[k], quantOffset(k), quantScale(k)));
        aboveMin[k] = castFirstAbove(axes[k], lo);
        aboveMax[k] = castFirstAbove(axes[k], hi);
        startAbove[k] = int(lo) + 1;
        startAtOrBelow[k] = int(hi) + 1;
    }
    hkReal earlyOut = 1.0f;
    {
        const hkp3AxisSweepScratch<hkUint16> around(nodes.getSize());
        if (!around.valid())
            return hkp3AxisSweepScratchRefused("castAabb");
        const int count = index.collect(*this, startAbove, startAtOrBelow, around.get());
        for (int j = 0; j < count; ++j)
            earlyOut = castReport(&collector, nodes[around[j]].handle(), 0, earlyOut);
    }

    // Face 0 leads (enters nodes), face 1 trails (leaves them). A node overlaps the moving box on an axis when its
    // minimum lies below cutMin and its maximum at or above cutMax.
    const hkArray<SweepEndpoint>* const sweepAxes[3] = {&axes[0], &axes[1], &axes[2]};
    CastFaces faces =
        castFaces(input, sweepAxes, faceMin, faceMax, aboveMin, aboveMax, quantOffset, quantScale, floorCorrection);
    auto& path = faces.path;
    auto& pos = faces.pos;
    auto& step = faces.step;
    auto& kind = faces.kind;
    auto& next = faces.next;
    int cutMin[3], cutMax[3];
    for (int k = 0; k < 3; ++k) {
        cutMin[k] = aboveMax[k];
        cutMax[k] = aboveMin[k];
    }
    for (;;) {
        int face, k;
        if (!faces.nextCrossing(face, k) || earlyOut < next[face][k])
            break;
        const hkArray<SweepEndpoint>& e = axes[k];
        if (pos[face][k] == 0 || pos[face][k] == e.getSize() - 1) {
            next[face][k] = CAST_FINISHED;
            continue;
        }
        const SweepEndpoint entry = e[pos[face][k]];
        pos[face][k] += step[k];
        // Moving up, the leading face moves the minimum cut and the trailing face the maximum cut; moving down the
        // other way round.
        ((face == 0) == (step[k] > 0) ? cutMin : cutMax)[k] += step[k];
        if (face == 0 && (valueOf(entry) & 1) == kind[0][k]) {
            const SweepNode& n = nodes[nodeOf(entry)];
            if (!n.isMarker() && n.minX < cutMin[0] && n.maxX >= cutMax[0] && n.minY < cutMin[1] &&
                n.maxY >= cutMax[1] && n.minZ < cutMin[2] && n.maxZ >= cutMax[2])
                earlyOut = castReport(&collector, n.handle(), 0, earlyOut);
        }
        if (valueOf(e[pos[face][k]]) != valueOf(entry))
            next[face][k] = path[face][k].at(valueOf(e[pos[face][k]]));
    }
}

void hkp3AxisSweep::castRayThroughCache(const hkpCastRayInput& input, hkpBroadPhaseCastCollector* collectors,
                                        int collectorStriding) const {
    const hkArray<SweepEndpoint>* walk[3];
    const int numNodes = nodes.getSize();
    const hkp3AxisSweepScratch<hkUint8> flags(numNodes);
    const hkp3AxisSweepScratch<hkReal> earlyOut(input.numCasts);
    if (!flags.valid() || !earlyOut.valid())
        return hkp3AxisSweepScratchRefused("castRayThroughCache");
    castSetUp(input.cache, walk, flags.get(), numNodes);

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
    std::fill(earlyOut.get(), earlyOut.get() + input.numCasts, 1.0f);
    for (int n = 1; n < numNodes; ++n)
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
            step[k] = !path[k].parallel && path[k].up ? 1 : -1;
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
        for (int n = 0; n < numNodes; ++n)
            flags[n] = hkUint8((flags[n] & 0x0F) | (flags[n] << 4));
    }
}

void hkp3AxisSweep::castAabbThroughCache(const hkpCastAabbInput& input, hkpBroadPhaseCastCollector& collector) const {
    const hkArray<SweepEndpoint>* walk[3];
    const int numNodes = nodes.getSize();
    const hkp3AxisSweepScratch<hkUint8> flags(numNodes);
    if (!flags.valid())
        return hkp3AxisSweepScratchRefused("castAabbThroughCache");
    castSetUp(input.cache, walk, flags.get(), numNodes);

    hkReal faceMin[3], faceMax[3];
    int aboveMin[3], aboveMax[3];
    castStartFaces(input, faceMin, faceMax);
    for (int k = 0; k < 3; ++k) {
        const hkArray<SweepEndpoint>& e = *walk[k];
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
    for (int n = 1; n < numNodes; ++n)
        if (flags[n] == 7 && !nodes[n].isMarker())
            earlyOut = castReport(&collector, nodes[n].handle(), 0, earlyOut);
    flags[0] = 8;

    // Face 0 leads (turns bits on), face 1 trails (turns them off).
    CastFaces faces =
        castFaces(input, walk, faceMin, faceMax, aboveMin, aboveMax, quantOffset, quantScale, floorCorrection);
    auto& path = faces.path;
    auto& pos = faces.pos;
    auto& step = faces.step;
    auto& kind = faces.kind;
    auto& next = faces.next;
    for (;;) {
        int face, k;
        if (!faces.nextCrossing(face, k) || earlyOut < next[face][k])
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
    int lo[3], hi[3];
    const bool hasPoint = queryBounds(aabb, lo, hi);
    const hkp3AxisSweepScratch<hkUint16> found(nodes.getSize());
    hkArray<int> nodeList;
    if (!hasPoint) {
        buildAxisCache(nodeList, cacheStorage);
        return;
    }
    if (!found.valid()) {
        // The caller still owns a cache to destroy: an empty one.
        hkp3AxisSweepScratchRefused("buildAxisCacheForAabb");
        buildAxisCache(nodeList, cacheStorage);
        return;
    }
    const int count = index.collect(*this, lo, hi, found.get());
    nodeList.setSize(count);
    for (int i = 0; i < count; ++i)
        nodeList[i] = found[i];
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
