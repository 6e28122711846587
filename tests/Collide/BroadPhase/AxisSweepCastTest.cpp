// Rays and moving boxes report the objects they reach, once each and in the order reached, against a brute-force
// slab test on the stored boxes; an axis cache of every object changes nothing.
#include "support/AxisCacheOfEvery.h"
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

// How much of the segment lies ahead where it enters the box (1 at the start, 0 at the end), or a negative value when
// the part of the segment ahead by at least `tail` misses it. In double precision and measured back from the end,
// so that a start far off the world keeps the entry's precision.
double aheadAtEntry(const hkVector4& from, const hkVector4& to, const hkAabb& box, double grow, double tail) {
    double lo = tail, hi = 1.0;
    for (int k = 0; k < 3; ++k) {
        const double d = double(to(k)) - double(from(k)), a = double(box.min(k)) - grow,
                     b = double(box.max(k)) + grow;
        if (d == 0.0) {
            if (to(k) < a || to(k) > b)
                return -1.0;
            continue;
        }
        double s0 = (double(to(k)) - b) / d, s1 = (double(to(k)) - a) / d;
        if (s0 > s1)
            std::swap(s0, s1);
        lo = std::max(lo, s0);
        hi = std::min(hi, s1);
    }
    return lo <= hi ? hi : -1.0;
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

    // As expectMatchesBruteForce, against the segment in double precision: what a start far off the world meets.
    void expectMatchesBruteForceInDouble(const std::vector<const hkpBroadPhaseHandle*>& hits, const hkVector4& from,
                                         const hkVector4& to, const hkVector4& halfExtents) {
        double length = 0.0;
        for (int k = 0; k < 3; ++k)
            length = std::max(length, std::fabs(double(to(k)) - double(from(k))));
        const double slack = 2.0 * quantum, tail = slack / std::max(length, 1e-6);
        auto grownBox = [&](const hkpBroadPhaseHandle* h) {
            hkAabb box;
            sweep->getAabb(h, box);
            box.min.sub4(halfExtents);
            box.max.add4(halfExtents);
            return box;
        };
        std::set<const void*> seen;
        double earliest = 2.0;
        for (const auto* h : hits) {
            EXPECT_TRUE(seen.insert(h).second) << "reported twice";
            const hkAabb box = grownBox(h);
            const double ahead = aheadAtEntry(from, to, box, slack, -tail);
            EXPECT_GE(ahead, 0.0) << "reported without being reached";
            const double latest = aheadAtEntry(from, to, box, -slack, -1.0);
            if (latest >= 0.0) {
                EXPECT_LE(latest, earliest) << "reported out of order";
            }
            earliest = std::min(earliest, ahead);
        }
        for (const auto& object : objects)
            if (aheadAtEntry(from, to, grownBox(&object.broadPhaseHandle), -slack, tail) >= 0.0) {
                EXPECT_TRUE(seen.count(&object.broadPhaseHandle)) << "missed an object on the path";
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
    const AxisCacheOfEvery cacheOfEvery(*sweep, objects);
    const hkpBroadPhaseAxisCache* cache = cacheOfEvery.get();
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

// Odd starts against the segment in double precision, each with and without a cache of every object. A start box
// with a negative half extent is the point at its minimum face on that axis, as the sweep keeps an inverted box; a
// start off the world at a finite distance meets what the segment meets however far out; a start that is infinite
// or not a number, or a box whose size is not a number, has no point that is a number and meets nothing.
TEST_F(AxisSweepCastTest, OddStartsMeetWhatTheSegmentMeetsInDoublePrecision) {
    const AxisCacheOfEvery cacheOfEvery(*sweep, objects);
    const hkpBroadPhaseAxisCache* cache = cacheOfEvery.get();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();

    struct InvertedCase {
        const char* what;
        float sign[3];
    };
    const InvertedCase invertedCases[] = {
        {"all axes", {-1, -1, -1}}, {"x only", {-1, 1, 1}}, {"y and z", {1, -1, -1}}, {"z only", {1, 1, -1}}};
    std::uniform_real_distribution<float> half(0.0f, 3.0f);
    for (const InvertedCase& c : invertedCases) {
        for (int i = 0; i < 100; ++i) {
            SCOPED_TRACE(::testing::Message() << "inverted " << c.what << " " << i);
            const hkVector4 from = randomPoint(95.0f), to = randomPoint(95.0f);
            const hkVector4 h(c.sign[0] * half(rng), c.sign[1] * half(rng), c.sign[2] * half(rng));
            // The same cast with the inverted axes made the point at their minimum face.
            hkVector4 pointFrom = from, pointTo = to, pointHalf = h;
            for (int k = 0; k < 3; ++k)
                if (h(k) < 0.0f) {
                    pointFrom(k) = from(k) - h(k);
                    pointTo(k) = to(k) - h(k);
                    pointHalf(k) = 0.0f;
                }
            const auto hits = boxCast(from, to, h);
            expectMatchesBruteForceInDouble(hits, pointFrom, pointTo, pointHalf);
            EXPECT_EQ(boxCast(from, to, h, cache), hits) << "cached";
        }
    }

    // Starts off the world at finite distances, on one axis or several, towards ends inside the world and beyond it.
    const hkVector4 farStarts[] = {hkVector4(3e37f, 0, -3e37f), hkVector4(-1e30f, 2.0f, 1.0f),
                                   hkVector4(5e9f, -3e8f, 0.5f),  hkVector4(0, 4e12f, 0),
                                   hkVector4(1e5f, 1e5f, 1e5f),   hkVector4(130.0f, 0, 0)};
    const hkVector4 ends[] = {hkVector4(0, 0, 0), hkVector4(20, 3, -4), hkVector4(-60, -10, 12),
                              hkVector4(-3e37f, 0, 3e37f)};
    for (const hkVector4& from : farStarts)
        for (const hkVector4& to : ends) {
            SCOPED_TRACE(::testing::Message() << from(0) << " " << from(1) << " " << from(2) << " -> " << to(0) << " "
                                              << to(1) << " " << to(2));
            const bool endFar = std::fabs(to(0)) > 1e6f;
            const auto hits = ray(from, to);
            if (!endFar)
                expectMatchesBruteForceInDouble(hits, from, to, hkVector4(0, 0, 0));
            EXPECT_EQ(ray(from, to, cache), hits) << "ray, cached";
            const hkVector4 h(1.5f, 0.5f, 2.0f);
            const auto swept = boxCast(from, to, h);
            if (!endFar)
                expectMatchesBruteForceInDouble(swept, from, to, h);
            EXPECT_EQ(boxCast(from, to, h, cache), swept) << "box, cached";
            // Several rays from the far start in one call: each as alone.
            hkVector4 both[2] = {to, hkVector4(10, -2, 3)};
            RecordingCastCollector collectors[2];
            hkp3AxisSweep::hkpCastRayInput input;
            input.from = from;
            input.numCasts = 2;
            input.to = both;
            input.cache = cache;
            sweep->castRay(input, collectors, int(sizeof(RecordingCastCollector)));
            EXPECT_EQ(collectors[0].hits, hits) << "first of two rays";
            EXPECT_EQ(collectors[1].hits, ray(from, both[1])) << "second of two rays";
            EXPECT_EQ(collectors[1].indices, std::vector<int>(collectors[1].hits.size(), 1));
        }

    // A collector's answer is a fraction of the whole path: a far start that stops at the first report reports one.
    const hkVector4 far(-1e30f, 2.0f, 1.0f), across(95.0f, 2.0f, 1.0f), origin(0, 0, 0);
    const auto all = ray(far, across);
    ASSERT_GT(all.size(), 1u);
    EXPECT_EQ(ray(far, across, nullptr, 0.5f), std::vector<const hkpBroadPhaseHandle*>(all.begin(), all.begin() + 1));
    EXPECT_EQ(ray(far, across, cache, 0.5f), std::vector<const hkpBroadPhaseHandle*>(all.begin(), all.begin() + 1));

    // No point that is a number.
    const hkVector4 noNumberStarts[] = {hkVector4(inf, 0, 0), hkVector4(0, -inf, 0), hkVector4(nan, 0, 0),
                                        hkVector4(1, 2, nan)};
    for (const hkVector4& from : noNumberStarts)
        for (const hkVector4& to : {hkVector4(0, 0, 0), hkVector4(-inf, 0, 0), hkVector4(20, 3, -4)}) {
            SCOPED_TRACE(::testing::Message() << from(0) << " " << from(1) << " " << from(2) << " -> " << to(0));
            EXPECT_TRUE(ray(from, to).empty());
            EXPECT_TRUE(ray(from, to, cache).empty());
            EXPECT_TRUE(boxCast(from, to, hkVector4(1, 1, 1)).empty());
            EXPECT_TRUE(boxCast(from, to, hkVector4(1, 1, 1), cache).empty());
        }
    // A box of infinite size on one axis sweeps the other two.
    for (const hkVector4& h : {hkVector4(inf, 1, 1), hkVector4(0.5f, inf, 0.5f)}) {
        const auto swept = boxCast(origin, hkVector4(20, 3, -4), h);
        expectMatchesBruteForceInDouble(swept, origin, hkVector4(20, 3, -4), h);
        EXPECT_EQ(boxCast(origin, hkVector4(20, 3, -4), h, cache), swept);
    }
    for (const hkVector4& h : {hkVector4(nan, 1, 1), hkVector4(1, 1, nan)}) {
        EXPECT_TRUE(boxCast(origin, hkVector4(20, 3, -4), h).empty());
        EXPECT_TRUE(boxCast(origin, hkVector4(20, 3, -4), h, cache).empty());
    }
}

} // namespace
