#pragma once
// A static spatial index over axis-aligned boxes, each tagged with a 32-bit primitive id. Boxes are quantised to
// 16 bits per axis inside the tree's own float box, so a node is 8 bytes and a primitive 16; the builder writes
// the arrays once and every traversal only reads them. Traversal stacks hold node indices and come from the
// calling thread's stack area, so queries never touch the heap.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"

#include <bit>
#include <cstddef>

// Two little-endian words. Internal: word 0 = bit 31 | byte offset to the left child (right child follows it) |
// split axis in bits 0..1; word 1 = rightMin (bits 0..15) | leftMax (bits 16..31). Leaf: word 0 = first primitive,
// word 1 = count. The empty leaf is {0x7fffffff, 0}.
struct hkKdTreeNode {
    static constexpr hkUint32 INTERNAL_BIT = 0x80000000u;
    static constexpr hkUint32 EMPTY_LEAF = 0x7fffffffu;
    static constexpr hkUint32 OFFSET_MASK = 0x7ffffffcu;

    hkUint32 word0;
    hkUint32 word1;

    bool isInternal() const { return (word0 & INTERNAL_BIT) != 0; }
    int getAxis() const { return int(word0 & 3); }
    // Index of the left child relative to this node; the right child is one further.
    int getLeftOffset() const { return int((word0 & OFFSET_MASK) >> 3); }
    hkUint16 getRightMin() const { return hkUint16(word1 & 0xffff); }
    hkUint16 getLeftMax() const { return hkUint16(word1 >> 16); }
    // A leaf with primitives to test (not the empty leaf, count above 0).
    bool isFilledLeaf() const { return word0 != EMPTY_LEAF && word1 > 0; }
};
static_assert(sizeof(hkKdTreeNode) == 8);

// 16-bit box and id halves. An invalidated entry has minima 0xffff and maxima 0, so nothing overlaps it.
struct hkKdTreePrimitive {
    hkUint16 minX, minY, minZ, idLow;
    hkUint16 maxX, maxY, maxZ, idHigh;

    hkUint32 getId() const { return (hkUint32(idHigh) << 16) | idLow; }
    void setId(hkUint32 id) {
        idLow = hkUint16(id & 0xffff);
        idHigh = hkUint16(id >> 16);
    }
    hkUint16 getMin(int axis) const { return (&minX)[axis]; }
    // An invalidated entry (or any box with a minimum above its maximum). Traversals skip it explicitly: a query
    // touching the tree box's faces, or a swept box wider than the tree, would otherwise reach the reversed box.
    bool isEmpty() const { return minX > maxX || minY > maxY || minZ > maxZ; }
    hkUint16 getMax(int axis) const { return (&maxX)[axis]; }
};
static_assert(sizeof(hkKdTreePrimitive) == 16);
static_assert(offsetof(hkKdTreePrimitive, maxX) == 8);

// 1/65535 as the primitive conversion's scale (bits 0x37800080).
inline constexpr hkReal HK_KD_TREE_INV_QUANT = std::bit_cast<hkReal>(0x37800080u);

struct hkKdTreeBuildParams {
    int numPrimitives;
    hkUint8 primitivesPerLeafBucket;
    // A distributed tree reserves the eight top nodes of the four-way split.
    hkUint8 distributed;
    hkAabb aabb;
};

class hkKdTree {
public:
    hkKdTree() = default;
    hkKdTree(const hkKdTree&) = delete;
    hkKdTree& operator=(const hkKdTree&) = delete;

    // Node 0 is the root.
    hkArray<hkKdTreeNode> nodes;
    // -1 until a build finishes; then the levels on the longest root-to-leaf path (a leaf is one level).
    int depth = -1;
    int numPrimitives = 0;
    int numReservedNodes = 0;
    int numSpareNodes = 0;
    // In leaf order after a build.
    hkArray<hkKdTreePrimitive> primitives;
    // The region the 16-bit coordinates span.
    hkAabb aabb;

    // World coordinate of a node plane on an axis.
    hkReal planeToWorld(int axis, hkUint16 u) const {
        return hkReal(u) / 65535.0f * (aabb.max(axis) - aabb.min(axis)) + aabb.min(axis);
    }
    // World box of a primitive (fourth lanes are 0).
    void getPrimitiveAabb(const hkKdTreePrimitive& p, hkAabb& out) const;
};

void hkKdTreeInitBuildParams(hkKdTreeBuildParams& params);
void hkKdTreeConstruct(hkKdTree& tree, const hkKdTreeBuildParams& params);
void hkKdTreeInitEmpty(hkKdTree& tree, int numNodes);
// Size `count` (at least 2); node 0 becomes the empty leaf, so the tree is valid and empty.
void hkKdTreeResetNodes(hkArray<hkKdTreeNode>& nodes, int count);
void hkKdTreeReleaseArrays(hkKdTree& tree);
// The first primitive with this id can no longer be hit; its id stays.
void hkKdTreeInvalidatePrimitive(hkKdTree& tree, hkUint32 id);

// Appends the id of every primitive whose box overlaps (faces touching count).
void hkKdTreeQueryAabb(const hkKdTree& tree, const hkAabb& aabb, hkArray<hkUint32>& hits);
// The first `capacity` overlaps in traversal order; returns how many were written.
int hkKdTreeQueryAabbToBuffer(const hkKdTree& tree, const hkAabb& aabb, hkUint32* buffer, int capacity);
void hkKdTreeQueryAabbRecursive(const hkKdTree& tree, const hkAabb& aabb, hkArray<hkUint32>& hits);

// Entries a traversal stack of this tree needs (its depth, or 128 for an unbuilt tree).
inline int hkKdTreeStackCapacity(const hkKdTree& tree) {
    return tree.depth > 0 ? tree.depth : 128;
}
