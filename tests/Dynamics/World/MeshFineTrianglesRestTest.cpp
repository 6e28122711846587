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

// One CTest case per body shape: the finest meshes are slow under the sanitizers.
class MeshFineTrianglesRestTest : public PhysicsTestContext,
                                  public testing::WithParamInterface<PhysicsSceneBody::Shape> {};

TEST_P(MeshFineTrianglesRestTest, BodiesRestAtOneHeightHoweverFineTheMesh) {
    struct Case {
        const char* name;
        int quads;
        float side;
    };
    // The body rests with its centre 0.25 above the floor.
    const Case cases[] = {{"coarse", 4, 1.0f}, {"fine", 40, 0.1f}, {"finer", 80, 0.05f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsSceneWorld s(bodyOnStrip(GetParam(), c.quads, c.side));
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

INSTANTIATE_TEST_SUITE_P(Box, MeshFineTrianglesRestTest, testing::Values(PhysicsSceneBody::Shape::Box));
INSTANTIATE_TEST_SUITE_P(Capsule, MeshFineTrianglesRestTest, testing::Values(PhysicsSceneBody::Shape::Capsule));

} // namespace
