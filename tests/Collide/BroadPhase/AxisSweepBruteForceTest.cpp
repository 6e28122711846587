// Random insertions, removals and moves against brute force: the pairs kept from the reports must always equal the
// overlaps of the stored boxes, and the sweep's invariants must hold after every operation.
#include "support/BroadPhaseTestUtil.h"

#include "Collide/BroadPhase/hkpBroadPhaseRemoveDuplicatePairs.h"

#include <map>
#include <random>

namespace {

// Replays one seeded random sequence of changes on a sweep and keeps its own tally of overlapping
// pairs from what each change reports. Each step fills added and lost arrays, apply folds them
// into the tally, and keptEqualsBruteForce compares the result with overlaps recomputed from the
// stored boxes. The tally carries over from step to step, so each operation's reports must be
// applied exactly once before the next check.
class AxisSweepBruteForceTest : public BaseTestContext, public ::testing::WithParamInterface<int> {
protected:
    using Pairs = hkArray<hkpBroadPhasePair>;

    // The sweep goes before the base context is torn down, and the handles, destroyed with the
    // fixture, outlive it.
    void TearDown() override {
        sweep.reset();
        BaseTestContext::TearDown();
    }

    hkAabb randomBox() {
        std::uniform_real_distribution<float> centre(-110.0f, 110.0f), size(0.2f, 12.0f);
        const float cx = centre(rng), cy = centre(rng), cz = centre(rng);
        return makeBox(cx, cy, cz, cx + size(rng), cy + size(rng), cz + size(rng));
    }

    // Reports move the kept pairs, after duplicate removal: +1 for new, -1 for lost.
    void apply(Pairs& added, Pairs& lost) {
        hkpBroadPhaseRemoveDuplicatePairs(added, lost);
        // A pair lost after being kept falls from 1 to 0, and its entry stays in the map.
        for (int i = 0; i < added.getSize(); ++i)
            ++kept[pairKey(added[i].a, added[i].b)];
        for (int i = 0; i < lost.getSize(); ++i)
            --kept[pairKey(lost[i].a, lost[i].b)];
    }

    ::testing::AssertionResult keptEqualsBruteForce() {
        std::set<HandlePairKey> reported;
        for (const auto& [key, count] : kept) {
            // A count of 2 means a pair was reported new twice; -1 means a loss was reported for a
            // pair not held.
            if (count != 0 && count != 1)
                return ::testing::AssertionFailure() << "a pair kept " << count << " times";
            if (count == 1)
                reported.insert(key);
        }
        const auto expected = bruteForcePairs(*sweep);
        if (reported != expected)
            return ::testing::AssertionFailure()
                   << reported.size() << " pairs kept, " << expected.size() << " overlaps";
        return sweepInvariantsHold(*sweep);
    }

    // The fixture owns each handle until the end, even after removal from the sweep, so no later
    // handle can take its address.
    hkpTypedBroadPhaseHandle* newHandle() {
        handles.push_back(std::make_unique<hkpTypedBroadPhaseHandle>(hkpTypedBroadPhaseHandle::BROAD_PHASE_ENTITY));
        return handles.back().get();
    }

    std::vector<hkpBroadPhaseHandle*> inserted() {
        std::vector<hkpBroadPhaseHandle*> in;
        // An id of 0 marks a handle that is not in the sweep, which is how removed ones drop out
        // of later picks.
        for (auto& h : handles)
            if (h->id != 0)
                in.push_back(h.get());
        return in;
    }

    // Every random choice draws from this one generator, so an extra draw anywhere changes all
    // later operations.
    std::mt19937 rng{1234};
    // The deleter is a function pointer and may start null because it is not called for a null
    // sweep.
    std::unique_ptr<hkp3AxisSweep, void (*)(hkp3AxisSweep*)> sweep{nullptr, nullptr};
    std::vector<std::unique_ptr<hkpTypedBroadPhaseHandle>> handles;
    std::map<HandlePairKey, int> kept;
};

TEST_P(AxisSweepBruteForceTest, ReportedPairsFollowBruteForceThroughRandomOperations) {
    sweep = makeTestSweep(GetParam());
    {
        hkArray<hkpBroadPhaseHandle*> batch;
        hkArray<hkAabb> boxes;
        for (int i = 0; i < 1000; ++i) {
            batch.pushBack(newHandle());
            boxes.pushBack(randomBox());
        }
        Pairs added, lost;
        sweep->addObjectBatch(batch, boxes, added);
        apply(added, lost);
        ASSERT_TRUE(keptEqualsBruteForce());
    }
    std::uniform_real_distribution<float> jump(-30.0f, 30.0f), small(-1.5f, 1.5f);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // Moves: a tenth of the objects, most a little, some far, some through the 32-bit path.
        {
            auto in = inserted();
            std::shuffle(in.begin(), in.end(), rng);
            // With 1000 objects inserted, 100 are moved; the shuffle makes them distinct.
            in.resize(in.size() / 10);
            std::vector<hkAabb> boxes;
            std::vector<hkAabbUint32> boxes32;
            for (auto* h : in) {
                hkAabb box;
                sweep->getAabb(h, box);
                const float d = (rng() % 8 == 0) ? jump(rng) : small(rng);
                const int axis = int(rng() % 3);
                box.min(axis) += d;
                box.max(axis) += d;
                // The fresh box replaces the shifted one, so the move just computed is dropped.
                if (rng() % 16 == 0)
                    box = randomBox();
                boxes.push_back(box);
                hkAabbUint32 q;
                sweep->quantize32(box, q);
                boxes32.push_back(q);
            }
            Pairs added, lost;
            // Both box lists hold an entry for every moved object, so one offset fits both: of 105
            // objects, 52 go as floats and 53 quantized.
            const int half = int(in.size() / 2);
            sweep->updateAabbs(in.data(), boxes.data(), half, added, lost);
            sweep->updateAabbsQuantized(in.data() + half, boxes32.data() + half, int(in.size()) - half, added, lost);
            // Applied once for both updates, so the second call must add to the arrays without
            // clearing them.
            apply(added, lost);
            ASSERT_TRUE(keptEqualsBruteForce()) << "after moves";
        }
        {
            Pairs added, lost;
            hkAabbUint32 q;
            sweep->quantize32(randomBox(), q);
            sweep->addObjectQuantized(newHandle(), q, added);
            apply(added, lost);
            ASSERT_TRUE(keptEqualsBruteForce()) << "after a single insertion";
        }
        {
            auto in = inserted();
            Pairs added, lost;
            sweep->removeObject(in[rng() % in.size()], lost);
            apply(added, lost);
            ASSERT_TRUE(keptEqualsBruteForce()) << "after a single removal";
        }
        // Of every three rounds, the first inserts a batch, the second removes one and the third
        // does neither, so the population stays near 1000 on average.
        if (round % 3 == 0) {
            hkArray<hkpBroadPhaseHandle*> batch;
            hkArray<hkAabb> boxes;
            const int n = 1 + int(rng() % 12);
            for (int i = 0; i < n; ++i) {
                batch.pushBack(newHandle());
                boxes.pushBack(randomBox());
            }
            Pairs added, lost;
            sweep->addObjectBatch(batch, boxes, added);
            apply(added, lost);
            ASSERT_TRUE(keptEqualsBruteForce()) << "after a batch insertion";
        }
        if (round % 3 == 1) {
            auto in = inserted();
            std::shuffle(in.begin(), in.end(), rng);
            hkArray<hkpBroadPhaseHandle*> batch;
            const int n = 1 + int(rng() % 12);
            // Taking the front of a shuffled list gives n different handles, where repeated random
            // picks could put one in the batch twice.
            for (int i = 0; i < n; ++i)
                batch.pushBack(in[i]);
            Pairs added, lost;
            sweep->removeObjectBatch(batch, lost);
            apply(added, lost);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(batch[i]->id, 0u);
            ASSERT_TRUE(keptEqualsBruteForce()) << "after a batch removal";
        }
        // Runs after rounds 49, 99 and so on up to 299. Nothing is applied, since the overlaps
        // must stay as they were.
        if (round % 50 == 49) {
            sweep->defragment();
            ASSERT_TRUE(keptEqualsBruteForce()) << "after defragment";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Markers, AxisSweepBruteForceTest, ::testing::Values(0, 7));

} // namespace
