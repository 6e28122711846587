#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweepIndex.h"

#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweep.h"
#include "Common/Base/System/Error/hkError.h"

#include <algorithm>

namespace {
constexpr int INDEX_REBUILD_REFUSED_ID = 0x3A5E0F24;
// A refitted tree is rebuilt once its inner boxes have grown to this many times their size when built: moved
// objects stretch the boxes of the branches they left.
constexpr hkInt64 INDEX_LOOSENESS_LIMIT = 2;
// A cell is at least as wide as this share of the objects (in tenths): a small query then visits two or three cells
// per axis, each holding a few objects, and only the widest few objects hang below the grid's side branch.
constexpr int CELL_FITS_TENTHS = 9;
// The grid has at most this many cells per object (and a few more), so that it costs little beside the tree.
constexpr int GRID_CELLS_PER_OBJECT = 1;
constexpr int GRID_MIN_CELLS = 8;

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

int indexWidestExtent(const hkp3AxisSweepIndex::TreeNode& n) {
    return std::max({n.hi[0] - n.lo[0], n.hi[1] - n.lo[1], n.hi[2] - n.lo[2]});
}

int indexWidestAxis(const int lowest[3], const int highest[3]) {
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (highest[k] - lowest[k] > highest[axis] - lowest[axis])
            axis = k;
    return axis;
}

int gridCellLimit(int numObjects) {
    return GRID_CELLS_PER_OBJECT * numObjects + GRID_MIN_CELLS;
}

} // namespace

void hkp3AxisSweepIndex::reserve(int numObjects) {
    m_leaves.reserve(numObjects);
    // Halving leaves at least one object per leaf, and the cells above them at least one object per cell: fewer
    // than 2 * numObjects nodes, and one more joining the cells to the wide objects.
    m_tree.reserve(2 * numObjects + 1);
    m_cells.reserve(numObjects);
    m_grid.reserve(gridCellLimit(numObjects));
}

int hkp3AxisSweepIndex::cellOf(const TreeNode& box) const {
    if (indexWidestExtent(box) > 1 << m_cellShift)
        return -1;
    int cell[3];
    for (int k = 0; k < 3; ++k) {
        cell[k] = (box.lo[k] - m_gridOrigin[k]) >> m_cellShift;
        if (box.lo[k] < m_gridOrigin[k] || cell[k] >= m_gridSize[k])
            return -1;
    }
    return (cell[2] * m_gridSize[1] + cell[1]) * m_gridSize[0] + cell[0];
}

void hkp3AxisSweepIndex::cellCorner(int index, int corner[3]) const {
    const int cell[3] = {index % m_gridSize[0], index / m_gridSize[0] % m_gridSize[1],
                         index / (m_gridSize[0] * m_gridSize[1])};
    for (int k = 0; k < 3; ++k)
        corner[k] = m_gridOrigin[k] + (cell[k] << m_cellShift);
}

void hkp3AxisSweepIndex::placeBranch(const GridCell& cell) const {
    const TreeNode& root = m_tree[cell.root];
    m_grid[cell.index] = root;
    // A branch that is a single leaf is entered at its objects, skipping the tree.
    m_grid[cell.index].link = root.isLeaf() ? root.link : hkUint32(cell.root) << 1;
}

bool hkp3AxisSweepIndex::cellRange(const int lo[3], const int hi[3], int first[3], int last[3]) const {
    // A cell's objects have their minimum inside it: its branch starts at the cell's corner, lowered by the slack,
    // and ends within the measured reach above it.
    for (int k = 0; k < 3; ++k) {
        // The lowest cell whose corner lies within the branches' reach below lo (rounded up: a shift floors).
        first[k] = std::max((lo[k] - m_gridOrigin[k] - m_cellReach[k] + (1 << m_cellShift) - 1) >> m_cellShift, 0);
        last[k] = std::min((hi[k] - m_gridOrigin[k] + m_cellSlack - 1) >> m_cellShift, m_gridSize[k] - 1);
        if (first[k] > last[k])
            return false;
    }
    return true;
}

int hkp3AxisSweepIndex::numSweepNodes(const hkp3AxisSweep& sweep) {
    return sweep.nodes.getSize();
}

bool hkp3AxisSweepIndex::objectBoxOf(const hkp3AxisSweep& sweep, int i, TreeNode& box) {
    if (sweep.nodes[i].isMarker())
        return false;
    box = indexLeafOf(sweep, i);
    return true;
}

bool hkp3AxisSweepIndex::bringUpToDate(const hkp3AxisSweep& sweep) const {
    if (m_state.load(std::memory_order_acquire) == FRESH)
        return true;
    // Concurrent queries (query jobs on several threads) meet here; one brings the tree up to date.
    const std::lock_guard<std::mutex> lock(m_syncLock);
    const int state = m_state.load(std::memory_order_relaxed);
    if (state == FRESH)
        return true;
    if ((state == RENUMBERED || !refit(sweep)) && !rebuild(sweep)) {
        // An unbuilt tree cannot be refitted: the next query must try the whole rebuild again.
        m_state.store(RENUMBERED, std::memory_order_relaxed);
        return false;
    }
    hkInt64 extents = 0;
    for (int j = 0; j < m_leaves.getSize(); ++j)
        extents += indexExtentSum(m_leaves[j]);
    m_meanObjectExtent = m_leaves.getSize() ? int(extents / (3 * hkInt64(m_leaves.getSize()))) : 0;
    m_state.store(FRESH, std::memory_order_release);
    return true;
}

bool hkp3AxisSweepIndex::rebuild(const hkp3AxisSweep& sweep) const {
    int numSweepObjects = 0;
    for (int i = 1; i < sweep.nodes.getSize(); ++i)
        numSweepObjects += int(!sweep.nodes[i].isMarker());
    // All the storage the build fills, taken first: the build itself grows nothing, so it can neither drop an object
    // nor write past a refused array.
    m_leaves.clear();
    m_tree.clear();
    m_cells.clear();
    m_grid.clear();
    if (m_leaves.reserve(numSweepObjects) != HK_SUCCESS || m_tree.reserve(2 * numSweepObjects + 1) != HK_SUCCESS ||
        m_cells.reserve(numSweepObjects) != HK_SUCCESS ||
        m_grid.reserve(gridCellLimit(numSweepObjects)) != HK_SUCCESS) {
        if (!m_refusalReported)
            hkErrorMessage(hkError::MESSAGE_WARNING, INDEX_REBUILD_REFUSED_ID,
                           "hkp3AxisSweepIndex::rebuild: no memory for the broad phase's query index; queries test "
                           "every object until it can be built.",
                           __FILE__, __LINE__);
        m_refusalReported = true;
        return false;
    }
    m_refusalReported = false;
    for (int i = 1; i < sweep.nodes.getSize(); ++i)
        if (!sweep.nodes[i].isMarker())
            m_leaves.pushBack(indexLeafOf(sweep, i));
    m_tree.clear();
    m_builtLooseness = 0;
    m_wideRoot = -1;
    placeGrid();
    const int numObjects = m_leaves.getSize();
    if (numObjects == 0)
        return true;
    // Objects by cell, the wide ones last; in node order within a cell so that a build depends only on the boxes.
    std::sort(m_leaves.begin(), m_leaves.end(), [this](const TreeNode& a, const TreeNode& b) {
        const unsigned ca = unsigned(cellOf(a)), cb = unsigned(cellOf(b));
        return ca != cb ? ca < cb : a.link < b.link;
    });
    int wideBegin = numObjects;
    for (int j = 0; j < numObjects; ++j) {
        const int cell = cellOf(m_leaves[j]);
        if (cell < 0) {
            wideBegin = j;
            break;
        }
        if (m_cells.getSize() == 0 || m_cells.back().index != cell)
            m_cells.pushBack({cell, -1, j, j});
        m_cells.back().end = j + 1;
    }
    if (m_cells.getSize() == 0) {
        m_wideRoot = build(0, numObjects);
    } else if (wideBegin == numObjects) {
        buildCells(0, m_cells.getSize());
    } else {
        m_tree.setSize(1);
        buildCells(0, m_cells.getSize());
        m_wideRoot = build(wideBegin, numObjects);
        join(0, m_wideRoot);
    }
    measureCells();
    return true;
}

int hkp3AxisSweepIndex::join(int self, int second) const {
    TreeNode& n = m_tree[self];
    indexUnite(n, m_tree[self + 1], m_tree[second]);
    n.link = hkUint32(second) << 1;
    m_builtLooseness += indexExtentSum(n);
    return self;
}

void hkp3AxisSweepIndex::placeGrid() const {
    m_grid.clear();
    m_cells.clear();
    m_gridSize[0] = m_gridSize[1] = m_gridSize[2] = 0;
    const int numObjects = m_leaves.getSize();
    if (numObjects == 0)
        return;
    auto byWidestExtent = [](const TreeNode& a, const TreeNode& b) {
        return indexWidestExtent(a) < indexWidestExtent(b);
    };
    const int fitting = int(hkInt64(numObjects - 1) * CELL_FITS_TENTHS / 10);
    std::nth_element(m_leaves.begin(), m_leaves.begin() + fitting, m_leaves.end(), byWidestExtent);
    const int width = indexWidestExtent(m_leaves[fitting]);
    m_cellShift = 0;
    while (m_cellShift < 16 && (1 << m_cellShift) < width)
        ++m_cellShift;
    // The grid spans the minima of the objects that fit a cell of that width.
    int top[3] = {0, 0, 0};
    m_gridOrigin[0] = m_gridOrigin[1] = m_gridOrigin[2] = 0xFFFF;
    for (int j = 0; j < numObjects; ++j) {
        const TreeNode& box = m_leaves[j];
        if (indexWidestExtent(box) > 1 << m_cellShift)
            continue;
        for (int k = 0; k < 3; ++k) {
            m_gridOrigin[k] = std::min(m_gridOrigin[k], int(box.lo[k]));
            top[k] = std::max(top[k], int(box.lo[k]));
        }
    }
    // Wider cells until the grid fits its storage.
    auto cells = [&](int k) { return ((top[k] - m_gridOrigin[k]) >> m_cellShift) + 1; };
    while (hkInt64(cells(0)) * cells(1) * cells(2) > gridCellLimit(numObjects))
        ++m_cellShift;
    for (int k = 0; k < 3; ++k)
        m_gridSize[k] = cells(k);
    m_grid.setSize(m_gridSize[0] * m_gridSize[1] * m_gridSize[2]);
    for (TreeNode& cell : m_grid)
        cell.link = EMPTY_CELL;
}

int hkp3AxisSweepIndex::buildCells(int begin, int end) const {
    if (end - begin == 1) {
        GridCell& cell = m_cells[begin];
        cell.root = build(cell.begin, cell.end);
        placeBranch(cell);
        return cell.root;
    }
    const int self = m_tree.getSize();
    m_tree.setSize(self + 1);
    // Halve the cells across the axis on which they spread the most.
    int lowest[3] = {0x10000, 0x10000, 0x10000}, highest[3] = {0, 0, 0};
    for (int c = begin; c < end; ++c) {
        int corner[3];
        cellCorner(m_cells[c].index, corner);
        for (int k = 0; k < 3; ++k) {
            lowest[k] = std::min(lowest[k], corner[k]);
            highest[k] = std::max(highest[k], corner[k]);
        }
    }
    const int axis = indexWidestAxis(lowest, highest);
    const int mid = begin + (end - begin) / 2;
    std::nth_element(m_cells.begin() + begin, m_cells.begin() + mid, m_cells.begin() + end,
                     [this, axis](const GridCell& a, const GridCell& b) {
                         int ca[3], cb[3];
                         cellCorner(a.index, ca);
                         cellCorner(b.index, cb);
                         return ca[axis] != cb[axis] ? ca[axis] < cb[axis] : a.index < b.index;
                     });
    buildCells(begin, mid);
    const int second = buildCells(mid, end);
    return join(self, second);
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
    const int axis = indexWidestAxis(lowest, highest);
    const int mid = begin + (end - begin) / 2;
    std::nth_element(m_leaves.begin() + begin, m_leaves.begin() + mid, m_leaves.begin() + end,
                     [axis](const TreeNode& a, const TreeNode& b) {
                         const int ca = a.lo[axis] + a.hi[axis], cb = b.lo[axis] + b.hi[axis];
                         return ca != cb ? ca < cb : a.link < b.link;
                     });
    build(begin, mid);
    const int second = build(mid, end);
    return join(self, second);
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
    for (int c = 0; c < m_cells.getSize(); ++c)
        placeBranch(m_cells[c]);
    const int beyond = measureCells();
    // Beyond a cell's width of slack, queries visit more cells than a rebuild would give them.
    return looseness <= INDEX_LOOSENESS_LIMIT * m_builtLooseness && std::max(m_cellSlack, beyond) <= 1 << m_cellShift;
}

int hkp3AxisSweepIndex::measureCells() const {
    const int cellWidth = 1 << m_cellShift;
    int beyond = 0;
    m_cellSlack = 0;
    m_cellReach[0] = m_cellReach[1] = m_cellReach[2] = 0;
    for (int c = 0; c < m_cells.getSize(); ++c) {
        int corner[3];
        cellCorner(m_cells[c].index, corner);
        const TreeNode& cell = m_tree[m_cells[c].root];
        for (int k = 0; k < 3; ++k) {
            m_cellSlack = std::max(m_cellSlack, corner[k] - cell.lo[k]);
            m_cellReach[k] = std::max(m_cellReach[k], cell.hi[k] - corner[k]);
            beyond = std::max(beyond, cell.hi[k] - (corner[k] + 2 * cellWidth - 1));
        }
    }
    return beyond;
}
