// The kd-tree's format and construction, the builder's edge cases, and random builds of every size and shape
// checked for their invariants, single-threaded and four-way.
#include "support/BaseTestContext.h"
#include "support/KdTreeTestUtil.h"

#include "Collide/KdTree/hkKdTreeCast.h"

#include <bit>
#include <functional>

namespace {

class KdTreeBuildTest : public BaseTestContext {};

TEST_F(KdTreeBuildTest, FormatConstantsAndConstruction) {
    EXPECT_EQ(std::bit_cast<hkUint32>(HK_KD_TREE_INV_QUANT), 0x37800080u);
    hkKdTreeBuildParams params;
    hkKdTreeInitBuildParams(params);
    EXPECT_EQ(params.numPrimitives, -1);
    EXPECT_EQ(params.primitivesPerLeafBucket, 2);
    EXPECT_EQ(params.distributed, 1);
    EXPECT_EQ(std::bit_cast<hkUint32>(params.aabb.min(0)), 0x7F7FFFEEu);
    EXPECT_EQ(std::bit_cast<hkUint32>(params.aabb.max(3)), 0xFF7FFFEEu);

    struct Case {
        int n;
        int bucket;
        bool distributed;
        int reserved, spare, nodes;
    };
    // A distributed tree carries three nodes of rounding room beyond its reserved and spare nodes.
    const Case cases[] = {
        {10, 2, false, 20, 5, 25}, {10, 2, true, 28, 5, 36}, {10, 0, false, 20, 0, 20},
        {0, 2, false, 0, 0, 2},    {1, 3, false, 2, 0, 2},   {0, 2, true, 8, 0, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        hkKdTree tree;
        hkKdTreeBuildParams p = makeKdParams(c.n, c.distributed, kdDefaultTreeBox());
        p.primitivesPerLeafBucket = hkUint8(c.bucket);
        hkKdTreeConstruct(tree, p);
        EXPECT_EQ(tree.numReservedNodes, c.reserved);
        EXPECT_EQ(tree.numSpareNodes, c.spare);
        EXPECT_EQ(tree.nodes.getSize(), c.nodes);
        EXPECT_EQ(tree.primitives.getSize(), c.n);
        EXPECT_EQ(tree.depth, -1);
        EXPECT_EQ(tree.nodes[0].word0, 0x7fffffffu);
        EXPECT_EQ(tree.nodes[0].word1, 0u);
        hkKdTreeReleaseArrays(tree);
        EXPECT_EQ(tree.nodes.getSize(), 0);
    }
}

// Edge cases of the builder, each on a small hand-made set.
TEST_F(KdTreeBuildTest, BuilderEdgeCases) {
    const int full = 65535;
    struct Case {
        const char* name;
        std::vector<hkKdTreePrimitive> boxes;
        std::function<void(const hkKdTree&)> check;
    };
    std::vector<hkKdTreePrimitive> fiveAtMean;
    for (int i = 0; i < 5; ++i)
        fiveAtMean.push_back(kdBox(1000 + i, 0, 0, 50000 - i, 10, 10));
    // Eight boxes spanning the whole tree: every candidate plane cuts them all.
    std::vector<hkKdTreePrimitive> eightStraddling(8, kdBox(0, 0, 0, full, full, full));
    // Eight boxes high up on x and spanning y and z: cutting off the empty low x is cheapest.
    std::vector<hkKdTreePrimitive> highOnX;
    for (int i = 0; i < 8; ++i)
        highOnX.push_back(kdBox(60000 + 100 * i, 0, 0, 60050 + 100 * i, full, full));
    const Case cases[] = {
        {"no primitives",
         {},
         [](const hkKdTree& t) {
             EXPECT_EQ(t.depth, -1);
             EXPECT_EQ(t.nodes[0].word0, 0x7fffffffu);
         }},
        {"three make one leaf", makeKdBoxes(KdBoxSet::Uniform, 3, 1),
         [](const hkKdTree& t) {
             EXPECT_EQ(t.depth, 1);
             EXPECT_EQ(t.nodes[0].word0, 0u);
             EXPECT_EQ(t.nodes[0].word1, 3u);
         }},
        {"five all holding the mean stay one leaf", fiveAtMean,
         [](const hkKdTree& t) {
             EXPECT_EQ(t.depth, 1);
             EXPECT_EQ(t.nodes[0].word1, 5u);
         }},
        {"eight straddling split four and four in order", eightStraddling,
         [](const hkKdTree& t) {
             ASSERT_TRUE(t.nodes[0].isInternal());
             const hkKdTreeNode& l = t.nodes[t.nodes[0].getLeftOffset()];
             const hkKdTreeNode& r = t.nodes[t.nodes[0].getLeftOffset() + 1];
             EXPECT_EQ(l.word0, 0u);
             EXPECT_EQ(l.word1, 4u);
             EXPECT_EQ(r.word0, 4u);
             EXPECT_EQ(r.word1, 4u);
             for (int i = 0; i < 8; ++i)
                 EXPECT_EQ(t.primitives[i].getId(), 1000u + hkUint32(i));
         }},
        {"one-sided split leaves an empty leaf and drops the axis", highOnX,
         [](const hkKdTree& t) {
             ASSERT_TRUE(t.nodes[0].isInternal());
             EXPECT_EQ(t.nodes[0].getAxis(), 0);
             const int left = t.nodes[0].getLeftOffset();
             EXPECT_EQ(t.nodes[left].word0, 0x7fffffffu);
             // Below it x is no longer offered for a one-sided cut, though the right child's box still has
             // empty space on x.
             const hkKdTreeNode& right = t.nodes[left + 1];
             if (right.isInternal() && right.getAxis() == 0) {
                 const int rl = left + 1 + right.getLeftOffset();
                 EXPECT_TRUE(t.nodes[rl].isFilledLeaf() && t.nodes[rl + 1].isFilledLeaf());
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorKdMediator mediator(c.boxes);
        KdBuiltTree built;
        kdBuildSingle(built.tree, mediator, kdDefaultTreeBox());
        EXPECT_EQ(kdCheckTree(built.tree, c.boxes), "");
        EXPECT_TRUE(kdGuardsIntact(built.tree));
        c.check(built.tree);
    }
}

TEST_F(KdTreeBuildTest, ZeroExtentAxisBuildsSoundly) {
    // All boxes share one x, so below the first cut every node box has extent 0 on x.
    std::vector<hkKdTreePrimitive> boxes;
    for (int i = 0; i < 40; ++i)
        boxes.push_back(kdBox(7, 1000 * i, 500 * i, 7, 1000 * i + 900, 500 * i + 400));
    VectorKdMediator mediator(boxes);
    KdBuiltTree built;
    kdBuildSingle(built.tree, mediator, kdDefaultTreeBox());
    EXPECT_EQ(kdCheckTree(built.tree, boxes), "");
    EXPECT_TRUE(kdGuardsIntact(built.tree));
}

struct KdRandomBuildCase {
    int n;
    KdBoxSet set;
    bool fourWay;
};

class KdTreeRandomBuildTest : public BaseTestContext, public ::testing::WithParamInterface<KdRandomBuildCase> {};

TEST_P(KdTreeRandomBuildTest, EveryPrimitiveOnceInsideItsAncestorsPlanes) {
    const KdRandomBuildCase& c = GetParam();
    const std::vector<hkKdTreePrimitive> boxes = makeKdBoxes(c.set, c.n, unsigned(c.n) * 7 + unsigned(c.set));
    VectorKdMediator mediator(boxes);
    KdBuiltTree built;
    if (c.fourWay)
        kdBuildFourWay(built.tree, mediator, kdDefaultTreeBox());
    else
        kdBuildSingle(built.tree, mediator, kdDefaultTreeBox());
    EXPECT_EQ(kdCheckTree(built.tree, boxes), "");
    EXPECT_TRUE(kdGuardsIntact(built.tree));
    EXPECT_GE(built.tree.depth, 1);
    EXPECT_TRUE(reports().empty());
}

std::vector<KdRandomBuildCase> kdRandomBuildCases() {
    std::vector<KdRandomBuildCase> cases;
    for (int n : {1, 7, 8, 100, 10000, 100000})
        for (KdBoxSet set : {KdBoxSet::Uniform, KdBoxSet::Clustered, KdBoxSet::Identical, KdBoxSet::Flat})
            for (bool fourWay : {false, true})
                cases.push_back({n, set, fourWay});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sets, KdTreeRandomBuildTest, ::testing::ValuesIn(kdRandomBuildCases()),
                         [](const ::testing::TestParamInfo<KdRandomBuildCase>& info) {
                             return std::string(kdBoxSetName(info.param.set)) + std::to_string(info.param.n) +
                                    (info.param.fourWay ? "FourWay" : "Single");
                         });

// A four-way build whose node array lacks the eight top nodes (or the balanced fallback's room) reports one
// Error and leaves an empty, unbuilt tree instead of writing past the array.
TEST_F(KdTreeBuildTest, FourWayWithoutRoomEndsWithAnEmptyTree) {
    for (const KdNoRoomCase& c : kdNoRoomCases) {
        SCOPED_TRACE(c.name);
        m_error.reports.clear();
        VectorKdMediator mediator(makeKdBoxes(c.set, 100, 5));
        KdBuiltTree built;
        kdConstructWithoutRoom(built.tree, 100);
        hkKdTreeBuildFourWay(mediator, built.tree);
        EXPECT_EQ(kdCheckFallbackEnd(reports(), built.tree), "");
    }
}

// A tree set up in storage that held another tree: every node, the reserved room too, reads as an empty leaf, so
// nothing of the old tree's internal nodes is left for a reader of the whole array (or a copy of its bytes).
TEST_F(KdTreeBuildTest, NodesSetUpInUsedStorageHoldNothingOfTheOldTree) {
    hkArray<hkKdTreeNode> nodes;
    nodes.setSize(64);
    for (int i = 0; i < nodes.getSize(); ++i)
        nodes[i] = {hkKdTreeNode::INTERNAL_BIT | 0x1234u, 0xdeadbeefu};
    nodes.clear();
    for (const int count : {0, 2, 40, 64}) {
        SCOPED_TRACE(count);
        hkKdTreeResetNodes(nodes, count);
        for (int i = 0; i < nodes.getSize(); ++i) {
            EXPECT_EQ(hkKdTreeNode::EMPTY_LEAF, nodes[i].word0) << "node " << i;
            EXPECT_EQ(0u, nodes[i].word1) << "node " << i;
        }
        nodes.clear();
    }
}

} // namespace
