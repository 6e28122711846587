// Bodies on a mesh of triangles move as they do on a solid of the same shape: sliding at other sizes, angles, places
// and solver settings, crossing many triangles fast, bouncing, resting and sleeping; and a mesh's edge holds nothing
// beyond it.
#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int MESH_CONTACT_STEPS_PER_SECOND = 240;
constexpr double MESH_CONTACT_PI = 3.14159265358979;

hkReal meshContactAlong(const hkVector4& v, const PhysicsSceneVector& direction) {
    return v(0) * direction.x + v(1) * direction.y + v(2) * direction.z;
}

// Moves the whole scene, so bodies meet the mesh where coordinates are large.
void meshContactShift(PhysicsScene& scene, const PhysicsSceneVector& offset) {
    for (PhysicsSceneBody& body : scene.bodies) {
        body.position.x += offset.x;
        body.position.y += offset.y;
        body.position.z += offset.z;
    }
    scene.world.broadPhaseHalfExtent = std::max(scene.world.broadPhaseHalfExtent, 4.0f * offset.x + 1000.0f);
}

class MeshContactTest : public PhysicsTestContext {};

// The body of the slope scenes turned into the given shape, its underside still on the slope.
void meshContactSetBody(PhysicsScene& scene, float degrees, int shape, float half) {
    PhysicsSceneBody& body = scene.bodies[1];
    const PhysicsSceneVector n = PhysicsScenes::slopeNormal(degrees);
    body.position.x += (half - 0.5f) * n.x;
    body.position.y += (half - 0.5f) * n.y;
    if (shape == 0) {
        body.halfExtents = {half, half, half};
    } else {
        body.shape = PhysicsSceneBody::Shape::Sphere;
        body.radius = half;
    }
}

// Mean acceleration down the slope over the second second, and the spin at its end.
void meshContactSlide(const PhysicsScene& scene, float degrees, double& acceleration, double& spin, double& off) {
    PhysicsSceneWorld s(scene);
    const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(degrees);
    const PhysicsSceneVector normal = PhysicsScenes::slopeNormal(degrees);
    const hkpRigidBody* body = s.bodies[1];
    EXPECT_TRUE(s.step(MESH_CONTACT_STEPS_PER_SECOND));
    const double v1 = meshContactAlong(body->getLinearVelocity(), downhill);
    EXPECT_TRUE(s.step(MESH_CONTACT_STEPS_PER_SECOND));
    acceleration = meshContactAlong(body->getLinearVelocity(), downhill) - v1;
    spin = body->getAngularVelocity().length3();
    off = meshContactAlong(body->getLinearVelocity(), normal);
}

TEST_F(MeshContactTest, BodiesSlideDownAMeshSlopeAsDownASolidOne) {
    struct Case {
        const char* name;
        float degrees;
        float friction;
        int columns, rows;
        float side;
        float uphill;
        int shape; // 0 box, 1 sphere
        float half;
        int iterations;
    };
    const Case cases[] = {
        {"quads of 4", 30, 0.3f, 40, 3, 4.0f, 50, 0, 0.5f, 4},
        {"quads of 0.1", 30, 0.3f, 700, 30, 0.1f, 20, 0, 0.5f, 4},
        {"box 5", 30, 0.3f, 120, 20, 1.0f, 50, 0, 2.5f, 4},
        {"45 degrees", 45, 0.5f, 120, 10, 1.0f, 50, 0, 0.5f, 4},
        {"60 degrees", 60, 0.3f, 160, 10, 1.0f, 70, 0, 0.5f, 4},
        {"1 iteration", 30, 0.3f, 120, 10, 1.0f, 50, 0, 0.5f, 1},
        {"16 iterations", 30, 0.3f, 120, 10, 1.0f, 50, 0, 0.5f, 16},
        {"sphere", 30, 0.3f, 120, 10, 1.0f, 50, 1, 0.5f, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsScene mesh = PhysicsScenes::meshSlope(c.degrees, c.friction, c.columns, c.rows, c.side, c.uphill);
        PhysicsScene solid = PhysicsScenes::slope(c.degrees, c.friction);
        solid.world.enableDeactivation = false;
        solid.bodies[1].position = mesh.bodies[1].position;
        solid.world.broadPhaseHalfExtent = mesh.world.broadPhaseHalfExtent;
        for (PhysicsScene* scene : {&mesh, &solid}) {
            meshContactSetBody(*scene, c.degrees, c.shape, c.half);
            scene->world.solverIterations = c.iterations;
        }
        double aMesh, spinMesh, offMesh, aSolid, spinSolid, offSolid;
        meshContactSlide(mesh, c.degrees, aMesh, spinMesh, offMesh);
        meshContactSlide(solid, c.degrees, aSolid, spinSolid, offSolid);
        const double stored = hkUnpackUint8ToReal(hkPackRealToUint8(c.friction));
        const double angle = double(c.degrees) * MESH_CONTACT_PI / 180.0;
        const double exact = c.shape == 1 ? 98.0 * std::sin(angle) * 5.0 / 7.0
                                          : 98.0 * (std::sin(angle) - stored * std::cos(angle));
        std::printf("[ mesh contact ] %-14s mesh %.4f (spin %.2e, off %.2e) solid %.4f (spin %.2e) exact %.4f\n",
                    c.name, aMesh, spinMesh, offMesh, aSolid, spinSolid, exact);
        // The solid slope is the reference; a box has an exact one too (the rolling bodies miss theirs on the
        // solid as well).
        EXPECT_NEAR(aMesh, aSolid, 0.01 * std::fabs(aSolid) + 0.05);
        if (c.shape == 0) {
            EXPECT_NEAR(aMesh, exact, 0.01 * std::fabs(exact) + 0.05);
        }
        if (c.shape == 0) {
            EXPECT_LT(spinMesh, 0.01);
        }
        EXPECT_LT(std::fabs(offMesh), 0.01);
    }
}

// A box sliding down a mesh slope crosses a triangle's edge with its corners every few steps; each crossing hands a
// corner from one triangle's point to the next. The box stays as level and as high as on a solid slope: the next
// point goes on pushing out the depth the last one was pushing out, rather than allowing whatever depth the corner
// had at the crossing (which let the leading corners sink and the box pitch).
TEST_F(MeshContactTest, ABoxSlidingAcrossTrianglesStaysLevelAsOnASolidSlope) {
    for (const int iterations : {1, 4}) {
        double tilt[2] = {0.0, 0.0}, sink[2] = {0.0, 0.0};
        for (const bool onMesh : {false, true}) {
            SCOPED_TRACE(testing::Message() << iterations << " iterations" << (onMesh ? " mesh" : " solid"));
            PhysicsScene mesh = PhysicsScenes::meshSlope(30, 0.3f, 120, 10, 1.0f, 50);
            PhysicsScene solid = PhysicsScenes::slope(30, 0.3f);
            solid.world.enableDeactivation = false;
            solid.bodies[1].position = mesh.bodies[1].position;
            solid.world.broadPhaseHalfExtent = mesh.world.broadPhaseHalfExtent;
            PhysicsScene& scene = onMesh ? mesh : solid;
            scene.world.solverIterations = iterations;
            PhysicsSceneWorld s(scene);
            const PhysicsSceneVector normal = PhysicsScenes::slopeNormal(30);
            const hkpRigidBody* box = s.bodies[1];
            const double height0 = meshContactAlong(box->getMotion()->getCenterOfMassInWorld(), normal);
            ASSERT_TRUE(s.step(MESH_CONTACT_STEPS_PER_SECOND));
            for (int i = 0; i < MESH_CONTACT_STEPS_PER_SECOND; ++i) {
                ASSERT_TRUE(s.step());
                // The sine of the angle between the box's up axis and the slope's normal.
                const hkVector4& up = box->getTransform().getRotation().getColumn(1);
                const double across[3] = {up(1) * normal.z - up(2) * normal.y, up(2) * normal.x - up(0) * normal.z,
                                          up(0) * normal.y - up(1) * normal.x};
                tilt[onMesh] = std::max(tilt[onMesh], std::sqrt(across[0] * across[0] + across[1] * across[1] +
                                                                across[2] * across[2]));
                sink[onMesh] = std::max(
                    sink[onMesh], height0 - meshContactAlong(box->getMotion()->getCenterOfMassInWorld(), normal));
            }
        }
        std::printf("[ mesh contact ] sliding at %d iterations: tilt %.2e (solid %.2e), sunk %.2e (solid %.2e)\n",
                    iterations, tilt[1], tilt[0], sink[1], sink[0]);
        // Twice the solid's, with a floor for the solid's own rounding.
        EXPECT_LT(tilt[1], 2.0 * tilt[0] + 2e-4) << iterations << " iterations";
        EXPECT_LT(sink[1], 2.0 * sink[0] + 2e-4) << iterations << " iterations";
    }
}

// A box pushed at 20 m/s across a flat mesh of fine quads slows at mu g as on a solid floor: every crossing of an
// edge keeps the friction the box's weight bears.
TEST_F(MeshContactTest, ABoxSlidingFastAcrossManyTrianglesSlowsAtItsFriction) {
    for (const float yaw : {0.0f, 30.0f}) {
        SCOPED_TRACE(testing::Message() << "turned " << yaw);
        PhysicsScene scene = PhysicsScenes::meshFloorScene("fast box", PhysicsScenes::stripMesh(240, 16, 0.25f));
        scene.bodies[0].friction = 0.3f;
        PhysicsSceneBody box;
        box.position = {-25.0f, 0.5f, 0.0f};
        box.linearVelocity = {20.0f, 0.0f, 0.0f};
        box.friction = 0.3f;
        box.restitution = 0.0f;
        box.rotation[1] = std::sin(0.5f * yaw * 3.14159265f / 180.0f);
        box.rotation[3] = std::cos(0.5f * yaw * 3.14159265f / 180.0f);
        scene.bodies.push_back(box);
        PhysicsSceneWorld s(scene);
        ASSERT_TRUE(s.step(MESH_CONTACT_STEPS_PER_SECOND / 4));
        const double v1 = s.bodies[1]->getLinearVelocity()(0);
        ASSERT_TRUE(s.step(MESH_CONTACT_STEPS_PER_SECOND / 4));
        const double v2 = s.bodies[1]->getLinearVelocity()(0);
        const double stored = hkUnpackUint8ToReal(hkPackRealToUint8(0.3f));
        const double deceleration = (v1 - v2) * 4.0;
        std::printf("[ mesh contact ] fast box turned %.0f: %.3f -> %.3f m/s, deceleration %.3f (exact %.3f), y %.4f\n",
                    double(yaw), v1, v2, deceleration, stored * 98.0, double(s.bodies[1]->getMotion()->getCenterOfMassInWorld()(1)));
        EXPECT_NEAR(deceleration, stored * 98.0, 0.01 * stored * 98.0);
        EXPECT_NEAR(s.bodies[1]->getMotion()->getCenterOfMassInWorld()(1), 0.5, 0.01);
    }
}

// A box dropped flat onto a mesh bounces no higher than onto a solid floor: an impulse handed from one triangle's
// point to the next is no new push.
TEST_F(MeshContactTest, ABoxBouncingOnAMeshGainsNoHeight) {
    for (const float restitution : {0.5f, 0.9f}) {
        for (const bool mesh : {false, true}) {
            SCOPED_TRACE(testing::Message() << "restitution " << restitution << (mesh ? " mesh" : " solid"));
            PhysicsScene scene = PhysicsScenes::meshFloorScene("bounce", PhysicsScenes::stripMesh(20, 20, 0.5f));
            if (!mesh) {
                scene.bodies[0].shape = PhysicsSceneBody::Shape::Box;
                scene.bodies[0].halfExtents = {5.0f, 0.5f, 5.0f};
                scene.bodies[0].position = {0.0f, -0.5f, 0.0f};
            }
            scene.bodies[0].restitution = restitution;
            PhysicsSceneBody box;
            box.position = {0.0f, 2.5f, 0.0f};
            box.restitution = restitution;
            scene.bodies.push_back(box);
            PhysicsSceneWorld s(scene);
            double highest = 0.0, energy0 = 98.0 * 2.5, energyMax = 0.0;
            bool falling = false;
            int bounces = 0;
            for (int i = 0; i < 3 * MESH_CONTACT_STEPS_PER_SECOND; ++i) {
                ASSERT_TRUE(s.step());
                const hkpRigidBody* b = s.bodies[1];
                const double vy = b->getLinearVelocity()(1);
                const double y = b->getMotion()->getCenterOfMassInWorld()(1);
                const double energy = 98.0 * y + 0.5 * b->getLinearVelocity().lengthSquared3() +
                                      0.5 * (1.0 / 6.0) * b->getAngularVelocity().lengthSquared3();
                if (i > 10)
                    energyMax = std::max(energyMax, energy);
                if (vy < 0 && !falling && i > 0) {
                    highest = std::max(highest, y);
                    ++bounces;
                }
                falling = vy < 0;
            }
            std::printf("[ mesh contact ] bounce e %.1f %s: %d rebounds, highest %.4f, energy max %.3f of %.3f\n",
                        double(restitution), mesh ? "mesh " : "solid", bounces, highest, energyMax, energy0);
            EXPECT_LT(energyMax, energy0 * 1.01);
            EXPECT_LT(highest, 2.5 * double(restitution * restitution) * 1.1 + 0.5);
        }
    }
}

// A box set down on a mesh stays where it was put and falls asleep.
TEST_F(MeshContactTest, ABoxRestingOnAMeshStaysAndSleeps) {
    for (const float x : {0.0f, 0.25f, 0.13f}) {
        SCOPED_TRACE(testing::Message() << "at x " << x);
        PhysicsScene scene = PhysicsScenes::meshFloorScene("rest", PhysicsScenes::stripMesh(20, 20, 0.5f));
        scene.world.enableDeactivation = true;
        PhysicsSceneBody box;
        box.position = {x, 0.5f, x};
        scene.bodies.push_back(box);
        PhysicsSceneWorld s(scene);
        int asleep = -1;
        for (int i = 0; i < 4 * MESH_CONTACT_STEPS_PER_SECOND && asleep < 0; ++i) {
            ASSERT_TRUE(s.step());
            if (!s.bodies[1]->isActive())
                asleep = i;
        }
        hkVector4 moved = s.bodies[1]->getMotion()->getCenterOfMassInWorld();
        moved(1) -= 0.5f;
        moved(0) -= x;
        moved(2) -= x;
        std::printf("[ mesh contact ] rest at %.2f: asleep after %d steps, moved %.2e\n", double(x), asleep,
                    double(moved.length3()));
        EXPECT_GE(asleep, 0);
        EXPECT_LT(moved.length3(), 0.01f);
    }
}

// A box dropped just beyond the free edge of a mesh floor falls past it: nothing holds it up beside the mesh.
TEST_F(MeshContactTest, ABoxDroppedBesideAMeshsEdgeFallsPastIt) {
    for (const float gap : {0.01f, 0.05f}) {
        SCOPED_TRACE(testing::Message() << "gap " << gap);
        PhysicsScene scene = PhysicsScenes::meshFloorScene("ledge", PhysicsScenes::stripMesh(10, 10, 1.0f));
        PhysicsSceneBody box;
        box.position = {5.5f + gap, 1.0f, 0.0f};
        box.restitution = 0.0f;
        scene.bodies.push_back(box);
        PhysicsSceneWorld s(scene);
        ASSERT_TRUE(s.step(MESH_CONTACT_STEPS_PER_SECOND / 2));
        const hkVector4& p = s.bodies[1]->getMotion()->getCenterOfMassInWorld();
        std::printf("[ mesh contact ] dropped %.2f beyond the edge: after 0.5 s at (%.3f, %.3f)\n", double(gap),
                    double(p(0)), double(p(1)));
        // Free fall of 0.5 s from 1.0 reaches -11.25.
        EXPECT_LT(p(1), -5.0f);
    }
}

// What a body does over a run on a floor: how far below its resting height it went once it had first landed, how
// far its up axis tipped, the most energy it held and the highest it rose after its first landing.
struct MeshContactRun {
    double sink = 0.0;
    double tilt = 0.0;
    double energy = 0.0;
    double rebound = 0.0;
    double vx = 0.0;
    double y = 0.0;
};

MeshContactRun meshContactRun(const PhysicsScene& scene, double rest, int steps) {
    PhysicsSceneWorld s(scene);
    const hkpRigidBody* b = s.bodies[1];
    const hkVector4 origin = b->getMotion()->getCenterOfMassInWorld();
    MeshContactRun run;
    bool landed = false;
    for (int i = 0; i < steps; ++i) {
        EXPECT_TRUE(s.step());
        const hkVector4 p = b->getMotion()->getCenterOfMassInWorld();
        const double y = double(p(1)) - double(origin(1)) + double(scene.bodies[1].position.y);
        const double vy = b->getLinearVelocity()(1);
        if (!landed && vy > -1e-3 && y < rest + 0.05)
            landed = true;
        if (!landed)
            continue;
        run.sink = std::max(run.sink, rest - y);
        run.rebound = std::max(run.rebound, y - rest);
        const hkVector4& up = b->getTransform().getRotation().getColumn(1);
        run.tilt = std::max(run.tilt, std::sqrt(double(up(0)) * up(0) + double(up(2)) * up(2)));
        run.energy = std::max(run.energy, 98.0 * y + 0.5 * b->getLinearVelocity().lengthSquared3());
    }
    run.vx = b->getLinearVelocity()(0);
    run.y = b->getMotion()->getCenterOfMassInWorld()(1) - origin(1) + scene.bodies[1].position.y;
    return run;
}

// Bodies crossing a mesh's triangle edges, in ways where a point handed from one triangle to the next must carry
// nothing it should not: fast, bouncing, rolling, lifting off and landing, at other sizes, places and settings. Each
// against the same run on a solid floor of the mesh's extent.
TEST_F(MeshContactTest, BodiesCrossingTriangleEdgesMoveAsOnASolidFloor) {
    struct Case {
        const char* name;
        int shape; // 0 box, 1 sphere, 2 capsule
        float half;
        float side;     // the triangles' quads
        float vx;       // (m/s) along the floor
        float vy;       // (m/s) up
        float drop;     // (m) of the underside above the floor
        float restitution;
        int iterations, micro;
        float far;
        float friction;
        float start; // (m) along x; the mesh runs from -40 to 40
    };
    const Case cases[] = {
        {"box 20 m/s on 0.1", 0, 0.5f, 0.1f, 20, 0, 0, 0, 4, 4, 0, 0.3f, -35.0f},
        {"box 20 m/s on 0.1, 1 it", 0, 0.5f, 0.1f, 20, 0, 0, 0, 1, 4, 0, 0.3f, -35.0f},
        {"box 20 m/s on 0.1, 16 it", 0, 0.5f, 0.1f, 20, 0, 0, 0, 16, 4, 0, 0.3f, -35.0f},
        {"box 20 m/s on 0.1, 1 micro", 0, 0.5f, 0.1f, 20, 0, 0, 0, 4, 1, 0, 0.3f, -35.0f},
        {"box 20 m/s on 0.1, 2 micro", 0, 0.5f, 0.1f, 20, 0, 0, 0, 4, 2, 0, 0.3f, -35.0f},
        {"box 0.1 at 5 m/s", 0, 0.05f, 0.1f, 5, 0, 0, 0, 4, 4, 0, 0.3f, -35.0f},
        {"box 20 m/s e 0.2", 0, 0.5f, 0.1f, 20, 0, 0, 0.2f, 4, 4, 0, 0.3f, -35.0f},
        {"box 20 m/s e 0.5 1 it", 0, 0.5f, 0.1f, 20, 0, 0, 0.5f, 1, 4, 0, 0.3f, -35.0f},
        {"box at 1e4", 0, 0.5f, 0.1f, 20, 0, 0, 0, 4, 4, 1e4f, 0.3f, -35.0f},
        {"box at 1e5", 0, 0.5f, 0.5f, 20, 0, 0, 0, 4, 4, 1e5f, 0.3f, -35.0f},
        {"box hopping across edges", 0, 0.5f, 0.1f, 3, 6, 0, 0, 4, 4, 0, 0.3f, -35.0f},
        {"box hopping e 0.5", 0, 0.5f, 0.1f, 3, 6, 0, 0.5f, 4, 4, 0, 0.3f, -35.0f},
        {"sphere rolling on 0.1", 1, 0.5f, 0.1f, 5, 0, 0, 0, 4, 4, 0, 0.5f, -35.0f},
        {"sphere 20 m/s on 0.1", 1, 0.5f, 0.1f, 20, 0, 0, 0, 4, 4, 0, 0.5f, -35.0f},
        {"sphere 0.05 rolling", 1, 0.05f, 0.1f, 2, 0, 0, 0, 4, 4, 0, 0.5f, -35.0f},
        {"sphere at 1e5", 1, 0.5f, 0.5f, 5, 0, 0, 0, 4, 4, 1e5f, 0.5f, -35.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int columns = int(std::lround(80.0f / c.side));
        const int rows = std::max(2, int(std::lround(std::max(4.0f * c.half + 2.0f, 4.0f) / c.side)));
        MeshContactRun runs[2];
        for (const bool onMesh : {false, true}) {
            PhysicsScene scene = PhysicsScenes::meshFloorScene("edges", PhysicsScenes::stripMesh(columns, rows, c.side));
            if (!onMesh) {
                scene.bodies[0].shape = PhysicsSceneBody::Shape::Box;
                scene.bodies[0].halfExtents = {0.5f * c.side * float(columns), 0.5f, 0.5f * c.side * float(rows)};
                scene.bodies[0].position = {0.0f, -0.5f, 0.0f};
            }
            scene.bodies[0].restitution = c.restitution;
            scene.bodies[0].friction = c.friction;
            scene.world.solverIterations = c.iterations;
            scene.world.solverMicroSteps = c.micro;
            PhysicsSceneBody body;
            body.friction = c.friction;
            body.restitution = c.restitution;
            body.halfExtents = {c.half, c.half, c.half};
            body.radius = c.half;
            body.mass = 1.0f;
            if (c.shape == 1)
                body.shape = PhysicsSceneBody::Shape::Sphere;
            if (c.shape == 2) {
                // Across the way it rolls.
                body.shape = PhysicsSceneBody::Shape::Capsule;
                body.halfLength = 0.5f;
                body.rotation[1] = std::sqrt(0.5f);
                body.rotation[3] = std::sqrt(0.5f);
            }
            body.position = {c.start, c.half + c.drop, 0.013f};
            body.linearVelocity = {c.vx, c.vy, 0.0f};
            scene.bodies.push_back(body);
            if (c.far > 0)
                meshContactShift(scene, {c.far, 0.0f, c.far});
            runs[onMesh] = meshContactRun(scene, c.half, MESH_CONTACT_STEPS_PER_SECOND);
        }
        const MeshContactRun& m = runs[1];
        const MeshContactRun& f = runs[0];
        std::printf("[ edges ] %-26s sink %.2e (%.2e) tilt %.2e (%.2e) rebound %.4f (%.4f) energy %.3f (%.3f) "
                    "vx %.3f (%.3f) y %.4f (%.4f)\n",
                    c.name, m.sink, f.sink, m.tilt, f.tilt, m.rebound, f.rebound, m.energy, f.energy, m.vx, f.vx, m.y,
                    f.y);
        const double size = 0.01 * c.half + 2e-4;
        EXPECT_LT(m.sink, 2.0 * f.sink + size);
        if (c.shape == 0) {
            EXPECT_LT(m.tilt, 2.0 * f.tilt + 2e-3);
        }
        EXPECT_LT(m.energy, 1.01 * f.energy + 0.05);
        EXPECT_NEAR(m.rebound, f.rebound, 0.1 * f.rebound + size);
        EXPECT_NEAR(m.vx, f.vx, 0.02 * std::fabs(f.vx) + 0.05);
        EXPECT_NEAR(m.y, f.y, size);
    }
}

} // namespace

namespace {

// A mesh of quads of `side` over x in [-20, 20] and z in [-4, 4], flat (y = 0) for x < 0 and falling by `degrees`
// beyond: a convex crease along z at x = 0.
PhysicsSceneMesh meshContactRidge(float side, float degrees) {
    PhysicsSceneMesh mesh;
    const int columns = int(std::lround(40.0f / side)), rows = int(std::lround(8.0f / side));
    const float t = std::tan(degrees * 3.14159265f / 180.0f);
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c) {
            const float x = -20.0f + side * float(c);
            mesh.vertices.insert(mesh.vertices.end(), {x, x > 0 ? -t * x : 0.0f, -4.0f + side * float(r)});
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const unsigned a = unsigned(r * (columns + 1) + c), b = a + 1, d = a + unsigned(columns + 1), e = d + 1;
            mesh.indices.insert(mesh.indices.end(), {a, d, b, b, d, e});
        }
    return mesh;
}

// A frictionless body sliding over a convex crease: every normal of the flat part and the falling part leans
// forward or not at all, so nothing can push it back or throw it up; its speed along x never drops (rounding
// aside), and never rises beyond what its fall gives it (the normals have no part along z, so vx^2 + vy^2 is at
// most its start plus 2 g times the fall).
TEST_F(MeshContactTest, AFrictionlessBodyOverAConvexCreaseIsNeverPushedBack) {
    for (const float degrees : {10.0f, 30.0f}) {
        for (const int shape : {0, 1}) {
            for (const float heading : {0.0f, 30.0f}) {
                SCOPED_TRACE(testing::Message() << degrees << " degrees, " << (shape ? "sphere" : "box")
                                                << ", heading " << heading);
                PhysicsScene scene = PhysicsScenes::meshFloorScene("ridge", meshContactRidge(0.5f, degrees));
                scene.bodies[0].friction = 0.0f;
                PhysicsSceneBody body;
                body.friction = 0.0f;
                body.restitution = 0.0f;
                if (shape == 1)
                    body.shape = PhysicsSceneBody::Shape::Sphere;
                const float h = heading * 3.14159265f / 180.0f;
                body.position = {-2.0f, 0.5f, -1.0f};
                body.linearVelocity = {6.0f * std::cos(h), 0.0f, 6.0f * std::sin(h)};
                scene.bodies.push_back(body);
                PhysicsSceneWorld s(scene);
                double least = 1e9, up = 0.0, where = 0.0, beyond = -1e9;
                const double vx0 = 6.0 * std::cos(double(h));
                for (int i = 0; i < MESH_CONTACT_STEPS_PER_SECOND / 2; ++i) {
                    ASSERT_TRUE(s.step());
                    const double vx = s.bodies[1]->getLinearVelocity()(0);
                    const double fall = 0.5 - double(s.bodies[1]->getMotion()->getCenterOfMassInWorld()(1));
                    beyond = std::max(beyond, vx - std::sqrt(vx0 * vx0 + 2.0 * 98.0 * std::max(0.0, fall)));
                    if (vx < least)
                        where = s.bodies[1]->getMotion()->getCenterOfMassInWorld()(0);
                    least = std::min(least, vx);
                    up = std::max(up, double(s.bodies[1]->getLinearVelocity()(1)));
                }
                std::printf("[ mesh contact ] ridge %.0f %s heading %.0f: least vx %.3f at x %.2f (start %.3f), most vy %.3f, "
                            "most vx beyond the fall's %.3f\n",
                            double(degrees), shape ? "sphere" : "box", double(heading), least, where, vx0, up, beyond);
                EXPECT_GT(least, vx0 - 0.05);
                EXPECT_LT(beyond, 0.05);
                EXPECT_LT(up, 0.05);
            }
        }
    }
}

} // namespace
