/*
 * Casts rays, swept boxes and four-ray bundles through a kd-tree and hands the id of a primitive
 * whose box is crossed to a collector. Each entry point first turns its segment into per-axis
 * factors, so that a 16-bit node plane becomes a distance along the segment with one multiply and
 * one add. The walks then carry an interval of that distance down from node 0, split it at the two
 * planes of an internal node, and test primitives in the leaves. Control flows back through the
 * collector: its early-out fraction, read again during the walk, shortens the intervals still to
 * be visited. The tree is only read, and a walk needs at least one node, which callers check
 * first.
 */
#include "Collide/KdTree/hkKdTreeCast.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"

namespace {

// World-space slack for placing a segment parallel to the split axis against the two planes. It
// only decides which children are visited; the primitive test does not use it, so a larger value
// costs extra visits but adds no hits by itself.
constexpr hkReal KD_CAST_PLANE_TOLERANCE = 0.0001f;
constexpr hkReal KD_CAST_RECURSIVE_PLANE_TOLERANCE = 0.25f;
constexpr hkReal KD_BUNDLE_PLANE_TOLERANCE = 0.00001f;

// Per-axis set-up of one segment against one tree: t(u) = u * scale + offset gives the distance along the
// segment at which it crosses node plane u (widened by the swept box's half extent).
struct KdCastSegment {
    // A segment is usable only after setUp; the walks then share it read-only, nested walks
    // included.
    hkReal from[3];
    hkReal dir[3];
    // Holds 0 on a parallel axis, which makes scale and both offsets 0 there too. Distances from
    // tLeft and tRight mean nothing on such an axis, so parallel must be tested first.
    hkReal inv[3];
    bool parallel[3];
    // World length of the segment. Interval values are distances, not fractions, so a collector's
    // fraction is multiplied by this before it is compared: 0.5 on a segment of length 20 ends the
    // interval at 10.
    hkReal length;
    hkReal scale[3];
    hkReal offsetLeft[3];  // leftMax plane, moved out by the widening
    hkReal offsetRight[3]; // rightMin plane, moved in by the widening
    // Half extent of the swept box plus the cast tolerance (0 for a ray).
    hkReal widen[3];

    void setUp(const hkKdTree& tree, const hkVector4& start, const hkVector4& end, const hkReal* halfExtents,
               hkReal tolerance) {
        hkVector4 d;
        d.setSub4(end, start);
        length = d.length3();
        for (int a = 0; a < 3; ++a) {
            from[a] = start(a);
            widen[a] = (halfExtents ? halfExtents[a] : 0.0f) + tolerance;
            // A segment of zero length gets direction 0 on all three axes and so counts as
            // parallel everywhere. kdCastPoint relies on this, because it places the centre with
            // parallelReach without looking at parallel.
            dir[a] = length > 0.0f ? d(a) / length : 0.0f;
            parallel[a] = dir[a] == 0.0f;
            inv[a] = parallel[a] ? 0.0f : 1.0f / dir[a];
            const hkReal extent = tree.aabb.max(a) - tree.aabb.min(a);
            // With a tree box of 0 to 10 on this axis, a start at -5 and direction +1, scale is
            // 10/65535 and the unwidened offset is 5, so plane 65535 lies at distance 15. A
            // widening of 1 gives offsets 6 and 4: the left child is left at 16 instead of 15, and
            // a right child is entered 1 earlier.
            scale[a] = inv[a] * extent / 65535.0f;
            // Planes move by the tolerance too: a primitive within the tolerance beyond a plane is still reported.
            offsetLeft[a] = inv[a] * (tree.aabb.min(a) - from[a] + widen[a]);
            offsetRight[a] = inv[a] * (tree.aabb.min(a) - from[a] - widen[a]);
        }
    }
    hkReal tLeft(int a, hkUint16 u) const { return hkReal(u) * scale[a] + offsetLeft[a]; }
    hkReal tRight(int a, hkUint16 u) const { return hkReal(u) * scale[a] + offsetRight[a]; }

    // The segment's origin on a parallel axis against the two planes: bit 1 left reachable, bit 2 right.
    int parallelReach(const hkKdTree& tree, const hkKdTreeNode& node, hkReal planeTolerance) const {
        // Both bits are set where the children overlap. Neither is set when the origin lies in the
        // gap between leftMax and rightMin by more than the widening and the slack, and the whole
        // subtree is then skipped.
        const int a = node.getAxis();
        const hkReal o = from[a];
        int reach = 0;
        if (o <= tree.planeToWorld(a, node.getLeftMax()) + widen[a] + planeTolerance)
            reach |= 1;
        if (o >= tree.planeToWorld(a, node.getRightMin()) - widen[a] - planeTolerance)
            reach |= 2;
        return reach;
    }

    // Slab test of a primitive's widened box against [tNear, tFar].
    bool hits(const hkKdTree& tree, const hkKdTreePrimitive& p, hkReal tNear, hkReal tFar) const {
        if (p.isEmpty())
            return false;
        hkAabb box;
        tree.getPrimitiveAabb(p, box);
        // The interval starts as the one the walk brought to the leaf, not as the whole segment.
        // This is how an early-out limit held in tFar also rejects single primitives that begin
        // beyond it.
        hkReal entry = tNear;
        hkReal exit = tFar;
        for (int a = 0; a < 3; ++a) {
            const hkReal lo = box.min(a) - widen[a];
            const hkReal hi = box.max(a) + widen[a];
            // There is no crossing distance on a parallel axis, so the origin is either inside the
            // slab for the whole segment or the box is missed. Bounds are inclusive here.
            if (parallel[a]) {
                if (!(lo <= from[a] && from[a] <= hi))
                    return false;
                continue;
            }
            const hkReal tLo = (lo - from[a]) * inv[a];
            const hkReal tHi = (hi - from[a]) * inv[a];
            // A segment running in the negative direction meets the upper face first. From 0 with
            // direction -1 and a box of -6 to -4, tLo is 6 and tHi is 4, so the slab is entered at
            // 4 and left at 6.
            const hkReal tIn = dir[a] > 0.0f ? tLo : tHi;
            const hkReal tOut = dir[a] > 0.0f ? tHi : tLo;
            entry = tIn > entry ? tIn : entry;
            exit = tOut < exit ? tOut : exit;
        }
        // The comparison is strict, so an overlap reduced to a single distance, such as a segment
        // that ends exactly on a face, is a miss.
        return entry < exit;
    }
};

hkReal kdCastMin(hkReal a, hkReal b) {
    return a < b ? a : b;
}
hkReal kdCastMax(hkReal a, hkReal b) {
    return a > b ? a : b;
}

// The interval stays fixed for the whole leaf. A hit that lowers the collector's fraction does not
// shorten the test of the later primitives here, so the collector can still receive ones beyond
// its new limit.
void kdCastLeaf(const hkKdTree& tree, const hkKdTreeNode& leaf, const KdCastSegment& s, hkReal tNear, hkReal tFar,
                hkKdTreeCastCollector& collector) {
    if (!leaf.isFilledLeaf())
        return;
    for (hkUint32 i = 0; i < leaf.word1; ++i) {
        const hkKdTreePrimitive& p = tree.primitives[int(leaf.word0 + i)];
        if (s.hits(tree, p, tNear, tFar)) {
            // The flag is not read: a collector shortens the walk only through
            // getEarlyOutHitFraction.
            hkBool flag;
            collector.addPrimitive(flag, p.getId());
        }
    }
}

// One postponed child with its interval. segmentEnd is stored without the early-out limit, which
// is applied when the entry is popped and may be lower by then.
struct KdCastStackEntry {
    hkInt32 node;
    hkReal tNear;
    hkReal segmentEnd;
    hkInt32 padding;
};
// A 16-byte entry makes the requested block a multiple of 16 for any depth, without the rounding
// the bundle walk does.
static_assert(sizeof(KdCastStackEntry) == 16);

// The iterative walk from one node with its interval; a tree deeper than its recorded depth continues in a
// nested walk instead of overrunning the stack.
void kdCastWalk(const hkKdTree& tree, const KdCastSegment& s, hkKdTreeCastCollector& collector, int startNode,
                hkReal startNear, hkReal startEnd) {
    // An internal node postpones at most one child, so a path never has more waiting entries than
    // it has internal nodes. A tree of depth 5 has at most four of them on a path and gets room
    // for six entries.
    const int depth = tree.depth > 0 ? tree.depth + 1 : 129;
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    auto* stack = static_cast<KdCastStackEntry*>(memory.allocateStack(depth * int(sizeof(KdCastStackEntry))));
    // Without room in the stack area each far side is walked at once, as on a tree deeper than its record.
    const int capacity = stack ? depth : 0;
    int top = 0;
    const hkReal length = s.length;
    int node = startNode;
    hkReal tNear = startNear;
    hkReal segmentEnd = startEnd;
    // segmentEnd is the geometric end of the interval in this node, and tFar is that end cut by
    // the early-out limit. They are kept apart so that the limit can be applied afresh to each
    // interval.
    hkReal tFar = kdCastMin(segmentEnd, collector.getEarlyOutHitFraction() * length);
    // When the stack is full, the far child is walked before the near one, so hits do not always
    // arrive in front-to-back order. The nested walk takes its own block and returns it before
    // this walk returns its block.
    auto push = [&](int child, hkReal childNear, hkReal childEnd) {
        if (top < capacity)
            stack[top++] = {child, childNear, childEnd, 0};
        else
            kdCastWalk(tree, s, collector, child, childNear, childEnd);
    };
    for (;;) {
        const hkKdTreeNode& n = tree.nodes[node];
        if (n.isInternal()) {
            const int a = n.getAxis();
            const int left = node + n.getLeftOffset();
            const int right = left + 1;
            if (s.parallel[a]) {
                const int reach = s.parallelReach(tree, n, KD_CAST_PLANE_TOLERANCE);
                if (reach == 3) {
                    push(right, tNear, segmentEnd);
                    // The push may have run a nested walk that reported hits, so the limit is read
                    // again before going left.
                    tFar = kdCastMin(segmentEnd, collector.getEarlyOutHitFraction() * length);
                }
                // With no child reachable, control drops to the pop below, just as it does after a
                // leaf.
                if (reach) {
                    node = (reach & 1) ? left : right;
                    continue;
                }
            } else {
                // The near child is the one met first along the direction: left when going up the
                // axis, right when going down. It is left at its own inner plane, and the far
                // child is entered at the other plane.
                const bool positive = s.dir[a] > 0.0f;
                const hkReal tLeftPlane = s.tLeft(a, n.getLeftMax());
                const hkReal tRightPlane = s.tRight(a, n.getRightMin());
                const int nearChild = positive ? left : right;
                const int farChild = positive ? right : left;
                const hkReal tExitNear = positive ? tLeftPlane : tRightPlane;
                const hkReal tEnterFar = positive ? tRightPlane : tLeftPlane;
                // The near child ends before the interval begins, so only the far child remains.
                // The interval is passed on unchanged, which is wider than needed but loses
                // nothing.
                if (tExitNear < tNear) {
                    node = farChild;
                    continue;
                }
                if (tFar < tEnterFar) {
                    node = nearChild;
                    continue;
                }
                // The children may overlap, so their intervals may too. With an interval of 0 to
                // 100, leftMax crossed at 60 and rightMin at 40, the near child gets 0 to 60 and
                // the far child 40 to 100. The far child must be pushed before segmentEnd is cut,
                // or it would inherit the near child's end.
                push(farChild, kdCastMax(tNear, tEnterFar), segmentEnd);
                segmentEnd = kdCastMin(segmentEnd, tExitNear);
                tFar = kdCastMin(segmentEnd, collector.getEarlyOutHitFraction() * length);
                node = nearChild;
                continue;
            }
        } else {
            kdCastLeaf(tree, n, s, tNear, tFar, collector);
        }
        // Pop until an entry's interval is still open.
        bool found = false;
        while (top > 0) {
            const KdCastStackEntry& e = stack[--top];
            tNear = e.tNear;
            segmentEnd = e.segmentEnd;
            // The limit is read anew for each entry, since leaves visited after the push may have
            // lowered it. An entry that now begins at or beyond the limit is dropped with its
            // whole subtree.
            tFar = kdCastMin(segmentEnd, collector.getEarlyOutHitFraction() * length);
            if (tNear < tFar) {
                node = e.node;
                found = true;
                break;
            }
        }
        if (!found)
            break;
    }
    if (stack)
        memory.deallocateStack(stack);
}

// Makes the same near, far or both choice as kdCastWalk, but the call stack holds the postponed
// child, so the near side is finished before the far side begins. Parallel segments use the wider
// slack and can visit more leaves.
void kdCastRecurse(const hkKdTree& tree, const KdCastSegment& s, hkKdTreeCastCollector& collector, int node,
                   hkReal tNear, hkReal segmentEnd) {
    const hkKdTreeNode& n = tree.nodes[node];
    const hkReal tFar = kdCastMin(segmentEnd, collector.getEarlyOutHitFraction() * s.length);
    if (!n.isInternal()) {
        kdCastLeaf(tree, n, s, tNear, tFar, collector);
        return;
    }
    const int a = n.getAxis();
    const int left = node + n.getLeftOffset();
    if (s.parallel[a]) {
        const int reach = s.parallelReach(tree, n, KD_CAST_RECURSIVE_PLANE_TOLERANCE);
        if (reach & 1)
            kdCastRecurse(tree, s, collector, left, tNear, segmentEnd);
        // The left subtree may have lowered the collector's fraction, so the limit is computed
        // again here; the tFar from the top of the call is out of date by now.
        if ((reach & 2) && tNear < kdCastMin(segmentEnd, collector.getEarlyOutHitFraction() * s.length))
            kdCastRecurse(tree, s, collector, left + 1, tNear, segmentEnd);
        return;
    }
    const bool positive = s.dir[a] > 0.0f;
    const hkReal tLeftPlane = s.tLeft(a, n.getLeftMax());
    const hkReal tRightPlane = s.tRight(a, n.getRightMin());
    const int nearChild = positive ? left : left + 1;
    const int farChild = positive ? left + 1 : left;
    const hkReal tExitNear = positive ? tLeftPlane : tRightPlane;
    const hkReal tEnterFar = positive ? tRightPlane : tLeftPlane;
    if (tExitNear < tNear) {
        kdCastRecurse(tree, s, collector, farChild, tNear, segmentEnd);
        return;
    }
    if (tFar < tEnterFar) {
        kdCastRecurse(tree, s, collector, nearChild, tNear, segmentEnd);
        return;
    }
    kdCastRecurse(tree, s, collector, nearChild, tNear, kdCastMin(segmentEnd, tExitNear));
    const hkReal farNear = kdCastMax(tNear, tEnterFar);
    // Skips the far child if the near side's hits have moved the limit to or before its entry
    // distance.
    if (farNear < kdCastMin(segmentEnd, collector.getEarlyOutHitFraction() * s.length))
        kdCastRecurse(tree, s, collector, farChild, farNear, segmentEnd);
}

// A swept box that does not move: a descent to every leaf whose widened planes hold the centre.
void kdCastPoint(const hkKdTree& tree, const KdCastSegment& s, hkKdTreeCastCollector& collector, int node) {
    const hkKdTreeNode& n = tree.nodes[node];
    if (!n.isInternal()) {
        if (!n.isFilledLeaf())
            return;
        for (hkUint32 i = 0; i < n.word1; ++i) {
            const hkKdTreePrimitive& p = tree.primitives[int(n.word0 + i)];
            // All axes are parallel here, so the box test never changes the interval and any open
            // one would do; -1 to 1 passes the final strict comparison. What decides is whether
            // the centre lies in the widened box. The collector's fraction is not consulted, so no
            // reached leaf is skipped.
            if (s.hits(tree, p, -1.0f, 1.0f)) {
                hkBool flag;
                collector.addPrimitive(flag, p.getId());
            }
        }
        return;
    }
    const int left = node + n.getLeftOffset();
    const int reach = s.parallelReach(tree, n, KD_CAST_PLANE_TOLERANCE);
    if (reach & 1)
        kdCastPoint(tree, s, collector, left);
    if (reach & 2)
        kdCastPoint(tree, s, collector, left + 1);
}

// The walks read node 0 without checking, so this must hold before they start.
bool kdCastTreeUsable(const hkKdTree& tree) {
    return !tree.nodes.isEmpty();
}

} // namespace

void hkKdTreeCastRayIterative(hkBool& resultOut, const hkKdTree& tree, const hkVector4& from, const hkVector4& to,
                              hkKdTreeCastCollector& collector) {
    KdCastSegment s;
    s.setUp(tree, from, to, nullptr, 0.0f);
    // A ray of zero length, or a tree without nodes, skips the walk, but the result is still
    // whatever the collector answers.
    if (s.length > 0.0f && kdCastTreeUsable(tree))
        kdCastWalk(tree, s, collector, 0, 0.0f, s.length);
    collector.hasHit(resultOut);
}

void hkKdTreeCastRayRecursive(const hkKdTree& tree, const hkVector4& from, const hkVector4& to,
                              hkKdTreeCastCollector& collector) {
    KdCastSegment s;
    s.setUp(tree, from, to, nullptr, 0.0f);
    if (s.length > 0.0f && kdCastTreeUsable(tree))
        kdCastRecurse(tree, s, collector, 0, 0.0f, s.length);
}

// The trees share one collector, so a fraction that it keeps lowered after one tree also shortens
// the walks of the trees after it. If all entries are null or have no nodes, the result is false
// and the collector is not asked.
void hkKdTreeCastRayMultiple(hkBool& resultOut, int numTrees, const hkKdTree* const* trees, const hkVector4& from,
                             const hkVector4& to, hkKdTreeCastCollector& collector) {
    bool any = false;
    for (int i = 0; i < numTrees; ++i) {
        if (!trees[i] || trees[i]->nodes.isEmpty())
            continue;
        hkBool one;
        hkKdTreeCastRayIterative(one, *trees[i], from, to, collector);
        any = any || one;
    }
    resultOut = any;
}

void hkKdTreeCastAabb(hkBool& resultOut, const hkKdTree& tree, const hkKdTreeAabbCastInput& input,
                      hkKdTreeCastCollector& collector, hkReal tolerance) {
    KdCastSegment s;
    const hkReal half[3] = {input.halfExtents(0), input.halfExtents(1), input.halfExtents(2)};
    s.setUp(tree, input.from, input.to, half, tolerance);
    if (kdCastTreeUsable(tree)) {
        // A box that does not move can still overlap primitives, so unlike a ray it is tested in
        // place.
        if (s.length > 0.0f)
            kdCastWalk(tree, s, collector, 0, 0.0f, s.length);
        else
            kdCastPoint(tree, s, collector, 0);
    }
    collector.hasHit(resultOut);
}

// Inputs are stored by axis: from[a](r) is coordinate a of ray r. The bundle is coherent if, on
// each axis, the four rays all go down, all stay level or all go up. Differences of 1, 2, 3 and -1
// count three positive and one negative, which ends the loop with false.
void hkKdTreeIsBundleCoherent(hkBool& resultOut, const hkVector4* from, const hkVector4* to) {
    bool coherent = true;
    for (int a = 0; a < 3 && coherent; ++a) {
        int negative = 0, zero = 0, positive = 0;
        for (int r = 0; r < 4; ++r) {
            const hkReal d = to[a](r) - from[a](r);
            negative += d < 0.0f;
            zero += d == 0.0f;
            positive += d > 0.0f;
        }
        coherent = negative == 4 || zero == 4 || positive == 4;
    }
    resultOut = coherent;
}

namespace {

// One postponed child for the whole bundle: the rays that still need it and an interval for each.
// Lanes whose mask bit is clear hold values that must not be used. The reserved lanes are not
// touched by the walk and bring the entry from 48 to 64 bytes.
struct alignas(16) KdBundleStackEntry {
    hkInt32 node;
    hkInt32 mask;
    hkInt32 padding[2];
    hkReal tNear[4];
    hkReal segmentEnd[4];
    hkReal reserved[4];
};
static_assert(sizeof(KdBundleStackEntry) == 64);

// Ray 0 is bit 8 and ray 3 is bit 1, so a full bundle has mask 15. The collector receives hit
// masks in this same order.
int kdBundleBit(int ray) {
    return 8 >> ray;
}

struct KdBundleWalk {
    const hkKdTree& tree;
    KdCastSegment rays[4];
    // Each ray's limit as a fraction of its own length. It is refreshed only after a reported hit,
    // so until then the starting value applies.
    hkReal earlyOut[4];
    hkKdTreeBundleCastCollector& collector;

    hkReal farLimit(int r, hkReal segmentEnd) const { return kdCastMin(segmentEnd, earlyOut[r] * rays[r].length); }

    void leaf(const hkKdTreeNode& n, int mask, const hkReal* tNear, const hkReal* tFar) {
        if (!n.isFilledLeaf())
            return;
        for (hkUint32 i = 0; i < n.word1; ++i) {
            const hkKdTreePrimitive& p = tree.primitives[int(n.word0 + i)];
            // A primitive is reported once with all the rays that hit it: rays 0 and 2 together
            // give 8 | 2 = 10.
            int hit = 0;
            for (int r = 0; r < 4; ++r)
                if ((mask & kdBundleBit(r)) && rays[r].hits(tree, p, tNear[r], tFar[r]))
                    hit |= kdBundleBit(r);
            if (hit) {
                collector.addPrimitive(p.getId(), hit);
                hkVector4 fractions;
                // The fractions are fetched after addPrimitive so that they include this hit. They
                // take effect at the next farLimit call; the remaining primitives of this leaf
                // still use the old tFar.
                collector.getEarlyOutHitFractions(fractions);
                for (int r = 0; r < 4; ++r)
                    earlyOut[r] = fractions(r);
            }
        }
    }

    void run(int startNode, int startMask, const hkReal* startNear, const hkReal* startEnd) {
        const int depth = hkKdTreeStackCapacity(tree);
        hkThreadMemory& memory = hkThreadMemory::getInstance();
        auto* stack = static_cast<KdBundleStackEntry*>(
            memory.allocateStack((depth * int(sizeof(KdBundleStackEntry)) + 16) & ~15));
        // Without room in the stack area each far side is walked at once, as on a tree deeper than its record.
        const int capacity = stack ? depth : 0;
        int top = 0;
        int node = startNode;
        int mask = startMask;
        hkReal tNear[4], segmentEnd[4], tFar[4];
        // The start intervals are copied, so a nested run never alters the arrays of the walk that
        // called it.
        for (int r = 0; r < 4; ++r) {
            tNear[r] = startNear[r];
            segmentEnd[r] = startEnd[r];
            tFar[r] = farLimit(r, segmentEnd[r]);
        }
        auto push = [&](int child, int childMask, const hkReal* childNear, const hkReal* childEnd) {
            if (top < capacity) {
                KdBundleStackEntry& e = stack[top++];
                e.node = child;
                e.mask = childMask;
                for (int r = 0; r < 4; ++r) {
                    e.tNear[r] = childNear[r];
                    e.segmentEnd[r] = childEnd[r];
                }
            } else {
                run(child, childMask, childNear, childEnd);
            }
        };
        for (;;) {
            const hkKdTreeNode& n = tree.nodes[node];
            if (n.isInternal()) {
                const int a = n.getAxis();
                const int left = node + n.getLeftOffset();
                const int right = left + 1;
                // Only rays still active in this subtree have a say in the visiting order.
                bool anyParallel = false, anyPositive = false;
                for (int r = 0; r < 4; ++r) {
                    if (!(mask & kdBundleBit(r)))
                        continue;
                    anyParallel = anyParallel || rays[r].parallel[a];
                    anyPositive = anyPositive || rays[r].dir[a] > 0.0f;
                }
                int leftMask = 0, rightMask = 0;
                hkReal leftNear[4], leftEnd[4], rightNear[4], rightEnd[4];
                for (int r = 0; r < 4; ++r) {
                    // Both children begin with the unsplit interval; a ray's lanes are narrowed
                    // below only if it visits both.
                    leftNear[r] = rightNear[r] = tNear[r];
                    leftEnd[r] = rightEnd[r] = segmentEnd[r];
                    if (!(mask & kdBundleBit(r)))
                        continue;
                    const KdCastSegment& s = rays[r];
                    // Only a ray parallel to the axis is placed by its origin: a sloping ray beside a parallel one
                    // still crosses the planes and is placed by its interval.
                    if (s.parallel[a]) {
                        const int reach = s.parallelReach(tree, n, KD_BUNDLE_PLANE_TOLERANCE);
                        leftMask |= (reach & 1) ? kdBundleBit(r) : 0;
                        rightMask |= (reach & 2) ? kdBundleBit(r) : 0;
                        continue;
                    }
                    const bool positive = s.dir[a] > 0.0f;
                    const hkReal tLeftPlane = s.tLeft(a, n.getLeftMax());
                    const hkReal tRightPlane = s.tRight(a, n.getRightMin());
                    const hkReal tExitNear = positive ? tLeftPlane : tRightPlane;
                    const hkReal tEnterFar = positive ? tRightPlane : tLeftPlane;
                    // This ray's own near and far child.
                    int& nearMask = positive ? leftMask : rightMask;
                    int& farMask = positive ? rightMask : leftMask;
                    hkReal* nearEnd = positive ? leftEnd : rightEnd;
                    hkReal* farNear = positive ? rightNear : leftNear;
                    if (tExitNear < tNear[r]) {
                        farMask |= kdBundleBit(r);
                        continue;
                    }
                    nearMask |= kdBundleBit(r);
                    // A ray that ends before the far child keeps its full interval in the near
                    // one. A ray with tNear 0, tFar 10, near exit 6 and far entry 4 goes to both,
                    // with 0 to 6 near and 4 to 10 far.
                    if (tFar[r] < tEnterFar)
                        continue;
                    farMask |= kdBundleBit(r);
                    farNear[r] = kdCastMax(tNear[r], tEnterFar);
                    nearEnd[r] = kdCastMin(segmentEnd[r], tExitNear);
                }
                // This sets only the order of the two children, since masks and intervals are
                // already settled for each ray. In a mixed bundle, a ray going down may therefore
                // visit its far child first.
                const bool leftFirst = anyParallel || anyPositive;
                const int firstChild = leftFirst ? left : right;
                const int secondChild = leftFirst ? right : left;
                const int firstMask = leftFirst ? leftMask : rightMask;
                const int secondMask = leftFirst ? rightMask : leftMask;
                const hkReal* firstNear = leftFirst ? leftNear : rightNear;
                const hkReal* firstEnd = leftFirst ? leftEnd : rightEnd;
                const hkReal* secondNear = leftFirst ? rightNear : leftNear;
                const hkReal* secondEnd = leftFirst ? rightEnd : leftEnd;
                // A child is postponed only if both are needed; otherwise the walk goes straight
                // to the one that is. Both masks are empty only when all active rays are parallel
                // and lie in the gap between the planes, and the walk then pops.
                if (firstMask && secondMask)
                    push(secondChild, secondMask, secondNear, secondEnd);
                if (firstMask || secondMask) {
                    const bool takeFirst = firstMask != 0;
                    node = takeFirst ? firstChild : secondChild;
                    mask = takeFirst ? firstMask : secondMask;
                    for (int r = 0; r < 4; ++r) {
                        tNear[r] = takeFirst ? firstNear[r] : secondNear[r];
                        segmentEnd[r] = takeFirst ? firstEnd[r] : secondEnd[r];
                        tFar[r] = farLimit(r, segmentEnd[r]);
                    }
                    continue;
                }
            } else {
                leaf(n, mask, tNear, tFar);
            }
            bool found = false;
            while (top > 0 && !found) {
                const KdBundleStackEntry& e = stack[--top];
                mask = e.mask;
                for (int r = 0; r < 4; ++r) {
                    tNear[r] = e.tNear[r];
                    segmentEnd[r] = e.segmentEnd[r];
                    tFar[r] = farLimit(r, segmentEnd[r]);
                    // Rays whose interval has closed since the push are removed one by one, and
                    // the entry is dropped only when none is left.
                    if (!(tNear[r] < tFar[r]))
                        mask &= ~kdBundleBit(r);
                }
                node = e.node;
                found = mask != 0;
            }
            if (!found)
                break;
        }
        if (stack)
            memory.deallocateStack(stack);
    }
};

} // namespace

void hkKdTreeCastRayBundle(hkBool& resultOut, const hkKdTree& tree, const hkVector4* from, const hkVector4* to,
                           hkKdTreeBundleCastCollector& collector) {
    resultOut = true;
    KdBundleWalk walk{tree, {}, {1.0f, 1.0f, 1.0f, 1.0f}, collector};
    int mask = 0;
    hkReal tNear[4], segmentEnd[4];
    for (int r = 0; r < 4; ++r) {
        // Turns the by-axis lanes into one start and one end point for each ray, as setUp expects.
        const hkVector4 start(from[0](r), from[1](r), from[2](r));
        const hkVector4 end(to[0](r), to[1](r), to[2](r));
        walk.rays[r].setUp(tree, start, end, nullptr, 0.0f);
        tNear[r] = 0.0f;
        segmentEnd[r] = walk.rays[r].length;
        // A ray of zero length has no direction and reports nothing.
        if (walk.rays[r].length > 0.0f)
            mask |= kdBundleBit(r);
    }
    if (mask && !tree.nodes.isEmpty())
        walk.run(0, mask, tNear, segmentEnd);
}
