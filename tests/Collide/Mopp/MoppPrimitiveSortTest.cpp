// The splitter's sort of primitive records: the same order as a stable sort on the minimum, whatever the pattern of
// ties, so that the compiled code depends on the mesh only. Each case checks the keys' order against
// std::stable_sort on the same records.
#include "Collide/Mopp/Builder/hkpMoppPrimitiveSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

namespace {

enum class SortPattern { FewValues, MixedSigns, Distinct, AllEqual, Ascending, Descending };

struct PrimitiveSortCase {
    const char* name;
    SortPattern pattern;
    int count;
    // Without scratch, as when its memory was refused.
    bool scratch = true;
};

hkReal sortTestValue(SortPattern pattern, int i, int count, std::mt19937& random) {
    const hkReal inf = std::numeric_limits<hkReal>::infinity();
    switch (pattern) {
    case SortPattern::FewValues:
        // Grid coordinates: a handful of values, each shared by many records.
        return hkReal(int(random() % 7)) * 0.5f + 100.0f;
    case SortPattern::MixedSigns: {
        // Both zeros compare equal and so are ties; infinities and values of every sign and size.
        const hkReal values[] = {0.0f, -0.0f, 1.5f, -1.5f, -inf, inf, 1.0e-30f, -1.0e-30f, 3.0e30f, -3.0e30f, -2.25f};
        return values[random() % (sizeof(values) / sizeof(values[0]))];
    }
    case SortPattern::Distinct:
        return std::uniform_real_distribution<hkReal>(-1000.0f, 1000.0f)(random);
    case SortPattern::AllEqual:
        return -7.0f;
    case SortPattern::Ascending:
        return hkReal(i / 3);
    case SortPattern::Descending:
        return hkReal(count - i / 3);
    }
    return 0.0f;
}

class MoppPrimitiveSortTest : public ::testing::TestWithParam<PrimitiveSortCase> {};

TEST_P(MoppPrimitiveSortTest, OrdersAsAStableSort) {
    const PrimitiveSortCase& c = GetParam();
    std::mt19937 random(1234u + hkUint32(c.count));
    std::vector<hkpMoppPrimitive> records(c.count);
    for (int i = 0; i < c.count; i++) {
        const hkReal minimum = sortTestValue(c.pattern, i, c.count, random);
        records[i] = {hkUint32(i), hkUint32(c.count - i), minimum, minimum + 1.0f, hkUint32(i % 4)};
    }
    std::vector<hkpMoppPrimitive> expected = records;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const hkpMoppPrimitive& a, const hkpMoppPrimitive& b) { return a.extentMin < b.extentMin; });
    // One spare record beyond the scratch the sort may use: it must stay as it was.
    std::vector<hkpMoppPrimitive> scratch(c.count + 1);
    scratch.back() = {0xABCDu, 0xABCDu, 42.0f, 43.0f, 0xABCDu};
    hkpMoppSortByExtentMin(records.data(), c.count, c.scratch ? scratch.data() : nullptr);

    for (int i = 0; i < c.count; i++) {
        ASSERT_EQ(records[i].id, expected[i].id) << "position " << i;
        EXPECT_EQ(records[i].cacheIndex, expected[i].cacheIndex);
        EXPECT_EQ(records[i].extentMax, expected[i].extentMax);
        EXPECT_EQ(records[i].splitterData, expected[i].splitterData);
    }
    EXPECT_EQ(scratch.back().id, 0xABCDu);
}

// Sizes on both sides of the switch from insertion to radix sorting and of the switch from byte digits to wider
// ones, and large enough for every radix pass.
const PrimitiveSortCase primitiveSortCases[] = {
    {"Empty", SortPattern::Distinct, 0},
    {"Single", SortPattern::Distinct, 1},
    {"FewValuesShort", SortPattern::FewValues, 47},
    {"FewValuesAtLimit", SortPattern::FewValues, 48},
    {"FewValuesPastLimit", SortPattern::FewValues, 49},
    {"FewValuesLong", SortPattern::FewValues, 5000},
    {"MixedSignsShort", SortPattern::MixedSigns, 40},
    {"MixedSignsLong", SortPattern::MixedSigns, 3000},
    {"DistinctLong", SortPattern::Distinct, 20000},
    {"AllEqualLong", SortPattern::AllEqual, 1000},
    {"AscendingLong", SortPattern::Ascending, 1000},
    {"DescendingLong", SortPattern::Descending, 1000},
    {"DistinctBelowWideDigits", SortPattern::Distinct, 2047},
    {"DistinctAtWideDigits", SortPattern::Distinct, 2048},
    {"MixedSignsAtWideDigits", SortPattern::MixedSigns, 2048},
    {"DescendingWideDigits", SortPattern::Descending, 6000},
    {"FewValuesWideDigits", SortPattern::FewValues, 2500},
    {"FewValuesLongWithoutScratch", SortPattern::FewValues, 5000, false},
    {"MixedSignsLongWithoutScratch", SortPattern::MixedSigns, 3000, false},
};

INSTANTIATE_TEST_SUITE_P(Patterns, MoppPrimitiveSortTest, ::testing::ValuesIn(primitiveSortCases),
                         [](const ::testing::TestParamInfo<PrimitiveSortCase>& info) { return info.param.name; });

} // namespace
