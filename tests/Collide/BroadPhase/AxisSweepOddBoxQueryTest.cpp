// Box queries and caches built from a box, given boxes with odd corners, against the stored boxes in double
// precision: an inverted axis is the point at its minimum (as the sweep keeps an inverted box), an infinite corner
// reaches the world's border, a box of no size is a point, and a box with a corner that is not a number has no
// point that is a number and overlaps nothing.
#include "support/BroadPhaseTestUtil.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"

#include <cctype>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <set>
#include <string>

namespace {

const float INF = std::numeric_limits<float>::infinity();
const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

struct OddBox {
    const char* what;
    float min[3];
    float max[3];
};

const OddBox ODD_BOXES[] = {
    {"inverted on x", {12, -5, -5}, {-12, 5, 5}},
    {"inverted on y and z", {-30, 4, 6}, {30, -4, -6}},
    {"inverted everywhere", {3, 2, 1}, {-3, -2, -1}},
    {"a point", {7.5f, 1.25f, -2}, {7.5f, 1.25f, -2}},
    {"flat on z", {-40, -10, 0.5f}, {40, 10, 0.5f}},
    {"infinite below on x", {-INF, -2, -2}, {0, 2, 2}},
    {"infinite above on y", {-3, 0, -3}, {3, INF, 3}},
    {"infinite everywhere", {-INF, -INF, -INF}, {INF, INF, INF}},
    {"infinite inverted on x", {INF, -2, -2}, {-INF, 2, 2}},
    {"huge on z", {-1, -1, -3e38f}, {1, 1, 3e38f}},
    {"minimum not a number", {NOT_A_NUMBER, -50, -50}, {50, 50, 50}},
    {"maximum not a number", {-50, -5, -5}, {50, 5, NOT_A_NUMBER}},
    {"not a number everywhere",
     {NOT_A_NUMBER, NOT_A_NUMBER, NOT_A_NUMBER},
     {NOT_A_NUMBER, NOT_A_NUMBER, NOT_A_NUMBER}},
};

void PrintTo(const OddBox& box, std::ostream* os) {
    *os << box.what;
}

struct QueryCollector : hkpBroadPhaseCastCollector {
    hkReal addBroadPhaseHandle(const hkpBroadPhaseHandle* handle, int) override {
        hits.push_back(handle);
        return 0.0f;
    }
    std::vector<const hkpBroadPhaseHandle*> hits;
};

class AxisSweepOddBoxQueryTest : public BaseTestContext, public ::testing::WithParamInterface<OddBox> {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        sweep = makeTestSweep(3);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> centre(-95.0f, 95.0f), size(0.0f, 6.0f);
        hkArray<hkpBroadPhasePair> pairs;
        for (int i = 0; i < 400; ++i) {
            objects.emplace_back(nullptr, nullptr, 1);
            const float x = centre(rng), y = centre(rng) * 0.3f, z = centre(rng) * 0.3f;
            sweep->addObject(&objects.back().broadPhaseHandle,
                             makeBox(x, y, z, x + size(rng), y + size(rng), z + size(rng)), pairs);
        }
        // Objects beyond the world's corners, kept on its border, where a box that is not a number would land.
        for (const hkAabb& box : {makeBox(-130, -130, -130, -110, -110, -110), makeBox(-101, -101, -101, -99, -99, -99),
                                  makeBox(105, 105, 105, 120, 120, 120)}) {
            objects.emplace_back(nullptr, nullptr, 1);
            sweep->addObject(&objects.back().broadPhaseHandle, box, pairs);
        }
        quantum = 200.0 / 65532.0;
    }
    void TearDown() override {
        sweep.reset();
        BaseTestContext::TearDown();
    }

    // Whether the object's stored box overlaps the query box grown by `grow` on every axis.
    bool overlaps(const hkpCollidable& object, const OddBox& q, double grow) const {
        hkAabb stored;
        sweep->getAabb(&object.broadPhaseHandle, stored);
        for (int k = 0; k < 3; ++k) {
            if (std::isnan(q.min[k]) || std::isnan(q.max[k]))
                return false;
            const double lo = q.min[k], hi = std::max(q.min[k], q.max[k]);
            if (!(double(stored.min(k)) <= hi + grow && lo - grow <= double(stored.max(k))))
                return false;
        }
        return true;
    }

    void expectMatches(const std::vector<const hkpBroadPhaseHandle*>& found, const OddBox& q, const char* how) {
        std::set<const void*> seen(found.begin(), found.end());
        EXPECT_EQ(seen.size(), found.size()) << how << ": reported twice";
        for (const auto& object : objects) {
            const bool reported = seen.count(&object.broadPhaseHandle) != 0;
            if (overlaps(object, q, -2.0 * quantum)) {
                EXPECT_TRUE(reported) << how << ": missed an overlapping object";
            } else if (!overlaps(object, q, 2.0 * quantum)) {
                EXPECT_FALSE(reported) << how << ": reported an object apart from the box";
            }
        }
    }

    std::unique_ptr<hkp3AxisSweep, void (*)(hkp3AxisSweep*)> sweep{nullptr, nullptr};
    std::deque<hkpCollidable> objects;
    double quantum = 0.0;
};

TEST_P(AxisSweepOddBoxQueryTest, QueriesFindWhatOverlapsTheBoxInDoublePrecision) {
    const OddBox& q = GetParam();
    const hkAabb box = makeBox(q.min[0], q.min[1], q.min[2], q.max[0], q.max[1], q.max[2]);

    hkArray<hkpBroadPhasePair> pairs;
    sweep->querySingleAabb(box, pairs);
    const auto queried = queriedHandles(pairs);
    expectMatches(queried, q, "querySingleAabb");

    QueryCollector collector;
    sweep->queryAabbToCollector(box, &collector);
    EXPECT_EQ(collector.hits, queried) << "queryAabbToCollector";

    // A cache built from the box holds the endpoints of what the query found.
    std::vector<char> storage(sweep->getAxisCacheSize());
    sweep->buildAxisCacheForAabb(box, storage.data());
    const auto* cache = reinterpret_cast<const hkpBroadPhaseAxisCache*>(storage.data());
    std::set<const void*> cached;
    for (int p = 1; p < cache->axes[0].getSize() - 1; ++p)
        cached.insert(sweep->nodes[hkp3AxisSweep::nodeOf(cache->axes[0][p])].handle());
    EXPECT_EQ(cached, std::set<const void*>(queried.begin(), queried.end())) << "buildAxisCacheForAabb";
    cache->~hkpBroadPhaseAxisCache();
}

INSTANTIATE_TEST_SUITE_P(Boxes, AxisSweepOddBoxQueryTest, ::testing::ValuesIn(ODD_BOXES),
                         [](const ::testing::TestParamInfo<OddBox>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

} // namespace
