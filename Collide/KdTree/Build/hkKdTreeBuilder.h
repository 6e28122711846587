#pragma once
// Turns primitives (16-bit boxes with ids) into a kd-tree's node and primitive arrays. Ranges of a scratch array
// are split recursively, each step writing its partition into the other scratch array; large ranges take a
// binned surface-area split, small ones a mean split, four or fewer a leaf. A four-way top split lets four
// sub-trees be built independently over disjoint ranges of the arrays and disjoint node ranges.
#include "Collide/KdTree/hkKdTree.h"
#include "Collide/KdTree/hkKdTreeBuildInput.h"

// The scratch pair: `source` holds the range being split, `other` receives the partition.
struct hkKdTreeBuildArrays {
    hkKdTreePrimitive* source = nullptr;
    hkKdTreePrimitive* other = nullptr;

    hkKdTreeBuildArrays swapped() const { return {other, source}; }
};

struct hkKdTreeBuildNodeInput {
    hkKdTreeBuildArrays arrays;
    // Relative to the node base of this (sub-)tree.
    int nodeIndex = 0;
    int begin = 0;
    int end = 0;
    // minX, minY, minZ, spare, maxX, maxY, maxZ, spare.
    hkUint16 box[8] = {0, 0, 0, 0, 0xffff, 0xffff, 0xffff, 0};
    // 8 x, 4 y, 2 z.
    int allowedAxes = 14;
};

struct hkKdTreeSplitResult {
    int axis = 0;
    // Absolute index where the right side begins.
    int splitIndex = 0;
    hkUint16 rightMin = 0;
    hkUint16 leftMax = 0;
};

// What one (sub-)tree build shares: its node block, the highest node index handed out and the spare nodes left.
struct hkKdTreeBuildContext {
    hkKdTreeNode* nodes;
    // Nodes of the block; a split that would need more becomes a leaf.
    int numNodes;
    hkKdTreePrimitive* primitives;
    int nextFree;
    int budget;
};

// Error id of a four-way split whose node array cannot hold the balanced fallback.
inline constexpr int HK_KD_TREE_FALLBACK_ERROR_ID = 0x5010D60C;

void hkKdTreeAllocBuildArrays(hkKdTreeBuildArrays& arraysOut, int n);
void hkKdTreeFreeBuildArrays(hkKdTreeBuildArrays& arrays, int n);
void hkKdTreeGatherPrimitives(const hkKdTreeBuildInput::Mediator& mediator, int first, int last,
                              hkKdTreePrimitive* array);
void hkKdTreeBuildFromArrays(const hkKdTreeBuildArrays& arrays, hkKdTree& tree);
int hkKdTreeBuildRecursive(const hkKdTreeBuildArrays& arrays, hkKdTreeNode* nodes, hkKdTreePrimitive* primitives,
                           int numNodes, int n, int budget);
// Returns the depth of the subtree it wrote.
int hkKdTreeBuildNode(const hkKdTreeBuildNodeInput& input, hkKdTreeBuildContext& context);
// Partitions [begin, end) into the other array and returns 0, or returns 1 when the range must be a leaf.
int hkKdTreeChooseSplit(const hkKdTreeBuildArrays& arrays, int begin, int end, hkKdTreeSplitResult& splitOut,
                        int& budget, hkKdTreeBuildArrays& swappedOut, const hkUint16* box, int allowedAxes);
int hkKdTreeSplitAtMean(const hkKdTreeBuildArrays& arrays, int begin, int end, hkKdTreeSplitResult& splitOut,
                        const hkUint16* box);
// For n > 7: writes nodes 0, 2 and 3, groups the entries into the other array and describes the four sub-trees.
// Returns false, after an Error, when the node array cannot hold the balanced fallback it had to take.
bool hkKdTreeSplitTopFourWay(const hkKdTreeBuildArrays& arrays, hkKdTreeNode* nodes, int numNodes, int n,
                             hkKdTreeBuildNodeInput* subInputsOut, int* nodeCountsOut);
// Sub-tree k lies at nodeOffsets[k]; depths are the sub-build depths + 2.
void hkKdTreeLinkSubTrees(hkKdTree& tree, int n, const int* nodeOffsets, const int* depths);
void hkKdTreeBuildFourWay(const hkKdTreeBuildInput::Mediator& mediator, hkKdTree& tree);

void hkKdTreeWriteEmptyLeaf(hkKdTreeNode& node);
void hkKdTreeWriteSingleLeaf(hkKdTreeNode& node, int index, const hkKdTreePrimitive* source,
                             hkKdTreePrimitive* primitives);
void hkKdTreeWriteLeaf(hkKdTreeNode& node, int begin, int count, const hkKdTreePrimitive* source,
                       hkKdTreePrimitive* primitives);
// A build that cannot go on: the root becomes the empty leaf and the tree reads as unbuilt.
void hkKdTreeEndFailedBuild(hkKdTree& tree);
