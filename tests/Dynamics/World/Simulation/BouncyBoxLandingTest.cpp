// Bouncy boxes landing in the game's discrete world, in the ways a level throws them down: flat, tilted onto an edge
// or a corner, spinning, onto a moving platform, many at once. A cube's energy (motion and height) may only fall through a landing; where
// symmetry gives the exact answer the rebound is checked against it both ways.
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Motion/hkpMotion.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

class BouncyBoxLandingTest : public PhysicsTestContext {
protected:
    void TearDown() override {
        scene.reset();
        PhysicsTestContext::TearDown();
    }
    std::unique_ptr<PhysicsSceneWorld> scene;
};

struct Quat {
    float q[4];
};

// About a unit axis by an angle (rad).
Quat aboutAxis(double x, double y, double z, double angle) {
    const double s = std::sin(0.5 * angle);
    return {{float(x * s), float(y * s), float(z * s), float(std::cos(0.5 * angle))}};
}

Quat multiply(const Quat& a, const Quat& b) {
    const float* p = a.q;
    const float* r = b.q;
    return {{p[3] * r[0] + p[0] * r[3] + p[1] * r[2] - p[2] * r[1], p[3] * r[1] - p[0] * r[2] + p[1] * r[3] + p[2] * r[0],
             p[3] * r[2] + p[0] * r[1] - p[1] * r[0] + p[2] * r[3], p[3] * r[3] - p[0] * r[0] - p[1] * r[1] - p[2] * r[2]}};
}

// A cube's energy (J): motion, spin (a cube's inertia is the same about every axis) and height against gravity g.
double cubeEnergy(const hkpRigidBody* body, double half, double g) {
    const double m = body->getMass();
    const double inertia = m * (2.0 * half) * (2.0 * half) / 6.0;
    const hkVector4& v = body->getLinearVelocity();
    const hkVector4& w = body->getAngularVelocity();
    const hkVector4& c = body->getMotion()->getCenterOfMassInWorld();
    return 0.5 * m * double(v.dot3(v)) + 0.5 * inertia * double(w.dot3(w)) + m * g * double(c(1));
}

struct Landing {
    const char* name;
    float half;        // (m) the cube's half side
    float speed;       // (m/s) down at the start
    float restitution; // both bodies'
    float friction;    // both bodies'
    Quat turn;         // the cube's
    float spin[3];     // (rad/s) world axes
    float origin[3];   // (m) where the landing happens
    bool flat;         // lands flat, so it must leave straight up at e without spin
};

PhysicsScene landingScene(const Landing& c) {
    PhysicsScene s;
    s.name = c.name;
    s.world.broadPhaseHalfExtent = 262144.0f;
    PhysicsSceneBody floor;
    floor.halfExtents = {50.0f * c.half + 5.0f, 0.5f, 50.0f * c.half + 5.0f};
    floor.position = {c.origin[0], c.origin[1] - 0.5f, c.origin[2]};
    floor.mass = 0.0f;
    floor.restitution = c.restitution;
    floor.friction = c.friction;
    s.bodies.push_back(floor);
    PhysicsSceneBody box;
    box.halfExtents = {c.half, c.half, c.half};
    box.mass = c.half * c.half * c.half * 8.0f;
    // High enough that every orientation starts clear.
    box.position = {c.origin[0], c.origin[1] + 2.0f * c.half + 0.3f * c.half, c.origin[2]};
    box.linearVelocity = {0.0f, -c.speed, 0.0f};
    for (int i = 0; i < 4; ++i)
        box.rotation[i] = c.turn.q[i];
    box.restitution = c.restitution;
    box.friction = c.friction;
    s.bodies.push_back(box);
    return s;
}

// Energy through the first landing and, for flat landings, the rebound against e times the arrival speed.
TEST_F(BouncyBoxLandingTest, LandingNeverGainsEnergyAndFlatLandingsLeaveFlat) {
    const Quat level = {{0.0f, 0.0f, 0.0f, 1.0f}};
    const Quat edge = aboutAxis(0, 0, 1, 0.5);
    const Quat corner = multiply(aboutAxis(1, 0, 0, 0.4), aboutAxis(0, 0, 1, 0.6));
    const Quat turned = aboutAxis(0, 1, 0, 0.8);
    const Landing cases[] = {
        {"flat e1", 0.5f, 20.0f, 1.0f, 0.5f, level, {0, 0, 0}, {0, 0, 0}, true},
        {"flat e0.9 slow", 0.5f, 5.0f, 0.9f, 0.5f, level, {0, 0, 0}, {0, 0, 0}, true},
        {"flat e1 turned", 0.5f, 20.0f, 1.0f, 0.5f, turned, {0, 0, 0}, {0, 0, 0}, true},
        {"edge e1", 0.5f, 20.0f, 1.0f, 0.0f, edge, {0, 0, 0}, {0, 0, 0}, false},
        {"edge e0.9", 0.5f, 20.0f, 0.9f, 0.5f, edge, {0, 0, 0}, {0, 0, 0}, false},
        {"corner e1", 0.5f, 20.0f, 1.0f, 0.0f, corner, {0, 0, 0}, {0, 0, 0}, false},
        {"corner e1 slow", 0.5f, 4.0f, 1.0f, 0.0f, corner, {0, 0, 0}, {0, 0, 0}, false},
        {"turned spinning e1", 0.5f, 20.0f, 1.0f, 0.0f, turned, {3.0f, 0.0f, 2.0f}, {0, 0, 0}, false},
        {"turned spinning e0.9", 0.5f, 20.0f, 0.9f, 0.5f, turned, {-4.0f, 1.0f, 3.0f}, {0, 0, 0}, false},
    };
    const double g = 98.0;
    for (const Landing& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsScene description = landingScene(c);
        scene = std::make_unique<PhysicsSceneWorld>(description);
        hkpRigidBody* body = scene->bodies[1];
        body->setAngularVelocity(hkVector4(c.spin[0], c.spin[1], c.spin[2], 0.0f));
        // Relative to the origin of the landing, so that far from the world's origin the height keeps its digits.
        const double e0 = cubeEnergy(body, c.half, g) - body->getMass() * g * c.origin[1];
        double most = e0, rebound = 0.0, spin = 0.0, sideways = 0.0, arrival = 0.0;
        bool landed = false;
        for (int n = 0; n < 480; ++n) {
            ASSERT_TRUE(scene->step());
            const hkVector4& v = body->getLinearVelocity();
            most = std::max(most, cubeEnergy(body, c.half, g));
            if (v(1) > 0.0f)
                landed = true;
            if (!landed)
                arrival = std::max(arrival, -double(v(1)));
            if (landed) {
                spin = std::max(spin, double(body->getAngularVelocity().length3()));
                sideways = std::max(sideways, std::hypot(double(v(0)), double(v(2))));
                if (v(1) > rebound)
                    rebound = v(1);
                else if (v(1) < 0.0f)
                    break;
            }
        }
        const double e = std::round(c.restitution * 128.0) / 128.0;
        // The fastest readings either side of the landing are a step of gravity from the speeds they met and parted at.
        const double left = (rebound > 0.0 ? rebound + g * scene->stepLength : 0.0) / (arrival + g * scene->stepLength);
        std::printf("[ landing ] %-22s energy most/start %.4f, leaves at %.3f of arrival (e %.3f), spin %.3f rad/s, "
                    "sideways %.3f m/s\n",
                    c.name, most / e0, left, e, spin, sideways);
        // A step of gravity's work is the most the discrete integration may add.
        EXPECT_LE(most, e0 * 1.01) << "energy gained";
        if (c.flat) {
            EXPECT_NEAR(left, e, 0.03);
            EXPECT_LT(spin * c.half, 0.05 * arrival);
            EXPECT_LT(sideways, 0.05 * arrival);
        }
    }
}

// A cube landing flat on a keyframed platform that rises: it must part from the platform at e times the speed they
// met at, relative to the platform.
TEST_F(BouncyBoxLandingTest, FlatLandingOnARisingPlatformPartsAtItsRestitution) {
    const Landing c = {"platform", 0.5f, 20.0f, 0.9f, 0.5f, {{0, 0, 0, 1}}, {0, 0, 0}, {0, 0, 0}, true};
    PhysicsScene description = landingScene(c);
    description.bodies[0].mass = 10.0f;
    description.world.gravity = {0.0f, 0.0f, 0.0f};
    scene = std::make_unique<PhysicsSceneWorld>(description);
    hkpRigidBody* platform = scene->bodies[0];
    platform->setMotionType(hkpMotion::MOTION_KEYFRAMED);
    const float rise = 5.0f;
    platform->setLinearVelocity(hkVector4(0.0f, rise, 0.0f, 0.0f));
    hkpRigidBody* body = scene->bodies[1];
    double rebound = -1e9, spin = 0.0;
    for (int n = 0; n < 120; ++n) {
        ASSERT_TRUE(scene->step());
        rebound = std::max(rebound, double(body->getLinearVelocity()(1)));
        spin = std::max(spin, double(body->getAngularVelocity().length3()));
    }
    const double e = std::round(0.9 * 128.0) / 128.0;
    const double exact = rise + e * (c.speed + rise);
    std::printf("[ landing ] rising platform: leaves at %.3f m/s (exact %.3f), spin %.3f rad/s\n", rebound, exact, spin);
    EXPECT_NEAR(rebound, exact, 0.03 * exact);
    EXPECT_LT(spin, 0.1);
}

// Four hundred cubes landing flat at once, each on its own patch of the floor: each leaves flat at its restitution.
TEST_F(BouncyBoxLandingTest, HundredsLandingFlatAtOnceEachLeaveFlat) {
    const Landing c = {"many", 0.5f, 20.0f, 0.9f, 0.5f, {{0, 0, 0, 1}}, {0, 0, 0}, {0, 0, 0}, true};
    PhysicsScene description = landingScene(c);
    description.bodies[0].halfExtents = {45.0f, 0.5f, 45.0f};
    const PhysicsSceneBody box = description.bodies[1];
    description.bodies.pop_back();
    for (int i = 0; i < 20; ++i)
        for (int k = 0; k < 20; ++k) {
            PhysicsSceneBody b = box;
            b.position.x = -38.0f + 4.0f * float(i);
            b.position.z = -38.0f + 4.0f * float(k);
            description.bodies.push_back(b);
        }
    scene = std::make_unique<PhysicsSceneWorld>(description);
    std::vector<double> rebound(description.bodies.size(), 0.0), spin(description.bodies.size(), 0.0);
    for (int n = 0; n < 40; ++n) {
        ASSERT_TRUE(scene->step());
        for (size_t i = 1; i < description.bodies.size(); ++i) {
            rebound[i] = std::max(rebound[i], double(scene->bodies[i]->getLinearVelocity()(1)));
            spin[i] = std::max(spin[i], double(scene->bodies[i]->getAngularVelocity().length3()));
        }
    }
    const double g = 98.0;
    const double arrival = std::sqrt(double(c.speed) * c.speed + 2.0 * g * 1.3 * c.half);
    const double e = std::round(0.9 * 128.0) / 128.0;
    double low = 1e9, high = 0.0, most = 0.0;
    for (size_t i = 1; i < description.bodies.size(); ++i) {
        const double left = (rebound[i] + g * scene->stepLength) / arrival;
        low = std::min(low, left);
        high = std::max(high, left);
        most = std::max(most, spin[i]);
    }
    std::printf("[ landing ] 400 at once: leave at %.3f .. %.3f of arrival (e %.3f), spin up to %.3f rad/s\n", low, high,
                e, most);
    EXPECT_NEAR(low, e, 0.03);
    EXPECT_NEAR(high, e, 0.03);
    EXPECT_LT(most, 0.1);
}

} // namespace
