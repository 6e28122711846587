// The kd-tree build by the job chain: its edge cases on one thread, random sets on one thread and on the master
// with four workers against the single-threaded build, the chain's single completion signal, and a build whose
// node array is too small ending with an empty tree.
#include "support/BaseTestContext.h"
#include "support/KdTreeJobBuildStarter.h"

#include "Collide/Query/Caster/hkpCollidableMediator.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

namespace {

class KdTreeBuildJobTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        stackArea.resize(STACK_AREA_BYTES / sizeof(hkVector4));
        m_threadMemory->setStackArea(stackArea.data(), STACK_AREA_BYTES);
        queue = kdMakeJobQueue();
    }
    void TearDown() override {
        queue.reset();
        m_threadMemory->setStackArea(nullptr, 0);
        BaseTestContext::TearDown();
    }
    static constexpr int STACK_AREA_BYTES = 1 << 20;
    std::vector<hkVector4> stackArea;
    std::unique_ptr<hkJobQueue> queue;
};

// Every primitive once in leaf order, inside its ancestors' planes, the measured depth, the ids those of the
// collidables.
std::string kdJobCheckTree(const hkKdTree& tree, const hkArray<hkpCollidable*>& collidables) {
    KdTreeCheck check{tree, 0, {}};
    std::vector<KdTreeCheck::Bound> bounds;
    const int depth = check.walk(0, bounds);
    if (!check.fault.empty())
        return check.fault;
    if (check.nextPrimitive != collidables.getSize())
        return "leaves cover " + std::to_string(check.nextPrimitive) + " primitives";
    if (collidables.getSize() > 0 && depth != tree.depth)
        return "depth " + std::to_string(tree.depth) + ", measured " + std::to_string(depth);
    std::multiset<hkUint32> expected, found;
    for (hkpCollidable* c : collidables)
        expected.insert(c->broadPhaseHandle.getSerial());
    for (const hkKdTreePrimitive& p : tree.primitives)
        found.insert(p.getId());
    return expected == found ? "" : "the tree's ids are not the collidables'";
}

std::vector<hkUint32> kdJobQuery(const hkKdTree& tree, const hkAabb& box) {
    hkArray<hkUint32> hits;
    hkKdTreeQueryAabb(tree, box, hits);
    std::vector<hkUint32> sorted(hits.begin(), hits.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// The nodes reachable from the roots agree (unreached nodes hold whatever the array held).
bool kdJobSameNodes(const hkKdTree& a, const hkKdTree& b, int ia, int ib) {
    const hkKdTreeNode& na = a.nodes[ia];
    const hkKdTreeNode& nb = b.nodes[ib];
    if (na.isInternal() != nb.isInternal())
        return false;
    if (!na.isInternal())
        return na.word0 == nb.word0 && na.word1 == nb.word1;
    if (na.getAxis() != nb.getAxis() || na.word1 != nb.word1)
        return false;
    const int la = ia + na.getLeftOffset(), lb = ib + nb.getLeftOffset();
    return kdJobSameNodes(a, b, la, lb) && kdJobSameNodes(a, b, la + 1, lb + 1);
}

TEST_F(KdTreeBuildJobTest, EdgeCases) {
    struct Case {
        int n;
        // Expected: depth entries after the chain, the first three node counts' growth over 2 x size.
        int depthEntry;
        int countGrowth;
    };
    // 0: no setup job, the coordinator signals; 3: the distributed build builds the leaf itself; 9 with 4 spare
    // nodes: spare share 1, so the first three node counts grow by 2.
    const Case cases[] = {{0, -1, 0}, {3, 1, 0}, {9, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const std::vector<hkKdTreePrimitive> boxes = makeKdBoxes(KdBoxSet::Uniform, c.n, 3);
        KdBoxCollidables collidables(boxes);
        KdBuiltTree built;
        hkKdTreeConstruct(built.tree, makeKdParams(c.n, true, kdDefaultTreeBox()));
        kdWriteGuards(built.tree);
        const KdJobBuildOutcome outcome = kdRunBuildChain(built.tree, collidables.pointers.begin(), *queue, nullptr);
        EXPECT_EQ(outcome.doneCount, 1);
        EXPECT_TRUE(kdGuardsIntact(built.tree));
        EXPECT_EQ(kdJobCheckTree(built.tree, collidables.pointers), "");
        if (c.n <= 7) {
            for (int d : outcome.depths)
                EXPECT_EQ(d, c.depthEntry);
            continue;
        }
        EXPECT_EQ(built.tree.numSpareNodes, 4);
        // Each count is 2 x its sub-tree's size; the first three carry the rounded share on top.
        int total = 0;
        for (int k = 0; k < 4; ++k)
            total += outcome.nodeCounts[k];
        EXPECT_EQ(total, 2 * c.n + 3 * c.countGrowth);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(outcome.nodeCounts[k] % 2, 0);
    }
    EXPECT_TRUE(reports().empty());
}

struct KdJobBuildCase {
    int n;
    KdBoxSet set;
    int workers;
};

class KdTreeRandomJobBuildTest : public KdTreeBuildJobTest, public ::testing::WithParamInterface<KdJobBuildCase> {};

// The job build queries exactly like the single-threaded build of the same collidables and writes nothing past
// its node array (numNodes + 3).
TEST_P(KdTreeRandomJobBuildTest, QueriesLikeTheSingleThreadedBuild) {
    const KdJobBuildCase& c = GetParam();
    const std::vector<hkKdTreePrimitive> boxes = makeKdBoxes(c.set, c.n, unsigned(c.n) * 11 + unsigned(c.set));
    KdBoxCollidables collidables(boxes);
    std::unique_ptr<WorkerThreadPool> pool;
    if (c.workers > 0)
        pool = std::make_unique<WorkerThreadPool>(m_pool, c.workers);

    KdBuiltTree single;
    {
        hkpCollidableMediator mediator(&collidables.pointers, nullptr);
        kdBuildSingle(single.tree, mediator, kdDefaultTreeBox());
    }
    KdBuiltTree jobs;
    hkKdTreeConstruct(jobs.tree, makeKdParams(c.n, true, kdDefaultTreeBox()));
    kdWriteGuards(jobs.tree);
    const KdJobBuildOutcome outcome = kdRunBuildChain(jobs.tree, collidables.pointers.begin(), *queue, pool.get());
    EXPECT_EQ(outcome.doneCount, 1);
    EXPECT_TRUE(kdGuardsIntact(jobs.tree));
    ASSERT_EQ(kdJobCheckTree(jobs.tree, collidables.pointers), "");

    std::mt19937 rng(unsigned(c.n));
    std::uniform_real_distribution<float> x(-100.0f, 100.0f), y(-50.0f, 150.0f), z(-200.0f, 0.0f),
        size(0.0f, 20.0f);
    int mismatches = 0;
    for (int q = 0; q < 300; ++q) {
        const hkVector4 lo(x(rng), y(rng), z(rng), 0.0f);
        const hkVector4 hi(lo(0) + size(rng), lo(1) + size(rng), lo(2) + size(rng), 0.0f);
        mismatches += kdJobQuery(jobs.tree, hkAabb(lo, hi)) != kdJobQuery(single.tree, hkAabb(lo, hi));
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(kdJobQuery(jobs.tree, kdDefaultTreeBox()).size(), size_t(c.n));
    EXPECT_TRUE(reports().empty());
}

std::vector<KdJobBuildCase> kdJobBuildCases() {
    std::vector<KdJobBuildCase> cases;
    for (int n : {1, 7, 8, 100, 10000, 100000})
        for (KdBoxSet set : {KdBoxSet::Uniform, KdBoxSet::Clustered, KdBoxSet::Identical, KdBoxSet::Flat})
            for (int workers : {0, 4})
                cases.push_back({n, set, workers});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sets, KdTreeRandomJobBuildTest, ::testing::ValuesIn(kdJobBuildCases()),
                         [](const ::testing::TestParamInfo<KdJobBuildCase>& info) {
                             return std::string(kdBoxSetName(info.param.set)) + std::to_string(info.param.n) +
                                    "Workers" + std::to_string(info.param.workers);
                         });

// Twenty chains in a row on the same workers build the same tree, each signalling once.
TEST_F(KdTreeBuildJobTest, RepeatedChainsOnFourWorkers) {
    const std::vector<hkKdTreePrimitive> boxes = makeKdBoxes(KdBoxSet::Clustered, 10000, 17);
    KdBoxCollidables collidables(boxes);
    WorkerThreadPool pool(m_pool, 4);
    KdBuiltTree first;
    hkKdTreeConstruct(first.tree, makeKdParams(10000, true, kdDefaultTreeBox()));
    kdRunBuildChain(first.tree, collidables.pointers.begin(), *queue, &pool);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        KdBuiltTree again;
        hkKdTreeConstruct(again.tree, makeKdParams(10000, true, kdDefaultTreeBox()));
        const KdJobBuildOutcome outcome = kdRunBuildChain(again.tree, collidables.pointers.begin(), *queue, &pool);
        EXPECT_EQ(outcome.doneCount, 1);
        EXPECT_EQ(again.tree.depth, first.tree.depth);
        EXPECT_TRUE(kdJobSameNodes(again.tree, first.tree, 0, 0));
        EXPECT_EQ(std::memcmp(again.tree.primitives.begin(), first.tree.primitives.begin(),
                              size_t(first.tree.primitives.getSize()) * sizeof(hkKdTreePrimitive)),
                  0);
    }
    EXPECT_TRUE(reports().empty());
}

// A node array without room for the top split (a tree constructed for a single-threaded build) ends the chain
// with one Error, an empty unbuilt tree and one signal, writing nothing past the array.
TEST_F(KdTreeBuildJobTest, TooSmallNodeArrayEndsWithAnEmptyTree) {
    for (const KdNoRoomCase& c : kdNoRoomCases) {
        SCOPED_TRACE(c.name);
        m_error.reports.clear();
        KdBoxCollidables collidables(makeKdBoxes(c.set, 100, 5));
        KdBuiltTree built;
        kdConstructWithoutRoom(built.tree, 100);
        const KdJobBuildOutcome outcome = kdRunBuildChain(built.tree, collidables.pointers.begin(), *queue, nullptr);
        EXPECT_EQ(outcome.doneCount, 1);
        EXPECT_EQ(kdCheckFallbackEnd(reports(), built.tree), "");
    }
}

} // namespace
