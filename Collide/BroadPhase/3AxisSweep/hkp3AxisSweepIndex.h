#pragma once
// A bounding-volume tree over the sweep's objects, in the sweep's quantised values, so that a box query or a ray's
// search for candidates visits only the branches around it instead of a window of a sorted axis. The tree is kept
// lazily: the sweep's writers only mark it stale, and the first query after them refits it (objects moved) or
// rebuilds it (objects added, removed or renumbered), so a world that never queries pays nothing in its step. Its
// storage grows when objects are added, never in a query.
#include "Common/Base/Container/Array/hkArray.h"

#include <algorithm>
#include <atomic>
#include <mutex>

class hkp3AxisSweep;

class hkp3AxisSweepIndex {
public:
    // 16 bytes: the box, and what it holds. A tree leaf holds up to LEAF_SIZE consecutive object boxes, an inner
    // node two children (the first follows it directly); an object box holds the sweep node's index.
    struct TreeNode {
        hkUint16 lo[3];
        hkUint16 hi[3];
        hkUint32 link;

        bool isLeaf() const { return (link & 1) != 0; }
        int secondChild() const { return int(link >> 1); }
        int firstObject() const { return int(link >> 3); }
        int numObjects() const { return int((link >> 1) & 3) + 1; }
        int sweepNode() const { return int(link >> 1); }
    };
    // Four object boxes fill a cache line.
    static constexpr int LEAF_SIZE = 4;
    static_assert(sizeof(TreeNode) == 16);

    // An object's box moved: the next query refits the tree.
    void markMoved() { raise(MOVED); }
    // Objects were added or removed or their nodes renumbered: the next query rebuilds the tree.
    void markRenumbered() { raise(RENUMBERED); }
    // Room for the tree of this many objects; called where objects are added, so that queries never allocate.
    void reserve(int numObjects);

    // The objects whose maximum lies at or above lo and whose minimum lies below hi on every axis (values of the
    // sweep's axes), in node order; out has room for one entry per node. Returns their number. Safe to call from
    // several threads at once while no writer runs.
    int collect(const hkp3AxisSweep& sweep, const int lo[3], const int hi[3], hkUint16* out) const {
        return collectWhere(
            sweep, lo, hi, [](const TreeNode&) { return true; }, out);
    }
    // As collect, visiting only the branches and objects whose boxes the predicate accepts: it may only pass over
    // boxes that hold nothing the caller wants.
    template <class Accept>
    int collectWhere(const hkp3AxisSweep& sweep, const int lo[3], const int hi[3], Accept accept, hkUint16* out) const;

    // Refits or rebuilds the tree if the sweep changed since; queries do this themselves.
    void bringUpToDate(const hkp3AxisSweep& sweep) const;
    // The objects' mean extent over the three axes, in quanta, as of the last query.
    int getMeanObjectExtent() const { return m_meanObjectExtent; }

    const hkArray<TreeNode>& getTree() const { return m_tree; }
    const hkArray<TreeNode>& getLeaves() const { return m_leaves; }

private:
    enum State : int { FRESH = 0, MOVED = 1, RENUMBERED = 2 };

    void raise(State s) {
        if (m_state.load(std::memory_order_relaxed) < s)
            m_state.store(s, std::memory_order_relaxed);
    }
    static bool overlaps(const TreeNode& n, const int lo[3], const int hi[3]) {
        return (n.hi[0] >= lo[0]) & (n.lo[0] < hi[0]) & (n.hi[1] >= lo[1]) & (n.lo[1] < hi[1]) & (n.hi[2] >= lo[2]) &
               (n.lo[2] < hi[2]);
    }
    void rebuild(const hkp3AxisSweep& sweep) const;
    // Returns false when the refitted tree has grown so loose that a rebuild pays.
    bool refit(const hkp3AxisSweep& sweep) const;
    int build(int begin, int end) const;

    mutable std::atomic<int> m_state{FRESH};
    mutable std::mutex m_syncLock;
    mutable hkArray<TreeNode> m_tree;
    // The objects' boxes, in the order of the leaves that hold them.
    mutable hkArray<TreeNode> m_leaves;
    // The summed extents of the inner nodes when the tree was built.
    mutable hkInt64 m_builtLooseness = 0;
    mutable int m_meanObjectExtent = 0;
};

template <class Accept>
int hkp3AxisSweepIndex::collectWhere(const hkp3AxisSweep& sweep, const int lo[3], const int hi[3], Accept accept,
                                     hkUint16* out) const {
    bringUpToDate(sweep);
    if (m_tree.getSize() == 0)
        return 0;
    const TreeNode* tree = m_tree.begin();
    const TreeNode* objects = m_leaves.begin();
    // Deep enough for any tree the build makes: it halves the objects at each level.
    int stack[64];
    int depth = 0, i = 0, count = 0;
    for (;;) {
        const TreeNode& n = tree[i];
        if (overlaps(n, lo, hi) && accept(n)) {
            if (!n.isLeaf()) {
                stack[depth++] = n.secondChild();
                ++i;
                continue;
            }
            for (int j = n.firstObject(), last = j + n.numObjects(); j < last; ++j) {
                out[count] = hkUint16(objects[j].sweepNode());
                count += int(overlaps(objects[j], lo, hi) && accept(objects[j]));
            }
        }
        if (depth == 0)
            break;
        i = stack[--depth];
    }
    // Callers report in node order, as the sweep has always reported.
    std::sort(out, out + count);
    return count;
}
