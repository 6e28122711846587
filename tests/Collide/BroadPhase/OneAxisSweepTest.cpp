// The one-axis sweep against brute force over the same sortable integers, its conversion and its full output.
#include "support/BaseTestContext.h"
#include "support/RefusedScratchFrames.h"

#include "Collide/BroadPhase/1AxisSweep/hk1AxisSweep.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

// Builds sorted record lists and checks the one-axis sweep's sort, its float conversion and its
// pair output. Lists come from makeList, which fills the records, appends the end records and then
// sorts, since the sweep needs both the order and the end records. Expected pairs come from
// testing all combinations on the same converted integers, with one strict and one tolerant rule
// for x. The sweep's answer has to lie between the two.
class OneAxisSweepTest : public BaseTestContext {
protected:
    // Records plus the four end records, sorted.
    static std::vector<hk1AxisSweepAabb> makeList(const std::vector<std::pair<hkVector4, hkVector4>>& boxes,
                                                  hkUint32 firstKey) {
        std::vector<hk1AxisSweepAabb> list(boxes.size() + HK_1AXIS_SWEEP_END_MARKERS);
        for (size_t i = 0; i < boxes.size(); ++i)
            hk1AxisSweepSetAabb(list[i], boxes[i].first, boxes[i].second, firstKey + hkUint32(i));
        hk1AxisSweepSetEndMarkers(list.data(), int(boxes.size()));
        hk1AxisSweepSortAabbs(list.data(), int(boxes.size()));
        return list;
    }

    std::vector<std::pair<hkVector4, hkVector4>> randomBoxes(int n) {
        // Positions on y and z spread over only -5..5, a tenth of the x range, so boxes that meet
        // on x have a fair chance of overlapping fully. The generator has a fixed seed and is
        // shared by the calls of a test, so successive lists differ but runs repeat.
        std::uniform_real_distribution<float> c(-50.0f, 50.0f), s(0.0f, 3.0f);
        std::vector<std::pair<hkVector4, hkVector4>> boxes;
        for (int i = 0; i < n; ++i) {
            const hkVector4 lo(c(rng), c(rng) * 0.1f, c(rng) * 0.1f);
            hkVector4 hi = lo;
            hi.add4(hkVector4(s(rng), s(rng), s(rng)));
            boxes.push_back({lo, hi});
        }
        return boxes;
    }

    // The y, z test of the sweep; on x strictly overlapping (exact) or touching in the sortable form (loose).
    static bool sweepOverlap(const hk1AxisSweepAabb& r, const hk1AxisSweepAabb& s, bool loose) {
        const bool x =
            loose ? (r.min[0] <= s.max[0] && s.min[0] <= r.max[0]) : (r.min[0] < s.max[0] && s.min[0] < r.max[0]);
        // The boxes are apart when a maximum minus the other box's minimum is negative as a signed
        // number. That works on unsigned values because the converted floats stay below
        // 0x80000000, so their difference keeps its sign. A difference of 0 is touching and counts
        // as overlap.
        for (int k = 1; k < 3; ++k)
            if (hkInt32(s.max[k] - r.min[k]) < 0 || hkInt32(r.max[k] - s.min[k]) < 0)
                return false;
        return x;
    }

    std::mt19937 rng{5};
};

// The sort takes three blocks from the stack area (the keys, the radix sort's scratch, the sorted copy); when any
// one is refused the list still comes out in the order the radix sort gives, equal minima in list order.
TEST_F(OneAxisSweepTest, SortWithoutScratchGivesTheSameOrder) {
    std::vector<std::pair<hkVector4, hkVector4>> boxes = randomBoxes(61);
    // Whole-number minima on x, so that many are equal.
    for (auto& [lo, hi] : boxes)
        lo(0) = std::floor(lo(0) * 0.2f);
    // Made before any scratch memory is refused, so it is the reference order. The x minima take
    // at most 21 whole values among 61 boxes, which guarantees ties, and the keys in the records
    // show whether tied boxes kept their list order.
    const std::vector<hk1AxisSweepAabb> expected = makeList(boxes, 7);
    const int count = int(boxes.size());
    // The count is rounded up to a multiple of four, at 8 bytes an entry plus 16: 61 becomes 64,
    // giving 528 bytes. A stack area of 0 thus refuses the keys, 528 fits them but not the radix
    // scratch, and 1056 fits both but not the sorted copy.
    const int keysBytes = ((count + 3) & ~3) * 8 + 16;
    struct Case {
        const char* refused;
        int stackAreaBytes;
    };
    const Case cases[] = {{"the keys", 0}, {"the radix sort's scratch", keysBytes}, {"the sorted copy", 2 * keysBytes}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        RefusedScratchFrames refused(c.stackAreaBytes);
        const std::vector<hk1AxisSweepAabb> got = makeList(boxes, 7);
        ASSERT_EQ(expected.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(0, std::memcmp(&expected[i], &got[i], sizeof(hk1AxisSweepAabb))) << i;
    }
}

TEST_F(OneAxisSweepTest, SortableFormsKeepTheOrderOfFloats) {
    const struct {
        hkReal value;
        // Positive floats give 0x40000000 plus half their bit pattern: 1.0f is 0x3F800000, half is
        // 0x1FC00000, the sum 0x5FC00000. Negative ones count down from 0x3FFFFFFF, so -1.0f gives
        // 0x203FFFFF. As a result, -0.0f sorts just below 0.0f.
        hkUint32 expected;
    } cases[] = {{0.0f, 0x40000000u}, {-0.0f, 0x3FFFFFFFu}, {1.0f, 0x5FC00000u}, {-1.0f, 0x203FFFFFu}};
    for (const auto& c : cases)
        EXPECT_EQ(hk1AxisSweepSortable(c.value), c.expected) << c.value;
    std::uniform_real_distribution<float> any(-1e6f, 1e6f);
    for (int i = 0; i < 1000; ++i) {
        const float a = any(rng), b = any(rng);
        EXPECT_EQ(a < b, hk1AxisSweepSortable(a) < hk1AxisSweepSortable(b));
    }
}

TEST_F(OneAxisSweepTest, NegativeBoxesSortFirst) {
    auto list = makeList({{hkVector4(5, 0, 0), hkVector4(6, 1, 1)}, {hkVector4(-5, 0, 0), hkVector4(-4, 1, 1)}}, 0);
    // Key 1 is the box at -5, whose converted minimum lies below 0x40000000, the form of zero.
    // Index 2 is the first end record, with the largest possible minimum, so it stays behind the
    // boxes.
    EXPECT_EQ(list[0].key, 1u);
    EXPECT_LT(list[0].min[0], 0x40000000u);
    EXPECT_EQ(list[2].min[0], 0xFFFFFFFFu);
}

TEST_F(OneAxisSweepTest, AFullOutputCountsWhatItMissed) {
    // Five boxes of A over one box of B: five pairs.
    std::vector<std::pair<hkVector4, hkVector4>> a, b{{hkVector4(0, 0, 0), hkVector4(10, 1, 1)}};
    for (int i = 0; i < 5; ++i)
        a.push_back({hkVector4(hkReal(i), 0, 0), hkVector4(hkReal(i) + 0.5f, 1, 1)});
    auto listA = makeList(a, 0), listB = makeList(b, 100);
    hk1AxisSweepKeyPair pairs[2];
    // Starts at -1 so that the test notices if the call doesn't write it. With room for 2 of 5
    // pairs, the call returns 2 and counts the other 3 as missed.
    int missed = -1;
    EXPECT_EQ(hk1AxisSweepCollideTwoLists(listA.data(), 5, listB.data(), 1, pairs, 2, missed), 2);
    EXPECT_EQ(missed, 3);
    EXPECT_EQ(pairs[0].keyB, 100u);

    // Apart on x, or apart on z only: nothing.
    auto far = makeList({{hkVector4(20, 0, 0), hkVector4(21, 1, 1)}, {hkVector4(0, 0, 5), hkVector4(10, 1, 6)}}, 7);
    EXPECT_EQ(hk1AxisSweepCollideTwoLists(listB.data(), 1, far.data(), 2, pairs, 2, missed), 0);
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(hk1AxisSweepCollideTwoLists(listB.data(), 0, far.data(), 2, pairs, 2, missed), 0);
}

TEST_F(OneAxisSweepTest, RandomListsGiveTheBruteForcePairs) {
    // 2000 is a multiple of four and 37 isn't, so list ends of both kinds are covered.
    for (const int n : {2000, 37}) {
        auto listA = makeList(randomBoxes(n), 0), listB = makeList(randomBoxes(n), 100000);
        std::vector<hk1AxisSweepKeyPair> pairs(size_t(n) * 64);
        int missed = 0;
        const int written =
            hk1AxisSweepCollideTwoLists(listA.data(), n, listB.data(), n, pairs.data(), int(pairs.size()), missed);
        // A full output would make the subset checks below meaningless, so the test stops here if
        // anything was missed.
        ASSERT_EQ(missed, 0);
        std::set<std::pair<hkUint32, hkUint32>> got;
        for (int i = 0; i < written; ++i)
            EXPECT_TRUE(got.insert({pairs[i].keyA, pairs[i].keyB}).second) << "reported twice";
        std::set<std::pair<hkUint32, hkUint32>> exact, loose;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                if (sweepOverlap(listA[i], listB[j], false))
                    exact.insert({listA[i].key, listB[j].key});
                if (sweepOverlap(listA[i], listB[j], true))
                    loose.insert({listA[i].key, listB[j].key});
            }
        // Makes sure that there is something to find: at least 21 strict pairs for 2000 boxes and
        // 1 for 37. Otherwise the first subset check could pass on an empty set.
        EXPECT_GT(exact.size(), size_t(n / 100));
        // Pairs that strictly overlap on x must all be found, and nothing beyond the touching ones
        // may be. Pairs that merely touch on x are free to go either way. Both checks need sorted
        // ranges, which the sets provide.
        EXPECT_TRUE(std::includes(got.begin(), got.end(), exact.begin(), exact.end())) << n;
        EXPECT_TRUE(std::includes(loose.begin(), loose.end(), got.begin(), got.end())) << n;

        const int one = hk1AxisSweepCollideOneList(listA.data(), n, pairs.data(), int(pairs.size()), missed);
        std::set<std::pair<hkUint32, hkUint32>> within, withinExact, withinLoose;
        // Within one list either box may come first, so the keys are put in order before the
        // comparison. An equal size afterwards means that no pair was reported twice, not even
        // swapped.
        for (int i = 0; i < one; ++i)
            within.insert({std::min(pairs[i].keyA, pairs[i].keyB), std::max(pairs[i].keyA, pairs[i].keyB)});
        EXPECT_EQ(within.size(), size_t(one));
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                const std::pair<hkUint32, hkUint32> key{std::min(listA[i].key, listA[j].key),
                                                        std::max(listA[i].key, listA[j].key)};
                if (sweepOverlap(listA[i], listA[j], false))
                    withinExact.insert(key);
                if (sweepOverlap(listA[i], listA[j], true))
                    withinLoose.insert(key);
            }
        EXPECT_TRUE(std::includes(within.begin(), within.end(), withinExact.begin(), withinExact.end())) << n;
        EXPECT_TRUE(std::includes(withinLoose.begin(), withinLoose.end(), within.begin(), within.end())) << n;
    }
}

} // namespace
