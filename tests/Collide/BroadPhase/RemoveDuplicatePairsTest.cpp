// Pairs reported both as new and as removed in one update cancel; everything else stays, in order.
#include "support/BaseTestContext.h"

#include "Collide/BroadPhase/hkpBroadPhaseRemoveDuplicatePairs.h"

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

using PairList = std::vector<hkpBroadPhasePair>;

// Checks the cancelling of pairs that appear in both the new and the removed list of one update.
// Pairs are built from a shared array of handles and passed through a helper that returns both
// lists as the function left them. Expected lists are worked out separately, for fixed cases with
// shared and swapped pairs, for many copies of one pair and for random lists. The comparisons are
// on whole lists, so order and the orientation of surviving pairs count too.
class RemoveDuplicatePairsTest : public BaseTestContext {
protected:
    std::vector<hkpTypedBroadPhaseHandle> handles{64, hkpTypedBroadPhaseHandle(1)};

    hkpBroadPhasePair pair(int a, int b) { return {&handles[a], &handles[b]}; }

    // Both arguments are input and output: they are copied into engine arrays, edited in place
    // there and copied back. Expected results must therefore be derived before the call.
    static void run(PairList& fresh, PairList& removed) {
        hkArray<hkpBroadPhasePair> n, r;
        for (const auto& p : fresh)
            n.pushBack(p);
        for (const auto& p : removed)
            r.pushBack(p);
        hkpBroadPhaseRemoveDuplicatePairs(n, r);
        fresh.assign(n.begin(), n.end());
        removed.assign(r.begin(), r.end());
    }
};

TEST_F(RemoveDuplicatePairsTest, SharedPairsLeaveBothListsInOrder) {
    // 40 new and 40 removed sharing 10, with the shared ones swapped in half of the cases; 40 takes the map, the
    // cut to 5 removed pairs the scan.
    for (const int numRemoved : {40, 5}) {
        PairList fresh, removed, expectedFresh, expectedRemoved;
        for (int i = 0; i < 40; ++i)
            fresh.push_back(pair(i, i + 1));
        for (int i = 0; i < numRemoved; ++i) {
            // With 40 removed pairs, i = 0, 4, ... 36 repeat the new pair (i, i + 1), ten in all;
            // with 5, only 0 and 4 do. The others use handles 50 to 59, which no new pair
            // contains: i = 13 gives (53, 41).
            const bool shared = i % 4 == 0 && i / 4 < 10;
            const int a = shared ? (i / 4) * 4 : 50 + (i % 10), b = shared ? a + 1 : 40 + i / 10;
            // Multiples of 8 are swapped, which is half of the shared pairs in the long list, so
            // matching has to ignore the order within a pair.
            removed.push_back(i % 8 == 0 ? pair(b, a) : pair(a, b));
            if (!shared)
                expectedRemoved.push_back(removed.back());
        }
        for (int i = 0; i < 40; ++i) {
            // The last condition covers the short list, where only the pairs at 0 and 4 were
            // really removed and 38 new ones stay.
            const bool shared = i % 4 == 0 && i / 4 < 10 && i < numRemoved;
            if (!shared)
                expectedFresh.push_back(fresh[i]);
        }
        run(fresh, removed);
        EXPECT_EQ(fresh, expectedFresh) << numRemoved;
        EXPECT_EQ(removed, expectedRemoved) << numRemoved;
    }
}

TEST_F(RemoveDuplicatePairsTest, ASwappedPairVanishesFromBoth) {
    // The same two handles in the opposite order are the same pair, so both lists end up empty.
    PairList fresh{pair(1, 2)}, removed{pair(2, 1)};
    run(fresh, removed);
    EXPECT_TRUE(fresh.empty());
    EXPECT_TRUE(removed.empty());
}

TEST_F(RemoveDuplicatePairsTest, ManyCopiesOfOnePairSpareTheOthers) {
    // 300 copies would carry an 8-bit count into the index of the first copy and cancel another pair.
    PairList fresh, removed;
    for (int i = 0; i < 40; ++i)
        fresh.push_back(pair(10 + i % 40, 11 + i % 40));
    const PairList others = fresh;
    // The copies go in at positions 1 to 30, scattered among the other pairs and never at the
    // front. The 300 removed ones are swapped and cancel them one for one, which must leave the 40
    // others in their old order.
    for (int i = 0; i < 300; ++i)
        fresh.insert(fresh.begin() + 1 + i % 30, pair(0, 1));
    for (int i = 0; i < 300; ++i)
        removed.push_back(pair(1, 0));
    run(fresh, removed);
    EXPECT_EQ(fresh, others);
    EXPECT_TRUE(removed.empty());
}

TEST_F(RemoveDuplicatePairsTest, BothMethodsEqualAMultisetDifferenceOnRandomLists) {
    std::mt19937 rng(99);
    for (int round = 0; round < 1000; ++round) {
        // Unique pairs per list, so both methods must give the multiset difference.
        std::uniform_int_distribution<int> size(0, round % 2 ? 80 : 20), id(0, 15);
        auto randomList = [&] {
            PairList list;
            std::map<std::pair<int, int>, bool> seen;
            for (int n = size(rng); int(list.size()) < n;) {
                // A pair of a handle with itself is skipped, and so is one already drawn in either
                // order.
                int a = id(rng), b = id(rng);
                if (a == b || seen[{std::min(a, b), std::max(a, b)}])
                    continue;
                seen[{std::min(a, b), std::max(a, b)}] = true;
                list.push_back(pair(a, b));
            }
            return list;
        };
        PairList fresh = randomList(), removed = randomList();
        // Orders the two addresses so that a pair and its swapped form compare equal. It serves
        // only to find matches; the final comparison uses the pairs as stored.
        auto unordered = [](const hkpBroadPhasePair& p) {
            const void* a = p.a;
            const void* b = p.b;
            return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
        };
        auto contains = [&](const PairList& list, const hkpBroadPhasePair& p) {
            return std::any_of(list.begin(), list.end(), [&](const auto& q) { return unordered(q) == unordered(p); });
        };
        PairList expectedFresh, expectedRemoved;
        // With no repeats inside a list, the multiset difference is simply the pairs that the
        // other list doesn't contain.
        for (const auto& p : fresh)
            if (!contains(removed, p))
                expectedFresh.push_back(p);
        for (const auto& p : removed)
            if (!contains(fresh, p))
                expectedRemoved.push_back(p);
        run(fresh, removed);
        ASSERT_EQ(fresh, expectedFresh) << round;
        ASSERT_EQ(removed, expectedRemoved) << round;
    }
}

} // namespace
