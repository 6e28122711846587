/*
 * Builds a kd-tree from 16-bit boxes by partitioning them back and forth between two scratch
 * arrays until the ranges are small enough for leaves. Boxes are gathered into the source array;
 * up to seven go straight to the recursive build, more are first cut into four groups that are
 * built as separate sub-trees and then linked under eight top nodes. A leaf copies its entries to
 * the same indices of the tree's primitive array, so disjoint ranges cannot overwrite each other.
 * Each build draws on a node cursor and a budget of spare nodes, which pays for splits that leave
 * one side empty.
 */
#include "Collide/KdTree/Build/hkKdTreeBuilder.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkErrStream.h"

#include <cstdlib>
#include <cstring>

namespace {

// Finite start value above any cost the split search can compute, so bestAxis stays -1 only when
// no plane was eligible.
constexpr hkReal KD_BUILD_NO_COST = std::bit_cast<hkReal>(0x7F7FFFEEu);

// Every H-th entry is sampled for the split histograms.
int kdBuildSampleStride(int count) {
    return count <= 10 ? 1 : count <= 100 ? 2 : count <= 1000 ? 3 : count <= 10000 ? 4 : 5;
}

// Counts down from 16 once per significant bit, so 0 gives 16 and 1000 (10 bits) gives 6. The
// value must not be negative: an arithmetic right shift would never bring it to 0.
int kdBuildLeadingZeros16(int v) {
    int zeros = 16;
    while (v) {
        --zeros;
        v >>= 1;
    }
    return zeros;
}

// leftMax over [begin, split) and rightMin over [split, end) of the partitioned array.
void kdBuildPlanes(const hkKdTreePrimitive* array, int begin, int split, int end, int axis, const hkUint16* box,
                   hkKdTreeSplitResult& out) {
    // Starting from the opposite box faces gives an empty side zero extent: with nothing on the
    // left, leftMax stays at the box minimum; with nothing on the right, rightMin stays at the box
    // maximum.
    hkUint16 leftMax = box[axis];
    hkUint16 rightMin = box[4 + axis];
    for (int i = begin; i < split; ++i)
        leftMax = array[i].getMax(axis) > leftMax ? array[i].getMax(axis) : leftMax;
    for (int i = split; i < end; ++i)
        rightMin = array[i].getMin(axis) < rightMin ? array[i].getMin(axis) : rightMin;
    out.axis = axis;
    out.splitIndex = split;
    out.leftMax = leftMax;
    out.rightMin = rightMin;
}

// Left entries keep their order from the front; right entries either keep theirs after them or, when
// `rightBackwards`, are written from the back of the range towards the front.
template <typename GoesLeft>
int kdBuildPartition(const hkKdTreeBuildArrays& arrays, int begin, int end, bool rightBackwards, GoesLeft goesLeft) {
    int left = begin;
    int numLeft = 0;
    // The left entries are counted first because forward writing needs to know where the right
    // side starts. The predicate runs twice per entry and must give the same answer both times.
    for (int i = begin; i < end; ++i)
        numLeft += goesLeft(arrays.source[i]) ? 1 : 0;
    int right = rightBackwards ? end - 1 : begin + numLeft;
    for (int i = begin; i < end; ++i) {
        const hkKdTreePrimitive& p = arrays.source[i];
        if (goesLeft(p))
            arrays.other[left++] = p;
        else if (rightBackwards)
            arrays.other[right--] = p;
        else
            arrays.other[right++] = p;
    }
    return begin + numLeft;
}

// Fallback when no plane separates the entries: cuts by position alone. The copy is still needed
// because the children read from the other array.
int kdBuildHalves(const hkKdTreeBuildArrays& arrays, int begin, int end) {
    std::memcpy(arrays.other + begin, arrays.source + begin, size_t(end - begin) * sizeof(hkKdTreePrimitive));
    return begin + (end - begin) / 2;
}

} // namespace

void hkKdTreeAllocBuildArrays(hkKdTreeBuildArrays& arraysOut, int n) {
    arraysOut = {};
    if (n <= 0)
        return;
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    const int bytes = n * int(sizeof(hkKdTreePrimitive));
    arraysOut.source = static_cast<hkKdTreePrimitive*>(memory.allocateChunk(bytes, HK_MEMORY_CLASS_CHILD_AABB_CACHE));
    arraysOut.other = static_cast<hkKdTreePrimitive*>(memory.allocateChunk(bytes, HK_MEMORY_CLASS_CHILD_AABB_CACHE));
}

// The count must be the one given to the allocation, since the chunk size is computed from it
// again.
void hkKdTreeFreeBuildArrays(hkKdTreeBuildArrays& arrays, int n) {
    if (n > 0) {
        hkThreadMemory& memory = hkThreadMemory::getInstance();
        const int bytes = n * int(sizeof(hkKdTreePrimitive));
        memory.deallocateChunk(arrays.source, bytes, HK_MEMORY_CLASS_CHILD_AABB_CACHE);
        memory.deallocateChunk(arrays.other, bytes, HK_MEMORY_CLASS_CHILD_AABB_CACHE);
    }
    arrays = {};
}

// Entry i lands at index i, so separate calls can fill disjoint ranges of one array.
void hkKdTreeGatherPrimitives(const hkKdTreeBuildInput::Mediator& mediator, int first, int last,
                              hkKdTreePrimitive* array) {
    for (int i = first; i < last; ++i) {
        const hkUint32 id = mediator.getPrimitiveId(i);
        hkKdTreePrimitive entry;
        mediator.getPrimitiveBox(id, entry);
        entry.setId(id);
        array[i] = entry;
    }
}

void hkKdTreeWriteEmptyLeaf(hkKdTreeNode& node) {
    node = {hkKdTreeNode::EMPTY_LEAF, 0};
}

// A leaf stores the absolute index of its first entry and the entry count, here 1.
void hkKdTreeWriteSingleLeaf(hkKdTreeNode& node, int index, const hkKdTreePrimitive* source,
                             hkKdTreePrimitive* primitives) {
    node = {hkUint32(index), 1};
    primitives[index] = source[index];
}

void hkKdTreeWriteLeaf(hkKdTreeNode& node, int begin, int count, const hkKdTreePrimitive* source,
                       hkKdTreePrimitive* primitives) {
    node = {hkUint32(begin), hkUint32(count)};
    std::memcpy(primitives + begin, source + begin, size_t(count) * sizeof(hkKdTreePrimitive));
}

// Splits on the longest axis at the mean of the box centres; equal extents favour the later axis.
// Whenever it returns 0 both sides hold at least one entry, so it needs no spare nodes. The range
// must not be empty, because the sum is divided by its count.
int hkKdTreeSplitAtMean(const hkKdTreeBuildArrays& arrays, int begin, int end, hkKdTreeSplitResult& splitOut,
                        const hkUint16* box) {
    const int count = end - begin;
    const int ex = box[4] - box[0], ey = box[5] - box[1], ez = box[6] - box[2];
    const hkUint16 ex16 = hkUint16(ex), ey16 = hkUint16(ey), ez16 = hkUint16(ez);
    int axis;
    if (ex16 > ey16)
        axis = ez16 < ex16 ? 0 : 2;
    else
        axis = ez16 < ey16 ? 1 : 2;
    int sum = 0;
    for (int i = begin; i < end; ++i)
        sum += (int(arrays.source[i].getMin(axis)) + int(arrays.source[i].getMax(axis))) >> 1;
    const int mean = sum / count;
    int leftTouch = 0, rightTouch = 0;
    for (int i = begin; i < end; ++i) {
        leftTouch += arrays.source[i].getMin(axis) <= mean;
        rightTouch += arrays.source[i].getMax(axis) >= mean;
    }
    // Every box straddles or touches the mean, so no entry can be told apart from the others and
    // the range becomes a leaf. Nothing has been written to the other array yet.
    if (leftTouch == count && rightTouch == count)
        return 1;
    int split;
    if (leftTouch == 0 || rightTouch == 0)
        split = kdBuildHalves(arrays, begin, end);
    else if (leftTouch < rightTouch)
        split = kdBuildPartition(arrays, begin, end, false,
                                 [&](const hkKdTreePrimitive& p) { return !(p.getMin(axis) > mean); });
    else
        split = kdBuildPartition(arrays, begin, end, false,
                                 [&](const hkKdTreePrimitive& p) { return p.getMax(axis) < mean; });
    kdBuildPlanes(arrays.other, begin, split, end, axis, box, splitOut);
    return 0;
}

// Samples the entries into eight bins per axis, prices the seven planes between the bins by
// surface area, and partitions at the cheapest. Ranges under eight entries use the mean split
// instead. A return of 1 leaves the source, the other array and the budget untouched, so the
// caller can still write a leaf from the source.
int hkKdTreeChooseSplit(const hkKdTreeBuildArrays& arrays, int begin, int end, hkKdTreeSplitResult& splitOut,
                        int& budget, hkKdTreeBuildArrays& swappedOut, const hkUint16* box, int allowedAxes) {
    const int count = end - begin;
    swappedOut = arrays.swapped();
    if (count < 8)
        return hkKdTreeSplitAtMean(arrays, begin, end, splitOut, box);

    hkReal e[3], cross[3], step[3];
    int shift[3];
    for (int a = 0; a < 3; ++a)
        e[a] = hkReal(box[4 + a] - box[a]);
    for (int a = 0; a < 3; ++a) {
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        // Half the surface of a box of width x along axis a is cross + x * (e[b] + e[c]); step is
        // the growth of that for one eighth of the node's extent.
        cross[a] = e[b] * e[c];
        step[a] = (e[b] + e[c]) * e[a] * 0.125f;
        // Chooses a power-of-two bin width that keeps offsets within 0 to 7. An extent of 1000 has
        // 10 bits, so the shift is 7, bins are 128 wide and the last offset falls in bin 1000 >> 7
        // = 7. Extents below 8 use a shift of 0. The box maximum must not lie below its minimum.
        const int zeros = kdBuildLeadingZeros16(box[4 + a] - box[a]);
        shift[a] = 13 - zeros > 0 ? 13 - zeros : 0;
    }
    int minBins[3][8] = {}, maxBins[3][8] = {};
    const int stride = kdBuildSampleStride(count);
    int samples = 0;
    for (int i = begin; i < end; i += stride, ++samples)
        for (int a = 0; a < 3; ++a) {
            // Entries lie inside the node box; the clamp only keeps a malformed entry inside the tables.
            int lo = (int(arrays.source[i].getMin(a)) - box[a]) >> shift[a];
            int hi = (int(arrays.source[i].getMax(a)) - box[a]) >> shift[a];
            lo = lo < 0 ? 0 : lo > 7 ? 7 : lo;
            hi = hi < 0 ? 0 : hi > 7 ? 7 : hi;
            ++minBins[a][lo];
            ++maxBins[a][hi];
        }

    hkReal bestCost = KD_BUILD_NO_COST;
    int bestAxis = -1, bestPlane = 0, bestS = 0, bestR = 0;
    for (int a = 0; a < 3; ++a) {
        // A plane with no samples on one side cuts off empty space but costs two extra nodes, so
        // it needs a budget of at least 2 and an axis still open to such cuts.
        const bool oneSidedAllowed = budget > 1 && (allowedAxes & (8 >> a));
        int minBelow = 0, maxBelow = 0;
        for (int j = 0; j < 7; ++j) {
            minBelow += minBins[a][j];
            maxBelow += maxBins[a][j];
            // S counts samples that start below the plane, R those that reach it or go beyond; a
            // straddling box is in both and is priced on both sides.
            const int S = minBelow;
            const int R = samples - maxBelow;
            if (!(oneSidedAllowed || (S > 0 && R > 0)))
                continue;
            const hkReal cost =
                hkReal(R) * (cross[a] + hkReal(7 - j) * step[a]) + hkReal(S) * (cross[a] + hkReal(j + 1) * step[a]);
            // The strict comparison keeps the first of equally cheap planes: lower axis, then
            // lower bin.
            if (cost < bestCost) {
                bestCost = cost;
                bestAxis = a;
                bestPlane = j;
                bestS = S;
                bestR = R;
            }
        }
    }
    if (bestAxis < 0)
        return 1;

    const int axis = bestAxis;
    // Lies on a bin boundary, so comparing coordinates agrees with the binning. With a box minimum
    // of 100, bins of 128 and bestPlane 2 the plane is 100 + 3 * 128 = 484: 483 is in bin 2 and
    // goes left, 484 is in bin 3 and goes right.
    const int plane = box[axis] + (1 << shift[axis]) * (bestPlane + 1);
    int split;
    // If some sample starts at or beyond the plane, straddling boxes go left. Otherwise all
    // samples start below it, and straddling boxes go right so that the ones wholly below can be
    // separated. If all samples straddle the plane, the range is halved by position.
    if (bestS < samples)
        split = kdBuildPartition(arrays, begin, end, true,
                                 [&](const hkKdTreePrimitive& p) { return p.getMin(axis) < plane; });
    else if (bestR < samples)
        split = kdBuildPartition(arrays, begin, end, true,
                                 [&](const hkKdTreePrimitive& p) { return p.getMax(axis) < plane; });
    else
        split = kdBuildHalves(arrays, begin, end);
    kdBuildPlanes(arrays.other, begin, split, end, axis, box, splitOut);
    // Tested on the real partition, since unsampled entries may fill a side the samples showed as
    // empty. The charge covers the two nodes that a split without separation uses up.
    if (split == begin || split == end)
        budget -= 2;
    return 0;
}

// Writes one node and, for a split, its whole subtree. The entries are read from
// input.arrays.source; after a split the roles of the arrays swap for both children, whose ranges
// do not overlap. An empty range still gets a leaf and counts as depth 1.
int hkKdTreeBuildNode(const hkKdTreeBuildNodeInput& input, hkKdTreeBuildContext& context) {
    const int count = input.end - input.begin;
    hkKdTreeNode& node = context.nodes[input.nodeIndex];
    if (count <= 0) {
        hkKdTreeWriteEmptyLeaf(node);
        return 1;
    }
    if (count == 1) {
        hkKdTreeWriteSingleLeaf(node, input.begin, input.arrays.source, context.primitives);
        return 1;
    }
    hkKdTreeSplitResult split;
    hkKdTreeBuildArrays swapped;
    // A split needs two more nodes; a block without them (never the case for a tree sized as constructed) keeps
    // the range as one leaf instead of writing past it.
    const bool roomForChildren = context.nextFree + 2 < context.numNodes;
    // The order of the tests matters: hkKdTreeChooseSplit writes the partition and may charge the
    // budget, so it runs only once the range is large enough and two nodes are available.
    if (count <= 4 || !roomForChildren ||
        hkKdTreeChooseSplit(input.arrays, input.begin, input.end, split, context.budget, swapped, input.box,
                            input.allowedAxes)) {
        hkKdTreeWriteLeaf(node, input.begin, count, input.arrays.source, context.primitives);
        // Split down to single entries, the range would use 2 * count - 2 further nodes; the leaf
        // gives them back as budget. A leaf of 4 returns 6.
        context.budget += 2 * count - 2;
        return 1;
    }
    const int d = context.nextFree;
    context.nextFree += 2;
    const int axis = split.axis;
    // The child offset is in bytes, 8 per node, relative to this node; the right child directly
    // follows the left. For the root, d is 1 and the left child is node 2, giving offset 16. The
    // low bits hold the axis.
    node.word0 = hkKdTreeNode::INTERNAL_BIT | hkUint32((d + 1 - input.nodeIndex) * 8) | hkUint32(axis);
    // The right side's minimum sits in the low half, the left side's maximum in the high half.
    // They are separate values because the sides may overlap or leave a gap.
    node.word1 = hkUint32(split.rightMin) | (hkUint32(split.leftMax) << 16);

    hkKdTreeBuildNodeInput left = input;
    left.arrays = swapped;
    left.nodeIndex = d + 1;
    left.end = split.splitIndex;
    left.box[4 + axis] = split.leftMax;
    hkKdTreeBuildNodeInput right = input;
    right.arrays = swapped;
    right.nodeIndex = d + 2;
    right.begin = split.splitIndex;
    right.box[axis] = split.rightMin;
    if (split.splitIndex == input.begin || split.splitIndex == input.end) {
        // Removes the bit of x (8), y (4) or z (2) from 14. The descendants inherit the mask, so a
        // path from the root holds at most one empty-side cut per axis; splits with entries on
        // both sides may still use the axis.
        static constexpr int withoutAxis[3] = {6, 10, 12};
        left.allowedAxes &= withoutAxis[axis];
        right.allowedAxes &= withoutAxis[axis];
    }
    // The left subtree is finished first, so the nodes it takes and the budget it spends or
    // returns decide what the right one has left.
    const int leftDepth = hkKdTreeBuildNode(left, context);
    const int rightDepth = hkKdTreeBuildNode(right, context);
    return 1 + (leftDepth > rightDepth ? leftDepth : rightDepth);
}

int hkKdTreeBuildRecursive(const hkKdTreeBuildArrays& arrays, hkKdTreeNode* nodes, hkKdTreePrimitive* primitives,
                           int numNodes, int n, int budget) {
    hkKdTreeBuildNodeInput root;
    root.arrays = arrays;
    root.end = n;
    // The cursor starts at 1, so node 1 stays unused and the first child pair is nodes 2 and 3.
    // Splitting n entries down to single leaves thus takes 2 * n slots.
    hkKdTreeBuildContext context{nodes, numNodes, primitives, 1, budget};
    return hkKdTreeBuildNode(root, context);
}

void hkKdTreeBuildFromArrays(const hkKdTreeBuildArrays& arrays, hkKdTree& tree) {
    if (tree.numPrimitives <= 0)
        return;
    tree.depth = hkKdTreeBuildRecursive(arrays, tree.nodes.begin(), tree.primitives.begin(), tree.nodes.getSize(),
                                        tree.numPrimitives, tree.numSpareNodes);
}

void hkKdTreeEndFailedBuild(hkKdTree& tree) {
    if (!tree.nodes.isEmpty())
        hkKdTreeWriteEmptyLeaf(tree.nodes[0]);
    tree.depth = -1;
}

// Picks one axis and three planes that spread the entries evenly over four groups, judged on
// sampled 64-bin histograms. All three top nodes split on that axis. On failure it has written
// neither nodes nor outputs.
bool hkKdTreeSplitTopFourWay(const hkKdTreeBuildArrays& arrays, hkKdTreeNode* nodes, int numNodes, int n,
                             hkKdTreeBuildNodeInput* subInputsOut, int* nodeCountsOut) {
    const int stride = kdBuildSampleStride(n);
    // Rounded down, so s * stride stays below n.
    const int samples = n / stride;
    int minBins[3][64] = {}, maxBins[3][64] = {};
    for (int s = 0; s < samples; ++s)
        for (int a = 0; a < 3; ++a) {
            // Bins are 1024 units of the full 16-bit range, not of the bounds of the entries, so
            // the index is at most 63.
            ++minBins[a][arrays.source[s * stride].getMin(a) >> 10];
            ++maxBins[a][arrays.source[s * stride].getMax(a) >> 10];
        }

    int bestCost = -1, axis = 0;
    int plane1 = 0, planeMid = 0, plane3 = 0;
    int estimates[4] = {};
    for (int a = 0; a < 3; ++a) {
        // Running counts of samples whose min (max) bin is at or below each bin.
        int minUpTo[64], maxUpTo[64];
        int runMin = 0, runMax = 0;
        for (int b = 0; b < 64; ++b) {
            runMin += minBins[a][b];
            runMax += maxBins[a][b];
            minUpTo[b] = runMin;
            maxUpTo[b] = runMax;
        }
        // The middle bin best balances samples starting at or below it against samples ending
        // above it. The range 1 to 61 leaves at least one bin on either side for the quarter
        // planes, which keeps plane1 < planeMid < plane3.
        int m = 1, best = -1;
        for (int c = 1; c <= 61; ++c) {
            const int diff = std::abs(minUpTo[c] - (samples - maxUpTo[c]));
            if (best < 0 || diff < best) {
                best = diff;
                m = c;
            }
        }
        // J samples touch the lower half and K the upper; a straddling box counts in both. Each
        // half is then balanced the same way by its own quarter plane.
        const int J = minUpTo[m], K = samples - maxUpTo[m];
        int q1 = 0, bestQ1 = -1, A = 0, B = 0;
        for (int c = 0; c <= m - 1; ++c) {
            const int a1 = minUpTo[c], b1 = J - maxUpTo[c];
            if (bestQ1 < 0 || std::abs(a1 - b1) < bestQ1) {
                bestQ1 = std::abs(a1 - b1);
                q1 = c;
                A = a1;
                B = b1;
            }
        }
        int q3 = m + 1, bestQ3 = -1, P = 0, Q = 0;
        for (int c = m + 1; c <= 62; ++c) {
            const int p1 = minUpTo[c] - minUpTo[m], r1 = K - (maxUpTo[c] - maxUpTo[m]);
            if (bestQ3 < 0 || std::abs(p1 - r1) < bestQ3) {
                bestQ3 = std::abs(p1 - r1);
                q3 = c;
                P = p1;
                Q = r1;
            }
        }
        const int g[4] = {A, B, P, Q};
        // Sum of the differences between all pairs of groups; 0 means a perfect balance. Groups of
        // 3, 3, 2 and 2 cost 4.
        int cost = 0;
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j)
                cost += std::abs(g[i] - g[j]);
        if (bestCost < 0 || cost < bestCost) {
            bestCost = cost;
            axis = a;
            plane1 = (q1 + 1) << 10;
            planeMid = (m + 1) << 10;
            plane3 = (q3 + 1) << 10;
            for (int i = 0; i < 4; ++i)
                estimates[i] = g[i];
        }
    }

    int sizes[4] = {};
    int groupMin[4] = {0xffff, 0xffff, 0xffff, 0xffff};
    int groupMax[4] = {0, 0, 0, 0};
    // Groups by the box minimum alone, so a box reaching over a plane belongs to the lower group.
    auto groupOf = [&](const hkKdTreePrimitive& p) {
        const int v = p.getMin(axis);
        return v < plane1 ? 0 : v < planeMid ? 1 : v < plane3 ? 2 : 3;
    };
    bool fallback = estimates[0] == 0 || estimates[1] == 0 || estimates[2] == 0 || estimates[3] == 0;
    if (!fallback) {
        for (int i = 0; i < n; ++i)
            ++sizes[groupOf(arrays.source[i])];
        // The estimates come from samples and partly from box maxima, so a group can still turn
        // out empty once every entry is assigned by its minimum.
        fallback = sizes[0] == 0 || sizes[1] == 0 || sizes[2] == 0 || sizes[3] == 0;
    }
    int starts[4];
    if (fallback) {
        if (numNodes < 8 * (n / 4) + 8) {
            HK_ERROR(HK_KD_TREE_FALLBACK_ERROR_ID, "Not enough memory allocated for balanced fallback");
            return false;
        }
        // Cuts in input order without regard to position. The last group takes the remainder: n =
        // 10 gives 2, 2, 2 and 4.
        const int quarter = n / 4;
        for (int k = 0; k < 4; ++k) {
            starts[k] = k * quarter;
            sizes[k] = k < 3 ? quarter : n - 3 * quarter;
        }
        std::memcpy(arrays.other, arrays.source, size_t(n) * sizeof(hkKdTreePrimitive));
    } else {
        // Counting sort: each group has its own write cursor, and entries keep their order within
        // a group.
        int next[4];
        starts[0] = 0;
        for (int k = 1; k < 4; ++k)
            starts[k] = starts[k - 1] + sizes[k - 1];
        for (int k = 0; k < 4; ++k)
            next[k] = starts[k];
        for (int i = 0; i < n; ++i)
            arrays.other[next[groupOf(arrays.source[i])]++] = arrays.source[i];
    }
    // The planes and sub-boxes use the real bounds of the groups, because boxes may reach past the
    // planes used for grouping.
    for (int k = 0; k < 4; ++k)
        for (int i = starts[k]; i < starts[k] + sizes[k]; ++i) {
            const int lo = arrays.other[i].getMin(axis), hi = arrays.other[i].getMax(axis);
            groupMin[k] = lo < groupMin[k] ? lo : groupMin[k];
            groupMax[k] = hi > groupMax[k] ? hi : groupMax[k];
        }

    auto planes = [](int rightMin, int leftMax) { return hkUint32(rightMin) | (hkUint32(leftMax) << 16); };
    const int rightMin0 = groupMin[2] < groupMin[3] ? groupMin[2] : groupMin[3];
    const int leftMax0 = groupMax[0] > groupMax[1] ? groupMax[0] : groupMax[1];
    // Offsets are 8 bytes per node: 16 leads from node 0 to nodes 2 and 3 and from node 2 to nodes
    // 4 and 5, while 24 leads from node 3 to nodes 6 and 7. Nodes 4 to 7 are filled in by
    // hkKdTreeLinkSubTrees.
    nodes[0] = {0x80000010u | hkUint32(axis), planes(rightMin0, leftMax0)};
    nodes[2] = {0x80000010u | hkUint32(axis), planes(groupMin[1], groupMax[0])};
    nodes[3] = {0x80000018u | hkUint32(axis), planes(groupMin[3], groupMax[2])};

    for (int k = 0; k < 4; ++k) {
        hkKdTreeBuildNodeInput& sub = subInputsOut[k];
        sub = hkKdTreeBuildNodeInput();
        // The grouped entries are now in the other array, so the sub-trees start with the pair
        // swapped. Begin and end stay absolute, while node indices restart at 0 in each sub-tree's
        // own block.
        sub.arrays = arrays.swapped();
        sub.nodeIndex = 0;
        sub.begin = starts[k];
        sub.end = starts[k] + sizes[k];
        sub.box[axis] = hkUint16(groupMin[k]);
        sub.box[4 + axis] = hkUint16(groupMax[k]);
        nodeCountsOut[k] = 2 * sizes[k];
    }
    return true;
}

// Copies the root of each sub-tree into its slot among the top nodes, 4 + k. It must run after the
// four builds. Up to seven entries form a single tree that already starts at node 0, so nothing is
// done.
void hkKdTreeLinkSubTrees(hkKdTree& tree, int n, const int* nodeOffsets, const int* depths) {
    if (n <= 7)
        return;
    int depth = 0;
    for (int k = 0; k < 4; ++k) {
        hkKdTreeNode root = tree.nodes[nodeOffsets[k]];
        if (root.isInternal()) {
            // Child offsets are relative to the node, so moving the root lengthens them by the
            // distance moved. A root at node 8 with offset 16 points to node 10; moved to node 4
            // it gains 32, and 48 bytes from there is again node 10. Leaf roots hold absolute
            // entry indices and are copied unchanged.
            const hkUint32 offset = (root.word0 & hkKdTreeNode::OFFSET_MASK) + hkUint32(nodeOffsets[k] - (4 + k)) * 8;
            root.word0 = hkKdTreeNode::INTERNAL_BIT | offset | (root.word0 & 3);
        }
        tree.nodes[4 + k] = root;
        depth = depths[k] > depth ? depths[k] : depth;
    }
    tree.depth = depth;
}

void hkKdTreeBuildFourWay(const hkKdTreeBuildInput::Mediator& mediator, hkKdTree& tree) {
    const int n = tree.numPrimitives;
    if (n <= 0)
        return;
    hkKdTreeBuildArrays arrays;
    hkKdTreeAllocBuildArrays(arrays, n);
    hkKdTreeGatherPrimitives(mediator, 0, n, arrays.source);
    if (n <= 7) {
        hkKdTreeBuildFromArrays(arrays, tree);
        hkKdTreeFreeBuildArrays(arrays, n);
        return;
    }
    hkKdTreeBuildNodeInput subInputs[4];
    int nodeCounts[4];
    bool ok = hkKdTreeSplitTopFourWay(arrays, tree.nodes.begin(), tree.nodes.getSize(), n, subInputs, nodeCounts);
    int offsets[4], depths[4];
    if (ok) {
        const int share = tree.numSpareNodes / 4;
        // Nodes 0 to 7 belong to the top of the tree; the sub-tree blocks follow without gaps.
        // Each has two nodes per entry plus its share of the spare ones, the last also taking the
        // remainder.
        int base = 8;
        for (int k = 0; k < 4; ++k) {
            const int budget = k < 3 ? share : tree.numSpareNodes - 3 * share;
            nodeCounts[k] += budget;
            offsets[k] = base;
            base += nodeCounts[k];
        }
        // A tree constructed without the distributed reserve has no room for the eight top nodes.
        if (base > tree.nodes.getSize()) {
            HK_ERROR(HK_KD_TREE_FALLBACK_ERROR_ID, "Not enough memory allocated for balanced fallback");
            ok = false;
        }
    }
    if (ok) {
        for (int k = 0; k < 4; ++k) {
            // Must match the share added to nodeCounts above, since the budget stands for nodes
            // reserved in that block.
            const int budget = k < 3 ? tree.numSpareNodes / 4 : tree.numSpareNodes - 3 * (tree.numSpareNodes / 4);
            hkKdTreeBuildContext context{tree.nodes.begin() + offsets[k], nodeCounts[k], tree.primitives.begin(), 1,
                                         budget};
            // The added 2 counts the two top levels above each sub-tree root.
            depths[k] = hkKdTreeBuildNode(subInputs[k], context) + 2;
        }
        hkKdTreeLinkSubTrees(tree, n, offsets, depths);
    } else {
        // The top nodes may already be written; replacing the root with an empty leaf keeps them
        // from being reached.
        hkKdTreeEndFailedBuild(tree);
    }
    hkKdTreeFreeBuildArrays(arrays, n);
}
