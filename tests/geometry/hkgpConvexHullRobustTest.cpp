#include "tests/geometry/HullTestUtil.h"

#include "support/BaseTestContext.h"
#include "support/RandomHull.h"

#include <numbers>
#include <set>
#include <tuple>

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

using RobustTriangleKey = std::array<std::tuple<int, int, int>, 3>;

// Triangles by their corners' grid coordinates, rotated to start at the smallest corner.
std::set<RobustTriangleKey> robustTriangleSet(const hkgpConvexHull& hull) {
    std::set<RobustTriangleKey> set;
    for (const auto* t = hull.getFirstTriangle(); t; t = t->next) {
        RobustTriangleKey key;
        for (int i = 0; i < 3; ++i)
            key[i] = {t->vertices[i]->gridX, t->vertices[i]->gridY, t->vertices[i]->gridZ};
        std::rotate(key.begin(), std::min_element(key.begin(), key.end()), key.end());
        set.insert(key);
    }
    return set;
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

TEST_F(HullRobustTest, SeedWalkGivesTheReferenceScansHull) {
    for (unsigned seed : {1u, 2u}) {
        for (const auto& family : hulltest::robustFamilies(seed, seed == 1)) {
            SCOPED_TRACE(family.name + ", seed " + std::to_string(seed));
            hkgpConvexHull walked, scanned;
            hkgpConvexHullImpl::s_referenceSeedScan = false;
            const int dimension = walked.build(family.points.data(), int(family.points.size()));
            hkgpConvexHullImpl::s_referenceSeedScan = true;
            ASSERT_EQ(scanned.build(family.points.data(), int(family.points.size())), dimension);
            ASSERT_EQ(walked.getNumVertices(), scanned.getNumVertices());
            for (const auto *a = walked.getFirstVertex(), *b = scanned.getFirstVertex(); a; a = a->next, b = b->next)
                ASSERT_TRUE(a->gridX == b->gridX && a->gridY == b->gridY && a->gridZ == b->gridZ &&
                            a->position(0) == b->position(0) && a->position(1) == b->position(1) &&
                            a->position(2) == b->position(2));
            EXPECT_EQ(robustTriangleSet(walked), robustTriangleSet(scanned));
        }
    }
}
