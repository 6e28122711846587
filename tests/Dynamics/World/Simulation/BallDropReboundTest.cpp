// A ball dropped onto a fixed floor: with restitution e it leaves at e times the speed it arrived with, so it rises
// to e² of its drop. Checked both ways, at the engine's own world settings and at the game's, from low and high
// drops, for bouncy and dead balls.
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/hkpWorld.h"
#include "constraints/Contact/hkpDynamicsContactMgr.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Instance/hkpResponseModifier.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

class BallDropReboundTest : public PhysicsTestContext {};

constexpr float RADIUS = 0.5f; // (m)

PhysicsScene ballDrop(bool gameSettings, float restitution, float drop) {
    PhysicsScene s;
    s.world.enableDeactivation = false;
    if (!gameSettings) {
        physicsSceneUseEngineSolverSettings(s.world);
        s.world.gravity = {0.0f, -9.8f, 0.0f};
        s.world.expectedMaxLinearVelocity = 200.0f;
    }
    PhysicsSceneBody floor;
    floor.halfExtents = {5.0f, 0.5f, 5.0f};
    floor.position = {0.0f, -0.5f, 0.0f};
    floor.mass = 0.0f;
    floor.restitution = restitution;
    floor.friction = 0.5f;
    s.bodies.push_back(floor);
    PhysicsSceneBody ball;
    ball.shape = PhysicsSceneBody::Shape::Sphere;
    ball.radius = RADIUS;
    ball.position = {0.0f, drop + RADIUS, 0.0f};
    ball.restitution = restitution;
    ball.friction = 0.5f;
    s.bodies.push_back(ball);
    return s;
}

struct Rebound {
    double fall; // (m) the underside's height the ball fell from
    double turn; // (m) the underside's lowest height before it leaves the floor
    double rise; // (m) the underside's highest height after it left
};

// In free flight the stepped positions lie on a parabola of gravity g whose speed at a step is the body's velocity
// less half a step of gravity; its top is the height the ball really reaches, also between two steps.
double parabolaTop(double height, double velocity, double g, double step) {
    const double speed = velocity - 0.5 * g * step;
    return height + speed * speed / (2.0 * g);
}

Rebound dropBall(const PhysicsScene& description, float drop) {
    PhysicsSceneWorld scene(description);
    const hkpRigidBody* ball = scene.bodies[1];
    const double g = -description.world.gravity.y;
    const double step = scene.stepLength;
    // Released at rest, the ball's parabola tops an eighth of a step's fall above where it starts.
    Rebound r{drop + g * step * step / 8.0, double(drop), 0.0};
    bool left = false;
    double highest = -1.0;
    // Long enough to fall, bounce and come back down from any of the drops.
    const int steps = int(6.0 * std::sqrt(2.0 * drop / g) / step) + 240;
    for (int n = 0; n < steps; ++n) {
        EXPECT_TRUE(scene.step());
        const double height = double(ball->getTransform().getTranslation()(1)) - RADIUS;
        const double velocity = ball->getLinearVelocity()(1);
        if (!left) {
            r.turn = std::min(r.turn, height);
            // Faster up than a step of gravity: a dead ball nudged on the floor has not left it.
            left = velocity > g * step;
        } else if (height > highest) {
            highest = height;
            r.rise = parabolaTop(height, velocity, g, step);
        } else {
            break;
        }
    }
    return r;
}

// The speed the ball leaves with, read from how high it rises, against e times the speed it arrives with. A bounce
// is taken within a step, so the leaving speed may be off by a fraction of one step's gravity besides a few percent.
TEST_F(BallDropReboundTest, RisesToRestitutionSquaredOfItsDrop) {
    const float restitutions[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    const float drops[] = {0.25f, 1.0f, 2.0f, 8.0f};
    for (const bool game : {false, true}) {
        for (const float e : restitutions) {
            for (const float drop : drops) {
                SCOPED_TRACE(testing::Message() << (game ? "game" : "engine") << " e " << e << " drop " << drop);
                const PhysicsScene description = ballDrop(game, e, drop);
                const double g = -description.world.gravity.y;
                const Rebound r = dropBall(description, drop);
                const double arriving = std::sqrt(2.0 * g * r.fall);
                const double leaving = std::sqrt(2.0 * g * std::max(r.rise, 0.0));
                std::printf("[ rebound ] %-6s e %.2f drop %5.2f m: turns %+8.4f m, rises %.4f of the drop (e² %.4f), "
                            "leaves %.3f m/s against %.3f\n",
                            game ? "game" : "engine", e, drop, r.turn, r.rise / r.fall, double(e) * e, leaving,
                            e * arriving);
                EXPECT_NEAR(leaving, e * arriving, 0.03 * e * arriving + 0.3 * g * description.world.stepLength);
                // It turns where it touches the floor, neither above it nor sunk in.
                EXPECT_NEAR(r.turn, 0.0, 0.005);
            }
        }
    }
}

// Gives the floor's surface a velocity as each contact starts: a moving surface record then stands between the
// contact's header and its point row.
class ConveyorFloor : public hkpCollisionListener {
public:
    ConveyorFloor(hkpRigidBody* floor, const hkVector4& velocity) : m_floor(floor), m_velocity(velocity) {}
    void contactPointAddedCallback(hkpContactPointAddedEvent& event) override {
        auto* manager = static_cast<hkpDynamicsContactMgr*>(event.contactMgr);
        if (hkpConstraintInstance* instance = manager ? manager->getConstraintInstance() : nullptr)
            hkpSetSurfaceVelocity(manager, m_floor, instance->owner, m_velocity);
    }

private:
    hkpRigidBody* m_floor;
    hkVector4 m_velocity;
};

// On a moving floor the ball's lone point is built and read back by the same rule as on a still one: read back at
// another factor than it was built with, the next step misjudged the allowed depth and the ball fell through.
TEST_F(BallDropReboundTest, ABallLandingOnAConveyorStaysOnIt) {
    for (const bool game : {false, true}) {
        for (const float surfaceSpeed : {0.0f, 2.0f}) {
            for (const float e : {0.0f, 0.25f, 0.5f}) {
                for (const float drop : {0.25f, 1.0f}) {
                    SCOPED_TRACE(testing::Message() << (game ? "game" : "engine") << " surface " << surfaceSpeed
                                                    << " m/s e " << e << " drop " << drop);
                    PhysicsSceneWorld scene(ballDrop(game, e, drop));
                    ConveyorFloor conveyor(scene.bodies[0], hkVector4(surfaceSpeed, 0.0f, 0.0f));
                    scene.world->addCollisionListener(&conveyor);
                    double lowest = drop;
                    for (int n = 0; n < 480; ++n) {
                        ASSERT_TRUE(scene.step());
                        lowest = std::min(lowest, double(scene.bodies[1]->getTransform().getTranslation()(1)) - RADIUS);
                    }
                    scene.world->removeCollisionListener(&conveyor);
                    EXPECT_GT(lowest, -0.05);
                }
            }
        }
    }
}

} // namespace
