// A body falling fast onto a thin fixed wall in the game's discrete world: its new point with the wall appears while
// they are still apart, and that first step must stop it on the wall's side rather than let it through, without
// sending it back faster than its restitution allows.
#include "Dynamics/Entity/hkpRigidBody.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

class FastBodyOnThinWallTest : public PhysicsTestContext {
protected:
    void TearDown() override {
        scene.reset();
        PhysicsTestContext::TearDown();
    }
    std::unique_ptr<PhysicsSceneWorld> scene;
};

constexpr float WALL_HALF_THICKNESS = 0.025f; // (m)
constexpr float WALL_HALF_SIDE = 5.0f;        // (m)

// A fixed box 10 x 0.05 x 10 whose top is y = 0, and a unit body (box or ball, mass 1) whose underside is `gap`
// above it, moving down at `speed`; both of the given restitution.
PhysicsScene fastBodyOnThinWall(bool ball, float gap, float speed, float restitution) {
    PhysicsScene s;
    s.name = "fast body on thin wall";
    PhysicsSceneBody wall;
    wall.halfExtents = {WALL_HALF_SIDE, WALL_HALF_THICKNESS, WALL_HALF_SIDE};
    wall.position = {0.0f, -WALL_HALF_THICKNESS, 0.0f};
    wall.mass = 0.0f;
    wall.restitution = restitution;
    s.bodies.push_back(wall);
    PhysicsSceneBody body;
    body.shape = ball ? PhysicsSceneBody::Shape::Sphere : PhysicsSceneBody::Shape::Box;
    body.position = {0.0f, gap + 0.5f, 0.0f};
    body.linearVelocity = {0.0f, -speed, 0.0f};
    body.restitution = restitution;
    s.bodies.push_back(body);
    return s;
}

// Twelve start heights 0.037 apart, so that the step in which the point appears catches the body at as many gaps
// within the collision tolerance; the speed at contact is the start speed plus what gravity adds on the way.
TEST_F(FastBodyOnThinWallTest, FastBodiesStopOnTheWallWithoutGainingSpeed) {
    struct Case {
        bool ball;
        float speed; // (m/s) at the start
        float restitution;
    };
    const Case cases[] = {{false, 50.0f, 0.9f}, {false, 50.0f, 0.5f}, {false, 50.0f, 0.0f},
                          {true, 50.0f, 0.9f},  {true, 100.0f, 0.9f}, {false, 20.0f, 0.9f}};
    for (const Case& c : cases) {
        int through = 0;
        double worstRebound = 0.0;
        for (int k = 0; k < 12; ++k) {
            const float gap = 0.5f + 0.037f * float(k);
            SCOPED_TRACE(testing::Message() << (c.ball ? "ball" : "box") << " at " << c.speed << " m/s, restitution "
                                            << c.restitution << ", gap " << gap);
            scene = std::make_unique<PhysicsSceneWorld>(fastBodyOnThinWall(c.ball, gap, c.speed, c.restitution));
            const hkpRigidBody* body = scene->bodies[1];
            const double arrival = std::sqrt(double(c.speed) * c.speed + 2.0 * 98.0 * gap);
            double lowest = 1e9;
            double rebound = 0.0;
            for (int n = 0; n < 240; ++n) {
                ASSERT_TRUE(scene->step());
                // Only over the wall: a body that bounced off it sideways and falls past its edge went round it.
                const hkVector4& centre = body->getMotion()->getCenterOfMassInWorld();
                if (std::fabs(centre(0)) <= WALL_HALF_SIDE && std::fabs(centre(2)) <= WALL_HALF_SIDE)
                    lowest = std::min(lowest, double(centre(1)));
                rebound = std::max(rebound, double(body->getLinearVelocity()(1)));
            }
            const bool passed = lowest < -2.0 * WALL_HALF_THICKNESS;
            through += passed ? 1 : 0;
            worstRebound = std::max(worstRebound, rebound / arrival);
            EXPECT_FALSE(passed) << "centre reached " << lowest;
            // The restitution byte rounds to 1/128; a step of gravity on top.
            EXPECT_LE(rebound, (std::round(c.restitution * 128.0) / 128.0 + 0.02) * arrival);
        }
        std::printf("[ thin wall ] %s at %.0f m/s, restitution %.1f: through in %d of 12, highest rebound %.3f of the "
                    "arrival speed\n",
                    c.ball ? "ball" : "box", double(c.speed), double(c.restitution), through, worstRebound);
    }
}

// A ball dropped from rest 2 above the wall arrives at 19.8 m/s and must rebound to e^2 of the drop (the restitution
// byte rounds e to 1/128), neither through the wall nor stopped on it, nor higher than it fell; on a thick floor as
// well, and at the solver settings the game's worlds may use. A ball without restitution stays on the floor.
TEST_F(FastBodyOnThinWallTest, DroppedBallReboundsToTheSquareOfItsRestitution) {
    const float drop = 2.0f;
    for (const int iterations : {4, 16})
        for (const int microSteps : {1, 2, 4})
            for (const float halfThickness : {WALL_HALF_THICKNESS, 1.0f})
                for (const float restitution : {0.0f, 0.2f, 0.5f, 0.9f}) {
                    SCOPED_TRACE(testing::Message()
                                 << iterations << " iterations, " << microSteps << " micro steps, restitution "
                                 << restitution << ", wall half thickness " << halfThickness);
                    PhysicsScene description = fastBodyOnThinWall(true, drop, 0.0f, restitution);
                    description.world.solverIterations = iterations;
                    description.world.solverMicroSteps = microSteps;
                    description.bodies[0].halfExtents.y = halfThickness;
                    description.bodies[0].position.y = -halfThickness;
                    scene = std::make_unique<PhysicsSceneWorld>(description);
                    const hkpRigidBody* ball = scene->bodies[1];
                    bool bounced = false;
                    double peak = 0.0;
                    double lowest = 1e9;
                    for (int n = 0; n < 480; ++n) {
                        ASSERT_TRUE(scene->step());
                        const double y = ball->getMotion()->getCenterOfMassInWorld()(1);
                        lowest = std::min(lowest, y);
                        const double vy = ball->getLinearVelocity()(1);
                        if (!bounced) {
                            bounced = vy > 0.0;
                            continue;
                        }
                        peak = std::max(peak, y - 0.5);
                        if (vy <= 0.0)
                            break;
                    }
                    const double e = std::round(restitution * 128.0) / 128.0;
                    const double exact = e * e * drop;
                    std::printf("[ thin wall drop ] %2d iterations, %d micro steps, half thickness %.3f, restitution "
                                "%.1f: rebound height %.4f (exact %.4f), centre lowest %.3f\n",
                                iterations, microSteps, double(halfThickness), double(restitution), peak, exact,
                                lowest);
                    EXPECT_GT(lowest, 0.45);
                    if (e == 0.0) {
                        EXPECT_LT(peak, 0.002);
                        continue;
                    }
                    EXPECT_TRUE(bounced);
                    // Stepping loses up to a step's travel at the rebound speed on the way up: a few % here.
                    EXPECT_NEAR(exact, peak, 0.06 * exact);
                }
}

// A box that lands flat on the wall meets it on four corners at once; by symmetry it must leave flat, straight up at
// its restitution times its arrival speed (the byte rounds it to 1/128), whether the new points take their impulse
// at once (fast and bouncy) or wait for their gap to close (slower), at the solver settings the game's worlds may use.
// At the game's four micro steps it leaves without spin or sideways drift (a box that drifts also leaves the 10 x 10
// wall over its edge, which the test above counts as passing through); with fewer, the rows that stop the landing
// leave it turning a little whatever its restitution, and the bounce must add nothing to that.
TEST_F(FastBodyOnThinWallTest, BoxLandingFlatLeavesFlatAtItsRestitution) {
    struct Flight {
        double rebound;  // (m/s) the fastest upward velocity of its first flight
        double spin;     // (rad/s)
        double sideways; // (m/s)
    };
    const float gap = 0.5f;
    const auto fly = [&](int iterations, int microSteps, float speed, float restitution) {
        PhysicsScene description = fastBodyOnThinWall(false, gap, speed, restitution);
        description.world.solverIterations = iterations;
        description.world.solverMicroSteps = microSteps;
        scene = std::make_unique<PhysicsSceneWorld>(description);
        const hkpRigidBody* body = scene->bodies[1];
        Flight flight{0.0, 0.0, 0.0};
        // Until it falls back: its first flight only.
        for (int n = 0; n < 240; ++n) {
            EXPECT_TRUE(scene->step());
            const hkVector4& v = body->getLinearVelocity();
            const hkVector4& w = body->getAngularVelocity();
            flight.spin = std::max(flight.spin, double(w.length3()));
            flight.sideways = std::max(flight.sideways, std::hypot(double(v(0)), double(v(2))));
            if (v(1) > flight.rebound)
                flight.rebound = v(1);
            else if (flight.rebound > 0.0 && v(1) < 0.0)
                break;
        }
        return flight;
    };
    // The first velocity read after the bounce has a step of gravity in it.
    const double stepOfGravity = 98.0 / 240.0; // (m/s)
    for (const int iterations : {4, 16})
        for (const int microSteps : {1, 2, 4})
            for (const float speed : {10.0f, 20.0f, 50.0f}) { // (m/s) at the start
                const double arrival = std::sqrt(double(speed) * speed + 2.0 * 98.0 * gap);
                const Flight dead = fly(iterations, microSteps, speed, 0.0f);
                for (const float restitution : {0.0f, 0.5f, 0.9f}) {
                    SCOPED_TRACE(testing::Message() << "box at " << speed << " m/s, restitution " << restitution << ", "
                                                    << iterations << " iterations, " << microSteps << " micro steps");
                    const Flight flight = restitution == 0.0f ? dead : fly(iterations, microSteps, speed, restitution);
                    const double e = std::round(restitution * 128.0) / 128.0;
                    const double left = (flight.rebound > 0.0 ? flight.rebound + stepOfGravity : 0.0) / arrival;
                    std::printf("[ thin wall flat ] box at %2.0f m/s, restitution %.1f, %2d iterations, %d micro "
                                "steps: leaves at %.3f of the arrival speed (exact %.3f), spin %.2f rad/s, sideways "
                                "%.2f m/s\n",
                                double(speed), double(restitution), iterations, microSteps, left, e, flight.spin,
                                flight.sideways);
                    if (e == 0.0)
                        EXPECT_LT(flight.rebound, stepOfGravity);
                    else
                        EXPECT_NEAR(left, e, 0.02);
                    if (microSteps == 4) {
                        EXPECT_LT(flight.spin, 0.1);
                        EXPECT_LT(flight.sideways, 0.1);
                    } else {
                        // 0.05 rad/s moves a corner by 0.025 m/s, well under a % of any rebound here.
                        EXPECT_LE(flight.spin, dead.spin + 0.05);
                        EXPECT_LE(flight.sideways, dead.sideways + 0.02);
                    }
                }
            }
}

} // namespace
