// The content's car driven through the game on test roads: how it rests and settles on its springs, and that
// random driving keeps it whole and on the road.
#include "Dynamics/Entity/hkpRigidBody.h"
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
#include <cmath>
#include <cstdio>
#include <random>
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
        const float below = (mount(0) - wheel(0)) * up(0) + (mount(1) - wheel(1)) * up(1) + (mount(2) - wheel(2)) * up(2);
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
            for (const hkVector4* v : {&body->getTransform().getTranslation(), &body->getLinearVelocity(),
                                       &body->getAngularVelocity()})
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
