#pragma once
// The nodes of the tree the splitter builds and the assembler writes. Both kinds come from fixed pools in the
// compile's work buffer; they hold pointers, so their sizes are the compiler's own (the work buffer is sized from
// sizeof, not from fixed byte counts).
#include "Collide/Mopp/Builder/hkpMoppMediator.h"

struct hkpMoppSplitNode;

struct hkpMoppTreeNode {
    // The parent, or the next free record while the node sits in a pool.
    hkpMoppTreeNode* parent = nullptr;
    hkBool isTerminal = false;
    int numPrimitives = 0;
    // Extent along x, y and z (m).
    hkReal boxMin[3] = {0, 0, 0};
    hkReal boxMax[3] = {0, 0, 0};
    // Smallest and largest primitive key below the node (unsigned).
    hkUint32 firstKey = 0;
    hkUint32 lastKey = 0;
    // 0 or 1: the range of property 0 below the node.
    int numProperties = 0;
    hkUint32 propertyMin = 0;
    hkUint32 propertyMax = 0;

    // Assembler state.
    hkBool written = false;
    // The node or a descendant has been written: its decisions may no longer change.
    hkBool frozen = false;
    // The grid is refined at this node.
    hkBool rescale = false;
    // Per axis: 0 no bounding cut, 1 an 8-bit cut in the node's grid, 2 a 24-bit cut in the full grid.
    hkUint8 cutKind[3] = {0, 0, 0};
    int chunkIndex = -1;
    // The tolerance region (grid units) within which an enclosing node's cut may stand for this node's.
    int cutMin[3] = {0, 0, 0};
    int cutMax[3] = {0, 0, 0};
    int codePosition = -1;
    // The planning pass's size estimate (bits), kept for nodes already written.
    int planEstimate = 0;
};

struct hkpMoppTerminalNode : hkpMoppTreeNode {
    hkpMoppPrimitive* primitive = nullptr;
};

struct hkpMoppSplitNode : hkpMoppTreeNode {
    const hkpMoppSplitDirection* direction = nullptr;
    // Along direction: where the right child's primitives begin and where the left child's end.
    hkReal rightStart = 1.0e10f;
    hkReal leftEnd = 0.0f;
    hkReal bestCost = 1.0e6f;
    // Null while the child is still being built, and after a written child has been given back to its pool.
    hkpMoppTreeNode* left = nullptr;
    hkpMoppTreeNode* right = nullptr;
};
