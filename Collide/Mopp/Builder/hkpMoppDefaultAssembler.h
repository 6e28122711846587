#pragma once
// Turns the splitter's tree into MOPP byte code. It owns the 13 split directions, defines the integer grid of the
// code (offset and scale of the root box), and decides per node where the grid is refined, where bounding cuts
// are worth their bytes and where terminal numbering is rebased. Nodes are written back to front so that each
// node's code precedes its children's. In interleaved building it is called repeatedly on a growing tree: it
// writes only finished subtrees and keeps the decisions of nodes below which something is already written.
#include "Collide/Mopp/Builder/hkpMoppAssembler.h"
#include "Collide/Mopp/Builder/hkpMoppChunkInfo.h"
#include "Collide/Mopp/Builder/hkpMoppCompilerParams.h"

class hkpMoppDefaultAssembler : public hkpMoppAssembler {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_MOPP)

    static constexpr int NUM_DIRECTIONS = 13;
    // A node with fewer primitives is written as soon as its subtree is finished.
    static constexpr int SMALL_NODE_PRIMITIVES = 22;

    // One node's view of the grid, derived afresh from its parent's in every pass.
    struct Context {
        int level;     // the root 0, the root's parent -1
        bool passFlag; // set while the node's depth round runs
        int bits;      // size class of the quantised box
        int qmin[3];   // quantised box (grid units)
        int qmax[3];
        int shift;     // a cell is 2^shift grid units
        int offset[3]; // grid units where the cells start
        hkUint32 terminalBase;
        hkUint32 keySpan;
        bool hasProperty;
        hkUint32 propertyValue; // smallest value of property 0
        hkUint32 propertyRange; // largest minus smallest
        int alignedMin[3];      // the box grown to whole cells
        int alignedMax[3];
    };

    // A refinement of the grid at a node: s bits and the new origin in old cells.
    struct Rescale {
        int bits = 0;
        int delta[3] = {0, 0, 0};
    };

    hkpMoppDefaultAssembler(const hkpMoppAssemblerParams& assemblerParams, hkpMoppCodeGenerator* codeGenerator,
                            hkpMoppMediator* primitiveMediator);

    int getNumSplitDirections() const override { return NUM_DIRECTIONS; }
    const hkpMoppSplitDirection* getSplitDirections() const override;
    int assemble(hkpMoppTreeNode* root, hkpMoppNodeMgr* manager, int budget) override;
    void computeCodeInfo(const hkpMoppTreeNode* root, hkVector4& out) const override;

    // Helpers with a contract of their own, open to tests.
    // The size class of a quantised box: the bit length of its largest extent, rounded up; 24 for a point.
    static int computeBits(const Context& context);
    // The instruction direction code (0 to 12) of a split direction vector.
    static int getDirectionCode(const hkVector4& direction);
    // The split plane bytes {hi, lo} of a node in its context.
    void computePlaneBytes(const hkpMoppSplitNode* node, const Context& context, int& hi, int& lo) const;
    // The context of a child (or of the root, with parent null) derived from its parent's.
    Context deriveContext(const Context* parent, const hkpMoppTreeNode* node) const;

    hkpMoppMediator* mediator;
    hkpMoppNodeMgr* nodeManager = nullptr;
    hkpMoppCodeGenerator* generator;
    // Null unless the code is built in chunks.
    hkpMoppChunkInfo* chunkSettings = nullptr;
    int maxDepth = 0;
    int halfDepth = 0;
    int nodeBudget = 0;
    int nodesWritten = 0;
    hkVector4 codeInfo;
    hkpMoppAssemblerParams params;
    // A jump longer than the machines read was needed: the code is unusable.
    bool codeTooLarge = false;

private:
    int plan(hkpMoppTreeNode* node, const Context& parent, Context& context);
    void cut(hkpMoppTreeNode* node, const Context& parent, Context& context);
    int writeNode(hkpMoppTreeNode* node, const Context& parent, Context& context);
    // Writes the node's whole subtree without depth rounds, its children through writeChild (right first), whose
    // results land in childResults; returns the node's own bytes.
    template <class WriteChild>
    int writeWhole(hkpMoppTreeNode* node, const Context& parent, Context& context, WriteChild writeChild,
                   int childResults[2]);
    int measure(hkpMoppTreeNode* node, const Context& parent, Context& context);
    void clearWritten(hkpMoppTreeNode* node);
    int writeChunked(hkpMoppTreeNode* node, const Context& parent, Context& context);
    int assembleChunked(hkpMoppTreeNode* root, const Context& parent, const Context& context);

    int availableRefinement(const Context& parent, const Context& context) const;
    Rescale applyRescale(const Context& parent, Context& context) const;
    void applyTerminalBase(const hkpMoppTreeNode* node, const Context& parent, Context& context) const;
    void computeAlignedBox(Context& context) const;
    static void freeze(hkpMoppTreeNode* node);

    int emitTerminal(const hkpMoppTreeNode* node, const Context& parent, const Context& context);
    int emitSplit(const hkpMoppSplitNode* node, const Context& parent, const Context& context, const Rescale& rescale);
    void emitProperty(hkUint32 value);
    void emitCuts(const hkpMoppTreeNode* node, const Context& context);
    // Moves a written subtree's code into another generator with padding to whole words; returns its size.
    void appendChunkCode(hkpMoppCodeGenerator& from, hkpMoppCodeGenerator& to);
};
