// The extent of a set of children that the mediators give the splitter: infinite and NaN bounds are left out, the
// first of equal bounds is kept (+0 and -0 compare equal, and which one is kept reaches the code's bytes), and a set
// without a finite bound gives NaN. The reference is that rule applied child by child.
#include "Collide/Mopp/Builder/hkpMoppMediator.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr hkReal INF = std::numeric_limits<hkReal>::infinity();
constexpr hkReal NAN_ = std::numeric_limits<hkReal>::quiet_NaN();

struct Bounds {
    hkReal minimum, maximum;
};

void finiteExtentOf(const std::vector<Bounds>& set, hkReal& minimum, hkReal& maximum) {
    hkpMoppFindFiniteExtent(
        int(set.size()),
        [&](int i, hkReal& low, hkReal& high) {
            low = set[size_t(i)].minimum;
            high = set[size_t(i)].maximum;
        },
        minimum, maximum);
}

// The first finite bound that no later one beats, or NaN.
hkReal referenceBound(const std::vector<Bounds>& set, bool lower) {
    bool found = false;
    hkReal best = NAN_;
    for (const Bounds& b : set) {
        const hkReal v = lower ? b.minimum : b.maximum;
        if (!std::isfinite(v))
            continue;
        if (!found || (lower ? v < best : v > best))
            best = v;
        found = true;
    }
    return best;
}

// Equal as bits, or both NaN.
::testing::AssertionResult sameBound(hkReal actual, hkReal expected) {
    if ((std::isnan(actual) && std::isnan(expected)) ||
        std::bit_cast<hkUint32>(actual) == std::bit_cast<hkUint32>(expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " (0x" << std::hex << std::bit_cast<hkUint32>(actual)
                                         << ") instead of " << expected << " (0x" << std::bit_cast<hkUint32>(expected)
                                         << ")";
}

struct FiniteExtentCase {
    const char* name;
    std::vector<Bounds> set;
    hkReal minimum, maximum;
};

class MoppFiniteExtentTest : public ::testing::TestWithParam<FiniteExtentCase> {};

TEST_P(MoppFiniteExtentTest, LeavesOutNonFiniteBoundsAndKeepsTheFirstOfEqualOnes) {
    const FiniteExtentCase& c = GetParam();
    hkReal minimum, maximum;
    finiteExtentOf(c.set, minimum, maximum);
    EXPECT_TRUE(sameBound(minimum, c.minimum));
    EXPECT_TRUE(sameBound(maximum, c.maximum));
}

const FiniteExtentCase finiteExtentCases[] = {
    {"Plain", {{1, 2}, {0, 3}, {0.5f, 1}}, 0, 3},
    {"Empty", {}, NAN_, NAN_},
    {"NaNBoundsLeftOut", {{NAN_, 5}, {2, NAN_}, {3, 4}}, 2, 5},
    {"OutwardInfinitiesLeftOut", {{-INF, 1}, {3, INF}, {2, 4}}, 2, 4},
    {"InwardInfinitiesLeftOut", {{INF, -INF}, {1, 2}}, 1, 2},
    {"NothingFinite", {{NAN_, NAN_}, {-INF, INF}, {INF, -INF}}, NAN_, NAN_},
    {"PositiveZeroFirst", {{0.0f, -0.0f}, {-0.0f, 0.0f}}, 0.0f, -0.0f},
    {"NegativeZeroFirst", {{-0.0f, 0.0f}, {0.0f, -0.0f}}, -0.0f, 0.0f},
    // An outward infinity makes the extent be taken again: the zeros' order must survive it.
    {"ZerosBehindAnInfinity", {{-INF, -0.0f}, {0.0f, INF}, {-0.0f, 0.0f}}, 0.0f, -0.0f},
    {"OnlyTheInfiniteChildReachesOut", {{-INF, INF}, {-3, 7}, {-5, 6}}, -5, 7},
};

INSTANTIATE_TEST_SUITE_P(Sets, MoppFiniteExtentTest, ::testing::ValuesIn(finiteExtentCases),
                         [](const ::testing::TestParamInfo<FiniteExtentCase>& info) { return info.param.name; });

TEST(MoppFiniteExtentRandomTest, RandomSetsGiveTheChildByChildExtent) {
    const hkReal values[] = {0.0f, -0.0f, 1.5f, -1.5f, -INF, INF, NAN_, 1.0e-30f, -3.0e30f, 3.0e30f, 2.0f};
    std::mt19937 random(79);
    for (int trial = 0; trial < 20000; trial++) {
        std::vector<Bounds> set(random() % 9);
        for (Bounds& b : set)
            b = {values[random() % std::size(values)], values[random() % std::size(values)]};
        hkReal minimum, maximum;
        finiteExtentOf(set, minimum, maximum);
        ASSERT_TRUE(sameBound(minimum, referenceBound(set, true))) << "trial " << trial;
        ASSERT_TRUE(sameBound(maximum, referenceBound(set, false))) << "trial " << trial;
    }
}

} // namespace
