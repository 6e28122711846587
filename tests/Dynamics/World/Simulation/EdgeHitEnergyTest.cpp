// Boxes dropped onto a fixed floor flat, onto an edge or onto a corner, without spin, at the game's world settings
// and at the engine's own. The reference is the exact rigid-body impact, worked out in double precision: a hit along
// the normal at restitution e takes (1 - e²) of the normal approach's energy at the point, ½ v² / K with K the
// point's inverse effective mass, and keeps everything else when there is no friction. Friction may take more, but
// never more than a hit that ends all slip, and no hit gives back more than came in. Energy is read in free flight,
// before the hit and at the top of the bounce, as kinetic plus potential energy on the stepped parabola, which is
// exact between steps, so gravity and the step length cancel out of the comparison.
#include "Dynamics/Entity/hkpRigidBody.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

class EdgeHitEnergyTest : public PhysicsTestContext {};

enum class Landing { Face, Edge, Corner };

struct Drop {
    bool engineSettings; // the engine's defaults (g 9.8, tau 0.6, no damping, one micro step, resting velocity 1)
    bool slab;           // a slab 2 x 0.5 x 1 instead of the unit cube
    Landing landing;
    double speed;   // (m/s) the lowest point's speed as it reaches the floor
    double angle;   // (degrees) off the floor's normal, the sideways part across the box
    float friction; // both bodies'
    float restitution;
};

using Vec = std::array<double, 3>;
using Mat = std::array<Vec, 3>;

Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec times(const Mat& m, const Vec& v) {
    return {dot(m[0], v), dot(m[1], v), dot(m[2], v)};
}

// The box's turn: none for the face, 30° about z for an edge (so that the edge lies off its centre), 0.4 about x
// after 0.6 about z for a corner.
std::array<double, 4> turnFor(Landing landing) {
    if (landing == Landing::Face)
        return {0.0, 0.0, 0.0, 1.0};
    if (landing == Landing::Edge)
        return {0.0, 0.0, std::sin(M_PI / 12.0), std::cos(M_PI / 12.0)};
    const double sx = std::sin(0.2), cx = std::cos(0.2), sz = std::sin(0.3), cz = std::cos(0.3);
    return {sx * cz, -sx * sz, cx * sz, cx * cz};
}

Mat rotationOf(const std::array<double, 4>& q) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    return {Vec{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
            Vec{2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
            Vec{2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
}

// A box of mass 1 in double precision: its half extents, turn and principal inverse inertia.
struct Box {
    Vec half;
    Mat rotation;
    Vec invInertia;

    explicit Box(const Drop& d) : half(d.slab ? Vec{1.0, 0.25, 0.5} : Vec{0.5, 0.5, 0.5}) {
        rotation = rotationOf(turnFor(d.landing));
        for (int i = 0; i < 3; ++i) {
            const double a = 2.0 * half[(i + 1) % 3], b = 2.0 * half[(i + 2) % 3];
            invInertia[i] = 12.0 / (a * a + b * b);
        }
    }
    // The lowest corners' centre, from the box's centre, and how far below the centre it lies.
    Vec lowestPoint(double& depth) const {
        double lowest = 1e30;
        Vec sum{0, 0, 0};
        int count = 0;
        for (int c = 0; c < 8; ++c) {
            const Vec local{(c & 1 ? 1 : -1) * half[0], (c & 2 ? 1 : -1) * half[1], (c & 4 ? 1 : -1) * half[2]};
            const Vec p = times(rotation, local);
            if (p[1] < lowest - 1e-9) {
                lowest = p[1], sum = p, count = 1;
            } else if (p[1] < lowest + 1e-9) {
                for (int i = 0; i < 3; ++i)
                    sum[i] += p[i];
                ++count;
            }
        }
        depth = -lowest;
        return {sum[0] / count, sum[1] / count, sum[2] / count};
    }
    // The world inverse inertia applied to v.
    Vec invInertiaTimes(const Vec& v) const {
        Vec local{0, 0, 0};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                local[i] += rotation[j][i] * v[j];
        for (int i = 0; i < 3; ++i)
            local[i] *= invInertia[i];
        return times(rotation, local);
    }
    // The point's inverse effective mass along the direction n.
    double inverseMass(const Vec& arm, const Vec& n) const {
        const Vec lever = cross(arm, n);
        return 1.0 + dot(lever, invInertiaTimes(lever));
    }
};

// Free-flight energy of the box: kinetic energy with the stepped parabola's velocity (half a step of gravity behind
// the body's) plus potential energy. It stays the same from step to step in flight.
double flightEnergy(const Box& box, const hkpRigidBody* body, double g, double step) {
    const hkVector4& v = body->getLinearVelocity();
    const hkVector4& w = body->getAngularVelocity();
    const Vec world{w(0), w(1), w(2)};
    Vec local{0, 0, 0};
    const hkRotation& r = body->getTransform().getRotation();
    for (int i = 0; i < 3; ++i)
        local[i] = double(r(0, i)) * world[0] + double(r(1, i)) * world[1] + double(r(2, i)) * world[2];
    double spin = 0.0;
    for (int i = 0; i < 3; ++i)
        spin += local[i] * local[i] / box.invInertia[i];
    const double vy = double(v(1)) - 0.5 * g * step;
    return 0.5 * (double(v(0)) * v(0) + vy * vy + double(v(2)) * v(2)) + 0.5 * spin +
           g * double(body->getTransform().getTranslation()(1));
}

struct Outcome {
    double before = 0.0; // (J) flight energy before the hit
    double after = 0.0;  // (J) once it flies free again
    bool left = false;   // it flew free again after the hit
    double normal = 0.0; // (J) ½ v² / K of the normal approach at the point
    double inverseMass = 1.0;
    double potential = 0.0; // (J) the flight energy's potential part as the box meets the floor
    Vec approach{0, 0, 0}; // the point's velocity as it meets the floor
    Vec arm{0, 0, 0};
};

Outcome dropBox(const Drop& d) {
    const Box box(d);
    double depth = 0.0;
    const Vec arm = box.lowestPoint(depth);
    PhysicsScene s;
    s.world.enableDeactivation = false;
    if (d.engineSettings) {
        s.world.gravity = {0.0f, -9.8f, 0.0f};
        s.world.restingVelocity = 1.0f;
        s.world.contactPointGeneration = 2;
        s.world.solverTau = 0.6f;
        s.world.solverDamping = 1.0f;
        s.world.solverMicroSteps = 1;
        s.world.expectedMaxLinearVelocity = 200.0f;
    }
    const double g = -s.world.gravity.y;
    const double step = s.world.stepLength;
    PhysicsSceneBody floor;
    floor.halfExtents = {50.0f, 0.5f, 50.0f};
    floor.position = {0.0f, -0.5f, 0.0f};
    floor.mass = 0.0f;
    floor.friction = d.friction;
    floor.restitution = d.restitution;
    s.bodies.push_back(floor);
    // Released a little above the floor, no higher than gravity lets it start up to speed, and inside the
    // collision tolerance at the slowest drops, so the point is first seen apart or already inside.
    const double a = d.angle * M_PI / 180.0;
    const double normalSpeed = d.speed * std::cos(a);
    const double gap = std::min(0.05, 0.4 * normalSpeed * normalSpeed / (2.0 * g));
    // The parabola's speed at the start, and the body's velocity half a step of gravity ahead of it.
    const double startSpeed = std::sqrt(normalSpeed * normalSpeed - 2.0 * g * gap);
    PhysicsSceneBody b;
    b.halfExtents = {float(box.half[0]), float(box.half[1]), float(box.half[2])};
    b.position = {0.0f, float(depth + gap), 0.0f};
    const std::array<double, 4> q = turnFor(d.landing);
    for (int i = 0; i < 4; ++i)
        b.rotation[i] = float(q[i]);
    b.linearVelocity = {float(d.speed * std::sin(a)), float(-startSpeed + 0.5 * g * step), 0.0f};
    b.friction = d.friction;
    b.restitution = d.restitution;
    b.enableDeactivation = false;
    s.bodies.push_back(b);
    PhysicsSceneWorld scene(s);
    hkpRigidBody* body = scene.bodies[1];
    body->getMotionState()->angularDamping = 0.0f;

    Outcome o;
    o.before = flightEnergy(box, body, g, step);
    o.arm = arm;
    o.inverseMass = box.inverseMass(arm, {0, 1, 0});
    // The speed it meets the floor at, from the energy it has at its height.
    const double meeting = std::sqrt(std::max(2.0 * (o.before - g * depth) - double(b.linearVelocity.x) *
                                                                                  b.linearVelocity.x,
                                              0.0));
    o.approach = {double(b.linearVelocity.x), -meeting, 0.0};
    o.normal = 0.5 * meeting * meeting / o.inverseMass;
    o.potential = g * depth;
    // The first step after the hit in which the box flies free: its velocity changes by a step of gravity alone.
    // Read there, before it may land again on another corner.
    bool hit = false;
    hkVector4 v0 = body->getLinearVelocity(), w0 = body->getAngularVelocity();
    double e0 = o.before;
    for (int n = 0; n < 120 && !o.left; ++n) {
        EXPECT_TRUE(scene.step());
        const hkVector4 v = body->getLinearVelocity(), w = body->getAngularVelocity();
        const double energy = flightEnergy(box, body, g, step);
        hkVector4 dv, dw;
        dv.setSub4(v, v0);
        dw.setSub4(w, w0);
        const double fall = g * step;
        const bool free = std::fabs(dv(1) + fall) < 1e-4 * (1.0 + fall) && std::fabs(dv(0)) < 1e-5 &&
                          std::fabs(dv(2)) < 1e-5 && dw.length3() < 1e-4;
        if (!free)
            hit = true;
        else if (hit)
            o.left = true, o.after = e0;
        v0 = v, w0 = w, e0 = energy;
    }
    return o;
}

// The energy after a hit that ends all slip at the point: friction can take no more than that.
double stickingEnergy(const Drop& d, const Outcome& o) {
    const Box box(d);
    // The impulse p that makes the point's velocity (0, -e vn, 0) from (vx, vn, 0): K p = Δu, solved by Cramer.
    Mat k;
    const Vec axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            k[i][j] = (i == j ? 1.0 : 0.0) + dot(cross(o.arm, axes[i]), box.invInertiaTimes(cross(o.arm, axes[j])));
    const Vec change{-o.approach[0], -(1.0 + d.restitution) * o.approach[1], -o.approach[2]};
    const double det = dot(k[0], cross(k[1], k[2]));
    Vec p;
    for (int c = 0; c < 3; ++c) {
        Mat m = k;
        for (int r = 0; r < 3; ++r)
            m[r][c] = change[r];
        p[c] = dot(m[0], cross(m[1], m[2])) / det;
    }
    // The energy change p·u + p·K p / 2, with u the velocity it met with.
    return o.before + dot(p, o.approach) + 0.5 * dot(p, times(k, p));
}

// Every landing at every speed, both settings and both boxes: no hit gives back more than came in. The kept share
// against the exact one is printed for each; a bounce that gravity takes back within a couple of steps is below what
// the stepped world resolves, and a box that tips onto another face before it flies free again is not read.
TEST_F(EdgeHitEnergyTest, NoLandingGainsEnergy) {
    const char* names[] = {"face", "edge", "corner"};
    for (const bool engine : {false, true}) {
        for (const bool slab : {false, true}) {
            for (const Landing landing : {Landing::Face, Landing::Edge, Landing::Corner}) {
                for (const float e : {0.0f, 0.5f, 1.0f}) {
                    for (const float mu : {0.0f, 0.5f}) {
                        for (const double speed : {0.5, 2.0, 5.0, 20.0}) {
                            for (const double angle : {0.0, 30.0}) {
                                const Drop d{engine, slab, landing, speed, angle, mu, e};
                                SCOPED_TRACE(testing::Message()
                                             << (engine ? "engine" : "game") << (slab ? " slab " : " cube ")
                                             << names[int(landing)] << " e " << e << " mu " << mu << " " << speed
                                             << " m/s " << angle << " deg");
                                const Outcome o = dropBox(d);
                                const double exact = o.before - (1.0 - double(e) * e) * o.normal;
                                const double kinetic = o.before - o.potential;
                                if (!o.left)
                                    continue;
                                std::printf("[ edge ] %-6s %s %-6s e %.1f mu %.1f %5.1f m/s %2.0f deg: kept %.4f of "
                                            "the kinetic energy (exact without friction %.4f, ending all slip %.4f)\n",
                                            engine ? "engine" : "game", slab ? "slab" : "cube", names[int(landing)],
                                            e, mu, speed, angle, (o.after - o.potential) / kinetic,
                                            (exact - o.potential) / kinetic,
                                            (stickingEnergy(d, o) - o.potential) / kinetic);
                                EXPECT_LE(o.after, o.before + 0.005 * kinetic) << "energy gained";
                            }
                        }
                    }
                }
            }
        }
    }
}

// Fast landings below the game's resting velocity (25 m/s) of boxes that nothing holds are impacts: frictionless,
// they keep what the exact impact keeps. Seeded as resting contacts, a flat landing at restitution 1 kept 1 %.
TEST_F(EdgeHitEnergyTest, FrictionlessImpactsBelowTheRestingVelocityKeepWhatExactImpactsKeep) {
    for (const bool slab : {false, true}) {
        for (const Landing landing : {Landing::Face, Landing::Corner}) {
            for (const float e : {0.5f, 1.0f}) {
                for (const double angle : {0.0, 30.0}) {
                    const Drop d{false, slab, landing, 20.0, angle, 0.0f, e};
                    SCOPED_TRACE(testing::Message() << (slab ? "slab " : "cube ")
                                                    << (landing == Landing::Face ? "face" : "corner") << " e " << e
                                                    << " " << angle << " deg");
                    const Outcome o = dropBox(d);
                    const double exact = o.before - (1.0 - double(e) * e) * o.normal;
                    const double kinetic = o.before - o.potential;
                    ASSERT_TRUE(o.left) << "it never bounced";
                    EXPECT_NEAR(o.after, exact, 0.05 * kinetic);
                    EXPECT_LE(o.after, o.before + 0.005 * kinetic) << "energy gained";
                }
            }
        }
    }
}

} // namespace
