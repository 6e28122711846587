// Inputs at and beyond the edges of the sweep's model: out-of-range integer boxes, shifts far beyond the world,
// markers under shifts, handles repeated in a batch and boxes that are not numbers.
#include "support/BroadPhaseTestUtil.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"

#include <climits>
#include <cmath>
#include <deque>
#include <limits>
#include <random>

namespace {

using Pairs = hkArray<hkpBroadPhasePair>;
using Handle = hkpTypedBroadPhaseHandle;

class AxisSweepRobustnessTest : public BaseTestContext {
protected:
    void TearDown() override {
        sweep.reset();
        BaseTestContext::TearDown();
    }
    Handle* make() {
        handles.push_back(std::make_unique<Handle>(Handle::BROAD_PHASE_ENTITY));
        return handles.back().get();
    }
    std::unique_ptr<hkp3AxisSweep, void (*)(hkp3AxisSweep*)> sweep{nullptr, nullptr};
    std::vector<std::unique_ptr<Handle>> handles;
};

// Marker requests are capped at 8191 markers, however large the request.
TEST_F(AxisSweepRobustnessTest, HugeMarkerRequestsAreCapped) {
    for (int requested : {8192, 16383, 1 << 20, INT_MAX}) {
        sweep = makeTestSweep(requested);
        EXPECT_EQ(sweep->numMarkers, 8191) << requested;
        EXPECT_TRUE(sweepInvariantsHold(*sweep)) << requested;
    }
}

// Words above the 32-bit conversion's range reduce to 16-bit values above the end sentinel unless clamped; an
// update walking towards such a value would run off the end of the axis.
TEST_F(AxisSweepRobustnessTest, IntegerBoxesBeyondTheRangeStayBelowTheEndSentinel) {
    sweep = makeTestSweep(0);
    const hkUint32 words[] = {0x7FFE8000u, 0x7FFF0000u, 0x7FFFFFFFu, 0xFFFFFFFFu};
    Pairs pairs, lost;
    for (hkUint32 w : words) {
        hkAabbUint32 box{};
        for (int k = 0; k < 3; ++k) {
            box.min[k] = w;
            box.max[k] = w;
        }
        auto* h = make();
        sweep->addObjectQuantized(h, box, pairs);
        ASSERT_TRUE(sweepInvariantsHold(*sweep)) << std::hex << w;
        const QuantBox stored = storedBox(*sweep, int(h->id));
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(stored.lo[k], 0xFFFC) << std::hex << w;
            EXPECT_EQ(stored.hi[k], 0xFFFD) << std::hex << w;
        }
        hkpBroadPhaseHandle* moved = h;
        sweep->updateAabbsQuantized(&moved, &box, 1, pairs, lost);
        ASSERT_TRUE(sweepInvariantsHold(*sweep)) << std::hex << w;
    }
}

// Shifts far beyond the world pile every object onto one border; a shift that is not a number moves nothing.
TEST_F(AxisSweepRobustnessTest, ShiftsFarBeyondTheWorldPileObjectsOnTheBorder) {
    const hkReal inf = std::numeric_limits<hkReal>::infinity();
    const struct {
        hkVector4 shift;
        hkUint16 expectLoX;
    } cases[] = {
        {hkVector4(1e30f, 0, 0), 0xFFFC},
        {hkVector4(-3e9f, 0, 0), 0},
        {hkVector4(-inf, 0, 0), 0},
        {hkVector4(std::nanf(""), 0, 0), 0},
    };
    for (const auto& c : cases) {
        sweep = makeTestSweep(0);
        Pairs pairs;
        std::vector<Handle*> placed;
        for (int i = 0; i < 5; ++i) {
            placed.push_back(make());
            sweep->addObject(placed.back(), makeBox(-90 + 30 * i, 0, 0, -80 + 30 * i, 1, 1), pairs);
        }
        const hkUint16 firstLo = storedBox(*sweep, int(placed[0]->id)).lo[0];
        hkVector4 effective;
        sweep->shiftObjects(c.shift, effective, pairs);
        ASSERT_TRUE(sweepInvariantsHold(*sweep));
        const hkUint16 expected = std::isnan(c.shift(0)) ? firstLo : c.expectLoX;
        EXPECT_EQ(storedBox(*sweep, int(placed[0]->id)).lo[0], expected);
        EXPECT_FALSE(std::isnan(effective(0)));
    }
}

// Markers stay at their fixed x values while the objects move past them, or a query started from a marker would
// scan from the wrong place and miss objects.
TEST_F(AxisSweepRobustnessTest, ShiftsLeaveTheMarkersInPlace) {
    sweep = makeTestSweep(7);
    Pairs pairs;
    for (int i = 0; i < 20; ++i)
        sweep->addObject(make(), makeBox(-95 + 9 * i, 0, 0, -88 + 9 * i, 1, 1), pairs);
    for (hkReal dx : {13.0f, -31.0f, 120.0f}) {
        hkVector4 effective;
        Pairs shifted;
        sweep->shiftObjects(hkVector4(dx, 0, 0), effective, shifted);
        ASSERT_TRUE(sweepInvariantsHold(*sweep)) << dx;
        // A box placed where a marker used to start a scan finds exactly what brute force finds.
        auto* probe = make();
        Pairs found;
        sweep->addObject(probe, makeBox(-47, 0, 0, -44, 1, 1), found);
        std::set<HandlePairKey> reported;
        for (const auto& p : found)
            reported.insert(pairKey(p.a, p.b));
        std::set<HandlePairKey> expected;
        for (const auto& p : bruteForcePairs(*sweep))
            if (p.first == probe || p.second == probe)
                expected.insert(p);
        EXPECT_EQ(reported, expected) << dx;
        Pairs lost;
        sweep->removeObject(probe, lost);
    }
}

// Random shifts pile objects onto both borders, next to objects that were there already: the axes stay sorted and
// the pairs the shifts report, added to those known before, are the overlaps of the stored boxes.
TEST_F(AxisSweepRobustnessTest, RandomShiftsKeepTheAxesSortedAndReportThePilesPairs) {
    for (int markers : {0, 7}) {
        sweep = makeTestSweep(markers);
        std::mt19937 rng(unsigned(markers) + 1u);
        std::uniform_real_distribution<float> centre(-120.0f, 120.0f), size(0.1f, 10.0f), shift(-60.0f, 60.0f);
        Pairs pairs;
        for (int i = 0; i < 300; ++i) {
            const float x = centre(rng), y = centre(rng), z = centre(rng);
            sweep->addObject(make(), makeBox(x, y, z, x + size(rng), y + size(rng), z + size(rng)), pairs);
        }
        std::set<HandlePairKey> known;
        for (const auto& p : pairs)
            known.insert(pairKey(p.a, p.b));
        ASSERT_EQ(known, bruteForcePairs(*sweep));
        for (int round = 0; round < 30; ++round) {
            hkVector4 effective;
            Pairs found;
            sweep->shiftObjects(hkVector4(shift(rng), shift(rng), shift(rng)), effective, found);
            ASSERT_TRUE(sweepInvariantsHold(*sweep)) << markers << " " << round;
            for (const auto& p : found)
                known.insert(pairKey(p.a, p.b));
            ASSERT_EQ(known, bruteForcePairs(*sweep)) << markers << " " << round;
        }
    }
}

// A handle listed twice in a removal batch is removed once.
TEST_F(AxisSweepRobustnessTest, AHandleRepeatedInARemovalBatchIsRemovedOnce) {
    sweep = makeTestSweep(7);
    Pairs pairs;
    hkArray<hkpBroadPhaseHandle*> placed;
    for (int i = 0; i < 10; ++i) {
        placed.pushBack(make());
        sweep->addObject(placed.back(), makeBox(-95 + 9 * i, 0, 0, -80 + 9 * i, 1, 1), pairs);
    }
    hkArray<hkpBroadPhaseHandle*> batch;
    batch.pushBack(placed[3]);
    batch.pushBack(placed[3]);
    Pairs lost;
    sweep->removeObjectBatch(batch, lost);
    ASSERT_TRUE(sweepInvariantsHold(*sweep));
    EXPECT_EQ(placed[3]->id, 0u);
    EXPECT_EQ(lost.getSize(), 2);
    EXPECT_EQ(sweep->getNumObjects(), sweep->numMarkers + 9);
}

// A box that is not a number quantises onto the lower border; it must not hide the rest of the batch from the
// objects already inserted.
TEST_F(AxisSweepRobustnessTest, ABoxThatIsNotANumberKeepsTheBatchsPairsWithOldObjects) {
    sweep = makeTestSweep(0);
    Pairs pairs;
    sweep->addObject(make(), makeBox(10, 10, 10, 20, 20, 20), pairs);
    const hkReal nan = std::nanf("");
    hkArray<hkpBroadPhaseHandle*> batch;
    hkArray<hkAabb> boxes;
    batch.pushBack(make());
    boxes.pushBack(makeBox(12, 12, 12, 14, 14, 14));
    batch.pushBack(make());
    boxes.pushBack(makeBox(nan, nan, nan, nan, nan, nan));
    Pairs found;
    sweep->addObjectBatch(batch, boxes, found);
    ASSERT_TRUE(sweepInvariantsHold(*sweep));
    EXPECT_EQ(found.getSize(), 1);
    EXPECT_EQ(bruteForcePairs(*sweep).size(), 1u);
}

// A handle that is not in the sweep has id 0, the world node's index: answering for that node would make it
// overlap everything and own the whole world box, and the world would create agents for it that no removal takes
// away.
TEST_F(AxisSweepRobustnessTest, AHandleNotInTheSweepOverlapsNothingAndHasAnEmptyBox) {
    sweep = makeTestSweep(3);
    Pairs pairs;
    Handle* placed = make();
    sweep->addObject(placed, makeBox(49, 49, 49, 51, 51, 51), pairs);
    Handle* removed = make();
    sweep->addObject(removed, makeBox(48, 48, 48, 52, 52, 52), pairs);
    sweep->removeObject(removed, pairs);
    Handle* neverInserted = make();
    for (const Handle* outside : {removed, neverInserted}) {
        ASSERT_EQ(outside->id, 0u);
        EXPECT_FALSE(sweep->testOverlap(outside, placed));
        EXPECT_FALSE(sweep->testOverlap(placed, outside));
        EXPECT_FALSE(sweep->testOverlap(outside, outside));
        hkAabb box;
        sweep->getAabb(outside, box);
        EXPECT_TRUE(box.isEmpty());
    }
    // The world node's box is still the first of all boxes.
    hkArray<hkAabb> all;
    sweep->getAllAabbs(all);
    ASSERT_EQ(all.getSize(), 2);
    EXPECT_LE(all[0].min(0), -100.0f);
    EXPECT_GE(all[0].max(0), 100.0f);
}

struct RobustnessCastCollector : hkpBroadPhaseCastCollector {
    hkReal addBroadPhaseHandle(const hkpBroadPhaseHandle* handle, int) override {
        hits.push_back(handle);
        return 1.0f;
    }
    std::vector<const hkpBroadPhaseHandle*> hits;
};

// A collidable that is not in the broad phase has nothing to put into a cache; taking its id 0 would copy the
// world node's sentinels into the cache, overrun a cache sized by getAxisCacheSize and report a null handle.
TEST_F(AxisSweepRobustnessTest, ACacheLeavesOutCollidablesNotInTheBroadPhase) {
    sweep = makeTestSweep(0);
    std::deque<hkpCollidable> objects;
    Pairs pairs;
    hkArray<const hkpCollidable*> collidables;
    for (int i = 0; i < 5; ++i) {
        objects.emplace_back(nullptr, nullptr, 1);
        sweep->addObject(&objects.back().broadPhaseHandle, makeBox(-50 + 20 * i, 0, 0, -45 + 20 * i, 1, 1), pairs);
        collidables.pushBack(&objects.back());
    }
    objects.emplace_back(nullptr, nullptr, 1);
    collidables.pushBack(&objects.back());
    std::vector<char> storage(size_t(sweep->getAxisCacheSize()));
    sweep->buildAxisCacheForCollidables(collidables, storage.data());
    const hkVector4 to(300, 0.5f, 0.5f);
    hkp3AxisSweep::hkpCastRayInput input;
    input.from = hkVector4(-300, 0.5f, 0.5f);
    input.to = &to;
    input.cache = reinterpret_cast<const hkpBroadPhaseAxisCache*>(storage.data());
    RobustnessCastCollector collector;
    sweep->castRay(input, &collector, 0);
    ASSERT_EQ(collector.hits.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(collector.hits[size_t(i)], &objects[size_t(i)].broadPhaseHandle);
}

} // namespace
