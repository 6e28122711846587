#pragma once
// A bounding-volume tree over the sweep's objects, in the sweep's quantised values, so that a box query or a ray's
// search for candidates visits only the branches around it instead of a window of a sorted axis. The tree is kept
// lazily: the sweep's writers only mark it stale, and the first query after them refits it (objects moved) or
// rebuilds it (objects added, removed or renumbered), so a world that never queries pays nothing in its step. Its
// storage grows when objects are added, never in a query.
//
// The tree's upper levels are a grid: each object no wider than a cell hangs below the cell holding its minimum
// corner, and a grid array gives each cell's branch directly, so a small query reaches its few cells without walking
// down from the root and costs the same among two hundred objects as among ten thousand. Wider objects share one
// branch that every query walks. A refit lets the cells' branches stretch past their cells by a tracked slack.
//
// A rebuild whose storage is refused leaves the index unbuilt; queries then test the sweep's objects one by one, and
// the next query tries the rebuild again.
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
    // A grid cell holding objects: its place in the grid, its branch's root in m_tree, and during a build its
    // objects' range of m_leaves.
    struct GridCell {
        int index;
        int root;
        int begin;
        int end;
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

    // Refits or rebuilds the tree if the sweep changed since; queries do this themselves. False when the rebuild's
    // storage was refused: the index is unbuilt, and a query must not read it.
    bool bringUpToDate(const hkp3AxisSweep& sweep) const;
    // The objects' mean extent over the three axes, in quanta, as of the last query.
    int getMeanObjectExtent() const { return m_meanObjectExtent; }

    const hkArray<TreeNode>& getTree() const { return m_tree; }
    const hkArray<TreeNode>& getLeaves() const { return m_leaves; }
    const hkArray<TreeNode>& getGrid() const { return m_grid; }
    const hkArray<GridCell>& getCells() const { return m_cells; }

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
    // The objects in the branch below a node that overlap and that the predicate accepts, appended to out.
    template <class Accept> int walk(int root, const int lo[3], const int hi[3], Accept& accept, hkUint16* out) const;
    // As walk, from a grid cell's branch: a leaf's link, or its root's index shifted up by one.
    template <class Accept>
    int walkBranch(hkUint32 branch, const int lo[3], const int hi[3], Accept& accept, hkUint16* out) const;
    // Visits the objects of a leaf.
    template <class Accept>
    int walkLeaf(hkUint32 link, const int lo[3], const int hi[3], Accept& accept, hkUint16* out) const;
    // As collectWhere, from the sweep's nodes alone, for an unbuilt index.
    template <class Accept>
    static int scanSweep(const hkp3AxisSweep& sweep, const int lo[3], const int hi[3], Accept& accept, hkUint16* out);
    static int numSweepNodes(const hkp3AxisSweep& sweep);
    // The box of node i of the sweep; false for a marker, which is no object.
    static bool objectBoxOf(const hkp3AxisSweep& sweep, int i, TreeNode& box);

    // The grid cell of an object's box, or -1 when the box is wider than a cell or lies outside the grid.
    int cellOf(const TreeNode& box) const;
    void cellCorner(int index, int corner[3]) const;
    // Records a cell's branch in the grid.
    void placeBranch(const GridCell& cell) const;
    // Records how far the cells' branches reach below and above their corners; returns how far the farthest lies
    // beyond the room of two cells its cell gives it when built.
    int measureCells() const;
    // The cells a query must visit, per axis; false when it reaches no cell.
    bool cellRange(const int lo[3], const int hi[3], int first[3], int last[3]) const;

    // False, with the index left unbuilt, when its storage is refused.
    bool rebuild(const hkp3AxisSweep& sweep) const;
    void placeGrid() const;
    // Returns false when the refitted tree has grown so loose that a rebuild pays.
    bool refit(const hkp3AxisSweep& sweep) const;
    int build(int begin, int end) const;
    int buildCells(int begin, int end) const;
    // Makes a new node the parent of the node after it and of its second child.
    int join(int self, int second) const;

    mutable std::atomic<int> m_state{FRESH};
    mutable std::mutex m_syncLock;
    mutable hkArray<TreeNode> m_tree;
    // The objects' boxes, in the order of the leaves that hold them.
    mutable hkArray<TreeNode> m_leaves;
    // The summed extents of the inner nodes when the tree was built.
    mutable hkInt64 m_builtLooseness = 0;
    mutable int m_meanObjectExtent = 0;
    // A refused rebuild is reported once until a rebuild succeeds, not at every query meanwhile.
    mutable bool m_refusalReported = false;

    // The link of a grid cell that holds no objects.
    static constexpr hkUint32 EMPTY_CELL = ~hkUint32(0);
    // Per cell (x fastest), the box of its branch and where the branch starts (see walkBranch), so that a query
    // passes over the cells it misses without reading the tree; EMPTY_CELL for a cell without objects.
    mutable hkArray<TreeNode> m_grid;
    mutable hkArray<GridCell> m_cells;
    mutable int m_gridOrigin[3] = {0, 0, 0};
    mutable int m_gridSize[3] = {0, 0, 0};
    // Cells are 1 << m_cellShift quanta wide.
    mutable int m_cellShift = 0;
    // How far, in quanta, a refitted cell branch reaches below its cell's corner.
    mutable int m_cellSlack = 0;
    // Per axis, how far above its cell's corner the highest cell branch reaches: a query skips the cells below it
    // whose branches cannot reach it, where two cells' room would send it one cell further down.
    mutable int m_cellReach[3] = {0, 0, 0};
    // The branch of the objects wider than a cell, or -1.
    mutable int m_wideRoot = -1;
};

template <class Accept>
int hkp3AxisSweepIndex::collectWhere(const hkp3AxisSweep& sweep, const int lo[3], const int hi[3], Accept accept,
                                     hkUint16* out) const {
    if (!bringUpToDate(sweep))
        return scanSweep(sweep, lo, hi, accept, out);
    if (m_tree.getSize() == 0)
        return 0;
    int first[3], last[3], count = 0;
    const bool reachesCells = cellRange(lo, hi, first, last);
    const hkInt64 numCells =
        reachesCells ? hkInt64(last[0] - first[0] + 1) * (last[1] - first[1] + 1) * (last[2] - first[2] + 1) : 0;
    if (numCells > m_cells.getSize()) {
        // A query over more cells than hold objects walks from the root instead.
        count = walk(0, lo, hi, accept, out);
    } else {
        if (m_wideRoot >= 0)
            count = walk(m_wideRoot, lo, hi, accept, out);
        for (int z = first[2]; z <= last[2] && reachesCells; ++z)
            for (int y = first[1]; y <= last[1]; ++y) {
                const TreeNode* row = m_grid.begin() + (z * m_gridSize[1] + y) * m_gridSize[0];
                for (int x = first[0]; x <= last[0]; ++x)
                    if (row[x].link != EMPTY_CELL && overlaps(row[x], lo, hi) && accept(row[x]))
                        count += walkBranch(row[x].link, lo, hi, accept, out + count);
            }
    }
    // Callers report in node order, as the sweep has always reported.
    std::sort(out, out + count);
    return count;
}

template <class Accept>
int hkp3AxisSweepIndex::walk(int root, const int lo[3], const int hi[3], Accept& accept, hkUint16* out) const {
    const TreeNode* tree = m_tree.begin();
    // Deep enough for any tree the build makes: it halves the cells, then the objects, at each level.
    int stack[64];
    int depth = 0, i = root, count = 0;
    for (;;) {
        const TreeNode& n = tree[i];
        if (overlaps(n, lo, hi) && accept(n)) {
            if (!n.isLeaf()) {
                stack[depth++] = n.secondChild();
                ++i;
                continue;
            }
            count += walkLeaf(n.link, lo, hi, accept, out + count);
        }
        if (depth == 0)
            break;
        i = stack[--depth];
    }
    return count;
}

template <class Accept>
int hkp3AxisSweepIndex::walkLeaf(hkUint32 link, const int lo[3], const int hi[3], Accept& accept,
                                 hkUint16* out) const {
    const TreeNode* objects = m_leaves.begin();
    int count = 0;
    for (int j = int(link >> 3), last = j + int((link >> 1) & 3) + 1; j < last; ++j) {
        out[count] = hkUint16(objects[j].sweepNode());
        count += int(overlaps(objects[j], lo, hi) && accept(objects[j]));
    }
    return count;
}

template <class Accept>
int hkp3AxisSweepIndex::scanSweep(const hkp3AxisSweep& sweep, const int lo[3], const int hi[3], Accept& accept,
                                  hkUint16* out) {
    int count = 0;
    for (int i = 1, n = numSweepNodes(sweep); i < n; ++i) {
        TreeNode box;
        if (objectBoxOf(sweep, i, box) && overlaps(box, lo, hi) && accept(box))
            out[count++] = hkUint16(i);
    }
    return count;
}

template <class Accept>
int hkp3AxisSweepIndex::walkBranch(hkUint32 branch, const int lo[3], const int hi[3], Accept& accept,
                                   hkUint16* out) const {
    return (branch & 1) ? walkLeaf(branch, lo, hi, accept, out) : walk(int(branch >> 1), lo, hi, accept, out);
}
