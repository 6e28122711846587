#include "framework/Curves/CurveReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

namespace {

// The shipped tyre curve, read as the game reads it: from the data folder as working directory.
class SlipAngleCurveTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::current_path(KORVALDE_DATA_DIR);
        curve = Game::loadSlipAngleCurve();
        std::filesystem::current_path(previous);
        ASSERT_FALSE(curve.keys.empty());
    }

    // The lateral force the vehicle model takes from the curve: the curve at the absolute angle, with the
    // angle's sign.
    float lateralForce(float slipAngle) const { return std::copysign(curve.evaluate(std::fabs(slipAngle)), slipAngle); }

    std::filesystem::path previous = std::filesystem::current_path();
    Game::Curve curve;
};

TEST_F(SlipAngleCurveTest, RisesSteeplyPeaksNearOneAndEasesOffWhenSliding) {
    const float pi = std::numbers::pi_v<float>;
    const struct {
        float angle; // (rad)
        float low;
        float high;
    } cases[] = {
        {0.0f, 0.0f, 0.0f},   {0.02f, 0.25f, 0.5f}, {0.05f, 0.6f, 0.85f},      {0.1f, 0.9f, 1.0f},
        {0.12f, 0.98f, 1.0f}, {0.15f, 0.95f, 1.0f}, {0.3f, 0.85f, 0.95f},      {0.8f, 0.8f, 0.86f},
        {1.5f, 0.78f, 0.82f}, {pi, 0.78f, 0.82f},   {2.0f * pi, 0.78f, 0.82f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_GE(curve.evaluate(c.angle), c.low);
        EXPECT_LE(curve.evaluate(c.angle), c.high);
        EXPECT_EQ(lateralForce(-c.angle), -lateralForce(c.angle));
    }
}

TEST_F(SlipAngleCurveTest, NeverExceedsThePeakAndGivesTheSameMagnitudeForNegativeAngles) {
    float peak = 0.0f;
    for (int i = 0; i <= 4000; ++i) {
        const float angle = i * std::numbers::pi_v<float> / 4000.0f;
        const float value = curve.evaluate(angle);
        peak = std::max(peak, value);
        ASSERT_GE(value, 0.0f) << angle;
        ASSERT_FLOAT_EQ(curve.evaluate(-angle), value) << angle;
    }
    EXPECT_NEAR(peak, 1.0f, 1e-3f);
}

} // namespace
