// Rays and moving boxes report the objects they reach, once each and in the order reached, against a brute-force
// slab test on the stored boxes; an axis cache of every object changes nothing.
#include "support/BroadPhaseTestUtil.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"

#include <cmath>
#include <deque>
#include <limits>
#include <random>

namespace {

// Entry fraction of the segment into the box, or a negative value when the segment [0, tMax] misses it.
hkReal castSlabEntry(const hkVector4& from, const hkVector4& to, const hkAabb& box, hkReal grow, hkReal tMax) {
    hkReal enter = 0.0f, exit = tMax;
    for (int k = 0; k < 3; ++k) {
        const hkReal d = to(k) - from(k), lo = box.min(k) - grow, hi = box.max(k) + grow;
        if (std::fabs(d) < 1e-12f) {
            if (from(k) < lo || from(k) > hi)
                return -1.0f;
            continue;
        }
        hkReal t0 = (lo - from(k)) / d, t1 = (hi - from(k)) / d;
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        exit = std::min(exit, t1);
    }
    return enter <= exit ? enter : -1.0f;
}

class AxisSweepCastTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        sweep = makeTestSweep(3);
        std::uniform_real_distribution<float> centre(-95.0f, 95.0f), size(0.5f, 8.0f);
        hkArray<hkpBroadPhasePair> pairs;
        for (int i = 0; i < 200; ++i) {
            objects.emplace_back(nullptr, nullptr, 1);
            const float x = centre(rng), y = centre(rng) * 0.2f, z = centre(rng) * 0.2f;
            sweep->addObject(&objects.back().broadPhaseHandle,
                             makeBox(x, y, z, x + size(rng), y + size(rng), z + size(rng)), pairs);
        }
        quantum = 200.0f / 65532.0f;
    }
    void TearDown() override {
        sweep.reset();
        BaseTestContext::TearDown();
    }

    hkVector4 randomPoint(float spread) {
        std::uniform_real_distribution<float> c(-spread, spread);
        return hkVector4(c(rng), c(rng) * 0.2f, c(rng) * 0.2f);
    }

    // Every object the segment (grown boxes by halfExtents) must and may reach, and the order of reports.
    void expectMatchesBruteForce(const std::vector<const hkpBroadPhaseHandle*>& hits, const hkVector4& from,
                                 const hkVector4& to, const hkVector4& halfExtents) {
        hkVector4 d;
        d.setSub4(to, from);
        const hkReal length = std::max(d.length3(), 1e-6f);
        const hkReal slack = 2.0f * quantum, tSlack = slack / length;
        std::set<const void*> seen;
        hkReal lastEntry = 0.0f;
        for (const auto* h : hits) {
            EXPECT_TRUE(seen.insert(h).second) << "reported twice";
            hkAabb box;
            sweep->getAabb(h, box);
            box.min.sub4(halfExtents);
            box.max.add4(halfExtents);
            const hkReal entry = castSlabEntry(from, to, box, slack, 1.0f + tSlack);
            EXPECT_GE(entry, 0.0f) << "reported without being reached";
            // Out of order only when this box is surely entered before an earlier one could have been: growing a
            // box by a quantum moves its entry by a quantum over the path's extent on the entry axis, which can be
            // far more than a quantum over the whole length.
            const hkReal latest = castSlabEntry(from, to, box, -slack, 2.0f);
            if (latest >= 0.0f) {
                EXPECT_GE(latest, lastEntry) << "reported out of order";
            }
            lastEntry = std::max(lastEntry, entry);
        }
        for (const auto& object : objects) {
            hkAabb box;
            sweep->getAabb(&object.broadPhaseHandle, box);
            box.min.sub4(halfExtents);
            box.max.add4(halfExtents);
            if (castSlabEntry(from, to, box, -slack, 1.0f - tSlack) >= 0.0f) {
                EXPECT_TRUE(seen.count(&object.broadPhaseHandle)) << "missed an object on the path";
            }
        }
    }

    std::vector<const hkpBroadPhaseHandle*> ray(const hkVector4& from, const hkVector4& to,
                                                const hkpBroadPhaseAxisCache* cache = nullptr, hkReal answer = 1.0f) {
        hkp3AxisSweep::hkpCastRayInput input;
        input.from = from;
        input.to = &to;
        input.cache = cache;
        RecordingCastCollector collector;
        collector.answer = answer;
        sweep->castRay(input, &collector, 0);
        return collector.hits;
    }

    std::vector<const hkpBroadPhaseHandle*> boxCast(const hkVector4& from, const hkVector4& to,
                                                    const hkVector4& halfExtents,
                                                    const hkpBroadPhaseAxisCache* cache = nullptr) {
        hkp3AxisSweep::hkpCastAabbInput input;
        input.from = from;
        input.to = to;
        input.halfExtents = halfExtents;
        input.cache = cache;
        RecordingCastCollector collector;
        sweep->castAabb(input, collector);
        return collector.hits;
    }

    std::mt19937 rng{77};
    std::unique_ptr<hkp3AxisSweep, void (*)(hkp3AxisSweep*)> sweep{nullptr, nullptr};
    std::deque<hkpCollidable> objects;
    hkReal quantum = 0.0f;
};

TEST_F(AxisSweepCastTest, RaysReportWhatASlabTestFindsInEntryOrder) {
    const hkVector4 zero(0, 0, 0);
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        hkVector4 from = randomPoint(i % 10 == 0 ? 130.0f : 95.0f), to = randomPoint(95.0f);
        if (i % 7 == 0)
            to(1) = from(1); // parallel to y
        expectMatchesBruteForce(ray(from, to), from, to, zero);
    }
}

TEST_F(AxisSweepCastTest, AStopAtZeroLeavesOnlyTheObjectsAroundTheStart) {
    hkArray<hkpBroadPhasePair> pairs;
    sweep = makeTestSweep(0);
    objects.clear();
    for (const hkAabb& box :
         {makeBox(-1, -1, -1, 1, 1, 1), makeBox(-2, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f), makeBox(5, -1, -1, 6, 1, 1)}) {
        objects.emplace_back(nullptr, nullptr, 1);
        sweep->addObject(&objects.back().broadPhaseHandle, box, pairs);
    }
    const hkVector4 from(0, 0, 0), to(10, 0.1f, 0.1f);
    const auto all = ray(from, to);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2], &objects[2].broadPhaseHandle);
    const auto stopped = ray(from, to, nullptr, 0.0f);
    EXPECT_EQ(stopped, std::vector<const hkpBroadPhaseHandle*>(all.begin(), all.begin() + 2));
}

TEST_F(AxisSweepCastTest, SixteenRaysInOneCallEqualSixteenSingleCalls) {
    const hkVector4 from = randomPoint(90.0f);
    hkVector4 ends[16];
    for (auto& end : ends)
        end = randomPoint(95.0f);
    RecordingCastCollector collectors[16];
    hkp3AxisSweep::hkpCastRayInput input;
    input.from = from;
    input.numCasts = 16;
    input.to = ends;
    sweep->castRay(input, collectors, int(sizeof(RecordingCastCollector)));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(collectors[i].hits, ray(from, ends[i])) << i;
        EXPECT_EQ(collectors[i].indices, std::vector<int>(collectors[i].hits.size(), i));
    }
}

TEST_F(AxisSweepCastTest, BoxCastsReportWhatASweptBoxTestFinds) {
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        const hkVector4 from = randomPoint(95.0f), to = randomPoint(95.0f);
        std::uniform_real_distribution<float> half(0.0f, 3.0f);
        const hkVector4 halfExtents(half(rng), half(rng), half(rng));
        expectMatchesBruteForce(boxCast(from, to, halfExtents), from, to, halfExtents);
    }
}

TEST_F(AxisSweepCastTest, AFullAxisCacheChangesNothingAndAnEmptyOneFindsNothing) {
    std::vector<char> full(sweep->getAxisCacheSize()), fromBox(sweep->getAxisCacheSize()), empty(48 + 3 * 2 * 4);
    hkArray<const hkpCollidable*> collidables;
    for (const auto& object : objects)
        collidables.pushBack(&object);
    sweep->buildAxisCacheForCollidables(collidables, full.data());
    sweep->buildAxisCacheForAabb(makeBox(-200, -200, -200, 200, 200, 200), fromBox.data());
    sweep->buildAxisCache(hkArray<int>(), empty.data());
    const auto* fullCache = reinterpret_cast<const hkpBroadPhaseAxisCache*>(full.data());
    const auto* boxCache = reinterpret_cast<const hkpBroadPhaseAxisCache*>(fromBox.data());
    const auto* emptyCache = reinterpret_cast<const hkpBroadPhaseAxisCache*>(empty.data());
    EXPECT_EQ(fullCache->axes[0].getSize(), 2 * 200 + 2);
    for (int i = 0; i < 100; ++i) {
        const hkVector4 from = randomPoint(95.0f), to = randomPoint(95.0f), halfExtents(0.5f, 0.5f, 0.5f);
        const auto direct = ray(from, to);
        EXPECT_EQ(ray(from, to, fullCache), direct);
        EXPECT_EQ(ray(from, to, boxCache), direct);
        EXPECT_TRUE(ray(from, to, emptyCache).empty());
        EXPECT_EQ(boxCast(from, to, halfExtents, fullCache), boxCast(from, to, halfExtents));
    }
    // A start on the top border of the world box: the walk of a cache still ends at the cache's end.
    const hkVector4 corner(150, 150, 150), back(-150, -150, -150);
    EXPECT_EQ(ray(corner, back, fullCache), ray(corner, back));
    EXPECT_TRUE(ray(corner, back, emptyCache).empty());
}

// Starts the cache walk sees differently from the sweep's own walk: a start box with negative half extents (it
// starts as the point at its minimum face) and ray starts off the world at infinite or huge coordinates. A cache of
// every object must change nothing.
TEST_F(AxisSweepCastTest, OddStartsFindTheSameWithAndWithoutACache) {
    std::vector<char> storage(sweep->getAxisCacheSize());
    hkArray<const hkpCollidable*> collidables;
    for (const auto& object : objects)
        collidables.pushBack(&object);
    sweep->buildAxisCacheForCollidables(collidables, storage.data());
    const auto* cache = reinterpret_cast<const hkpBroadPhaseAxisCache*>(storage.data());
    std::uniform_real_distribution<float> half(0.0f, 3.0f);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        const hkVector4 from = randomPoint(95.0f), to = randomPoint(95.0f);
        const hkVector4 inverted(-half(rng), -half(rng), -half(rng));
        EXPECT_EQ(boxCast(from, to, inverted, cache), boxCast(from, to, inverted)) << "inverted box";
    }
    const float inf = std::numeric_limits<float>::infinity();
    const hkVector4 farStarts[] = {hkVector4(inf, 0, 0), hkVector4(0, -inf, 0), hkVector4(3e37f, 0, -3e37f)};
    for (const hkVector4& from : farStarts) {
        for (const hkVector4& to : {hkVector4(0, 0, 0), hkVector4(-inf, 0, 0), hkVector4(0, inf, 0),
                                    hkVector4(0, 0, -inf), hkVector4(20, 3, -4)}) {
            SCOPED_TRACE(::testing::Message() << from(0) << " " << from(1) << " " << from(2) << " -> " << to(0) << " "
                                              << to(1) << " " << to(2));
            EXPECT_EQ(ray(from, to, cache), ray(from, to)) << "ray from off the world";
        }
    }
}

} // namespace
