// A box resting on a flat mesh stands on the same floor however finely the mesh is cut: it rests at the same height
// without sinking or jitter. A mesh of 0.1 m triangles under a 2 x 2 face fills the step's contact buffer.
#include "Dynamics/Entity/hkpRigidBody.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

PhysicsScene boxOnStrip(int quads, float side) {
    PhysicsSceneBody strip;
    strip.shape = PhysicsSceneBody::Shape::Mesh;
    strip.mesh = 0;
    strip.mass = 0.0f;
    strip.restitution = 0.0f;
    PhysicsScene scene;
    scene.name = "box on a strip";
    scene.world.enableDeactivation = false;
    scene.world.broadPhaseHalfExtent = PhysicsScenes::STACKING_BROAD_PHASE_HALF_EXTENT;
    scene.bodies.push_back(strip);
    scene.meshes.push_back(PhysicsScenes::stripMesh(quads, quads, side));
    PhysicsSceneBody box;
    box.halfExtents = {1.0f, 0.25f, 1.0f};
    box.restitution = 0.0f;
    box.position = {0.03f, PhysicsScenes::FLOOR_TOP + 0.3f, 0.02f};
    scene.bodies.push_back(box);
    return scene;
}

class MeshFineTrianglesRestTest : public PhysicsTestContext {};

TEST_F(MeshFineTrianglesRestTest, ABoxRestsAtOneHeightHoweverFineTheMesh) {
    struct Case {
        const char* name;
        int quads;
        float side;
    };
    const Case cases[] = {{"coarse", 4, 1.0f}, {"fine", 40, 0.1f}, {"finer", 80, 0.05f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsSceneWorld s(boxOnStrip(c.quads, c.side));
        ASSERT_TRUE(s.step(480));
        float lo = 1e9f, hi = -1e9f;
        for (int i = 0; i < 240; ++i) {
            ASSERT_TRUE(s.step(1));
            const float y = s.bodies[1]->getMotion()->getCenterOfMassInWorld()(1);
            lo = std::fmin(lo, y);
            hi = std::fmax(hi, y);
        }
        EXPECT_NEAR(lo, 0.25f, 0.02f);
        EXPECT_LT(hi - lo, 0.002f) << "jitter";
    }
}

} // namespace
