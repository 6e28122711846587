/*
 * Checks how hkpAllRayHitCollector stores, describes and sorts ray hits. The tests build hits by
 * hand with hitAt, pass them to addRayHit and read them back from getHits, so no real shape is
 * cast at. Hits are expected in the order they were added until sortHits is called. Marks placed
 * in the normal and extraInfo show whether a record's other data stayed with its fraction.
 */
#include "support/CollideTestUtil.h"

#include "Collide/Query/Collector/RayCollector/hkpAllRayHitCollector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

class AllRayHitCollectorTest : public BaseTestContext {
protected:
    // normalX serves as a tag that tells hits with equal fractions apart; extraInfo is a fixed 5
    // so that a test can see it was copied.
    static hkpRayHit hitAt(hkReal fraction, hkReal normalX = 0.0f) {
        hkpRayHit hit;
        hit.hitFraction = fraction;
        hit.normal = hkVector4(normalX, 1, 0, 0);
        hit.extraInfo = 5;
        return hit;
    }
    hkpCollidable root{nullptr, &hkTransform::getIdentity()};
};

TEST_F(AllRayHitCollectorTest, KeepsEightHitsInsideAndMovesToSixteenOnTheNinth) {
    hkpAllRayHitCollector collector;
    EXPECT_EQ(collector.earlyOutHitFraction, 1.0f);
    // Taken before the first hit is added, so it is the address of the storage inside the
    // collector; a changed begin() later proves a move to other storage.
    const hkpWorldRayHit* inside = collector.getHits().begin();
    for (int i = 0; i < 8; i++)
        collector.addRayHit(root, hitAt(0.1f * hkReal(i)));
    EXPECT_EQ(collector.getHits().begin(), inside);
    EXPECT_EQ(collector.getHits().getCapacity(), 8);
    EXPECT_FALSE(collector.getHits().ownsStorage());

    collector.addRayHit(root, hitAt(0.85f));
    EXPECT_NE(collector.getHits().begin(), inside);
    EXPECT_EQ(collector.getHits().getCapacity(), 16);
    EXPECT_TRUE(collector.getHits().ownsStorage());
    ASSERT_EQ(collector.getHits().getSize(), 9);
    for (int i = 0; i < 8; i++)
        EXPECT_FLOAT_EQ(collector.getHits()[i].hitFraction, 0.1f * hkReal(i));
    EXPECT_FLOAT_EQ(collector.getHits()[8].hitFraction, 0.85f);
    // Collecting every hit must not shorten the ray, so the early-out fraction stays at 1 even
    // after nine nearer hits.
    EXPECT_EQ(collector.earlyOutHitFraction, 1.0f);
}

TEST_F(AllRayHitCollectorTest, RecordsTheKeyPathAndTheRootOfTheBody) {
    // Builds the chain root, key 3, key 12. The recorded path runs from the outermost key inward
    // and ends with HK_INVALID_SHAPE_KEY, so a hit on root itself has only the end mark.
    const hkpCdBody list(nullptr, &hkTransform::getIdentity(), &root, 3);
    const hkpCdBody leafOfChild(nullptr, &hkTransform::getIdentity(), &list, 12);
    hkpAllRayHitCollector collector;
    collector.addRayHit(root, hitAt(0.5f));
    collector.addRayHit(list, hitAt(0.25f));
    collector.addRayHit(leafOfChild, hitAt(0.75f));
    const hkArray<hkpWorldRayHit>& hits = collector.getHits();
    EXPECT_EQ(hits[0].shapeKeys[0], HK_INVALID_SHAPE_KEY);
    EXPECT_EQ(hits[1].shapeKeys[0], 3u);
    EXPECT_EQ(hits[1].shapeKeys[1], HK_INVALID_SHAPE_KEY);
    EXPECT_EQ(hits[2].shapeKeys[0], 3u);
    EXPECT_EQ(hits[2].shapeKeys[1], 12u);
    EXPECT_EQ(hits[2].shapeKeys[2], HK_INVALID_SHAPE_KEY);
    for (const hkpWorldRayHit& hit : hits) {
        EXPECT_EQ(hit.rootCollidable, &root);
        EXPECT_EQ(hit.extraInfo, 5);
    }
}

TEST_F(AllRayHitCollectorTest, SortingMovesWholeRecords) {
    const hkpCollidable other(nullptr, &hkTransform::getIdentity());
    hkpAllRayHitCollector collector;
    // Each normal x is ten times its fraction, so a sort that moved fractions without the rest of
    // the record would fail below.
    collector.addRayHit(root, hitAt(0.7f, 7));
    collector.addRayHit(other, hitAt(0.2f, 2));
    collector.addRayHit(root, hitAt(0.5f, 5));
    collector.sortHits();
    const hkArray<hkpWorldRayHit>& hits = collector.getHits();
    const hkReal fractions[] = {0.2f, 0.5f, 0.7f};
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(hits[i].hitFraction, fractions[i]);
        EXPECT_FLOAT_EQ(hits[i].normal(0), fractions[i] * 10.0f);
        EXPECT_EQ(hits[i].rootCollidable, i == 0 ? &other : &root);
    }
}

TEST_F(AllRayHitCollectorTest, SortingOrdersAnyInputAndKeepsEveryHit) {
    MathRandom random(17);
    // 8 and 9 lie on either side of the inline capacity; 0 and 1 are the inputs with nothing to
    // order.
    const std::vector<int> sizes = {0, 1, 2, 3, 8, 9, 31, 200, 1000};
    for (int size : sizes) {
        for (int pattern = 0; pattern < 4; pattern++) {
            hkpAllRayHitCollector collector;
            std::vector<std::pair<hkReal, hkReal>> expected;
            for (int i = 0; i < size; i++) {
                // Random, few distinct values, ascending and descending runs.
                const hkReal fraction = pattern == 0   ? random.real(0, 1)
                                        : pattern == 1 ? hkReal(i % 3) * 0.25f
                                        : pattern == 2 ? hkReal(i) / hkReal(size)
                                                       : hkReal(size - i) / hkReal(size);
                // The index in normal x makes every pair unique, even in pattern 1, where the
                // fractions are only 0, 0.25 and 0.5.
                collector.addRayHit(root, hitAt(fraction, hkReal(i)));
                expected.emplace_back(fraction, hkReal(i));
            }
            collector.sortHits();
            std::vector<std::pair<hkReal, hkReal>> sorted;
            for (const hkpWorldRayHit& hit : collector.getHits())
                sorted.emplace_back(hit.hitFraction, hit.normal(0));
            // Compares fractions alone, because hits with equal fractions may come out in any
            // order.
            ASSERT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                                       [](const auto& a, const auto& b) { return a.first < b.first; }))
                << size << " hits, pattern " << pattern;
            // Sorting both lists by the whole pair removes that freedom, so equality now means no
            // hit was lost, doubled or mixed with another.
            std::sort(sorted.begin(), sorted.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(sorted, expected) << size << " hits, pattern " << pattern;
        }
    }
}

// Every ordering comparison with NaN is false, so a sort that relies on a comparison to stop its
// scan could run past the array. No order is demanded here, only that all nine hits and their four
// NaNs survive.
TEST_F(AllRayHitCollectorTest, SortingStaysInBoundsWithNaNFractions) {
    hkpAllRayHitCollector collector;
    const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN();
    for (hkReal f : {0.5f, nan, 0.25f, nan, nan, 0.75f, 0.1f, nan, 0.3f})
        collector.addRayHit(root, hitAt(f));
    collector.sortHits();
    int nans = 0;
    for (const hkpWorldRayHit& hit : collector.getHits())
        nans += std::isnan(hit.hitFraction);
    EXPECT_EQ(nans, 4);
    EXPECT_EQ(collector.getHits().getSize(), 9);
}

} // namespace
