#include "tests/geometry/HullTestUtil.h"

#include "support/BaseTestContext.h"
#include "support/RandomHull.h"

#include <numbers>

class HullRobustTest : public BaseTestContext {
protected:
    void TearDown() override {
        hkgpConvexHullImpl::s_referenceSeedScan = false;
        BaseTestContext::TearDown();
    }
};

namespace {

double robustGridScaleLength(const hkgpConvexHull& hull) {
    const hkVector4& s = hull.getImpl()->gridScale;
    return std::sqrt(double(s(0)) * s(0) + double(s(1)) * s(1) + double(s(2)) * s(2));
}

} // namespace

TEST_F(HullRobustTest, FamiliesGiveClosedHullsContainingTheirPoints) {
    for (unsigned seed : {1u, 2u, 3u}) {
        if (::testing::Test::HasFailure())
            break;
        for (const auto& family : hulltest::robustFamilies(seed, seed == 1)) {
            SCOPED_TRACE(family.name + ", seed " + std::to_string(seed));
            hkgpConvexHull hull;
            hkgpConvexHullBuildConfig config;
            // Enclosing planes cost vertices times planes, in the build and here: checked on the smaller sets.
            const bool enclosing = family.points.size() <= 20000;
            config.ensurePlaneEnclosing = enclosing;
            ASSERT_EQ(hull.build(family.points.data(), int(family.points.size()), config), 3);
            ASSERT_TRUE(hullMeshIsClosed(*hull.getImpl()));
            EXPECT_TRUE(hulltest::hullContainsPoints(hull, family.points));
            const double extent = 2.0 * 2047.0 * robustGridScaleLength(hull);
            hkArray<hkVector4> planes;
            hull.getPlanes(planes);
            for (const hkVector4& plane : planes) {
                for (const auto* v = hull.getFirstVertex(); v && enclosing; v = v->next)
                    ASSERT_LE(plane.dot3(v->position) + plane(3), 1e-6 * extent);
            }
            if (family.name == "sphere 100k") {
                EXPECT_NEAR(hulltest::hullVolumeAndArea(hull).first, 4.0 * std::numbers::pi / 3.0, 1e-3);
            }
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
        ASSERT_NEAR(volume, expected, area * robustGridScaleLength(hull))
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
