#pragma once
// Kd-tree test helpers: a build input over a vector of 16-bit boxes, random box sets of several shapes, the
// single-threaded and four-way builds as a caller runs them, and a check of a built tree's invariants.
#include "Collide/KdTree/Build/hkKdTreeBuilder.h"
#include "support/BaseTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

// Ids are 1000 + index, so an id is never mistaken for an index.
class VectorKdMediator : public hkKdTreeBuildInput::Mediator {
public:
    explicit VectorKdMediator(std::vector<hkKdTreePrimitive> entries) : boxes(std::move(entries)) {}
    int getNumPrimitives() const override { return int(boxes.size()); }
    hkUint32 getPrimitiveId(int index) const override { return 1000u + hkUint32(index); }
    void getPrimitiveBox(hkUint32 id, hkKdTreePrimitive& out) const override { out = boxes[id - 1000u]; }
    std::vector<hkKdTreePrimitive> boxes;
};

enum class KdBoxSet { Uniform, Clustered, Identical, Flat };

inline const char* kdBoxSetName(KdBoxSet s) {
    switch (s) {
    case KdBoxSet::Uniform:
        return "Uniform";
    case KdBoxSet::Clustered:
        return "Clustered";
    case KdBoxSet::Identical:
        return "Identical";
    default:
        return "Flat";
    }
}

inline hkKdTreePrimitive kdBox(int x0, int y0, int z0, int x1, int y1, int z1) {
    hkKdTreePrimitive p{};
    p.minX = hkUint16(x0), p.minY = hkUint16(y0), p.minZ = hkUint16(z0);
    p.maxX = hkUint16(x1), p.maxY = hkUint16(y1), p.maxZ = hkUint16(z1);
    return p;
}

inline std::vector<hkKdTreePrimitive> makeKdBoxes(KdBoxSet set, int n, unsigned seed) {
    std::mt19937 rng(seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<hkKdTreePrimitive> boxes;
    std::vector<int> centres;
    for (int c = 0; c < 3 * 6; ++c)
        centres.push_back(uniform(4000, 61000));
    for (int i = 0; i < n; ++i) {
        int lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            int size = uniform(0, 1500);
            int start;
            switch (set) {
            case KdBoxSet::Uniform:
                start = uniform(0, 65535 - size);
                break;
            case KdBoxSet::Clustered:
                start = centres[(i % 6) * 3 + a] + uniform(-2000, 2000);
                size = uniform(0, 300);
                break;
            case KdBoxSet::Identical:
                start = 30000;
                size = 500;
                break;
            default:
                // Flat on y: every box in one plane.
                start = a == 1 ? 32000 : uniform(0, 65535 - size);
                size = a == 1 ? 0 : size;
                break;
            }
            lo[a] = start;
            hi[a] = start + size;
        }
        boxes.push_back(kdBox(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]));
    }
    return boxes;
}

struct KdBuiltTree {
    hkKdTree tree;
    KdBuiltTree() = default;
    ~KdBuiltTree() { hkKdTreeReleaseArrays(tree); }
};

inline hkKdTreeBuildParams makeKdParams(int n, bool distributed, const hkAabb& box) {
    hkKdTreeBuildParams params;
    hkKdTreeInitBuildParams(params);
    params.numPrimitives = n;
    params.distributed = distributed ? 1 : 0;
    params.aabb = box;
    return params;
}

inline hkAabb kdDefaultTreeBox() {
    return hkAabb(hkVector4(-100.0f, -50.0f, -200.0f, 0.0f), hkVector4(100.0f, 150.0f, 0.0f, 0.0f));
}

// Guard words written past the node array before the build, to see that nothing writes there.
inline constexpr int KD_GUARD_NODES = 8;
inline constexpr hkUint32 KD_GUARD_WORD = 0xdeadbeefu;

inline void kdWriteGuards(hkKdTree& tree) {
    const int size = tree.nodes.getSize();
    tree.nodes.reserveExactly(size + KD_GUARD_NODES);
    for (int i = 0; i < KD_GUARD_NODES; ++i)
        tree.nodes.begin()[size + i] = {KD_GUARD_WORD, KD_GUARD_WORD};
}

inline bool kdGuardsIntact(const hkKdTree& tree) {
    for (int i = 0; i < KD_GUARD_NODES; ++i) {
        const hkKdTreeNode& g = tree.nodes.begin()[tree.nodes.getSize() + i];
        if (g.word0 != KD_GUARD_WORD || g.word1 != KD_GUARD_WORD)
            return false;
    }
    return true;
}

// The single-threaded build as a caller runs it.
inline void kdBuildSingle(hkKdTree& tree, const hkKdTreeBuildInput::Mediator& mediator, const hkAabb& box,
                          bool guards = true) {
    const int n = mediator.getNumPrimitives();
    hkKdTreeConstruct(tree, makeKdParams(n, false, box));
    if (guards)
        kdWriteGuards(tree);
    hkKdTreeBuildArrays arrays;
    hkKdTreeAllocBuildArrays(arrays, n);
    hkKdTreeGatherPrimitives(mediator, 0, n, arrays.source);
    hkKdTreeBuildFromArrays(arrays, tree);
    hkKdTreeFreeBuildArrays(arrays, n);
}

inline void kdBuildFourWay(hkKdTree& tree, const hkKdTreeBuildInput::Mediator& mediator, const hkAabb& box,
                           bool guards = true) {
    hkKdTreeConstruct(tree, makeKdParams(mediator.getNumPrimitives(), true, box));
    if (guards)
        kdWriteGuards(tree);
    hkKdTreeBuildFourWay(mediator, tree);
}

// Walks the tree, checking that every node and primitive index is inside its array, that leaves cover the
// primitive array once in leaf order and that each primitive lies inside all its ancestors' planes; returns
// the measured depth (0 for an unbuilt tree).
struct KdTreeCheck {
    const hkKdTree& tree;
    int nextPrimitive = 0;
    std::string fault;

    struct Bound {
        int axis;
        bool left;
        int plane;
    };

    int walk(int index, std::vector<Bound>& bounds) {
        if (!fault.empty())
            return 0;
        if (index < 0 || index >= tree.nodes.getSize()) {
            fault = "node index " + std::to_string(index) + " outside the array";
            return 0;
        }
        const hkKdTreeNode& n = tree.nodes[index];
        if (n.isInternal()) {
            if (n.getAxis() > 2) {
                fault = "axis 3";
                return 0;
            }
            const int left = index + n.getLeftOffset();
            bounds.push_back({n.getAxis(), true, n.getLeftMax()});
            const int l = walk(left, bounds);
            bounds.back() = {n.getAxis(), false, n.getRightMin()};
            const int r = walk(left + 1, bounds);
            bounds.pop_back();
            return 1 + std::max(l, r);
        }
        if (!n.isFilledLeaf())
            return 1;
        if (int(n.word0) != nextPrimitive) {
            fault = "leaf at " + std::to_string(n.word0) + ", expected " + std::to_string(nextPrimitive);
            return 1;
        }
        nextPrimitive += int(n.word1);
        if (nextPrimitive > tree.primitives.getSize()) {
            fault = "leaf past the primitive array";
            return 1;
        }
        for (int i = int(n.word0); i < nextPrimitive; ++i)
            for (const Bound& b : bounds) {
                const hkKdTreePrimitive& p = tree.primitives[i];
                if (b.left ? p.getMax(b.axis) > b.plane : p.getMin(b.axis) < b.plane)
                    fault = "primitive " + std::to_string(i) + " outside an ancestor's plane";
            }
        return 1;
    }
};

// Empty when the tree over `expected` (ids 1000 + index) is sound.
inline std::string kdCheckTree(const hkKdTree& tree, const std::vector<hkKdTreePrimitive>& expected) {
    KdTreeCheck check{tree, 0, {}};
    std::vector<KdTreeCheck::Bound> bounds;
    const int depth = check.walk(0, bounds);
    if (!check.fault.empty())
        return check.fault;
    if (check.nextPrimitive != int(expected.size()))
        return "leaves cover " + std::to_string(check.nextPrimitive) + " primitives";
    if (!expected.empty() && depth != tree.depth)
        return "depth " + std::to_string(tree.depth) + ", measured " + std::to_string(depth);
    std::vector<hkUint32> ids;
    for (int i = 0; i < tree.primitives.getSize(); ++i) {
        const hkKdTreePrimitive& p = tree.primitives[i];
        const hkUint32 id = p.getId();
        if (id < 1000 || id >= 1000 + expected.size())
            return "unknown id " + std::to_string(id);
        const hkKdTreePrimitive& e = expected[id - 1000];
        for (int a = 0; a < 3; ++a)
            if (p.getMin(a) != e.getMin(a) || p.getMax(a) != e.getMax(a))
                return "box of id " + std::to_string(id) + " changed";
        ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
        return "a primitive appears twice";
    return "";
}

// The box sets that run a build out of node room two ways: the balanced fallback (identical boxes) and the
// grouped top split (uniform boxes).
struct KdNoRoomCase {
    const char* name;
    KdBoxSet set;
};
inline constexpr KdNoRoomCase kdNoRoomCases[] = {{"fallback", KdBoxSet::Identical},
                                                 {"grouped split", KdBoxSet::Uniform}};

// A tree over n primitives constructed for a single-threaded build (no room for a four-way or distributed build's
// top nodes), its guards written.
inline void kdConstructWithoutRoom(hkKdTree& tree, int n) {
    hkKdTreeBuildParams params = makeKdParams(n, false, kdDefaultTreeBox());
    params.primitivesPerLeafBucket = 0;
    hkKdTreeConstruct(tree, params);
    kdWriteGuards(tree);
}

// Empty when a build that ran out of node room ended soundly: one Error naming the balanced fallback, an empty
// unbuilt tree (depth -1, an empty leaf at the root, no hits) and nothing written past the node array.
inline std::string kdCheckFallbackEnd(const std::vector<RecordingError::Report>& reports, const hkKdTree& tree) {
    if (reports.size() != 1)
        return std::to_string(reports.size()) + " reports";
    const RecordingError::Report& r = reports[0];
    if (r.kind != hkError::MESSAGE_ERROR || r.id != 0x5010D60Cu ||
        r.text != "Not enough memory allocated for balanced fallback")
        return "report " + std::to_string(r.id) + ": " + r.text;
    if (tree.depth != -1 || tree.nodes[0].word0 != 0x7fffffffu)
        return "depth " + std::to_string(tree.depth) + ", root word " + std::to_string(tree.nodes[0].word0);
    if (!kdGuardsIntact(tree))
        return "written past the node array";
    hkArray<hkUint32> hits;
    hkKdTreeQueryAabb(tree, kdDefaultTreeBox(), hits);
    return hits.getSize() == 0 ? "" : std::to_string(hits.getSize()) + " hits";
}
