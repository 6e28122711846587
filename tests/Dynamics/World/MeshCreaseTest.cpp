// Bodies meeting a mesh's crease, convex or concave, move as physics says: a frictionless body sliding over it is
// neither pushed back nor given energy, whatever its shape, speed, heading, size or place; a body resting on or
// beside it stays where it is.
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Cylinder/hkpCylinderShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Inertia/hkpInertiaTensorComputer.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int CREASE_STEPS_PER_SECOND = 240;
constexpr double CREASE_G = 98.0;
constexpr double CREASE_PI = 3.14159265358979;

class MeshCreaseTest : public PhysicsTestContext {};

// Quads of `side` over x in [-20, 20] and z in [-4, 8], times `scale`, flat (y = 0) for x < 0 and falling by
// `degrees` beyond (rising where negative): a crease along z at x = 0. Wide enough in z that a body sliding at a
// heading of 80 degrees from z = -1 is still on the mesh when the run ends, not tipping over its side.
PhysicsSceneMesh creaseMesh(float side, float degrees, float scale) {
    PhysicsSceneMesh mesh;
    const int columns = int(std::lround(40.0f / side)), rows = int(std::lround(12.0f / side));
    const float t = std::tan(degrees * 3.14159265f / 180.0f);
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c) {
            const float x = -20.0f + side * float(c);
            mesh.vertices.insert(mesh.vertices.end(),
                                 {scale * x, scale * (x > 0 ? -t * x : 0.0f), scale * (-4.0f + side * float(r))});
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const unsigned a = unsigned(r * (columns + 1) + c), b = a + 1, d = a + unsigned(columns + 1), e = d + 1;
            mesh.indices.insert(mesh.indices.end(), {a, d, b, b, d, e});
        }
    return mesh;
}

enum class CreaseShape { Box, RoundBox, Sphere, Capsule, Cylinder, Hull, RoundHull };

// A body of about unit size times `scale`, its underside at y = 0, without bounce.
hkpRigidBody* creaseBody(CreaseShape shape, float scale, const hkVector4& position, const hkVector4& velocity,
                         float friction = 0.0f) {
    const hkReal h = 0.5f * scale;
    hkpShape* s = nullptr;
    hkReal lift = h;
    switch (shape) {
    case CreaseShape::Box:
    case CreaseShape::RoundBox: {
        const hkReal radius = shape == CreaseShape::RoundBox ? 0.1f * h : 0.0f;
        s = new hkpBoxShape(hkVector4(h - radius, h - radius, h - radius), radius);
        break;
    }
    case CreaseShape::Sphere:
        s = new hkpSphereShape(h);
        break;
    case CreaseShape::Capsule:
        s = new hkpCapsuleShape(hkVector4(0, 0, -h), hkVector4(0, 0, h), 0.5f * h);
        lift = 0.5f * h;
        break;
    case CreaseShape::Cylinder:
        s = new hkpCylinderShape(hkVector4(0, 0, -h), hkVector4(0, 0, h), h, 0.05f * h);
        lift = 1.05f * h;
        break;
    case CreaseShape::Hull:
    case CreaseShape::RoundHull: {
        const hkReal radius = shape == CreaseShape::RoundHull ? 0.1f * h : 0.0f;
        const hkReal k = h - radius;
        std::vector<hkVector4> corners;
        for (int c = 0; c < 8; c++)
            corners.push_back(hkVector4((c & 1) ? k : -k, (c & 2) ? k : -k, (c & 4) ? k : -k));
        hkArray<hkVector4> planes;
        for (int axis = 0; axis < 3; axis++)
            for (hkReal sign : {1.0f, -1.0f}) {
                hkVector4 n = hkVector4::getZero();
                n(axis) = sign;
                n(3) = -k;
                planes.pushBack(n);
            }
        const hkpConvexVerticesShape::StridedVertices vertices{reinterpret_cast<const hkReal*>(corners.data()),
                                                               int(corners.size()), int(sizeof(hkVector4))};
        s = new hkpConvexVerticesShape(vertices, planes, radius);
        break;
    }
    }
    hkpMassProperties mp;
    hkpInertiaTensorComputer::computeBoxVolumeMassProperties(hkVector4(h, h, h), 1.0f, mp);
    hkpRigidBodyCinfo info;
    info.shape = s;
    info.setMassProperties(mp);
    info.motionType = hkpMotion::MOTION_BOX_INERTIA;
    info.position = position;
    info.position(1) += lift;
    info.linearVelocity = velocity;
    info.friction = friction;
    info.restitution = 0.0f;
    info.enableDeactivation = false;
    auto* body = new hkpRigidBody(info);
    s->removeReference();
    return body;
}

struct CreaseRun {
    double leastVx = 1e9, mostVy = -1e9, energyRise = -1e9, lowest = 1e9, where = 0.0; // where: x at the least vx
    bool stepped = true;
};

struct CreaseCase {
    const char* name;
    float degrees; // the fall beyond the crease; negative: a concave crease, rising
    CreaseShape shape;
    float speed;   // (m/s) at the start, along the heading
    float heading; // (degrees) from +x toward +z
    float scale;   // the mesh and the body
    float offset;  // (m) along x, y and z: the whole scene
    int iterations, microSteps;
    bool deferFlag; // the world's collisionAgentFlag
};

CreaseRun creaseSlide(const CreaseCase& c, void (*untidy)(PhysicsSceneMesh&) = nullptr, float startX = -2.0f) {
    PhysicsSceneMesh mesh = creaseMesh(0.5f, c.degrees, c.scale);
    if (untidy)
        untidy(mesh);
    PhysicsScene scene = PhysicsScenes::meshFloorScene("crease", std::move(mesh));
    scene.bodies[0].friction = 0.0f;
    scene.bodies[0].position = {c.offset, c.offset, c.offset};
    scene.world.solverIterations = c.iterations;
    scene.world.solverMicroSteps = c.microSteps;
    scene.world.collisionTolerance *= std::min(c.scale, 1.0f);
    scene.world.broadPhaseHalfExtent = std::max(scene.world.broadPhaseHalfExtent, 4.0f * c.offset + 1000.0f);
    PhysicsSceneWorld s(scene);
    if (c.deferFlag)
        const_cast<hkpWorldCollisionInput*>(s.world->getCollisionInput())->deferNonFaceContacts = true;
    const double hd = double(c.heading) * CREASE_PI / 180.0;
    const double vx0 = c.speed * std::cos(hd);
    hkpRigidBody* body = creaseBody(c.shape, c.scale,
                                    hkVector4(c.offset + startX * c.scale, c.offset, c.offset - 1.0f * c.scale),
                                    hkVector4(hkReal(vx0), 0.0f, hkReal(c.speed * std::sin(hd))));
    s.world->addEntity(body);
    s.bodies.push_back(body);
    const auto energy = [&]() {
        const hkVector4& v = body->getLinearVelocity();
        return 0.5 * double(v.lengthSquared3()) + CREASE_G * (double(body->getMotion()->getCenterOfMassInWorld()(1)) - c.offset);
    };
    const double e0 = energy();
    CreaseRun run;
    // Long enough to pass the crease by a few body lengths at the slowest speed.
    const int steps = int(CREASE_STEPS_PER_SECOND * std::min(2.0, (2.0 + 4.0) * c.scale / c.speed + 0.25));
    for (int i = 0; i < steps && run.stepped; ++i) {
        run.stepped = s.step();
        const hkVector4& v = body->getLinearVelocity();
        if (double(v(0)) < run.leastVx)
            run.where = (double(body->getMotion()->getCenterOfMassInWorld()(0)) - c.offset) / c.scale;
        run.leastVx = std::min(run.leastVx, double(v(0)));
        run.mostVy = std::max(run.mostVy, double(v(1)));
        run.energyRise = std::max(run.energyRise, energy() - e0);
        run.lowest = std::min(run.lowest, double(body->getMotion()->getCenterOfMassInWorld()(1)) - c.offset);
    }
    return run;
}

// A percent of the kinetic energy, a fall of 2 mm per unit of size, and the height's rounding far out.
double creaseEnergySlack(const CreaseCase& c) {
    const double e0 = 0.5 * double(c.speed) * double(c.speed);
    return 0.01 * e0 + CREASE_G * (0.002 * c.scale + 2.4e-7 * c.offset);
}

// Over a convex crease every normal leans forward or not at all, so a frictionless body's speed along x never
// drops and nothing throws it up; no energy appears from nowhere (linear kinetic and potential energy, per unit
// mass, never above the start: the turning the body may pick up only takes from it).
TEST_F(MeshCreaseTest, AFrictionlessBodyOverAConvexCreaseKeepsItsSpeedAndGainsNoEnergy) {
    using S = CreaseShape;
    const CreaseCase cases[] = {
        {"box 1 deg", 1, S::Box, 6, 0, 1, 0, 4, 4, false},
        {"box 5 deg", 5, S::Box, 6, 0, 1, 0, 4, 4, false},
        {"box 10 deg", 10, S::Box, 6, 0, 1, 0, 4, 4, false},
        {"box 30 deg", 30, S::Box, 6, 0, 1, 0, 4, 4, false},
        {"box 45 deg", 45, S::Box, 6, 0, 1, 0, 4, 4, false},
        {"box 80 deg", 80, S::Box, 6, 0, 1, 0, 4, 4, false},
        {"box 30 deg slow", 30, S::Box, 0.5f, 0, 1, 0, 4, 4, false},
        {"box 10 deg slow", 10, S::Box, 0.5f, 0, 1, 0, 4, 4, false},
        {"box 30 deg fast", 30, S::Box, 50, 0, 1, 0, 4, 4, false},
        {"box 30 deg heading 45", 30, S::Box, 6, 45, 1, 0, 4, 4, false},
        {"box 30 deg heading 80", 30, S::Box, 6, 80, 1, 0, 4, 4, false},
        {"round box 10 deg", 10, S::RoundBox, 6, 0, 1, 0, 4, 4, false},
        {"round box 30 deg", 30, S::RoundBox, 6, 0, 1, 0, 4, 4, false},
        {"capsule 30 deg", 30, S::Capsule, 6, 0, 1, 0, 4, 4, false},
        {"cylinder 30 deg", 30, S::Cylinder, 6, 0, 1, 0, 4, 4, false},
        {"hull 10 deg", 10, S::Hull, 6, 0, 1, 0, 4, 4, false},
        {"hull 30 deg", 30, S::Hull, 6, 0, 1, 0, 4, 4, false},
        {"round hull 30 deg", 30, S::RoundHull, 6, 0, 1, 0, 4, 4, false},
        {"sphere 30 deg", 30, S::Sphere, 6, 0, 1, 0, 4, 4, false},
        {"box 30 deg 1 iteration", 30, S::Box, 6, 0, 1, 0, 1, 4, false},
        {"box 30 deg 16 iterations", 30, S::Box, 6, 0, 1, 0, 16, 4, false},
        {"box 10 deg 16 iterations", 10, S::Box, 6, 0, 1, 0, 16, 4, false},
        {"box 30 deg 8 iterations", 30, S::Box, 6, 0, 1, 0, 8, 4, false},
        {"box 30 deg 1 micro step", 30, S::Box, 6, 0, 1, 0, 4, 1, false},
        {"box 10 deg 1 micro step", 10, S::Box, 6, 0, 1, 0, 4, 1, false},
        {"box 30 deg 2 micro steps", 30, S::Box, 6, 0, 1, 0, 4, 2, false},
        {"box 30 deg agent flag", 30, S::Box, 6, 0, 1, 0, 4, 4, true},
        {"box 10 deg agent flag", 10, S::Box, 6, 0, 1, 0, 4, 4, true},
        {"box 30 deg at 1e4", 30, S::Box, 6, 0, 1, 1e4f, 4, 4, false},
        {"box 10 deg at 1e5", 10, S::Box, 6, 0, 1, 1e5f, 4, 4, false},
        {"box 30 deg scale 1e-2", 30, S::Box, 0.06f, 0, 0.01f, 0, 4, 4, false},
        {"box 30 deg scale 1e2", 30, S::Box, 60, 0, 100, 0, 4, 4, false},
    };
    for (const CreaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CreaseRun run = creaseSlide(c);
        const double vx0 = c.speed * std::cos(double(c.heading) * CREASE_PI / 180.0);
        const double e0 = 0.5 * double(c.speed) * double(c.speed);
        std::printf("[ crease ] %-26s least vx %8.3f at x %5.2f (start %.3f) most vy %7.3f energy rise %8.4f (of %.3f) lowest %.3f\n",
                    c.name, run.leastVx, run.where, vx0, run.mostVy, run.energyRise, e0, run.lowest);
        EXPECT_TRUE(run.stepped);
        EXPECT_GT(run.leastVx, vx0 - 0.01 * c.speed - 0.01);
        EXPECT_LT(run.mostVy, 0.01 * c.speed + 0.05);
        EXPECT_LT(run.energyRise, creaseEnergySlack(c));
    }
}

// Over a concave crease the body climbs: a frictionless body keeps, at best, the share of its energy along the
// new slope (the inelastic meeting takes the rest) and never more than it had.
TEST_F(MeshCreaseTest, AFrictionlessBodyIntoAConcaveCreaseClimbsWithTheEnergyItKeeps) {
    using S = CreaseShape;
    const CreaseCase cases[] = {
        {"box 1 deg", -1, S::Box, 6, 0, 1, 0, 4, 4, false},
        {"box 5 deg", -5, S::Box, 6, 0, 1, 0, 4, 4, false},
        {"box 10 deg", -10, S::Box, 6, 0, 1, 0, 4, 4, false},
        {"box 5 deg slow", -5, S::Box, 0.5f, 0, 1, 0, 4, 4, false},
        {"box 5 deg heading 45", -5, S::Box, 6, 45, 1, 0, 4, 4, false},
        {"sphere 10 deg", -10, S::Sphere, 6, 0, 1, 0, 4, 4, false},
        {"round box 5 deg", -5, S::RoundBox, 6, 0, 1, 0, 4, 4, false},
        {"hull 5 deg", -5, S::Hull, 6, 0, 1, 0, 4, 4, false},
        {"box 5 deg agent flag", -5, S::Box, 6, 0, 1, 0, 4, 4, true},
    };
    for (const CreaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CreaseRun run = creaseSlide(c);
        const double e0 = 0.5 * double(c.speed) * double(c.speed);
        const double a = -double(c.degrees) * CREASE_PI / 180.0;
        const double hd = double(c.heading) * CREASE_PI / 180.0;
        // What the inelastic meeting keeps: the part of the velocity along the new slope.
        const double vn = c.speed * std::cos(hd) * std::sin(a);
        const double kept = e0 - 0.5 * vn * vn;
        std::printf("[ crease ] concave %-18s energy rise %8.4f (of %.3f, the meeting keeps %.3f) lowest %.3f\n",
                    c.name, run.energyRise, e0, kept - e0, run.lowest);
        EXPECT_TRUE(run.stepped);
        EXPECT_LT(run.energyRise, creaseEnergySlack(c));
        // Climbing, the body is never lower than where it started, but for the depth a resting contact keeps.
        EXPECT_GT(run.lowest, 0.5 * c.scale - 0.01 * c.scale);
    }
}

// Meshes as artists leave them: triangles wound either way, not welded, with doubled or slightly moved vertices,
// zero-area and sliver triangles, a NaN vertex far from the path. A frictionless box over the convex crease still
// keeps its speed, is not thrown up, and gains no energy.
void creaseFlipEveryOther(PhysicsSceneMesh& m) {
    for (size_t i = 0; i + 2 < m.indices.size(); i += 6)
        std::swap(m.indices[i + 1], m.indices[i + 2]);
}
void creaseUnweld(PhysicsSceneMesh& m) {
    PhysicsSceneMesh out;
    for (unsigned i : m.indices) {
        out.indices.push_back(unsigned(out.vertices.size() / 3));
        out.vertices.insert(out.vertices.end(), {m.vertices[3 * i], m.vertices[3 * i + 1], m.vertices[3 * i + 2]});
    }
    m = out;
}
void creaseUnweldJittered(PhysicsSceneMesh& m) {
    creaseUnweld(m);
    for (size_t i = 0; i < m.vertices.size(); i++)
        m.vertices[i] += ((i * 7919u) % 5 == 0 ? 1e-6f : 0.0f);
}
void creaseAddDegenerates(PhysicsSceneMesh& m) {
    const size_t n = m.indices.size();
    for (size_t i = 0; i + 2 < n; i += 3) {
        m.indices.insert(m.indices.end(), {m.indices[i], m.indices[i + 1], m.indices[i + 1]}); // zero area
        // a sliver along each triangle's first edge
        const unsigned a = m.indices[i], b = m.indices[i + 1];
        const unsigned mid = unsigned(m.vertices.size() / 3);
        m.vertices.insert(m.vertices.end(), {0.5f * (m.vertices[3 * a] + m.vertices[3 * b]),
                                             0.5f * (m.vertices[3 * a + 1] + m.vertices[3 * b + 1]) + 1e-5f,
                                             0.5f * (m.vertices[3 * a + 2] + m.vertices[3 * b + 2])});
        m.indices.insert(m.indices.end(), {a, mid, b});
    }
}
void creaseHoldTwice(PhysicsSceneMesh& m) {
    const size_t n = m.indices.size();
    for (size_t i = 0; i < n; i++)
        m.indices.push_back(m.indices[i]);
}
void creaseNanFarAway(PhysicsSceneMesh& m) {
    const unsigned base = unsigned(m.vertices.size() / 3);
    const float nan = std::nanf("");
    m.vertices.insert(m.vertices.end(), {-19.0f, 0.0f, 7.0f, -18.0f, nan, 7.5f, -19.0f, 0.0f, 7.9f});
    m.indices.insert(m.indices.end(), {base, base + 1, base + 2});
}

TEST_F(MeshCreaseTest, AFrictionlessBoxOverAnUntidyCreaseMeshKeepsItsSpeed) {
    using S = CreaseShape;
    struct Case {
        const char* name;
        CreaseCase crease;
        void (*untidy)(PhysicsSceneMesh&);
        float startX;
    };
    const Case cases[] = {
        {"mixed winding 30 deg", {"", 30, S::Box, 6, 0, 1, 0, 4, 4, false}, creaseFlipEveryOther, -2.0f},
        {"mixed winding 10 deg", {"", 10, S::Box, 6, 0, 1, 0, 4, 4, false}, creaseFlipEveryOther, -2.0f},
        {"mixed winding hull 30 deg", {"", 30, S::Hull, 6, 0, 1, 0, 4, 4, false}, creaseFlipEveryOther, -2.0f},
        {"not welded 30 deg", {"", 30, S::Box, 6, 0, 1, 0, 4, 4, false}, creaseUnweld, -2.0f},
        {"not welded jittered 30 deg", {"", 30, S::Box, 6, 0, 1, 0, 4, 4, false}, creaseUnweldJittered, -2.0f},
        {"degenerates 30 deg", {"", 30, S::Box, 6, 0, 1, 0, 4, 4, false}, creaseAddDegenerates, -2.0f},
        {"degenerates 10 deg", {"", 10, S::Box, 6, 0, 1, 0, 4, 4, false}, creaseAddDegenerates, -2.0f},
        {"every triangle twice 30 deg", {"", 30, S::Box, 6, 0, 1, 0, 4, 4, false}, creaseHoldTwice, -2.0f},
        {"every triangle twice 10 deg", {"", 10, S::Box, 6, 0, 1, 0, 4, 4, false}, creaseHoldTwice, -2.0f},
        {"every triangle twice hull 30 deg", {"", 30, S::Hull, 6, 0, 1, 0, 4, 4, false}, creaseHoldTwice, -2.0f},
        {"nan far away 30 deg", {"", 30, S::Box, 6, 0, 1, 0, 4, 4, false}, creaseNanFarAway, -2.0f},
        {"on the crease 30 deg", {"", 30, S::Box, 6, 0, 1, 0, 4, 4, false}, nullptr, 0.0f},
        {"capsule on the crease 30 deg", {"", 30, S::Capsule, 6, 0, 1, 0, 4, 4, false}, nullptr, 0.0f},
        {"cylinder 10 deg", {"", 10, S::Cylinder, 6, 0, 1, 0, 4, 4, false}, nullptr, -2.0f},
        {"round hull 10 deg", {"", 10, S::RoundHull, 6, 0, 1, 0, 4, 4, false}, nullptr, -2.0f},
        {"box 30 deg scale 1e-3", {"", 30, S::Box, 0.006f, 0, 0.001f, 0, 4, 4, false}, nullptr, -2.0f},
        {"box 30 deg at 1e4 16 it", {"", 30, S::Box, 6, 0, 1, 1e4f, 16, 1, false}, nullptr, -2.0f},
        {"mixed winding at 1e4", {"", 30, S::Box, 6, 0, 1, 1e4f, 4, 4, false}, creaseFlipEveryOther, -2.0f},
        {"not welded at 1e4", {"", 30, S::Box, 6, 0, 1, 1e4f, 4, 4, false}, creaseUnweld, -2.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const CreaseCase& c = k.crease;
        const CreaseRun run = creaseSlide(c, k.untidy, k.startX);
        const double vx0 = c.speed;
        std::printf("[ crease ] untidy %-28s least vx %8.3f at x %5.2f (start %.3f) most vy %7.3f energy rise %8.4f lowest %.4f\n",
                    k.name, run.leastVx, run.where, vx0, run.mostVy, run.energyRise, run.lowest);
        EXPECT_TRUE(run.stepped);
        EXPECT_GT(run.leastVx, vx0 - 0.01 * c.speed - 0.01);
        EXPECT_LT(run.mostVy, 0.01 * c.speed + 0.05);
        EXPECT_LT(run.energyRise, creaseEnergySlack(c));
    }
}

// A box resting with friction beside or across a crease, or across the shared edges of a flat part, stays where it
// is: no creep, no sinking, no jitter.
TEST_F(MeshCreaseTest, ABoxRestingOnOrBesideACreaseStaysPut) {
    struct Case {
        const char* name;
        float degrees;
        float x; // the centre; the crease is at 0
        CreaseShape shape;
        bool deferFlag;
    };
    const Case cases[] = {
        {"flat part, shared edges", 5, -5.0f, CreaseShape::Box, false},
        {"flat part, shared edges, off the grid", 5, -5.13f, CreaseShape::Box, false},
        {"over a 1 deg crease", 1, -0.2f, CreaseShape::Box, false},
        {"over a 30 deg crease", 30, -0.2f, CreaseShape::Box, false},
        {"against a 5 deg concave crease", -5, -0.5f, CreaseShape::Box, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsScene scene = PhysicsScenes::meshFloorScene("crease", creaseMesh(0.5f, c.degrees, 1.0f));
        scene.bodies[0].friction = 0.5f;
        PhysicsSceneWorld s(scene);
        if (c.deferFlag)
            const_cast<hkpWorldCollisionInput*>(s.world->getCollisionInput())->deferNonFaceContacts = true;
        hkpRigidBody* body =
            creaseBody(c.shape, 1.0f, hkVector4(c.x, 0.0f, 0.3f), hkVector4::getZero(), 0.5f);
        s.world->addEntity(body);
        s.bodies.push_back(body);
        ASSERT_TRUE(s.step(CREASE_STEPS_PER_SECOND / 2));
        const hkVector4 settled = body->getMotion()->getCenterOfMassInWorld();
        double most = 0.0, lowest = 1e9;
        for (int i = 0; i < 2 * CREASE_STEPS_PER_SECOND; ++i) {
            ASSERT_TRUE(s.step());
            most = std::max({most, double(body->getLinearVelocity().length3()),
                             0.5 * double(body->getAngularVelocity().length3())});
            lowest = std::min(lowest, double(body->getMotion()->getCenterOfMassInWorld()(1)));
        }
        hkVector4 moved;
        moved.setSub4(body->getMotion()->getCenterOfMassInWorld(), settled);
        const hkReal w = body->getMotion()->motionState.sweptTransform.rotation1(3);
        std::printf("[ crease ] rest %-40s settled y %.4f tilt %.2f deg moved %.2e most speed %.2e lowest %.4f\n",
                    c.name, double(settled(1)), 2.0 * std::acos(std::min(1.0, std::fabs(double(w)))) * 180.0 / CREASE_PI,
                    double(moved.length3()), most, lowest);
        EXPECT_NEAR(settled(1), 0.5, 0.01);
        EXPECT_LT(moved.length3(), 1e-3);
        EXPECT_LT(most, 0.01);
        EXPECT_GT(lowest, 0.49);
    }
}

} // namespace
