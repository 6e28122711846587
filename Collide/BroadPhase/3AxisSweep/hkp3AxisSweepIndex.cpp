#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweepIndex.h"

#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweep.h"

#include <algorithm>

namespace {
// A refitted tree is rebuilt once its inner boxes have grown to this many times their size when built: moved
// objects stretch the boxes of the branches they left.
constexpr hkInt64 INDEX_LOOSENESS_LIMIT = 2;

hkp3AxisSweepIndex::TreeNode indexLeafOf(const hkp3AxisSweep& sweep, int node) {
    hkp3AxisSweepIndex::TreeNode leaf;
    const hkp3AxisSweep::SweepNode& n = sweep.nodes[node];
    for (int k = 0; k < 3; ++k) {
        leaf.lo[k] = hkp3AxisSweep::valueOf(sweep.axes[k][n.position(k, 0)]);
        leaf.hi[k] = hkp3AxisSweep::valueOf(sweep.axes[k][n.position(k, 1)]);
    }
    leaf.link = hkUint32(node) << 1 | 1;
    return leaf;
}

void indexUnite(hkp3AxisSweepIndex::TreeNode& parent, const hkp3AxisSweepIndex::TreeNode& a,
                const hkp3AxisSweepIndex::TreeNode& b) {
    for (int k = 0; k < 3; ++k) {
        parent.lo[k] = std::min(a.lo[k], b.lo[k]);
        parent.hi[k] = std::max(a.hi[k], b.hi[k]);
    }
}

hkInt64 indexExtentSum(const hkp3AxisSweepIndex::TreeNode& n) {
    return hkInt64(n.hi[0] - n.lo[0]) + (n.hi[1] - n.lo[1]) + (n.hi[2] - n.lo[2]);
}

} // namespace

void hkp3AxisSweepIndex::reserve(int numObjects) {
    m_leaves.reserve(numObjects);
    // Halving leaves at least one object per leaf: fewer than 2 * numObjects nodes.
    m_tree.reserve(2 * numObjects);
}

void hkp3AxisSweepIndex::bringUpToDate(const hkp3AxisSweep& sweep) const {
    if (m_state.load(std::memory_order_acquire) == FRESH)
        return;
    // Concurrent queries (query jobs on several threads) meet here; one brings the tree up to date.
    const std::lock_guard<std::mutex> lock(m_syncLock);
    const int state = m_state.load(std::memory_order_relaxed);
    if (state == FRESH)
        return;
    if (state == RENUMBERED || !refit(sweep))
        rebuild(sweep);
    hkInt64 extents = 0;
    for (int j = 0; j < m_leaves.getSize(); ++j)
        extents += indexExtentSum(m_leaves[j]);
    m_meanObjectExtent = m_leaves.getSize() ? int(extents / (3 * hkInt64(m_leaves.getSize()))) : 0;
    m_state.store(FRESH, std::memory_order_release);
}

void hkp3AxisSweepIndex::rebuild(const hkp3AxisSweep& sweep) const {
    m_leaves.clear();
    for (int i = 1; i < sweep.nodes.getSize(); ++i)
        if (!sweep.nodes[i].isMarker())
            m_leaves.pushBack(indexLeafOf(sweep, i));
    m_tree.clear();
    m_builtLooseness = 0;
    if (m_leaves.getSize() != 0)
        build(0, m_leaves.getSize());
}

int hkp3AxisSweepIndex::build(int begin, int end) const {
    const int self = m_tree.getSize();
    m_tree.setSize(self + 1);
    if (end - begin <= LEAF_SIZE) {
        TreeNode& leaf = m_tree[self];
        leaf = m_leaves[begin];
        for (int j = begin + 1; j < end; ++j)
            indexUnite(leaf, leaf, m_leaves[j]);
        leaf.link = hkUint32(begin) << 3 | hkUint32(end - begin - 1) << 1 | 1;
        return self;
    }
    // Halve the objects across the axis on which their centres spread the most.
    int lowest[3] = {0x20000, 0x20000, 0x20000}, highest[3] = {0, 0, 0};
    for (int j = begin; j < end; ++j)
        for (int k = 0; k < 3; ++k) {
            const int centre = m_leaves[j].lo[k] + m_leaves[j].hi[k];
            lowest[k] = std::min(lowest[k], centre);
            highest[k] = std::max(highest[k], centre);
        }
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (highest[k] - lowest[k] > highest[axis] - lowest[axis])
            axis = k;
    const int mid = begin + (end - begin) / 2;
    std::nth_element(m_leaves.begin() + begin, m_leaves.begin() + mid, m_leaves.begin() + end,
                     [axis](const TreeNode& a, const TreeNode& b) {
                         const int ca = a.lo[axis] + a.hi[axis], cb = b.lo[axis] + b.hi[axis];
                         return ca != cb ? ca < cb : a.link < b.link;
                     });
    build(begin, mid);
    const int second = build(mid, end);
    TreeNode& n = m_tree[self];
    indexUnite(n, m_tree[self + 1], m_tree[second]);
    n.link = hkUint32(second) << 1;
    m_builtLooseness += indexExtentSum(n);
    return self;
}

bool hkp3AxisSweepIndex::refit(const hkp3AxisSweep& sweep) const {
    hkInt64 looseness = 0;
    // Children follow their parent in the array, so a backward pass refits them first.
    for (int i = m_tree.getSize() - 1; i >= 0; --i) {
        TreeNode& n = m_tree[i];
        if (n.isLeaf()) {
            const int first = n.firstObject(), last = first + n.numObjects();
            for (int j = first; j < last; ++j)
                m_leaves[j] = indexLeafOf(sweep, m_leaves[j].sweepNode());
            const hkUint32 link = n.link;
            n = m_leaves[first];
            for (int j = first + 1; j < last; ++j)
                indexUnite(n, n, m_leaves[j]);
            n.link = link;
        } else {
            indexUnite(n, m_tree[i + 1], m_tree[n.secondChild()]);
            looseness += indexExtentSum(n);
        }
    }
    return looseness <= INDEX_LOOSENESS_LIMIT * m_builtLooseness;
}
