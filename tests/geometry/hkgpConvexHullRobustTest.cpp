#include "tests/geometry/HullTestUtil.h"

#include "support/BaseTestContext.h"
#include "support/RandomHull.h"

class HullRobustTest : public BaseTestContext {
protected:
    void TearDown() override {
        hkgpConvexHullImpl::s_referenceSeedScan = false;
        BaseTestContext::TearDown();
    }
};

// The families of 100,000 points take most of a minute of a core: they run in the long suite
// (long/hkgpConvexHullSeedScanLongTest.cpp).
TEST_F(HullRobustTest, FamiliesGiveClosedHullsContainingTheirPoints) {
    for (unsigned seed : {1u, 2u, 3u}) {
        if (::testing::Test::HasFailure())
            break;
        for (const auto& family : hulltest::robustFamilies(seed, false)) {
            SCOPED_TRACE(family.name + ", seed " + std::to_string(seed));
            hulltest::expectClosedHullContainingItsPoints(family);
            EXPECT_TRUE(reports().empty());
        }
    }
}

TEST_F(HullRobustTest, VolumeMatchesBruteForceHull) {
    MathRandom random(901);
    for (int round = 0; round < 500; ++round) {
        const int n = 5 + round % 56;
        const RandomHull reference = makeRandomHull(random, n);
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(reference.points.data(), n), 3) << "round " << round;
        const auto [volume, area] = hulltest::hullVolumeAndArea(hull);
        const double expected = hulltest::bruteForceVolume(reference.points);
        ASSERT_NEAR(volume, expected, area * hulltest::robustGridScaleLength(hull))
            << "round " << round << ", " << n << " points";
    }
}

// The reference scan costs points times triangles: the families of 100,000 points take minutes of a core, so
// they are compared in the long suite (long/hkgpConvexHullSeedScanLongTest.cpp).
TEST_F(HullRobustTest, SeedWalkGivesTheReferenceScansHull) {
    for (unsigned seed : {1u, 2u}) {
        for (const auto& family : hulltest::robustFamilies(seed, false)) {
            SCOPED_TRACE(family.name + ", seed " + std::to_string(seed));
            hulltest::expectSeedWalkGivesTheReferenceScansHull(family);
        }
    }
}
