// A box on a finely cut mesh rests as on a coarse one: in a corner of floor and wall, far from the origin, and when
// it is taken out of the world and put back while its points are held.
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/hkpWorld.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Turns the mesh's vertices by angle about z, then moves them by the offset.
void placeMesh(PhysicsSceneMesh& mesh, float angle, float dx, float dy, float dz) {
    const float c = std::cos(angle), s = std::sin(angle);
    for (size_t i = 0; i < mesh.vertices.size(); i += 3) {
        const float x = mesh.vertices[i], y = mesh.vertices[i + 1];
        mesh.vertices[i] = x * c - y * s + dx;
        mesh.vertices[i + 1] = x * s + y * c + dy;
        mesh.vertices[i + 2] += dz;
    }
}

class MeshFineTrianglesCornerTest : public PhysicsTestContext {};

TEST_F(MeshFineTrianglesCornerTest, BoxRestsInAFineCornerAndFarFromTheOrigin) {
    struct Case {
        const char* name;
        float offset; // (m), along x and z
        bool wall;
    };
    const Case cases[] = {{"corner", 0.0f, true}, {"far", 3000.0f, false}, {"far corner", 3000.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsSceneMesh floor = PhysicsScenes::stripMesh(40, 40, 0.1f);
        placeMesh(floor, 0.0f, c.offset, 0.0f, c.offset);
        if (c.wall) {
            // A wall at x = offset + 1 facing -x (the floor's up turned), cut as finely as the floor.
            PhysicsSceneMesh wall = PhysicsScenes::stripMesh(20, 40, 0.1f);
            placeMesh(wall, 1.5707963f, c.offset + 1.0f, 1.0f, c.offset);
            const unsigned base = unsigned(floor.vertices.size() / 3);
            floor.vertices.insert(floor.vertices.end(), wall.vertices.begin(), wall.vertices.end());
            for (unsigned index : wall.indices)
                floor.indices.push_back(base + index);
        }
        PhysicsScene scene = PhysicsScenes::meshFloorScene("box in a corner", floor);
        scene.world.broadPhaseHalfExtent = 8000.0f;
        PhysicsSceneBody box;
        box.halfExtents = {0.5f, 0.25f, 0.5f};
        box.restitution = 0.0f;
        box.enableDeactivation = false;
        box.position = {c.offset + 0.3f, 0.3f, c.offset + 0.02f};
        box.linearVelocity = {c.wall ? 2.0f : 0.0f, 0.0f, 0.0f};
        scene.bodies.push_back(box);
        PhysicsSceneWorld s(scene);
        ASSERT_TRUE(s.step(480));
        float lo = 1e9f, hi = -1e9f, maxX = -1e9f;
        for (int i = 0; i < 240; ++i) {
            ASSERT_TRUE(s.step(1));
            const hkVector4& p = s.bodies[1]->getMotion()->getCenterOfMassInWorld();
            lo = std::fmin(lo, p(1));
            hi = std::fmax(hi, p(1));
            maxX = std::fmax(maxX, p(0) - c.offset);
        }
        EXPECT_NEAR(lo, 0.25f, 0.005f);
        EXPECT_LT(hi - lo, 0.002f) << "jitter";
        if (c.wall) {
            EXPECT_LT(maxX, 0.5f + 0.005f) << "into the wall";
        }
    }
}

// A body taken out of the world while its points are held and put back finds the floor again; a second body
// takes the pair's ids in between.
TEST_F(MeshFineTrianglesCornerTest, BoxTakenOutAndPutBackRestsAgain) {
    PhysicsScene scene = PhysicsScenes::meshFloorScene("box taken out", PhysicsScenes::stripMesh(40, 40, 0.1f));
    PhysicsSceneBody box;
    box.halfExtents = {1.0f, 0.25f, 1.0f};
    box.restitution = 0.0f;
    box.enableDeactivation = false;
    box.position = {0.03f, 0.3f, 0.02f};
    scene.bodies.push_back(box);
    box.position = {0.03f, 2.3f, 0.02f};
    scene.bodies.push_back(box);
    PhysicsSceneWorld s(scene);
    ASSERT_TRUE(s.world->removeEntity(s.bodies[2]));
    ASSERT_TRUE(s.step(240));
    ASSERT_TRUE(s.world->removeEntity(s.bodies[1]));
    EXPECT_FALSE(s.world->removeEntity(s.bodies[1])) << "a second removal";
    s.bodies[2]->setPosition(hkVector4(0.03f, 0.3f, 0.02f));
    s.world->addEntity(s.bodies[2]);
    ASSERT_TRUE(s.step(120));
    s.bodies[1]->setPosition(hkVector4(0.03f, 0.8f, 0.02f));
    s.world->addEntity(s.bodies[1]);
    ASSERT_TRUE(s.step(480));
    EXPECT_NEAR(s.bodies[2]->getMotion()->getCenterOfMassInWorld()(1), 0.25f, 0.005f);
    EXPECT_NEAR(s.bodies[1]->getMotion()->getCenterOfMassInWorld()(1), 0.75f, 0.01f);
}

} // namespace
