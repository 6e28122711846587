#pragma once
// Builds the tree over the primitives: for every node the split direction among the assembler's 13 and the pair of
// planes that divide the primitives into two children at the lowest cost, found by sweeping the primitives sorted
// along each candidate direction (large nodes: by bins of the extent, without sorting). Nodes come from two fixed
// pools; in interleaved building the assembler writes out finished parts of the tree whenever a pool runs dry, so the
// pools bound the node memory whatever the mesh.
#include "Collide/Mopp/Builder/hkpMoppAssembler.h"
#include "Collide/Mopp/Builder/hkpMoppCompilerParams.h"

class hkpMoppDefaultSplitter : public hkpMoppNodeMgr {
public:
    // The compile's work buffer: primitive records (primitives plus the extra slots) and two node pools.
    struct NodeBuffers {
        hkpMoppPrimitive* primitives;
        int numPrimitives;
        hkpMoppSplitNode* splitNodes;
        hkpMoppTerminalNode* terminalNodes;
        int poolSize;
    };

    // The pool records the splitter takes for a compile of this many primitives.
    static int getPoolSize(const hkpMoppSplitParams& params, int numPrimitives) {
        return params.interleavedAssembly ? INTERLEAVED_POOL_SIZE : numPrimitives + params.extraPrimitiveSlots;
    }
    static constexpr int INTERLEAVED_POOL_SIZE = 4096;
    // Nodes the assembler may write when a pool runs dry.
    static constexpr int INTERLEAVED_NODE_BUDGET = 2048;

    // Shares primitives lying between a node's two planes out to its children, the sides holding numLeft and
    // numRight so far: the smaller side takes from the back of the band (sorted along another axis) until it
    // holds four times the other, then the right side takes the rest. Marks each record's splitterData 0 (left)
    // or 3 (right).
    static void shareBand(hkpMoppPrimitive* band, int numBand, int numLeft, int numRight);

    void releaseNode(hkpMoppTreeNode* node) override;
    int getNumFreeNodes() override { return m_numFreeSplit + m_numFreeTerminal; }

    // Builds and writes the whole tree; null when there are no primitives or the pools could not be refilled.
    hkpMoppTreeNode* buildTree(hkpMoppMediator* mediator, const hkpMoppCostFunction* costFunction,
                               hkpMoppAssembler* assembler, const hkpMoppSplitParams& params,
                               const NodeBuffers& buffers);

private:
    // A node's primitives: count records, then spare free records for primitives shared by both children.
    struct PrimitiveList {
        hkpMoppPrimitive* records;
        int count;
        int spare;
    };

    hkpMoppTreeNode* buildNode(const PrimitiveList& list, hkpMoppSplitNode* parent, bool rightSide, int depth);
    void link(hkpMoppTreeNode* node, hkpMoppSplitNode* parent, bool rightSide);
    hkpMoppTerminalNode* takeTerminal();
    hkpMoppSplitNode* takeSplit();
    // Lets the assembler write out finished subtrees when the pool of the kind is empty; false when no record
    // came back.
    bool refill(bool terminal);
    // A lone primitive's box along the three axes.
    void terminalBox(hkpMoppTerminalNode& terminal);
    // Fills m_kept from the mediator for the compile's records.
    void takeKeptExtents(const NodeBuffers& buffers);
    // Projects along the direction; the node's extent along it is returned.
    void project(const hkpMoppSplitDirection& direction, const PrimitiveList& list, hkReal& lo, hkReal& hi);
    // The same, leaving NaN bounds in the records for findSplit to clear in its first pass over them where the
    // mediator projected; false then. Records copied from kept extents are cleared as they are written.
    bool projectUncleared(const hkpMoppSplitDirection& direction, const PrimitiveList& list, hkReal& lo, hkReal& hi);
    // Sets each record's NaN bounds to +0.
    static void clearBounds(const PrimitiveList& list);
    // The node's extent along the direction without touching the records.
    void findExtent(const hkpMoppSplitDirection& direction, const PrimitiveList& list, hkReal& lo, hkReal& hi);
    // The mediator's kept extents along one of m_directions, or null when it must be asked.
    const hkReal* keptExtents(const hkpMoppSplitDirection& direction) const {
        const auto d = direction.index;
        return d >= 0 && d < MAX_KEPT_DIRECTIONS && &m_directions[d] == &direction ? m_kept[d] : nullptr;
    }
    // Nodes of more primitives choose their planes among bin boundaries; smaller ones by the exact sweep.
    static constexpr int EXACT_SWEEP_LIMIT = 128;
    static constexpr int NUM_BINS = 64;

    // projectUncleared and findSplit along one direction; a node of two primitives reads its kept extents directly.
    void projectAndFindSplit(hkpMoppSplitNode* node, const hkpMoppSplitDirection& direction, const PrimitiveList& list,
                             hkReal& lo, hkReal& hi, int depth);
    // Clears the records' NaN bounds unless cleared already, sorts (exact sweep only) and looks for the node's best
    // planes along the projected direction.
    void findSplit(hkpMoppSplitNode* node, const hkpMoppSplitDirection& direction, const PrimitiveList& list, hkReal lo,
                   hkReal hi, int depth, bool cleared);
    // Tries every plane between primitives sorted by their minima, with up to the work list's primitives
    // straddling.
    void sweep(hkpMoppSplitNode* node, const hkpMoppSplitDirection& direction, const PrimitiveList& list, hkReal lo,
               hkReal hi, int depth);
    // The sweep of a node of two primitives, which most nodes of a mesh are: its single candidate without the
    // general sort and open list.
    void sweepPair(hkpMoppSplitNode* node, const hkpMoppSplitDirection& direction, const PrimitiveList& list, hkReal lo,
                   hkReal hi, int depth);
    // sweepPair on records whose bounds are cleared.
    void pairCandidate(hkpMoppSplitNode* node, const hkpMoppSplitDirection& direction, hkpMoppPrimitive* records,
                       hkReal lo, hkReal hi, int depth);
    // Tries planes at NUM_BINS boundaries of the node's extent: no sort, one pass over the records, clearing their
    // NaN bounds unless CLEARED.
    template <bool CLEARED>
    void binnedSweep(hkpMoppSplitNode* node, const hkpMoppSplitDirection& direction, const PrimitiveList& list,
                     hkReal lo, hkReal hi, int depth);
    // Keeps the candidate if it is the node's cheapest so far.
    static bool consider(hkpMoppSplitNode* node, const hkpMoppSplitDirection& direction, hkReal cost, hkReal a,
                         hkReal w);
    // Divides the list by the node's planes into the two children's lists.
    void partition(hkpMoppSplitNode* node, const PrimitiveList& list, PrimitiveList& left, PrimitiveList& right);

    // Each pool: records given back (linked through parent), then the never-taken rest of the buffer from
    // m_unused on; m_numFree counts both.
    hkpMoppTreeNode* m_freeSplit = nullptr;
    hkpMoppSplitNode* m_unusedSplit = nullptr;
    int m_numFreeSplit = 0;
    hkpMoppTreeNode* m_freeTerminal = nullptr;
    hkpMoppTerminalNode* m_unusedTerminal = nullptr;
    int m_numFreeTerminal = 0;
    hkpMoppSplitParams m_params;
    // The maxima of the sweep's open primitives, in decreasing order: all a candidate plane needs of them.
    hkReal* m_open = nullptr;
    // Room for every record of the compile, for the sorts.
    hkpMoppPrimitive* m_sortScratch = nullptr;
    hkpMoppCostParams m_cost;
    hkpMoppMediator* m_mediator = nullptr;
    hkpMoppAssembler* m_assembler = nullptr;
    hkpMoppTreeNode* m_root = nullptr;
    int m_numDirections = 0;
    const hkpMoppSplitDirection* m_directions = nullptr;
    // Per direction, the mediator's kept extents (null where it has none), read for projections without a call per
    // node; only taken when every record's cacheIndex lies in the tables.
    static constexpr int MAX_KEPT_DIRECTIONS = 16;
    const hkReal* m_kept[MAX_KEPT_DIRECTIONS] = {};
    int m_depthBits = 0;
    // The mediator's answer, asked once a build rather than at every node.
    bool m_uniformProperties = false;
    bool m_failed = false;
};
