/*
 * Checks a union-find kept in a caller's array of parents. While groups are being united, a root
 * holds minus its group's size and other elements hold the index of a parent. Assigning groups
 * then rewrites the same array to group numbers and fills in the sizes, which sorting, moving the
 * biggest group and reindexing work from, so it has to come before them. A last test compares the
 * groups with components found by a plain search.
 */
#include "Common/Base/Algorithm/UnionFind/hkUnionFind.h"

#include "support/BaseTestContext.h"

#include <algorithm>
#include <random>
#include <vector>

namespace {
// Thread memory with a stack area for the scratch the grouping operations take.
class UnionFindTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        m_threadMemory->setStackArea(m_stack, sizeof(m_stack));
    }

    std::vector<int> entries(const hkArray<int>& a) { return std::vector<int>(a.begin(), a.end()); }

    // Backs the thread memory's stack for the whole test, so it is a member and not a local of
    // SetUp().
    alignas(16) char m_stack[4096];
};

TEST_F(UnionFindTest, UniteMakesTheLowerIndexTheRoot) {
    hkArray<int> parents;
    hkUnionFind uf(parents, 4);
    EXPECT_EQ(entries(parents), (std::vector<int>{-1, -1, -1, -1}));
    uf.unite(3, 1);
    EXPECT_EQ(entries(parents), (std::vector<int>{-1, -2, -1, 1}));
    uf.unite(1, 3); // already one group
    EXPECT_EQ(entries(parents), (std::vector<int>{-1, -2, -1, 1}));
    // Element 3 leads to root 1, which is lower than 2, so 2 is hung under 1 and the root's count
    // goes from -2 to -3.
    uf.unite(2, 3);
    EXPECT_EQ(entries(parents), (std::vector<int>{-1, -3, 1, 1}));
    EXPECT_EQ(uf.findRootWithPathCompression(2), 1);
    EXPECT_TRUE(reports().empty());
}

TEST_F(UnionFindTest, PathCompressionPointsThePathAtTheRoot) {
    hkArray<int> parents;
    hkUnionFind uf(parents, 5);
    // A chain 4 -> 3 -> 2 -> 1 -> 0 built by hand.
    for (int i = 1; i < 5; i++) {
        parents[i] = i - 1;
    }
    // Keeps the root convention: minus the five elements of the chain.
    parents[0] = -5;
    EXPECT_EQ(uf.findRootWithPathCompression(4), 0);
    EXPECT_EQ(entries(parents), (std::vector<int>{-5, 0, 0, 0, 0}));
}

TEST_F(UnionFindTest, AssignGroupsNumbersGroupsByTheirLowestElement) {
    hkArray<int> parents;
    hkUnionFind uf(parents, 3);
    uf.unite(0, 2);
    hkArray<int> sizes;
    ASSERT_EQ(uf.assignGroups(sizes), HK_SUCCESS);
    // The array now holds group numbers, not parents: elements 0 and 2 are group 0, element 1 is
    // group 1.
    EXPECT_EQ(entries(parents), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(entries(sizes), (std::vector<int>{2, 1}));

    hkArray<int> elements;
    ASSERT_EQ(uf.sortByGroupId(sizes, elements), HK_SUCCESS);
    // Elements come out group by group, in ascending order within a group.
    EXPECT_EQ(entries(elements), (std::vector<int>{0, 2, 1}));
}

TEST_F(UnionFindTest, MoveBiggestGroupToIndexZeroTakesTheFirstOfEquals) {
    hkArray<int> parents;
    hkUnionFind uf(parents, 7);
    // Groups {0}, {1, 2, 3}, {4, 5, 6}: sizes 1, 3, 3.
    uf.unite(1, 2);
    uf.unite(2, 3);
    uf.unite(4, 5);
    uf.unite(6, 4);
    hkArray<int> sizes;
    ASSERT_EQ(uf.assignGroups(sizes), HK_SUCCESS);
    // Groups 1 and 2 tie at three elements and the first wins. It swaps numbers with group 0, and
    // the return value is its old number.
    EXPECT_EQ(uf.moveBiggestGroupToIndexZero(sizes), 1);
    EXPECT_EQ(entries(sizes), (std::vector<int>{3, 1, 3}));
    EXPECT_EQ(entries(parents), (std::vector<int>{1, 0, 0, 0, 2, 2, 2}));
    // Group 0 is now the biggest: nothing moves.
    EXPECT_EQ(uf.moveBiggestGroupToIndexZero(sizes), 0);
    EXPECT_EQ(entries(parents), (std::vector<int>{1, 0, 0, 0, 2, 2, 2}));
}

TEST_F(UnionFindTest, ReindexMergesGroupsAndTheirSizes) {
    hkArray<int> parents;
    hkUnionFind uf(parents, 5);
    uf.unite(1, 3);
    hkArray<int> sizes;
    ASSERT_EQ(uf.assignGroups(sizes), HK_SUCCESS); // groups 0, 1, 2, 1, 3; sizes 1, 2, 1, 1
    hkArray<int> map;
    // One entry per old group, giving its new number. Old groups 1 and 3 become group 0 with 2 + 1
    // elements, old groups 0 and 2 become group 1 with 1 + 1.
    for (int g : {1, 0, 1, 0}) {
        map.pushBack(g);
    }
    ASSERT_EQ(uf.reindex(map, 2, sizes), HK_SUCCESS);
    EXPECT_EQ(entries(parents), (std::vector<int>{1, 0, 1, 0, 0}));
    EXPECT_EQ(entries(sizes), (std::vector<int>{3, 2}));
    hkArray<int> elements;
    ASSERT_EQ(uf.sortByGroupId(sizes, elements), HK_SUCCESS);
    EXPECT_EQ(entries(elements), (std::vector<int>{1, 3, 4, 0, 2}));
    // The scratch went back to the stack area.
    EXPECT_EQ(m_threadMemory->getStack().m_current, m_stack);
}

TEST_F(UnionFindTest, GroupsEqualConnectedComponentsOfRandomPairs) {
    // A fixed seed makes a failure repeatable.
    std::mt19937 engine(11);
    for (int n : {1, 2, 10, 200}) {
        SCOPED_TRACE(n);
        hkArray<int> parents;
        hkUnionFind uf(parents, n);
        // Reference: the smallest element reachable, by repeated relaxation over the pairs.
        std::vector<std::pair<int, int>> pairs(n / 2 + 1);
        for (auto& [a, b] : pairs) {
            a = int(engine() % n);
            b = int(engine() % n);
            uf.unite(a, b);
        }
        std::vector<int> smallest(n);
        for (int i = 0; i < n; i++) {
            smallest[i] = i;
        }
        // Runs until a whole pass changes nothing, since a lower index may need several passes to
        // travel along a chain of pairs.
        for (bool changed = true; changed;) {
            changed = false;
            for (auto [a, b] : pairs) {
                const int m = std::min(smallest[a], smallest[b]);
                changed |= smallest[a] != m || smallest[b] != m;
                smallest[a] = smallest[b] = m;
            }
        }
        hkArray<int> sizes;
        ASSERT_EQ(uf.assignGroups(sizes), HK_SUCCESS);
        std::vector<int> groupOfRoot(n, -1);
        std::vector<int> expectedSizes;
        for (int i = 0; i < n; i++) {
            // The smallest element of a component is met before its other members, so its group
            // number exists by the time they look it up.
            if (smallest[i] == i) {
                groupOfRoot[i] = int(expectedSizes.size());
                expectedSizes.push_back(0);
            }
            expectedSizes[groupOfRoot[smallest[i]]]++;
            ASSERT_EQ(parents[i], groupOfRoot[smallest[i]]) << i;
        }
        EXPECT_EQ(entries(sizes), expectedSizes);
    }
}
} // namespace
