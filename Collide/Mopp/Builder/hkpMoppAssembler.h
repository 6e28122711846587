#pragma once
// The interfaces between the splitter, which builds the tree, and the assembler, which writes it: the assembler
// gives the split directions and writes finished parts of the tree; the splitter's node manager takes written
// nodes back into its pools.
#include "Collide/Mopp/Builder/hkpMoppTreeNode.h"

class hkpMoppNodeMgr : public hkReferencedObject {
public:
    virtual void releaseNode(hkpMoppTreeNode* node) = 0;
    virtual int getNumFreeNodes() = 0;
};

class hkpMoppAssembler : public hkReferencedObject {
public:
    virtual int getNumSplitDirections() const = 0;
    virtual const hkpMoppSplitDirection* getSplitDirections() const = 0;
    // Writes what it can of the tree below root; returns the bytes written, or -1 when the root is not written yet.
    virtual int assemble(hkpMoppTreeNode* root, hkpMoppNodeMgr* nodeManager, int nodeBudget) = 0;
    // The code's offset (x, y, z) and scale (w) for a tree of this root.
    virtual void computeCodeInfo(const hkpMoppTreeNode* root, hkVector4& out) const = 0;
};
