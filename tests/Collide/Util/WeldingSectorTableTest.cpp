/*
 * Checks the table of six values per welding sector that is filled from two threshold angles, and
 * the angle each sector stands for. The table is shared by the tests, so each test that reads it
 * fills it first.
 */
#include "Collide/Util/Welding/hkpWeldingSectorTable.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

namespace {

TEST(WeldingSectorTableTest, SectorsOfTheDefaultThresholds) {
    hkpInitWeldingTable(0.524f, 0.698f);
    const hkReal* s0 = hkpWeldingSectorTable[0];
    const hkReal sector0[6] = {1, 0, 1, 1, 1, 0};
    for (int e = 0; e < 6; e++)
        EXPECT_NEAR(s0[e], sector0[e], 1e-6f) << "e" << e;
    const hkReal* s15 = hkpWeldingSectorTable[15];
    const hkReal sector15[6] = {1, 0, 0.86582f, -0.76613f, -1, 0};
    for (int e = 0; e < 6; e++)
        EXPECT_NEAR(s15[e], sector15[e], 1e-5f) << "e" << e;
    const hkReal* s30 = hkpWeldingSectorTable[30];
    EXPECT_FLOAT_EQ(s30[0], -1.0f);
    EXPECT_FLOAT_EQ(s30[2], -1.0f);
    EXPECT_FLOAT_EQ(s30[3], -1.0f);
    // Below 0 the first pair is fixed and the second follows the mirrored angle.
    const hkReal* s10 = hkpWeldingSectorTable[10];
    EXPECT_EQ(s10[0], 1.0f);
    EXPECT_EQ(s10[1], 0.0f);
    // Sector 10 lies five steps of 12 degrees below flat, at -60 degrees, so the value is cos(120
    // degrees) = -0.5.
    EXPECT_NEAR(s10[4], std::cos(std::numbers::pi_v<float> - 5 * (2.0f * std::numbers::pi_v<float> / 30.0f)), 1e-6f);
}

TEST(WeldingSectorTableTest, SectorAnglesRunFromMinusPiToPi) {
    EXPECT_EQ(hkpGetWeldingSectorAngle(0), -std::numbers::pi_v<float>);
    // Compared as bits because -0.0f equals 0.0f; the flat sector must give positive zero.
    EXPECT_EQ(std::bit_cast<hkUint32>(hkpGetWeldingSectorAngle(15)), 0u);
    EXPECT_EQ(hkpGetWeldingSectorAngle(30), std::numbers::pi_v<float>);
}

TEST(WeldingSectorTableTest, ANewWorldsThresholdsReplaceTheTable) {
    hkpInitWeldingTable(0.1f, 0.2f);
    EXPECT_NEAR(hkpWeldingSectorTable[15][2], std::cos(0.1f), 1e-6f);
    // Filling again must overwrite the earlier values, and it leaves the default thresholds
    // behind.
    hkpInitWeldingTable(0.524f, 0.698f);
    EXPECT_NEAR(hkpWeldingSectorTable[15][2], 0.86582f, 1e-5f);
}

} // namespace
