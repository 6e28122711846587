// The content's car driven through the game on test roads: how it rests and settles on its springs, and that
// random driving keeps it whole and on the road.
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Motion/hkpMotion.h"
#include "game/Car/Car.h"
#include "game/Car/CarDynamics.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "game/Scene/PhysicsScene.h"
#include "platform/testhooks/virtual_pad.h"
#include "platform/xinput.h"
#include "tests/game/Car/CarDrivingLevels.h"
#include "tests/game/GameTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Game::Vector3;
using platform::testhooks::virtualPad;

constexpr float carRadiansToDegrees = 57.2957795f;

class CarDrivingGpuTest : public Game::Testing::GameTestContext {
protected:
    void TearDown() override {
        virtualPad().disconnect();
        GameTestContext::TearDown();
    }

    void load(const std::string& level) {
        writeLevel(level);
        ASSERT_TRUE(core->scene->loadLevel());
        core->mode = 0;
        car = dynamic_cast<Game::Car*>(core->scene->objects->findByName("Car"));
        ASSERT_NE(car, nullptr);
        ASSERT_NE(model().chassis, nullptr) << "the content's car builds its bodies";
        virtualPad().connect();
    }

    Game::CarDynamics& model() const { return *car->dynamics; }

    // The pad as the driver holds it for the next update: throttle and steering in [0, 1] and [-1, 1]. The stick
    // reads nothing within its dead zone (about 0.24), so a smaller steering is given as pulses of 0.3 that the
    // car's steering filter averages.
    void hold(float throttle, float steer, bool brake = false) {
        virtualPad().setTrigger(1, static_cast<BYTE>(std::lround(throttle * 255.0f)));
        float given = steer;
        if (std::fabs(steer) < 0.3f) {
            steerPulses += steer;
            given = std::fabs(steerPulses) >= 0.3f ? std::copysign(0.3f, steerPulses) : 0.0f;
            steerPulses -= given;
        }
        virtualPad().setStick(0, 0, static_cast<SHORT>(std::lround(given * 32767.0f)));
        virtualPad().setButton(XINPUT_GAMEPAD_B, brake);
    }
    float steerPulses = 0.0f;

    Vector3 chassisPosition() const {
        const hkVector4& p = model().chassis->getTransform().getTranslation();
        return Vector3(p(0), p(1), p(2));
    }
    Vector3 chassisVelocity() const {
        const hkVector4& v = model().chassis->getLinearVelocity();
        return Vector3(v(0), v(1), v(2));
    }
    float speed() const {
        const Vector3 v = chassisVelocity();
        return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    }
    // Degrees: the forward axis above the horizontal, and the side axis above it.
    float pitchDegrees() const { return std::asin(std::clamp(axis(2)(1), -1.0f, 1.0f)) * carRadiansToDegrees; }
    float rollDegrees() const { return std::asin(std::clamp(axis(0)(1), -1.0f, 1.0f)) * carRadiansToDegrees; }
    const hkVector4& axis(int k) const { return model().chassis->getTransform().getRotation().getColumn(k); }

    // How far wheel i hangs below its mount, as a share of the travel (0 at the mount, 1 at the bottom).
    float travelShare(int i) const {
        const Vector3& o = car->wheelOffsets[static_cast<std::size_t>(i)];
        hkVector4 mount;
        mount.setTransformedPos(model().chassis->getTransform(), hkVector4(o.x, o.y, o.z, 0.0f));
        const hkVector4& wheel = model().wheelBodies[static_cast<std::size_t>(i)]->getTransform().getTranslation();
        const hkVector4& up = axis(1);
        const float below =
            (mount(0) - wheel(0)) * up(0) + (mount(1) - wheel(1)) * up(1) + (mount(2) - wheel(2)) * up(2);
        return below / car->suspensionTravel;
    }
    float wheelHeight(int i) const {
        return model().wheelBodies[static_cast<std::size_t>(i)]->getTransform().getTranslation()(1);
    }

    bool allFinite() const {
        const Game::CarDynamics& m = model();
        std::vector<const hkpRigidBody*> bodies{m.chassis};
        bodies.insert(bodies.end(), m.wheelBodies.begin(), m.wheelBodies.end());
        for (const hkpRigidBody* body : bodies)
            for (const hkVector4* v :
                 {&body->getTransform().getTranslation(), &body->getLinearVelocity(), &body->getAngularVelocity()})
                for (int k = 0; k < 3; ++k)
                    if (!std::isfinite((*v)(k)))
                        return false;
        return true;
    }

    // Lets the car settle on a flat road with no input; its chassis height afterwards.
    float settle(int updates = 180) {
        hold(0.0f, 0.0f);
        runUpdates(updates);
        return chassisPosition().y;
    }

    // Heading about the vertical (degrees), 0 along +z, positive towards +x.
    float headingDegrees() const { return std::atan2(axis(2)(0), axis(2)(2)) * carRadiansToDegrees; }

    // A driver's steering towards a line: the heading error (rad, positive when turned to the car's left of the
    // line) and the offset to the left of it (units), corrected over about three seconds. The gain falls with
    // speed, as the car turns more per unit of steering, and the steering filter lags.
    float steerTowards(float headingError, float leftOffset) const {
        const float v = std::max(speed(), 10.0f);
        return std::clamp(0.5f * std::min(1.0f, 60.0f / v) * (headingError + leftOffset / (3.0f * v)), -1.0f, 1.0f);
    }
    // Along the straight's centre line: +x is the car's left when it faces +z.
    float straightSteer() const { return steerTowards(std::atan2(axis(2)(0), axis(2)(2)), chassisPosition().x); }

    // Throttle held along the straight's centre line; shifts up by a press of pad X whenever the engine reaches
    // the shift point, or gains less than 15 rpm in half a second below it.
    void driveShifting(int updates, float shiftRpm, float throttle = 1.0f, std::vector<float>* topRpmByGear = nullptr,
                       int topGear = 4) {
        for (int u = 0; u < updates; ++u) {
            hold(throttle, straightSteer());
            // Revolutions gained over the last half second in this gear.
            rpmHistory.push_back(model().engineRpm);
            const bool stalled =
                rpmHistory.size() > 30 && model().engineRpm - rpmHistory[rpmHistory.size() - 31] < 15.0f;
            const bool shift = !shiftPressed && model().gear < topGear && (model().engineRpm >= shiftRpm || stalled);
            virtualPad().setButton(XINPUT_GAMEPAD_X, shift);
            shiftPressed = shift;
            if (shift)
                rpmHistory.clear();
            if (topRpmByGear) {
                float& top = (*topRpmByGear)[static_cast<std::size_t>(model().gear)];
                top = std::max(top, model().engineRpm);
            }
            runUpdates(1);
        }
        virtualPad().setButton(XINPUT_GAMEPAD_X, false);
        shiftPressed = false;
    }

    std::vector<float> rpmHistory;
    bool shiftPressed = false;
    Game::Car* car = nullptr;
};

using Game::Testing::carRingRoad;
using Game::Testing::carRoadLevel;
using Game::Testing::carStraightRoad;
using Game::Testing::contentCarElement;

TEST_F(CarDrivingGpuTest, AtRestEachWheelSitsMidTravelAndTheChassisLevel) {
    load(carRoadLevel(carStraightRoad(), false, contentCarElement(0.0f, 3.9f, 0.0f, 0.0f)));
    settle();
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(travelShare(i), 0.3f) << "wheel " << i + 1;
        EXPECT_LE(travelShare(i), 0.7f) << "wheel " << i + 1;
    }
    EXPECT_LT(std::fabs(pitchDegrees()), 1.0f);
    EXPECT_LT(std::fabs(rollDegrees()), 1.0f);
    EXPECT_LT(speed(), 0.05f);
    std::printf("rest: travel shares %.3f %.3f %.3f %.3f, wheel centres %.4f above the road (ray %.4f), chassis "
                "origin at %.4f, pitch %.3f, roll %.3f\n",
                travelShare(0), travelShare(1), travelShare(2), travelShare(3), wheelHeight(0), model().wheelMax.y,
                chassisPosition().y, pitchDegrees(), rollDegrees());
}

// The road's segments listed before the spline points they run between, as a level may list them: the road is
// built once the whole level is loaded, and the car rests on it instead of falling to the ground plane.
TEST_F(CarDrivingGpuTest, ARoadListedBeforeItsSplinePointsCarriesTheCar) {
    const std::string inOrder = carRoadLevel(carStraightRoad(), false, contentCarElement(0.0f, 3.9f, 0.0f, 0.0f));
    std::string segments, rest;
    std::istringstream lines(inOrder);
    for (std::string line; std::getline(lines, line);)
        (line.rfind("<TrackSegment", 0) == 0 ? segments : rest) += line + "\n";
    ASSERT_FALSE(segments.empty());
    load(rest.insert(rest.find('\n') + 1, segments));
    EXPECT_NEAR(settle(), 3.9f, 0.5f) << "the chassis' height on the road";
}

TEST_F(CarDrivingGpuTest, DroppedFromOneUnitAboveRestItSettlesWithinTwoSecondsWithASmallOvershoot) {
    load(carRoadLevel(carStraightRoad(), false, contentCarElement(0.0f, 3.9f, 0.0f, 0.0f)));
    const float rest = settle();
    load(carRoadLevel(carStraightRoad(), false, contentCarElement(0.0f, rest + 1.0f, 0.0f, 0.0f)));
    hold(0.0f, 0.0f);
    float lowest = rest;
    int lastMoving = 0;
    for (int u = 1; u <= 120; ++u) {
        runUpdates(1);
        lowest = std::min(lowest, chassisPosition().y);
        if (speed() >= 0.05f)
            lastMoving = u;
    }
    const float overshoot = (rest - lowest) / car->suspensionTravel;
    std::printf("drop: first overshoot %.3f of the travel, still from update %d on\n", overshoot, lastMoving + 1);
    EXPECT_LT(overshoot, 0.25f);
    EXPECT_LT(lastMoving, 120) << "still moving after 2 s";
}

// Full throttle from rest, shifting at 3,900 rpm or where the engine stops gaining, up the 4,000-unit straight.
TEST_F(CarDrivingGpuTest, FullThrottleShiftsThroughEveryGearUnderTheRevLimitSpeed) {
    load(carRoadLevel(carStraightRoad(), false, contentCarElement(0.0f, 3.9f, -150.0f, 0.0f)));
    settle(60);
    std::vector<float> topRpm(5, 0.0f);
    float topSpeed = 0.0f;
    for (int part = 0; part < 300 && chassisPosition().z < 3650.0f; ++part) {
        driveShifting(10, 3900.0f, 1.0f, &topRpm);
        topSpeed = std::max(topSpeed, speed());
    }
    const float limit = model().wheelRadius() * 4000.0f / (0.18f * 9.549296f * 13.5f);
    std::printf("throttle: top rpm by gear %.0f %.0f %.0f %.0f %.0f, top speed %.1f of %.1f, at z %.0f\n", topRpm[0],
                topRpm[1], topRpm[2], topRpm[3], topRpm[4], topSpeed, limit, chassisPosition().z);
    for (std::size_t gear = 0; gear < 4; ++gear)
        EXPECT_GT(topRpm[gear], 3300.0f) << "gear " << gear << " is used up before the shift";
    EXPECT_EQ(model().gear, 4);
    EXPECT_GT(topSpeed, 200.0f);
    EXPECT_LE(topSpeed, limit);
    EXPECT_LT(std::fabs(chassisPosition().x), 10.0f) << "on the road";
}

// The speed at which full throttle in a gear can hold the car on a flat road, from the forces alone, in double
// precision: the air drag (30.06 v), the bodies' own linear damping (damping x mass, summed, times v) and the
// rolling resistance (0.02 N / r at each wheel, N its axle's load) met by the driven tyres, whose force needs a slip
// ratio s (force 0.0105 x 12.5 s below s = 0.08 x the tread's speed over the ground x N); the engine turns with the
// driven tread, v (1 + s) / r. The fastest v the engine's torque there still covers.
double carTopSpeedInGear(int gear, double radius, double damping, double steeredLoad, double drivenLoad) {
    const double ratio = Game::CarDynamics::gearRatio(gear);
    const auto factor = [](double s) {
        return s < 0.08 ? 12.5 * s : 0.75 + 0.25 * (1.0 - std::min((s - 0.08) * 1.0869565, 1.0));
    };
    double top = 0.0;
    for (double v = 1.0; v < 500.0; v += 0.01) {
        const double perDrivenTyre = 0.5 * ((30.06 + damping) * v + 2.0 * 0.02 * steeredLoad / radius);
        double low = 0.0, high = 1.0;
        for (int k = 0; k < 60; ++k) {
            const double s = 0.5 * (low + high);
            (0.0105 * factor(s) * s * v * drivenLoad < perDrivenTyre ? low : high) = s;
        }
        const double rpm = v * (1.0 + high) / radius * std::fabs(ratio) * 9.549296 * 13.5;
        const double torque = Game::CarDynamics::engineTorqueAtRpm(static_cast<float>(std::min(rpm, 4000.0)));
        if (torque * ratio * 13.5 * 0.7 >= radius * 2.0 * perDrivenTyre + 2.0 * 0.02 * drivenLoad)
            top = v;
    }
    return top;
}

// Full throttle held in each gear on a long straight until the speed stops growing: each gear reaches the speed
// its forces allow, no less (resistance counted twice held fifth near 250) and no more.
TEST_F(CarDrivingGpuTest, HeldInEachGearItReachesTheTopSpeedItsForcesAllow) {
    for (int gear = 0; gear <= 4; ++gear) {
        SCOPED_TRACE(testing::Message() << "gear " << gear + 1);
        load(carRoadLevel(carStraightRoad(nullptr, 24000.0f), false, contentCarElement(0.0f, 3.9f, -150.0f, 0.0f)));
        settle(60);
        rpmHistory.clear();
        std::vector<float> speeds;
        for (int u = 0; u < 60 * 90 && chassisPosition().z < 23500.0f; ++u) {
            driveShifting(1, 3900.0f, 1.0f, nullptr, gear);
            speeds.push_back(speed());
            // Steady: less than 0.05 units/s gained over the last two seconds.
            if (model().gear == gear && speeds.size() > 120 && speeds.back() - speeds[speeds.size() - 121] < 0.05f)
                break;
        }
        ASSERT_EQ(model().gear, gear);
        const float top = *std::max_element(speeds.begin(), speeds.end());
        double damping = 0.0;
        for (const hkpRigidBody* body : {model().chassis, model().wheelBodies[0], model().wheelBodies[1],
                                         model().wheelBodies[2], model().wheelBodies[3]})
            damping += body->getMotion()->motionState.linearDamping * body->getMass();
        const double expected =
            carTopSpeedInGear(gear, model().wheelRadius(), damping, model().steeredAxleLoad, model().drivenAxleLoad);
        std::printf("gear %d: top speed %.1f, from the forces %.1f (loads %.0f + %.0f), at z %.0f\n", gear + 1, top,
                    expected, model().steeredAxleLoad, model().drivenAxleLoad, chassisPosition().z);
        EXPECT_GT(top, 0.99 * expected);
        EXPECT_LT(top, 1.01 * expected);
    }
}

TEST_F(CarDrivingGpuTest, OnTheRingAt150ItHoldsItsLineWithLittleRoll) {
    load(carRoadLevel(carRingRoad(), true, contentCarElement(300.0f, 3.9f, 0.0f, 0.0f)));
    settle(60);
    float maxRoll = 0.0f, maxError = 0.0f;
    int held = 0;
    for (int u = 0; u < 1800; ++u) {
        const Vector3 p = chassisPosition();
        const float radius = std::sqrt(p.x * p.x + p.z * p.z);
        // The ring's tangent at the car; the car's left of the line is outwards.
        const float tx = -p.z / radius, tz = p.x / radius;
        const hkVector4& f = axis(2);
        const float headingError = std::atan2(f(0) * tz - f(2) * tx, f(0) * tx + f(2) * tz);
        // The steady turn of the ring, then the correction.
        const float steer = 0.19f + steerTowards(headingError, radius - 300.0f);
        const float throttle = std::clamp(0.1f * (152.0f - speed()), 0.0f, 1.0f);
        hold(throttle, std::clamp(steer, -1.0f, 1.0f));
        virtualPad().setButton(XINPUT_GAMEPAD_X, false);
        if (model().gear < 2 && model().engineRpm > 3700.0f && u % 2 == 0)
            virtualPad().setButton(XINPUT_GAMEPAD_X, true);
        runUpdates(1);
        if (speed() > 140.0f) {
            ++held;
            maxRoll = std::max(maxRoll, std::fabs(rollDegrees()));
            maxError = std::max(maxError, std::fabs(radius - 300.0f));
        }
        if (std::getenv("CAR_TRACE") && u % 60 == 0)
            std::printf("u %d r %.2f v %.1f gear %d rpm %.0f roll %.2f herr %.3f\n", u, radius, speed(), model().gear,
                        model().engineRpm, rollDegrees(), headingError);
    }
    std::printf("ring: %d updates above 140, largest roll %.2f deg, largest line error %.2f\n", held, maxRoll,
                maxError);
    EXPECT_GT(held, 600);
    EXPECT_LT(maxRoll, 5.0f);
    EXPECT_LT(maxError, Game::Testing::carDrivingRoadHalfWidth - 8.0f) << "the car stays on the road";
}

TEST_F(CarDrivingGpuTest, BrakingFrom200OnTheStraightKeepsTheHeading) {
    load(carRoadLevel(carStraightRoad(), false, contentCarElement(0.0f, 3.9f, -150.0f, 0.0f)));
    settle(60);
    for (int u = 0; u < 2400 && speed() < 200.0f; ++u)
        driveShifting(1, 3900.0f);
    ASSERT_GE(speed(), 200.0f);
    const float heading = headingDegrees();
    float worst = 0.0f;
    for (int u = 0; u < 600 && speed() > 1.0f; ++u) {
        hold(0.0f, 0.0f, true);
        runUpdates(1);
        worst = std::max(worst, std::fabs(headingDegrees() - heading));
    }
    std::printf("braking: heading changed by at most %.3f deg, speed left %.2f\n", worst, speed());
    EXPECT_LT(worst, 2.0f);
    EXPECT_LT(speed(), 5.0f);
}

// At 200 the crest's top bends the road down faster than gravity pulls the car, so the car floats briefly: the
// wheels must find the road again within a tenth of a second and the hull clear it, over the crest and on landing.
TEST_F(CarDrivingGpuTest, OverTheCrestAt200TheWheelsKeepContactAndTheChassisClearsTheRoad) {
    load(carRoadLevel(carStraightRoad(Game::Testing::carCrestHeight), false,
                      contentCarElement(0.0f, 3.9f, -150.0f, 0.0f)));
    settle(60);
    for (int u = 0; u < 2400 && speed() < 200.0f; ++u)
        driveShifting(1, 3900.0f);
    ASSERT_LT(chassisPosition().z, 2800.0f) << "200 reached before the crest";
    while (chassisPosition().z < 2900.0f) {
        hold(std::clamp(0.1f * (201.0f - speed()), 0.0f, 1.0f), straightSteer());
        runUpdates(1);
    }
    std::array<int, 4> airborne{}, longest{};
    float lowestClearance = 1e9f, slowest = 1e9f;
    for (int u = 0; u < 120 && chassisPosition().z < 3150.0f; ++u) {
        hold(std::clamp(0.1f * (201.0f - speed()), 0.0f, 1.0f), straightSteer());
        runUpdates(1);
        slowest = std::min(slowest, speed());
        for (std::size_t i = 0; i < 4; ++i) {
            airborne[i] = model().wheelContacts[i].shape ? 0 : airborne[i] + 1;
            longest[i] = std::max(longest[i], airborne[i]);
        }
        // The hull's lower body at its four bottom corners (2.9 below the origin), against the road beneath.
        for (const float sx : {-7.8f, 7.8f})
            for (const float sz : {-17.8f, 17.8f}) {
                hkVector4 corner;
                corner.setTransformedPos(model().chassis->getTransform(), hkVector4(sx, -2.9f, sz, 0.0f));
                lowestClearance = std::min(lowestClearance, corner(1) - Game::Testing::carCrestHeight(corner(2)));
            }
    }
    std::printf("crest: longest flights %d %d %d %d updates, lowest clearance %.3f, slowest %.1f\n", longest[0],
                longest[1], longest[2], longest[3], lowestClearance, slowest);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_LE(longest[i], 6) << "wheel " << i + 1;
    EXPECT_GT(lowestClearance, 0.0f);
}

// Between guard rails, so that the random driver stays on the ring.
TEST_F(CarDrivingGpuTest, TenThousandUpdatesOfRandomInputOnTheRingStayFiniteAndAboveTheRoad) {
    load(carRoadLevel(carRingRoad(), true, contentCarElement(300.0f, 3.9f, 0.0f, 0.0f), true));
    std::mt19937 random(20261213);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    float throttle = 0.0f, steer = 0.0f;
    bool brake = false;
    float lowest = 1e9f;
    for (int u = 0; u < 10000; ++u) {
        if (u % 20 == 0) {
            throttle = unit(random);
            steer = 2.0f * unit(random) - 1.0f;
            brake = unit(random) < 0.15f;
            virtualPad().setButton(XINPUT_GAMEPAD_X, unit(random) < 0.2f);
            virtualPad().setButton(XINPUT_GAMEPAD_A, unit(random) < 0.1f);
        }
        hold(throttle, steer, brake);
        runUpdates(1);
        ASSERT_TRUE(allFinite()) << "update " << u;
        lowest = std::min(lowest, chassisPosition().y);
    }
    std::printf("random: lowest chassis origin %.3f\n", lowest);
    EXPECT_GT(lowest, 0.0f);
}

} // namespace
