#include "game/Car/CarDynamics.h"

#include "tests/game/Car/CarModelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using Game::CarDynamics;
using Game::Vector3;
using Game::Testing::carBodyAngularVelocity;
using Game::Testing::carBodyVelocity;

constexpr float carPi = 3.14159265f;

void expectCarVectorNear(const Vector3& actual, const Vector3& expected, float tolerance, const char* label) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << label;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << label;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << label;
}

bool carVectorFinite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

TEST(CarEngineTest, TorqueCurveAndGearRatios) {
    const std::pair<float, float> torques[] = {
        {0.0f, 0.0f},        {500.0f, 6250.0f},   {1000.0f, 12500.0f}, {2500.0f, 95000.0f}, {2750.0f, 67500.0f},
        {3000.0f, 40000.0f}, {3500.0f, 20000.0f}, {4000.0f, 0.0f},     {4001.0f, 0.0f},     {1e9f, 0.0f}};
    for (const auto& [rpm, torque] : torques)
        EXPECT_NEAR(CarDynamics::engineTorqueAtRpm(rpm), torque, 0.05f) << rpm;
    EXPECT_EQ(CarDynamics::engineTorqueAtRpm(-2000.0f), CarDynamics::engineTorqueAtRpm(2000.0f));
    EXPECT_NEAR(CarDynamics::engineTorqueAtRpm(2000.0f), 12500.0f + (95000.0f - 12500.0f) * 2.0f / 3.0f, 0.05f);

    // Gears the controls never reach take fifth's ratio.
    const std::pair<std::int32_t, float> ratios[] = {{-1, -0.85f}, {0, 0.85f}, {1, 0.45f}, {2, 0.30f},
                                                     {3, 0.23f},   {4, 0.18f}, {7, 0.18f}, {-2, 0.18f}};
    for (const auto& [gear, ratio] : ratios)
        EXPECT_EQ(CarDynamics::gearRatio(gear), ratio) << gear;
}

TEST(CarTyreCurveTest, LongitudinalFactorAndGripGain) {
    const std::pair<float, float> factors[] = {{0.0f, 0.0f},    {0.04f, 0.5f}, {-0.04f, 0.5f}, {0.08f, 1.0f},
                                               {0.54f, 0.875f}, {1.0f, 0.75f}, {3.0f, 0.75f}};
    for (const auto& [slip, factor] : factors)
        EXPECT_NEAR(CarDynamics::longitudinalForceFactor(slip), factor, 1e-6f) << slip;

    struct GainCase {
        float treadSpeed;
        float brake;
        float gain;
    };
    const GainCase gains[] = {{0.0f, 0.0f, 0.5f},      {0.0f, 1.0f, 2.75f},   {0.05f, 0.0f, 0.25525f},
                              {0.05f, 1.0f, 1.38025f}, {0.1f, 1.0f, 0.0105f}, {3.0f, 0.5f, 0.0105f}};
    for (const GainCase& c : gains)
        EXPECT_NEAR(CarDynamics::longitudinalGripGain(c.treadSpeed, c.brake), c.gain, 1e-6f)
            << c.treadSpeed << " brake " << c.brake;
}

class CarModelTest : public Game::Testing::CarModelFixture {
protected:
    void SetUp() override {
        CarModelFixture::SetUp();
        buildBodies();
    }

    // A lateral curve that rises to 1 at 0.2 rad and falls to 0.5 at pi.
    void useRisingCurve() const {
        Game::CurveKey first, peak, last;
        first.tangentOut = 5.0f;
        peak.position = 0.2f;
        peak.value = 1.0f;
        last.position = carPi;
        last.value = 0.5f;
        model().lateralCurve.keys = {first, peak, last};
    }
};

TEST_F(CarModelTest, TheEngineDrivesOnlyFromTheSecondInnerStepAndTheClampHoldsItAt1000Rpm) {
    // In fifth from rest the wheels never turn the engine past 1000 rpm within one update, so every inner step
    // but the first adds the same spin.
    model().gear = 4;
    model().throttle = 1.0f;
    model().step();
    const double perStep = 0.18 * 12500.0 * 13.5 * 0.7 / 100.0 / 1920.0;
    EXPECT_NEAR(model().drivenSpin, 31.0 * perStep, 1e-5);
    EXPECT_EQ(model().engineRpm, 1000.0f);
    EXPECT_EQ(model().steeredSpin, 0.0f);
}

TEST_F(CarModelTest, BrakeHalvesTheDriveButStillBrakesEachAxleWithTheFullCappedTorque) {
    model().engineRpm = 1000.0f;
    model().throttle = 1.0f;
    model().applyDriveTorque();
    const float fullDrive = model().drivenSpin;
    model().drivenSpin = 0.0f;
    model().brake = 0.5f;
    model().applyDriveTorque();
    EXPECT_FLOAT_EQ(model().drivenSpin, fullDrive * 0.5f);

    // A spin the cap cannot stop loses 45000 x dt / I whatever the brake's size; a small one stops within the
    // inner step, to a few 1e-8 of itself.
    const float capLoss = 45000.0f / 1920.0f / wheelInertia;
    struct BrakeCase {
        int wheel;
        float spin;
        float after;
    };
    const BrakeCase cases[] = {{0, 100.0f, 100.0f - capLoss},
                               {2, 100.0f, 100.0f - capLoss},
                               {1, -50.0f, -50.0f + capLoss},
                               {3, -50.0f, -50.0f + capLoss}};
    for (float brake : {0.5f, 1.0f})
        for (const BrakeCase& c : cases) {
            model().brake = brake;
            model().steeredSpin = model().drivenSpin = c.spin;
            model().applyBrakeTorque(c.wheel);
            const float braked = c.wheel < 2 ? model().steeredSpin : model().drivenSpin;
            const float other = c.wheel < 2 ? model().drivenSpin : model().steeredSpin;
            EXPECT_NEAR(braked, c.after, 1e-4f) << "wheel " << c.wheel << " brake " << brake;
            EXPECT_EQ(other, c.spin) << "the other axle keeps its spin";
        }
    for (float spin : {0.1f, -0.2f, 1e-3f}) {
        model().drivenSpin = spin;
        model().applyBrakeTorque(2);
        EXPECT_LT(std::fabs(model().drivenSpin), 2e-7f * std::fabs(spin)) << spin;
    }
}

TEST_F(CarModelTest, ReverseTurnsTheDrivenWheelsBackwardsWithPositiveRpm) {
    model().gear = -1;
    model().throttle = 1.0f;
    for (int update = 0; update < 10; ++update)
        model().step();
    EXPECT_LT(model().drivenSpin, 0.0f);
    EXPECT_GT(model().engineRpm, 1000.0f);
}

TEST_F(CarModelTest, AnUpdateWithoutAllFiveBodiesChangesNothing) {
    for (std::size_t missing = 0; missing < 4; ++missing) {
        hkpRigidBody* wheel = model().wheelBodies[missing];
        model().wheelBodies[missing] = nullptr;
        setChassisVelocities(Vector3(3.0f, 0.0f, 40.0f), Vector3(0.0f, 0.5f, 0.0f));
        model().throttle = 1.0f;
        model().steeredSpin = 7.0f;
        model().step();
        EXPECT_EQ(model().drivenSpin, 0.0f) << missing;
        EXPECT_EQ(model().steeredSpin, 7.0f) << missing;
        EXPECT_EQ(model().engineRpm, 0.0f) << missing;
        expectCarVectorNear(carBodyVelocity(model().chassis), Vector3(3.0f, 0.0f, 40.0f), 0.0f, "chassis");
        model().wheelBodies[missing] = wheel;
    }
}

TEST_F(CarModelTest, AirDragOpposesTheVelocityInProportion) {
    const Vector3 velocities[] = {Vector3(10.0f, -5.0f, 20.0f), Vector3(0.0f, 0.0f, -300.0f), Vector3()};
    for (const Vector3& v : velocities) {
        setChassisVelocities(v, Vector3());
        const float speed = Game::vectorLength(v);
        EXPECT_NEAR(model().applyAirDrag(), 30.06f * speed, 1e-3f * speed);
        // -30.06 v applied for 1/1920 s to 1800 units of mass.
        const float keep = 1.0f - 30.06f / 1920.0f / 1800.0f;
        expectCarVectorNear(carBodyVelocity(model().chassis), Game::scaleVector(v, keep), 1e-4f, "after drag");
    }
}

// The lever rule by hand: the centre of mass 5 behind the steered axle and 4 ahead of the driven one (wheelbase 9)
// puts 4/9 of the weight on the steered axle and 5/9 on the driven; the axles' height below it changes nothing at
// rest. Accelerating moves a x h / L x m from the steered axle to the driven one, at most half the weight and
// never more than an axle carries.
TEST_F(CarModelTest, AxleLoadsFollowTheLeverRuleAndShiftWithAcceleration) {
    const float weight = 1800.0f * 98.0f;
    struct AxleGeometry {
        const char* name;
        float steeredY, drivenY; // (units) axle heights relative to the centre of mass
        float steeredShare;      // of the weight at rest
        float height;            // h: mean depth of the axles below the centre of mass
    };
    const AxleGeometry geometries[] = {
        {"both axles 1 below", -1.0f, -1.0f, 4.0f / 9.0f, 1.0f},
        {"steered axle 3 below, driven level", -3.0f, 0.0f, 4.0f / 9.0f, 1.5f},
    };
    struct SpeedGainCase {
        float speedGain; // along the forward axis during the update (units/s): a = gain x 60
        float shift;     // per unit of h: a / L x m
    };
    const SpeedGainCase gains[] = {
        {0.0f, 0.0f}, {1.0f, 12000.0f}, {-1.0f, -12000.0f}, {100.0f, 1e9f}, {-100.0f, -1e9f}};
    for (const AxleGeometry& g : geometries) {
        for (std::size_t i = 0; i < 4; ++i) {
            const float y = i < 2 ? g.steeredY : g.drivenY;
            model().wheelBodies[i]->setPosition(hkVector4(mounts[i][0], y, mounts[i][2], 0.0f));
        }
        const float steeredStatic = weight * g.steeredShare;
        const float drivenStatic = weight - steeredStatic;
        for (const SpeedGainCase& c : gains) {
            SCOPED_TRACE(testing::Message() << g.name << ", speed gain " << c.speedGain);
            const float shift = std::clamp(c.shift * g.height, std::max(-weight / 2.0f, -drivenStatic),
                                           std::min(weight / 2.0f, steeredStatic));
            model().startVelocity = Vector3(0.0f, 0.0f, 50.0f);
            setChassisVelocities(Vector3(0.0f, 0.0f, 50.0f + c.speedGain), Vector3());
            model().computeAxleLoads();
            EXPECT_NEAR(model().steeredAxleLoad, steeredStatic - shift, 1.0f);
            EXPECT_NEAR(model().drivenAxleLoad, drivenStatic + shift, 1.0f);
            EXPECT_NEAR(model().steeredAxleLoad + model().drivenAxleLoad, weight, 1.0f) << "the loads carry the weight";
            EXPECT_GE(model().steeredAxleLoad, 0.0f);
            EXPECT_GE(model().drivenAxleLoad, 0.0f);
        }
    }
}

// Values that reach the model unchecked must not become infinities on the bodies: a flat or unbounded wheel box
// (its inertia and radius divide every spin update) and both axles on one point (the wheelbase divides the loads).
TEST_F(CarModelTest, UndefinedWheelSizeOrWheelbaseKeepsTheModelFinite) {
    struct BadCase {
        const char* name;
        float wheelHeight;
        bool axlesOnOnePoint;
    };
    const BadCase cases[] = {{"flat wheel", 0.0f, false},
                             {"unbounded wheel", std::numeric_limits<float>::infinity(), false},
                             {"axles on one point", 4.0f, true}};
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        model().wheelMin = Vector3(-1.0f, -c.wheelHeight / 2.0f, -2.0f);
        model().wheelMax = Vector3(1.0f, c.wheelHeight / 2.0f, 2.0f);
        for (std::size_t i = 0; i < 4; ++i) {
            const Vector3 at = c.axlesOnOnePoint ? Vector3(0.0f, -1.0f, 1.0f) : car->getWheelWorldPosition(int(i));
            model().wheelBodies[i]->setPosition(hkVector4(at.x, at.y, at.z, 0.0f));
        }
        setChassisVelocities(Vector3(0.0f, 0.0f, 20.0f), Vector3());
        model().startVelocity = Vector3();
        model().throttle = 1.0f;
        model().brake = 0.5f;
        model().drivenSpin = model().steeredSpin = 5.0f;
        for (int update = 0; update < 3; ++update)
            model().step();
        EXPECT_TRUE(std::isfinite(model().drivenSpin));
        EXPECT_TRUE(std::isfinite(model().steeredSpin));
        EXPECT_TRUE(std::isfinite(model().engineRpm));
        EXPECT_TRUE(std::isfinite(model().steeredAxleLoad));
        EXPECT_TRUE(std::isfinite(model().drivenAxleLoad));
        for (hkpRigidBody** slot : bodySlots()) {
            EXPECT_TRUE(carVectorFinite(carBodyVelocity(*slot)));
            EXPECT_TRUE(carVectorFinite(carBodyAngularVelocity(*slot)));
        }
    }
}

TEST_F(CarModelTest, SlipAnglesOfTheBodyAndTheAxles) {
    struct SlipCase {
        const char* name;
        Vector3 velocity;
        float yawRate; // (rad/s) about the world vertical
        float steer;
        float body;
        float steered;
        float driven;
    };
    // The front mount is sqrt(35) from the centre, the rear one sqrt(26).
    const float frontYaw = std::asin(std::sqrt(35.0f) / std::sqrt(135.0f));
    const float rearYaw = std::asin(std::sqrt(26.0f) / std::sqrt(126.0f));
    const SlipCase cases[] = {
        {"at rest", Vector3(), 0.0f, 0.3f, 0.0f, -0.3f, 0.0f},
        {"below 0.0001", Vector3(0.00005f, 0.0f, 0.0f), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"straight ahead, steered", Vector3(0.0f, 0.0f, 10.0f), 0.0f, 0.1f, 0.0f, -0.1f, 0.0f},
        {"rolling backwards, steered", Vector3(0.0f, 0.0f, -10.0f), 0.0f, 0.1f, 0.0f, 0.1f, 0.0f},
        {"drifting to +x", Vector3(10.0f, 0.0f, 10.0f), 0.0f, 0.0f, -carPi / 4, -carPi / 4, -carPi / 4},
        {"sideways to -x", Vector3(-10.0f, 0.0f, 0.0f), 0.0f, 0.0f, carPi / 2, carPi / 2, carPi / 2},
        {"yawing", Vector3(0.0f, 0.0f, 10.0f), 1.0f, 0.0f, 0.0f, -frontYaw, rearYaw},
    };
    for (const SlipCase& c : cases) {
        setChassisVelocities(c.velocity, Vector3(0.0f, c.yawRate, 0.0f));
        model().steerAngle = c.steer;
        EXPECT_NEAR(model().bodySlipAngle(), c.body, 1e-5f) << c.name;
        EXPECT_NEAR(model().axleSlipAngle(CarDynamics::steeredAxle), c.steered, 1e-5f) << c.name;
        EXPECT_NEAR(model().axleSlipAngle(CarDynamics::drivenAxle), c.driven, 1e-5f) << c.name;
    }
}

TEST_F(CarModelTest, LateralForceIsOddInTheSlipAngleAndRepeatsEveryHalfTurn) {
    useRisingCurve();
    const float at03 = model().lateralForceFromSlipAngle(0.3f);
    EXPECT_FLOAT_EQ(at03, model().lateralCurve.evaluate(0.3f) * 1.05f);
    EXPECT_GT(at03, 0.5f);
    EXPECT_EQ(model().lateralForceFromSlipAngle(-0.3f), -at03);
    EXPECT_NEAR(model().lateralForceFromSlipAngle(0.3f + carPi), at03, 1e-5f);
    EXPECT_NEAR(model().lateralForceFromSlipAngle(-0.3f - 2 * carPi), -at03, 1e-5f);
    model().lateralCurve.keys.clear();
    EXPECT_EQ(model().lateralForceFromSlipAngle(0.3f), 0.0f) << "no curve, no grip";
}

TEST_F(CarModelTest, SlipRatiosCompareGroundAndTreadSpeedsWithoutSign) {
    struct RatioCase {
        float speed; // along the forward axis
        float spin;  // both axles
        float ratio;
    };
    const RatioCase cases[] = {{0.0f, 0.0f, 1.0f},   {10.0f, 0.0f, 1.0f},  {0.0f, 3.0f, 1.0f},  {10.0f, 6.0f, 0.2f},
                               {10.0f, -6.0f, 0.2f}, {10.0f, 4.0f, 0.25f}, {-10.0f, 5.0f, 0.0f}};
    for (const RatioCase& c : cases) {
        setChassisVelocities(Vector3(0.0f, 0.0f, c.speed), Vector3());
        model().drivenSpin = model().steeredSpin = c.spin;
        EXPECT_NEAR(model().drivenSlipRatio(), c.ratio, 1e-6f) << c.speed << " " << c.spin;
        EXPECT_NEAR(model().undrivenSlipRatio(), c.ratio, 1e-6f) << c.speed << " " << c.spin;
    }
}

TEST_F(CarModelTest, SteeredHeadingAndPointVelocity) {
    model().steerAngle = 0.3f;
    expectCarVectorNear(model().steeredHeading(), Vector3(-std::sin(0.3f), 0.0f, std::cos(0.3f)), 1e-6f, "heading");

    // Turned a quarter about the vertical: side (0, 0, -1), up (0, 1, 0), forward (1, 0, 0). The velocity in car
    // axes is (0, 0, 5); the world spin (0, 2, 0) crossed with the mount (1, 0, 3), taken as it is, gives (6, 0, -2).
    car->rotation = Game::Matrix3{{0, 0, -1, 0, 1, 0, 1, 0, 0}};
    setChassisVelocities(Vector3(5.0f, 0.0f, 0.0f), Vector3(0.0f, 2.0f, 0.0f));
    expectCarVectorNear(model().pointVelocity(Vector3(1.0f, 0.0f, 3.0f)), Vector3(-6.0f, 0.0f, 7.0f), 1e-6f, "point");
    model().steerAngle = 0.0f;
    expectCarVectorNear(model().steeredHeading(), Vector3(1.0f, 0.0f, 0.0f), 1e-6f, "turned car");
}

TEST_F(CarModelTest, LateralForceFadesInBelowASidewaysSpeedOf01) {
    useRisingCurve();
    model().drivenAxleLoad = 1000.0f;
    touchGround();
    struct FadeCase {
        float sideways; // the wheel's speed along the side axis; the fade reads sqrt(2) times it
        float scale;
    };
    const FadeCase cases[] = {{0.05f / std::sqrt(2.0f), 0.25f}, {0.0f, 0.0f}, {0.2f, 1.0f}, {-0.1f, 1.0f}};
    for (const FadeCase& c : cases) {
        setChassisVelocities(Vector3(c.sideways, 0.0f, 0.0f), Vector3());
        const float force = model().applyLateralTyreForce(2, 0.2f);
        EXPECT_NEAR(force, model().lateralForceFromSlipAngle(0.2f * c.scale) * 1000.0f, 0.5f) << c.sideways;
    }
}

TEST_F(CarModelTest, LateralForcesAtTheMountsTurnTheCarAboutTheVertical) {
    useRisingCurve();
    model().steeredAxleLoad = model().drivenAxleLoad = 1000.0f;
    touchGround();
    // The same force along +x at the front mounts (z = 5) and the rear ones (z = -4) turns the car opposite ways,
    // by the lever of the mount: torque z x fx.
    float yaw[4] = {};
    for (int wheel = 0; wheel < 4; ++wheel) {
        // Sideways fast enough that the low-speed fade leaves the slip angle alone.
        setChassisVelocities(Vector3(1.0f, 0.0f, 30.0f), Vector3());
        const float force = model().applyLateralTyreForce(wheel, 0.2f);
        EXPECT_GT(force, 0.0f);
        yaw[wheel] = carBodyAngularVelocity(model().chassis).y;
        EXPECT_NEAR(carBodyVelocity(model().chassis).x - 1.0f, force / 1920.0f / 1800.0f, 1e-6f) << wheel;
    }
    EXPECT_GT(yaw[0], 0.0f);
    EXPECT_FLOAT_EQ(yaw[0], yaw[1]);
    EXPECT_LT(yaw[2], 0.0f);
    EXPECT_NEAR(yaw[2] / yaw[0], -4.0f / 5.0f, 1e-4f);
}

TEST_F(CarModelTest, TractionPushesTheWheelForwardAndSlowsItsSpin) {
    model().drivenAxleLoad = 1000.0f;
    touchGround();
    // A car at rest whose rear wheels creep forward at 0.04 units/s of tread: slip ratio 1 gives the factor 0.75,
    // raw force 0.75 x 0.04 x 1000 = 30, and the gain at u = 0.04 is 0.6 x 0.5 + 0.4 x 0.0105.
    model().drivenSpin = 0.02f;
    model().applyLongitudinalTyreForce(2);
    const float force = (0.6f * 0.5f + 0.4f * 0.0105f) * 30.0f;
    EXPECT_NEAR(carBodyVelocity(model().wheelBodies[2]).z, force / 1920.0f / 25.0f, 1e-7f);
    EXPECT_NEAR(model().drivenSpin, 0.02f - wheelRadius * force / wheelInertia / 1920.0f, 1e-7f);
    EXPECT_EQ(carBodyVelocity(model().chassis).z, 0.0f) << "the suspension carries it to the chassis";
}

TEST_F(CarModelTest, RollingResistanceOpposesTheSpinAndNeverReversesIt) {
    model().steeredAxleLoad = model().drivenAxleLoad = 1000.0f;
    touchGround();
    struct RollCase {
        float spin;
        float force; // -0.02 x N / r, capped at |I w| / r x 1919.9999
    };
    const RollCase cases[] = {
        {50.0f, -10.0f}, {-50.0f, 10.0f}, {0.0f, 0.0f}, {1e-6f, -wheelInertia * 1e-6f / wheelRadius * 1919.9999f}};
    for (int wheel : {0, 3})
        for (const RollCase& c : cases) {
            setChassisVelocities(Vector3(), Vector3());
            model().steeredSpin = model().drivenSpin = c.spin;
            const float force = model().applyRollingResistance(wheel);
            EXPECT_NEAR(force, c.force, 1e-6f * std::max(1.0f, std::fabs(c.force))) << wheel << " " << c.spin;
            const float spin = wheel < 2 ? model().steeredSpin : model().drivenSpin;
            EXPECT_GE(spin * c.spin, 0.0f) << "the spin keeps its direction";
            EXPECT_NEAR(spin, c.spin + wheelRadius * c.force / wheelInertia / 1920.0f, 1e-6f * std::fabs(c.spin));
            // The tyre carries it to the car; a push on the chassis as well would count it twice.
            expectCarVectorNear(carBodyVelocity(model().chassis), Vector3(), 0.0f, "the chassis");
            expectCarVectorNear(carBodyAngularVelocity(model().chassis), Vector3(), 0.0f, "the chassis");
        }
}

TEST_F(CarModelTest, AWheelWithoutContactTakesNoTyreForce) {
    useRisingCurve();
    model().steeredAxleLoad = model().drivenAxleLoad = 1000.0f;
    touchGround();
    for (int wheel = 0; wheel < 4; ++wheel) {
        model().wheelContacts[static_cast<std::size_t>(wheel)].shape = nullptr;
        setChassisVelocities(Vector3(5.0f, 0.0f, 20.0f), Vector3(0.0f, 0.3f, 0.0f));
        model().steeredSpin = model().drivenSpin = 3.0f;
        EXPECT_EQ(model().applyLateralTyreForce(wheel, 0.2f), 0.0f);
        model().applyLongitudinalTyreForce(wheel);
        EXPECT_EQ(model().applyRollingResistance(wheel), 0.0f);
        expectCarVectorNear(carBodyVelocity(model().chassis), Vector3(5.0f, 0.0f, 20.0f), 0.0f, "chassis");
        expectCarVectorNear(carBodyAngularVelocity(model().chassis), Vector3(0.0f, 0.3f, 0.0f), 0.0f, "chassis");
        expectCarVectorNear(carBodyVelocity(model().wheelBodies[std::size_t(wheel)]), Vector3(), 0.0f, "wheel");
        EXPECT_EQ(model().steeredSpin, 3.0f);
        EXPECT_EQ(model().drivenSpin, 3.0f);
        model().wheelContacts[static_cast<std::size_t>(wheel)].shape = ground;
    }
}

} // namespace
