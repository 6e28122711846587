// The sweep's model, quantisation, queries and the pairs single operations report.
#include "support/BroadPhaseTestUtil.h"

#include <algorithm>

namespace {

using Pairs = hkArray<hkpBroadPhasePair>;

// Drives one three-axis sweep through insertion, update, shift, query, removal and
// defragmentation, and checks the pairs that each operation hands back. The fixture starts with a
// sweep that has no markers; tests that need markers replace it or build their own. Handles added
// through the helper are owned by the fixture, while the sweep works with their addresses. After
// changes to the structure, the tests mostly call sweepInvariantsHold, and some compare the stored
// boxes with a brute-force pair search.
class AxisSweepTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        sweep = makeTestSweep(0);
    }
    void TearDown() override {
        // The sweep is destroyed while the base context is still up, the reverse of the order in
        // SetUp. The handles outlive it, because they go only with the fixture itself.
        sweep.reset();
        BaseTestContext::TearDown();
    }
    // Each handle gets its own heap allocation, so the address given to the sweep and to the
    // caller stays valid when the vector grows.
    hkpTypedBroadPhaseHandle* add(const hkAabb& box, Pairs& pairs) {
        handles.push_back(std::make_unique<hkpTypedBroadPhaseHandle>(hkpTypedBroadPhaseHandle::BROAD_PHASE_ENTITY));
        sweep->addObject(handles.back().get(), box, pairs);
        return handles.back().get();
    }
    // The deleter is a plain function pointer and starts as null, which is fine while the sweep is
    // null. Assigning the result of makeTestSweep brings in the pointer together with its deleter.
    std::unique_ptr<hkp3AxisSweep, void (*)(hkp3AxisSweep*)> sweep{nullptr, nullptr};
    std::vector<std::unique_ptr<hkpTypedBroadPhaseHandle>> handles;
};

// The count kept is the largest power of two not above the request, less one: 5 gives 4 - 1 = 3,
// and 8 gives 7. Requests of 0 and 1 both end with no markers. Markers take up nodes of their own,
// so a sweep without any added object still counts them in getNumObjects.
TEST_F(AxisSweepTest, MarkersRequestedBecomeOneLessThanAPowerOfTwo) {
    const struct {
        int requested, expected;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 3}, {5, 3}, {7, 3}, {8, 7}};
    for (const auto& c : cases) {
        auto s = makeTestSweep(c.requested);
        EXPECT_EQ(s->numMarkers, c.expected) << c.requested;
        EXPECT_EQ(s->getNumObjects(), c.expected) << c.requested;
        EXPECT_TRUE(sweepInvariantsHold(*s));
    }
    auto five = makeTestSweep(5);
    std::vector<int> values;
    // A marker leads to its node, the node's minX is an index into the sorted x axis, and the
    // endpoint there holds the value. Three markers cut the 16-bit range into quarters, hence the
    // multiples of 16384.
    for (int m = 0; m < 3; ++m)
        values.push_back(hkp3AxisSweep::valueOf(five->axes[0][five->nodes[five->markers[m].nodeIndex].minX]));
    EXPECT_EQ(values, (std::vector<int>{16384, 32768, 49152}));
}

TEST_F(AxisSweepTest, FloorCorrectionIsTheRoundingLead) {
    EXPECT_EQ(sweep->floorCorrection, -0.00390625f);
}

TEST_F(AxisSweepTest, BoxesOutsideTheWorldClampOntoItsBorder) {
    // In both cases a clamped box keeps a minimum below its maximum, one step apart, so it doesn't
    // collapse to a single value. Both conversion paths, straight to 16 bits and through 32 bits,
    // must agree on these numbers.
    const struct {
        hkAabb box;
        hkUint16 lo, hi;
    } cases[] = {
        {makeBox(-300, -300, -300, -200, -200, -200), 0, 1},
        {makeBox(200, 200, 200, 300, 300, 300), 65532, 65533},
    };
    for (const auto& c : cases) {
        hkUint16 lo[3], hi[3];
        sweep->quantize(c.box, lo, hi);
        hkAabbUint32 q;
        sweep->quantize32(c.box, q);
        hkUint16 lo32[3], hi32[3];
        hkp3AxisSweep::reduceTo16(q, lo32, hi32);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(lo[k], c.lo);
            EXPECT_EQ(hi[k], c.hi);
            EXPECT_EQ(lo32[k], c.lo);
            EXPECT_EQ(hi32[k], c.hi);
        }
    }
    // Both piled onto the same corner overlap.
    Pairs pairs;
    add(cases[1].box, pairs);
    // In world units this box starts 200 beyond the end of the other one, yet both are stored as
    // 65532 to 65533 on each axis, so the insertion has to report one pair.
    add(makeBox(500, 500, 500, 600, 600, 600), pairs);
    EXPECT_EQ(pairs.getSize(), 1);
}

TEST_F(AxisSweepTest, BoxesTouchingAtOneCoordinateOverlap) {
    Pairs pairs;
    // The boxes share only the plane x = 1, which counts as overlap because touching endpoints
    // aren't separated. The query box then starts at x = 2, where the second box ends, and finds
    // that one alone since the first ends at 1.
    add(makeBox(0, 0, 0, 1, 1, 1), pairs);
    add(makeBox(1, 0, 0, 2, 1, 1), pairs);
    EXPECT_EQ(pairs.getSize(), 1);
    Pairs found;
    sweep->querySingleAabb(makeBox(2, 0.5f, 0.5f, 3, 0.6f, 0.6f), found);
    EXPECT_EQ(found.getSize(), 1);
}

TEST_F(AxisSweepTest, InvertedBoxesKeepTheSortIntact) {
    Pairs pairs, lost;
    // The minimum lies above the maximum on all three axes, both at insertion and in the later
    // update. What the pairs should be is left open; only the order and the links of the endpoints
    // must survive.
    auto* h = add(makeBox(5, 5, 5, -5, -5, -5), pairs);
    add(makeBox(-1, -1, -1, 1, 1, 1), pairs);
    const hkAabb inverted = makeBox(8, 8, 8, -8, -8, -8);
    hkpBroadPhaseHandle* moved = h;
    sweep->updateAabbs(&moved, &inverted, 1, pairs, lost);
    EXPECT_TRUE(sweepInvariantsHold(*sweep));
}

TEST_F(AxisSweepTest, ShiftByTwoAndAHalfQuantaMovesEndpointsByTwo) {
    Pairs pairs;
    auto* h = add(makeBox(0, 0, 0, 1, 1, 1), pairs);
    const QuantBox before = storedBox(*sweep, int(h->id));
    const hkReal quantum = 1.0f / sweep->quantScale(0);
    // Stored endpoints are whole quanta, so the requested 2.5 can't be applied exactly. The sweep
    // moves them by 2 and returns 2 quanta in world units as the effective shift, which is what a
    // caller must use to stay in step. The fourth component, 7, has to come through unchanged.
    hkVector4 shift(2.5f * quantum, 2.5f * quantum, 2.5f * quantum, 7.0f), effective;
    sweep->shiftObjects(shift, effective, pairs);
    const QuantBox after = storedBox(*sweep, int(h->id));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(after.lo[k], before.lo[k] + 2);
        EXPECT_EQ(after.hi[k], before.hi[k] + 2);
        EXPECT_FLOAT_EQ(effective(k), 2.0f / sweep->quantScale(k));
    }
    EXPECT_EQ(effective(3), 7.0f);
}

TEST_F(AxisSweepTest, ShiftOntoTheBorderReportsThePilesPairs) {
    Pairs pairs;
    add(makeBox(95, 0, 0, 96, 1, 1), pairs);
    add(makeBox(97, 0, 0, 98, 1, 1), pairs);
    ASSERT_EQ(pairs.getSize(), 0);
    // Moving by 20 takes the boxes to 115..116 and 117..118, both past the world's edge at 100.
    // They were apart before, but clamping puts them on the same border values, so the shift
    // itself creates a pair and has to report it.
    hkVector4 shift(20, 0, 0), effective;
    sweep->shiftObjects(shift, effective, pairs);
    EXPECT_EQ(pairs.getSize(), 1);
    EXPECT_TRUE(sweepInvariantsHold(*sweep));
    EXPECT_EQ(bruteForcePairs(*sweep).size(), 1u);
}

TEST_F(AxisSweepTest, AllAabbsStartWithTheWholeRangeAndEmptyQueriesFindNothing) {
    Pairs pairs;
    // Node 0 spans the whole range and so overlaps this query, but it isn't an object and must not
    // show up in the result.
    sweep->querySingleAabb(makeBox(-10, -10, -10, 10, 10, 10), pairs);
    EXPECT_EQ(pairs.getSize(), 0);
    add(makeBox(0, 0, 0, 1, 1, 1), pairs);
    hkArray<hkAabb> all;
    // Index 0 is the node for the whole range and the first object follows at index 1. Boxes come
    // back from 16-bit values, so they are compared with a tolerance of 0.01, a few quanta of
    // roughly 200 / 65536 = 0.003.
    sweep->getAllAabbs(all);
    ASSERT_EQ(all.getSize(), 2);
    hkVector4 lo, hi;
    sweep->getExtents(lo, hi);
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(all[0].min(k), -100.0f);
        EXPECT_NEAR(all[0].max(k), 100.0f, 0.01f);
        EXPECT_FLOAT_EQ(lo(k), -100.0f);
        EXPECT_NEAR(hi(k), 100.0f, 1e-3f);
        EXPECT_NEAR(all[1].min(k), 0.0f, 0.01f);
        EXPECT_NEAR(all[1].max(k), 1.0f, 0.01f);
    }
}

TEST_F(AxisSweepTest, ABoxOverlappingTwoDisjointOnesReportsBothWithItselfFirst) {
    Pairs pairs;
    add(makeBox(0, 0, 0, 1, 1, 1), pairs);
    add(makeBox(3, 0, 0, 4, 1, 1), pairs);
    EXPECT_EQ(pairs.getSize(), 0);
    // On x, 0.5..3.5 reaches into both 0..1 and 3..4, and on y and z it lies inside them. The
    // object being inserted comes first in each reported pair, so a caller can tell it from the
    // one already there.
    auto* third = add(makeBox(0.5f, 0.5f, 0.5f, 3.5f, 0.6f, 0.6f), pairs);
    ASSERT_EQ(pairs.getSize(), 2);
    EXPECT_EQ(pairs[0].a, third);
    EXPECT_EQ(pairs[1].a, third);
    EXPECT_NE(pairs[0].b, pairs[1].b);
    EXPECT_TRUE(sweep->testOverlap(third, pairs[0].b));

    Pairs overlaps;
    sweep->queryObjectOverlaps(third, overlaps);
    EXPECT_EQ(overlaps.getSize(), 2);
}

TEST_F(AxisSweepTest, UpdatesReportWhatTheMoveChanges) {
    Pairs pairs;
    add(makeBox(0, 0, 0, 1, 1, 1), pairs);
    hkpBroadPhaseHandle* mover = add(makeBox(-3, 0, 0, -2, 1, 1), pairs);
    struct Case {
        const char* what;
        hkAabb to;
        // The rows build on each other, each move starting where the last one ended. In the final
        // row the mover goes from -3..-2 to 3..4, right past the object at 0..1, and the same pair
        // is reported both as added and as removed although the boxes overlap neither before nor
        // after. Callers have to cancel such pairs themselves.
        int added, removed;
    } cases[] = {
        {"touches", makeBox(-1, 0, 0, 0, 1, 1), 1, 0},
        {"within one quantum: no change", makeBox(-1.0001f, 0, 0, -0.0001f, 1, 1), 0, 0},
        {"leaves", makeBox(-3, 0, 0, -2, 1, 1), 0, 1},
        {"jumps across", makeBox(3, 0, 0, 4, 1, 1), 1, 1},
    };
    for (const auto& c : cases) {
        std::vector<hkUint32> axisBefore(sweep->axes[0].begin(), sweep->axes[0].end());
        Pairs added, removed;
        sweep->updateAabbs(&mover, &c.to, 1, added, removed);
        EXPECT_EQ(added.getSize(), c.added) << c.what;
        EXPECT_EQ(removed.getSize(), c.removed) << c.what;
        for (const auto& p : {&added, &removed}) {
            for (int i = 0; i < p->getSize(); ++i) {
                EXPECT_EQ((*p)[i].a, mover) << c.what;
            }
        }
        // A move too small to alter any pair here must also leave the sorted x axis exactly as it
        // was, entry for entry.
        if (c.added == 0 && c.removed == 0) {
            EXPECT_EQ(axisBefore, std::vector<hkUint32>(sweep->axes[0].begin(), sweep->axes[0].end()));
        }
        EXPECT_TRUE(sweepInvariantsHold(*sweep)) << c.what;
    }
}

TEST_F(AxisSweepTest, BatchInsertionReportsThePairsOfSingleInsertions) {
    auto single = makeTestSweep(3);
    sweep = makeTestSweep(3);
    std::vector<hkAabb> boxes;
    for (int i = 0; i < 60; ++i) {
        // Six rows of ten boxes lie 25 apart on x. Within a row the boxes are 2 wide at a spacing
        // of 1.5, so neighbours overlap on x, and most do on y too; where y wraps from 6 to 0 they
        // don't.
        const hkReal x = hkReal(i % 10) * 1.5f - 70.0f + hkReal(i / 10) * 25.0f, y = hkReal(i % 7);
        boxes.push_back(makeBox(x, y, 0, x + 2.0f, y + 2.0f, 2));
    }
    std::vector<hkpTypedBroadPhaseHandle> a(boxes.size(), hkpTypedBroadPhaseHandle(1)),
        b(boxes.size(), hkpTypedBroadPhaseHandle(1));
    Pairs fromSingles, fromBatch;
    hkArray<hkpBroadPhaseHandle*> batch;
    hkArray<hkAabb> batchBoxes;
    for (size_t i = 0; i < boxes.size(); ++i) {
        single->addObject(&a[i], boxes[i], fromSingles);
        batch.pushBack(&b[i]);
        batchBoxes.pushBack(boxes[i]);
    }
    sweep->addObjectBatch(batch, batchBoxes, fromBatch);
    // The two sweeps hold different handles, so pairs are compared by the handles' positions in
    // their arrays, smaller first. The set folds repeated pairs, which is why the list sizes are
    // compared as well.
    auto asIndices = [](const Pairs& pairs, const hkpTypedBroadPhaseHandle* base) {
        std::set<std::pair<long, long>> out;
        for (int i = 0; i < pairs.getSize(); ++i) {
            const long x = static_cast<const hkpTypedBroadPhaseHandle*>(pairs[i].a) - base;
            const long y = static_cast<const hkpTypedBroadPhaseHandle*>(pairs[i].b) - base;
            out.insert({std::min(x, y), std::max(x, y)});
        }
        return out;
    };
    EXPECT_EQ(asIndices(fromSingles, a.data()), asIndices(fromBatch, b.data()));
    EXPECT_EQ(fromSingles.getSize(), fromBatch.getSize());
    EXPECT_TRUE(sweepInvariantsHold(*sweep));
    EXPECT_TRUE(sweepInvariantsHold(*single));
    single.reset();
}

TEST_F(AxisSweepTest, RemovalRenumbersOnlyTheLastNode) {
    Pairs pairs;
    auto* first = add(makeBox(0, 0, 0, 1, 1, 1), pairs);
    auto* second = add(makeBox(2, 0, 0, 3, 1, 1), pairs);
    auto* third = add(makeBox(4, 0, 0, 5, 1, 1), pairs);
    sweep->removeObject(third, pairs);
    EXPECT_EQ(third->id, 0u);
    EXPECT_EQ(second->id, 2u);
    // Node ids must stay dense. Removing the last node, id 3, changed no other id, but taking out
    // id 1 moves the last node into the gap, so the second object goes from 2 to 1. A removed
    // handle has id 0.
    sweep->removeObject(first, pairs);
    EXPECT_EQ(second->id, 1u);
    EXPECT_TRUE(sweepInvariantsHold(*sweep));
    // Not in the broad phase any more: nothing happens.
    sweep->removeObject(first, pairs);
    EXPECT_EQ(sweep->getNumObjects(), 1);
    EXPECT_EQ(pairs.getSize(), 0);
}

TEST_F(AxisSweepTest, DefragmentOrdersNodesByTheirMinima) {
    sweep = makeTestSweep(3);
    Pairs pairs;
    for (int i = 0; i < 40; ++i) {
        // As 37 and 40 share no factor, i * 37 % 40 visits each of the 40 slots once in scrambled
        // order. Slots are 4 apart and boxes 6 wide, so neighbours overlap and there are pairs to
        // preserve.
        const hkReal x = hkReal((i * 37) % 40) * 4.0f - 80.0f;
        add(makeBox(x, 0, 0, x + 6.0f, 1, 1), pairs);
    }
    const auto before = bruteForcePairs(*sweep);
    sweep->defragment();
    // Starting at 2 leaves out node 0, which spans the whole range and keeps its place. The
    // markers are nodes too and have to fall into the same order.
    for (int i = 2; i < sweep->nodes.getSize(); ++i)
        EXPECT_LT(sweep->nodes[i - 1].minX, sweep->nodes[i].minX);
    EXPECT_TRUE(sweepInvariantsHold(*sweep));
    EXPECT_EQ(before, bruteForcePairs(*sweep));
}

TEST_F(AxisSweepTest, TheNodeBeyondTheLimitIsRefused) {
    hkArray<hkpBroadPhaseHandle*> batch;
    hkArray<hkAabb> boxes;
    std::vector<hkpTypedBroadPhaseHandle> many(hkp3AxisSweep::MAX_NODES, hkpTypedBroadPhaseHandle(1));
    // Node 0 uses up one of the MAX_NODES places, so one object fewer fills the sweep exactly, and
    // that must not raise a report yet. The last handle is kept back for the refusals.
    for (int i = 0; i < hkp3AxisSweep::MAX_NODES - 1; ++i) {
        batch.pushBack(&many[i]);
        const hkReal x = hkReal(i % 128) - 64.0f, y = hkReal(i / 128) - 64.0f;
        boxes.pushBack(makeBox(x, y, 0, x + 0.5f, y + 0.5f, 0.5f));
    }
    Pairs pairs;
    sweep->addObjectBatch(batch, boxes, pairs);
    ASSERT_EQ(sweep->nodes.getSize(), hkp3AxisSweep::MAX_NODES);
    ASSERT_TRUE(reports().empty());

    auto& extra = many.back();
    sweep->addObject(&extra, makeBox(0, 0, 0, 1, 1, 1), pairs);
    EXPECT_EQ(extra.id, 0u);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_ERROR);

    hkArray<hkpBroadPhaseHandle*> one;
    one.pushBack(&extra);
    hkArray<hkAabb> oneBox;
    oneBox.pushBack(makeBox(0, 0, 0, 1, 1, 1));
    // The batch path has to refuse in the same way as the single one: the id stays 0 and one more
    // error is reported.
    sweep->addObjectBatch(one, oneBox, pairs);
    EXPECT_EQ(extra.id, 0u);
    EXPECT_EQ(reports().size(), 2u);
    // The refused handle meets nothing, not even the object at its place.
    EXPECT_FALSE(sweep->testOverlap(&extra, &many[0]));
    hkAabb extraBox;
    sweep->getAabb(&extra, extraBox);
    EXPECT_TRUE(extraBox.isEmpty());

    sweep->removeObject(&extra, pairs);
    EXPECT_EQ(sweep->nodes.getSize(), hkp3AxisSweep::MAX_NODES);
    EXPECT_TRUE(sweepInvariantsHold(*sweep));
}

} // namespace
