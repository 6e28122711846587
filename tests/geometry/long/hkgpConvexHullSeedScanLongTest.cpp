// The hull checks on the large point families. The reference scan costs points times triangles (minutes of a core
// for 100,000 points on a sphere) and the closed-hull checks most of a minute: too much for the default suite on a
// shared 2-core machine.
#include "tests/geometry/HullTestUtil.h"

#include "support/BaseTestContext.h"

class HullSeedScanLongTest : public BaseTestContext {
protected:
    void TearDown() override {
        hkgpConvexHullImpl::s_referenceSeedScan = false;
        BaseTestContext::TearDown();
    }
};

TEST_F(HullSeedScanLongTest, SeedWalkGivesTheReferenceScansHullOnTheLargeFamilies) {
    for (const auto& family : hulltest::robustFamilies(1, true)) {
        SCOPED_TRACE(family.name);
        hulltest::expectSeedWalkGivesTheReferenceScansHull(family);
    }
}

TEST_F(HullSeedScanLongTest, LargeFamiliesGiveClosedHullsContainingTheirPoints) {
    for (const auto& family : hulltest::largeRobustFamilies(1)) {
        SCOPED_TRACE(family.name);
        hulltest::expectClosedHullContainingItsPoints(family);
        EXPECT_TRUE(reports().empty());
    }
}
