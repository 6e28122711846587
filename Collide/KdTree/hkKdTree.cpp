#include "Collide/KdTree/hkKdTree.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

void hkKdTree::getPrimitiveAabb(const hkKdTreePrimitive& p, hkAabb& out) const {
    for (int a = 0; a < 3; ++a) {
        const hkReal scale = (aabb.max(a) - aabb.min(a)) * HK_KD_TREE_INV_QUANT;
        out.min(a) = hkReal(p.getMin(a)) * scale + aabb.min(a);
        out.max(a) = hkReal(p.getMax(a)) * scale + aabb.min(a);
    }
    out.min(3) = 0.0f;
    out.max(3) = 0.0f;
}

void hkKdTreeInitBuildParams(hkKdTreeBuildParams& params) {
    params.numPrimitives = -1;
    params.primitivesPerLeafBucket = 2;
    params.distributed = 1;
    params.aabb.setEmpty();
}

void hkKdTreeResetNodes(hkArray<hkKdTreeNode>& nodes, int count) {
    nodes.setSize(count > 2 ? count : 2);
    // Every node is written, spare ones too: storage that held another tree must not leave its nodes in the
    // reserved room, where a reader of the whole array would take them for this tree's.
    for (int i = 0; i < nodes.getSize(); ++i)
        nodes[i] = {hkKdTreeNode::EMPTY_LEAF, 0};
}

void hkKdTreeConstruct(hkKdTree& tree, const hkKdTreeBuildParams& params) {
    tree.nodes.clear();
    tree.primitives.clear();
    tree.depth = -1;
    tree.aabb = params.aabb;
    const int n = params.numPrimitives > 0 ? params.numPrimitives : 0;
    tree.numPrimitives = n;
    tree.numReservedNodes = 2 * n + (params.distributed ? 8 : 0);
    tree.numSpareNodes = params.primitivesPerLeafBucket ? n / params.primitivesPerLeafBucket : 0;
    const int count = tree.numReservedNodes + tree.numSpareNodes;
    // The job build rounds sub-tree node counts up; three entries of room keep its last sub-tree inside the array.
    const int room = params.distributed ? 3 : 0;
    hkKdTreeResetNodes(tree.nodes, count + room);
    tree.primitives.setSize(n);
}

void hkKdTreeInitEmpty(hkKdTree& tree, int numNodes) {
    tree.nodes.clear();
    tree.primitives.clear();
    tree.depth = -1;
    tree.numPrimitives = 0;
    hkKdTreeResetNodes(tree.nodes, numNodes);
}

void hkKdTreeReleaseArrays(hkKdTree& tree) {
    tree.primitives.clear();
    hkArrayFreeStorage(tree.primitives, sizeof(hkKdTreePrimitive));
    tree.nodes.clear();
    hkArrayFreeStorage(tree.nodes, sizeof(hkKdTreeNode));
}

void hkKdTreeInvalidatePrimitive(hkKdTree& tree, hkUint32 id) {
    for (int i = 0; i < tree.primitives.getSize(); ++i) {
        hkKdTreePrimitive& p = tree.primitives[i];
        if (p.getId() == id) {
            p.minX = p.minY = p.minZ = 0xffff;
            p.maxX = p.maxY = p.maxZ = 0;
            return;
        }
    }
}

namespace {

bool kdTreeQueryOverlaps(const hkAabb& box, const hkAabb& query) {
    for (int a = 0; a < 3; ++a)
        if (!(box.max(a) >= query.min(a) && query.max(a) >= box.min(a)))
            return false;
    return true;
}

// Appends to an array or fills a bounded buffer; full() stops the walk.
struct KdTreeQuerySink {
    hkArray<hkUint32>* hits;
    hkUint32* buffer;
    int capacity;
    int count;

    void add(hkUint32 id) {
        if (hits)
            hits->pushBack(id);
        else
            buffer[count] = id;
        ++count;
    }
    bool full() const { return !hits && count >= capacity; }
};

// Tests a leaf's primitives; false when the sink filled up.
bool kdTreeQueryLeaf(const hkKdTree& tree, const hkKdTreeNode& leaf, const hkAabb& query, KdTreeQuerySink& sink) {
    if (!leaf.isFilledLeaf())
        return true;
    for (hkUint32 i = 0; i < leaf.word1; ++i) {
        const hkKdTreePrimitive& p = tree.primitives[int(leaf.word0 + i)];
        if (p.isEmpty())
            continue;
        hkAabb box;
        tree.getPrimitiveAabb(p, box);
        if (kdTreeQueryOverlaps(box, query)) {
            sink.add(p.getId());
            if (sink.full())
                return false;
        }
    }
    return true;
}

// Which children a query box can reach: 1 left, 2 right.
int kdTreeQueryChildren(const hkKdTree& tree, const hkKdTreeNode& node, const hkAabb& query) {
    const int a = node.getAxis();
    if (tree.planeToWorld(a, node.getRightMin()) > query.max(a))
        return 1;
    if (tree.planeToWorld(a, node.getLeftMax()) < query.min(a))
        return 2;
    return 3;
}

bool kdTreeQueryRecurse(const hkKdTree& tree, int index, const hkAabb& query, KdTreeQuerySink& sink) {
    const hkKdTreeNode& node = tree.nodes[index];
    if (!node.isInternal())
        return kdTreeQueryLeaf(tree, node, query, sink);
    const int left = index + node.getLeftOffset();
    const int reach = kdTreeQueryChildren(tree, node, query);
    if ((reach & 1) && !kdTreeQueryRecurse(tree, left, query, sink))
        return false;
    return !(reach & 2) || kdTreeQueryRecurse(tree, left + 1, query, sink);
}

int kdTreeQueryStack(const hkKdTree& tree, const hkAabb& query, KdTreeQuerySink& sink) {
    // A buffer of no capacity (its storage may be null) takes nothing.
    if (tree.nodes.isEmpty() || (!sink.hits && sink.capacity <= 0))
        return 0;
    const int depth = hkKdTreeStackCapacity(tree);
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    auto* stack = static_cast<hkUint32*>(memory.allocateStack((depth * 4 + 16) & ~15));
    // Without room in the stack area each left side is walked by recursion: the same hits in the same order.
    const int capacity = stack ? depth : 0;
    int top = 0;
    int index = 0;
    for (;;) {
        const hkKdTreeNode& node = tree.nodes[index];
        if (node.isInternal()) {
            const int left = index + node.getLeftOffset();
            const int reach = kdTreeQueryChildren(tree, node, query);
            if (reach == 3) {
                if (top < capacity) {
                    stack[top++] = hkUint32(left + 1);
                } else if (!kdTreeQueryRecurse(tree, left, query, sink)) {
                    // A tree deeper than its recorded depth: finish the left side by recursion instead of
                    // writing past the stack.
                    break;
                } else {
                    index = left + 1;
                    continue;
                }
            }
            index = reach == 2 ? left + 1 : left;
            continue;
        }
        if (!kdTreeQueryLeaf(tree, node, query, sink) || top == 0)
            break;
        index = int(stack[--top]);
    }
    if (stack)
        memory.deallocateStack(stack);
    return sink.count;
}

} // namespace

void hkKdTreeQueryAabb(const hkKdTree& tree, const hkAabb& aabb, hkArray<hkUint32>& hits) {
    HK_TIMER_BEGIN("queryAabb");
    KdTreeQuerySink sink{&hits, nullptr, 0, 0};
    kdTreeQueryStack(tree, aabb, sink);
    HK_TIMER_END();
}

int hkKdTreeQueryAabbToBuffer(const hkKdTree& tree, const hkAabb& aabb, hkUint32* buffer, int capacity) {
    KdTreeQuerySink sink{nullptr, buffer, capacity, 0};
    return kdTreeQueryStack(tree, aabb, sink);
}

void hkKdTreeQueryAabbRecursive(const hkKdTree& tree, const hkAabb& aabb, hkArray<hkUint32>& hits) {
    if (tree.nodes.isEmpty())
        return;
    KdTreeQuerySink sink{&hits, nullptr, 0, 0};
    kdTreeQueryRecurse(tree, 0, aabb, sink);
}
