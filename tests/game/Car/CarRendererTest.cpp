// Where the car's wheels are drawn: spin, the wheels' own turn, steering and the car's pose. No model or GPU is
// needed for the wheel matrices.
#include "game/Car/CarRenderer.h"

#include "game/Car/Car.h"
#include "game/Car/CarDynamics.h"
#include "game/Car/CarVectors.h"
#include "game/Objects/ObjectMath.h"
#include "support/Headless.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Game::Matrix4;
using Game::Vector3;

// p x M for a row vector p with w = 1 (a point) or 0 (a direction).
Vector3 transformed(const Vector3& p, const Matrix4& m, float w) {
    const float in[4] = {p.x, p.y, p.z, w};
    float out[3] = {};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            out[c] += in[r] * m.m[4 * r + c];
    return Vector3(out[0], out[1], out[2]);
}

class CarRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::useHeadlessDrivers();
        car = new Game::Car();
        car->wheelYRotations = {0.0f, 180.0f, 0.0f, 180.0f};
        car->wheelWorldPositions = {Vector3(6.8f, 2.0f, 13.0f), Vector3(-6.8f, 2.0f, 13.0f),
                                    Vector3(6.8f, 2.0f, -13.0f), Vector3(-6.8f, 2.0f, -13.0f)};
    }
    void TearDown() override { Game::releaseReference(car); }

    // The car turned about the vertical by yaw (radians), as the level's quaternion would turn it.
    void turnCar(float yaw) const {
        const float c = std::cos(yaw), s = std::sin(yaw);
        car->rotation = Game::matrixFromRows(Vector3(c, 0.0f, -s), Vector3(0.0f, 1.0f, 0.0f), Vector3(s, 0.0f, c));
    }

    Game::CarRenderer& renderer() const { return *car->renderer; }

    Game::Car* car = nullptr;
};

TEST_F(CarRendererTest, SpinAnglesAreKeptWithinOneTurnWithTheirSign) {
    renderer().setSteeredWheelSpinAngle(7.0f);
    renderer().setDrivenWheelSpinAngle(-7.0f);
    EXPECT_NEAR(renderer().steeredWheelAngle, 7.0f - 6.2831855f, 1e-6f);
    EXPECT_NEAR(renderer().drivenWheelAngle, -(7.0f - 6.2831855f), 1e-6f);
    // The car adds the wheels' spin to these every update: one spin that is not finite must not stay in them for
    // good and leave the wheels undrawable after the vehicle model is reset.
    for (float unusable : {NAN, INFINITY, -INFINITY}) {
        renderer().setSteeredWheelSpinAngle(renderer().steeredWheelAngle + unusable);
        renderer().setDrivenWheelSpinAngle(unusable);
        EXPECT_NEAR(renderer().steeredWheelAngle, 7.0f - 6.2831855f, 1e-6f) << unusable;
        EXPECT_NEAR(renderer().drivenWheelAngle, -(7.0f - 6.2831855f), 1e-6f) << unusable;
    }
    for (int wheel = 0; wheel < 4; ++wheel)
        for (float value : renderer().getWheelWorldMatrix(wheel).m)
            ASSERT_TRUE(std::isfinite(value)) << wheel;
}

// The right-hand wheels are the model turned half round, so they spin with the opposite sign; in the world a
// point at the top of every wheel moves the same way, forwards for a positive angle.
TEST_F(CarRendererTest, PositiveSpinMovesTheTopOfEveryWheelTheSameWay) {
    for (float yaw : {0.0f, 0.7f}) {
        turnCar(yaw);
        const Vector3 forward = Game::matrixRow(car->rotation, 2);
        const Vector3 top(0.0f, 2.1f, 0.0f);
        Vector3 before[4];
        for (int wheel = 0; wheel < 4; ++wheel)
            before[wheel] = transformed(top, renderer().getWheelWorldMatrix(wheel), 1.0f);
        renderer().setSteeredWheelSpinAngle(0.2f);
        renderer().setDrivenWheelSpinAngle(0.2f);
        for (int wheel = 0; wheel < 4; ++wheel) {
            const Vector3 moved =
                Game::subtractVectors(transformed(top, renderer().getWheelWorldMatrix(wheel), 1.0f), before[wheel]);
            EXPECT_NEAR(Game::vectorLength(moved), 2.0f * 2.1f * std::sin(0.1f), 1e-4f) << wheel;
            EXPECT_NEAR(Game::dotCarVectors(moved, forward), 2.1f * std::sin(0.2f), 1e-4f)
                << "yaw " << yaw << " wheel " << wheel + 1;
        }
        renderer().setSteeredWheelSpinAngle(0.0f);
        renderer().setDrivenWheelSpinAngle(0.0f);
    }
}

// Steering turns the front wheels about their vertical axis to where the vehicle model heads them; the rear
// wheels keep the car's axes. Every wheel sits at its world position, scaled by the wheel scale.
TEST_F(CarRendererTest, SteeringTurnsOnlyTheFrontWheels) {
    turnCar(0.5f);
    car->wheel_scale = 1.5f;
    car->dynamics->steerAngle = 0.3f;
    const Vector3 side = Game::matrixRow(car->rotation, 0);
    const Vector3 heading = car->dynamics->steeredHeading();
    for (int wheel = 0; wheel < 4; ++wheel) {
        const Matrix4 m = renderer().getWheelWorldMatrix(wheel);
        const Vector3 centre = transformed(Vector3(0.0f, 0.0f, 0.0f), m, 1.0f);
        const Vector3& at = car->wheelWorldPositions[static_cast<std::size_t>(wheel)];
        EXPECT_NEAR(centre.x, at.x, 1e-5f);
        EXPECT_NEAR(centre.y, at.y, 1e-5f);
        EXPECT_NEAR(centre.z, at.z, 1e-5f);
        // The model's axle is its x axis and it rolls along its z axis; wheels 2 and 4 are turned half round.
        const float sign = wheel % 2 == 0 ? 1.0f : -1.0f;
        const Vector3 axle = Game::scaleVector(transformed(Vector3(1.0f, 0.0f, 0.0f), m, 0.0f), sign / 1.5f);
        const Vector3 rolling = Game::scaleVector(transformed(Vector3(0.0f, 0.0f, 1.0f), m, 0.0f), sign / 1.5f);
        if (wheel < 2) {
            EXPECT_NEAR(Game::dotCarVectors(rolling, heading), 1.0f, 1e-5f) << wheel + 1;
            EXPECT_NEAR(Game::dotCarVectors(axle, side), std::cos(0.3f), 1e-5f) << wheel + 1;
        } else {
            EXPECT_NEAR(Game::dotCarVectors(rolling, Game::matrixRow(car->rotation, 2)), 1.0f, 1e-5f) << wheel + 1;
            EXPECT_NEAR(Game::dotCarVectors(axle, side), 1.0f, 1e-5f) << wheel + 1;
        }
    }
}

} // namespace
