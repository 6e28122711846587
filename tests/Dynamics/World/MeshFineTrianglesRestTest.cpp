// A body resting on a flat mesh stands on the same floor however finely the mesh is cut: it rests at the same height
// without sinking or jitter. A mesh of 0.1 m triangles under a 2 x 2 box face gives more points than the pair can
// hold; a capsule lying along 2 m of the mesh touches a row of them.
#include "Dynamics/Entity/hkpRigidBody.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

PhysicsScene bodyOnStrip(PhysicsSceneBody::Shape shape, int quads, float side) {
    PhysicsScene scene = PhysicsScenes::meshFloorScene("body on a strip", PhysicsScenes::stripMesh(quads, quads, side));
    PhysicsSceneBody body;
    body.shape = shape;
    body.halfExtents = {1.0f, 0.25f, 1.0f};
    body.radius = 0.25f;
    body.halfLength = 0.75f;
    body.restitution = 0.0f;
    body.position = {0.03f, PhysicsScenes::FLOOR_TOP + 0.3f, 0.02f};
    scene.bodies.push_back(body);
    return scene;
}

class MeshFineTrianglesRestTest : public PhysicsTestContext {};

TEST_F(MeshFineTrianglesRestTest, BodiesRestAtOneHeightHoweverFineTheMesh) {
    struct Case {
        const char* name;
        PhysicsSceneBody::Shape shape;
        int quads;
        float side;
    };
    // Both bodies rest with their centre 0.25 above the floor.
    const Case cases[] = {{"box, coarse", PhysicsSceneBody::Shape::Box, 4, 1.0f},
                          {"box, fine", PhysicsSceneBody::Shape::Box, 40, 0.1f},
                          {"box, finer", PhysicsSceneBody::Shape::Box, 80, 0.05f},
                          {"capsule, coarse", PhysicsSceneBody::Shape::Capsule, 4, 1.0f},
                          {"capsule, fine", PhysicsSceneBody::Shape::Capsule, 40, 0.1f},
                          {"capsule, finer", PhysicsSceneBody::Shape::Capsule, 80, 0.05f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsSceneWorld s(bodyOnStrip(c.shape, c.quads, c.side));
        ASSERT_TRUE(s.step(480));
        float lo = 1e9f, hi = -1e9f;
        for (int i = 0; i < 240; ++i) {
            ASSERT_TRUE(s.step(1));
            const float y = s.bodies[1]->getMotion()->getCenterOfMassInWorld()(1);
            lo = std::fmin(lo, y);
            hi = std::fmax(hi, y);
        }
        EXPECT_NEAR(lo, 0.25f, 0.005f);
        EXPECT_LT(hi - lo, 0.002f) << "jitter";
    }
}

} // namespace
