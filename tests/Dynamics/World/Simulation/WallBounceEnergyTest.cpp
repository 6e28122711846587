// Boxes thrown at a fixed wall in the discrete world, flat, onto an edge or a corner, spinning or not, at the game's
// solver settings and at the engine's own. With restitution at most 1 an impact may keep or lose energy, never gain
// it; a frictionless flat hit at restitution 1 keeps it. The reference is the same box thrown past where the wall
// would be, so the world's own damping and integration cancel out of the comparison. The box's own angular damping
// is off: it takes energy from spin only, and a hit that turns spin into flight would look like a gain against it.
#include "Dynamics/Entity/hkpRigidBody.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

class WallBounceEnergyTest : public PhysicsTestContext {};

enum class Hit { Flat, Edge, Corner };

struct Throw {
    const char* name;
    bool engineSettings; // the engine's defaults (tau 0.6, no damping, one micro step, resting velocity 1)
    Hit hit;
    float speed;    // (m/s)
    float angle;    // (degrees) off the wall's normal
    float spin;     // (rad/s) about spinAxis
    float friction; // both bodies'
    float restitution;
    float gap; // (m) between the box and the wall at the start
    hkVector4 spinAxis = hkVector4(0.0f, 1.0f, 0.5f); // the vertical, half as much about the wall's tangent
};

// The box's turn and its half depth along the wall's normal (x) once turned.
void turnFor(Hit hit, float q[4], double& depth) {
    const double angles[3][2] = {{0.0, 0.0}, {0.0, 0.5}, {0.4, 0.6}};
    const double* a = angles[int(hit)];
    // About x by a[0] after about z by a[1] for the corner; about y by a[1] for the edge.
    const double sx = std::sin(0.5 * a[0]), cx = std::cos(0.5 * a[0]);
    const double s = std::sin(0.5 * a[1]), c = std::cos(0.5 * a[1]);
    if (hit == Hit::Edge) {
        q[0] = 0.0f, q[1] = float(s), q[2] = 0.0f, q[3] = float(c);
    } else {
        q[0] = float(sx * c), q[1] = float(-sx * s), q[2] = float(cx * s), q[3] = float(cx * c);
    }
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    depth =
        0.5 * (std::fabs(1 - 2 * (y * y + z * z)) + std::fabs(2 * (x * y - z * w)) + std::fabs(2 * (x * z + y * w)));
}

// Kinetic energy (J) of a unit cube of mass 1.
double cubeEnergy(const hkpRigidBody* body) {
    const hkVector4& v = body->getLinearVelocity();
    const hkVector4& w = body->getAngularVelocity();
    return 0.5 * double(v.dot3(v)) + 0.5 / 6.0 * double(w.dot3(w));
}

// The box's kinetic energy half a second after it would reach the wall, with the wall there and without it.
void throwAtWall(const Throw& t, double& withWall, double& withoutWall) {
    float q[4];
    double depth;
    turnFor(t.hit, q, depth);
    const double a = double(t.angle) * M_PI / 180.0;
    const double normalSpeed = t.speed * std::cos(a);
    const int steps = int((t.gap / normalSpeed + 0.5) * 240.0);
    for (int wall = 0; wall < 2; ++wall) {
        PhysicsScene s;
        s.world.gravity = {0.0f, 0.0f, 0.0f};
        s.world.enableDeactivation = false;
        if (t.engineSettings)
            physicsSceneUseEngineSolverSettings(s.world);
        PhysicsSceneBody w;
        w.halfExtents = {0.5f, 100.0f, 100.0f};
        w.position = {wall ? 0.5f : 5000.0f, 0.0f, 0.0f};
        w.mass = 0.0f;
        w.friction = t.friction;
        w.restitution = t.restitution;
        s.bodies.push_back(w);
        PhysicsSceneBody b;
        b.position = {float(-depth - t.gap), 0.0f, 0.0f};
        b.linearVelocity = {float(normalSpeed), 0.0f, float(t.speed * std::sin(a))};
        std::copy(q, q + 4, b.rotation);
        b.friction = t.friction;
        b.restitution = t.restitution;
        b.enableDeactivation = false;
        s.bodies.push_back(b);
        PhysicsSceneWorld scene(s);
        hkpRigidBody* body = scene.bodies[1];
        hkVector4 spin;
        spin.setMul4(t.spin, t.spinAxis);
        body->setAngularVelocity(spin);
        body->getMotionState()->angularDamping = 0.0f;
        ASSERT_TRUE(scene.step(steps));
        (wall ? withWall : withoutWall) = cubeEnergy(body);
    }
}

TEST_F(WallBounceEnergyTest, ImpactsNeverGainEnergyAndFrictionlessFlatOnesKeepIt) {
    const hkVector4 X(1.0f, 0.0f, 0.0f); // the wall's normal
    const Throw throws[] = {
        // Spinning boxes whose point closes in faster than the point they touch with.
        {"game, edge, spinning, e1", false, Hit::Edge, 1.0f, 0.0f, 10.0f, 0.0f, 1.0f, 0.3f},
        {"game, corner, spinning, e1, 60 deg", false, Hit::Corner, 1.0f, 60.0f, 10.0f, 0.0f, 1.0f, 0.3f},
        {"game, flat, spinning, e1, mu1, 80 deg", false, Hit::Flat, 1.0f, 80.0f, 10.0f, 1.0f, 1.0f, 0.3f},
        {"game, corner, spinning, e0.5, mu0.5", false, Hit::Corner, 3.0f, 30.0f, 10.0f, 0.5f, 0.5f, 0.3f},
        {"engine, flat, spinning, e1, mu1", true, Hit::Flat, 3.0f, 0.0f, 10.0f, 1.0f, 1.0f, 0.3f},
        // Slow glancing throws whose energy is mostly spin: the box grazes the wall with one point after another.
        {"game, flat, spinning, e1, mu0, slow, 80 deg", false, Hit::Flat, 0.5f, 80.0f, 5.0f, 0.0f, 1.0f, 0.3f},
        {"engine, flat, spinning, e1, mu0, slow, 80 deg", true, Hit::Flat, 0.5f, 80.0f, 10.0f, 0.0f, 1.0f, 0.3f},
        {"engine, edge, spinning, e1, mu0, slow, 80 deg", true, Hit::Edge, 0.5f, 80.0f, 5.0f, 0.0f, 1.0f, 0.3f},
        {"game, corner, spinning, e1, mu0, slow, 80 deg", false, Hit::Corner, 0.5f, 80.0f, 5.0f, 0.0f, 1.0f, 0.3f},
        // Slow grazes spinning about the wall's normal: a turned box's spin read in the wrong axes makes its new
        // points look like they close in faster than they do, and they are pushed out that fast.
        {"game, edge, normal spin, e1, mu0, slow, 70 deg", false, Hit::Edge, 0.5f, 70.0f, 10.0f, 0.0f, 1.0f, 0.0f, X},
        {"game, edge, normal spin, e1, mu0, slow, 80 deg", false, Hit::Edge, 0.5f, 80.0f, 8.0f, 0.0f, 1.0f, 0.1f, X},
        {"game, edge, normal spin, e0.8, mu0, 80 deg", false, Hit::Edge, 0.5f, 80.0f, 10.0f, 0.0f, 0.8f, 0.0f, X},
        {"game, corner, normal spin, e1, mu0, slow, 60 deg", false, Hit::Corner, 0.5f, 60.0f, 10.0f, 0.0f, 1.0f, 0.3f, X},
        {"game, corner, normal spin, e1, mu0, slow, 80 deg", false, Hit::Corner, 0.5f, 80.0f, 7.0f, 0.0f, 1.0f, 0.3f, X},
        // Fast enough for the impulse on arrival: a corner that sticks.
        {"game, corner, e1, mu1, 30 deg", false, Hit::Corner, 30.0f, 30.0f, 0.0f, 1.0f, 1.0f, 0.3f},
        {"engine, corner, e1, mu1, 30 deg", true, Hit::Corner, 3.0f, 30.0f, 0.0f, 1.0f, 1.0f, 0.3f},
        {"engine, corner, e1, mu0.5, 30 deg, close", true, Hit::Corner, 20.0f, 30.0f, 0.0f, 0.5f, 1.0f, 0.05f},
        // Fast corners whose first hit turns the box onto a second point: the bounce reads the turn in world axes, and
        // a point that starts to wait after another reads its approach from before the other's row turned the box.
        {"engine, corner, spinning, e1, mu0, fast", true, Hit::Corner, 20.0f, 0.0f, 5.0f, 0.0f, 1.0f, 0.3f},
        {"game, corner, e1, mu0, 45 deg, fast", false, Hit::Corner, 20.0f, 45.0f, 0.0f, 0.0f, 1.0f, 0.3f},
        // Flat hits that must keep their energy.
        {"game, flat, e1, mu0", false, Hit::Flat, 10.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.3f},
        {"game, flat, e1, mu0, 60 deg", false, Hit::Flat, 20.0f, 60.0f, 0.0f, 0.0f, 1.0f, 0.05f},
        {"engine, flat, e1, mu0", true, Hit::Flat, 3.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.3f},
        {"game, flat, e1, mu1, fast", false, Hit::Flat, 30.0f, 30.0f, 0.0f, 1.0f, 1.0f, 0.3f},
    };
    for (const Throw& t : throws) {
        SCOPED_TRACE(t.name);
        double withWall = 0.0, withoutWall = 0.0;
        throwAtWall(t, withWall, withoutWall);
        const double kept = withWall / withoutWall;
        std::printf("[ wall ] %-40s energy kept %.4f\n", t.name, kept);
        // Single precision and the contact's push out of a step's overlap stay well inside 0.1 %.
        EXPECT_LE(kept, 1.001) << "energy gained";
        if (t.hit == Hit::Flat && t.friction == 0.0f && t.spin == 0.0f && t.restitution == 1.0f) {
            EXPECT_GE(kept, 0.97) << "energy lost at restitution 1";
        }
    }
}

} // namespace
