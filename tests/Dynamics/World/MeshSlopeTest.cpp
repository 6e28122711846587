// A box on a slope of triangles slides or stays as on a solid slope of the same angle and friction: the triangles'
// edges and diagonals under its corners are no walls. A quad's corners and diagonals meet the box's corners when the
// box starts square on the grid, and a fine grid puts many of them under its face. The true walls of a mesh still
// stop it.
#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr int MESH_SLOPE_STEPS_PER_SECOND = 240;

hkReal meshSlopeAlong(const hkVector4& v, const PhysicsSceneVector& direction) {
    return v(0) * direction.x + v(1) * direction.y + v(2) * direction.z;
}

const hkVector4& meshSlopeCentre(const hkpRigidBody* body) {
    return body->getMotion()->getCenterOfMassInWorld();
}

class MeshSlopeTest : public PhysicsTestContext {};

TEST_F(MeshSlopeTest, BoxSlidesAtItsFrictionsAccelerationOrStaysAsOnASolidSlope) {
    struct Case {
        float degrees;
        float friction;
    };
    struct Grid {
        const char* name;
        int columns;
        int rows;
        float side;
    };
    const hkReal tan5 = std::tan(5.0f * 3.14159265f / 180.0f);
    const hkReal tan30 = std::tan(30.0f * 3.14159265f / 180.0f);
    // Below the tangent they slide (5 degrees just under it); above it they stay.
    const Case cases[] = {{5.0f, 0.07f},         {5.0f, 0.085f}, {30.0f, 0.3f * tan30}, {30.0f, 0.5f * tan30},
                          {5.0f, 1.2f * tan5}, {30.0f, 0.7f}};
    const Grid grids[] = {{"quads of 1", 120, 10, 1.0f}, {"quads of 0.25", 480, 16, 0.25f}};
    for (const Grid& g : grids) {
        for (const Case& c : cases) {
            const double stored = hkUnpackUint8ToReal(hkPackRealToUint8(c.friction));
            SCOPED_TRACE(testing::Message() << g.name << ", " << c.degrees << " degrees, stored friction " << stored);
            const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(c.degrees);
            const PhysicsSceneVector normal = PhysicsScenes::slopeNormal(c.degrees);
            // 50 up the slope the box's corners stand on the grid's lines, its face square over whole quads.
            PhysicsSceneWorld s(PhysicsScenes::meshSlope(c.degrees, c.friction, g.columns, g.rows, g.side, 50.0f));
            const hkpRigidBody* box = s.bodies[1];
            const double angle = double(c.degrees) * 3.14159265358979 / 180.0;
            const double acceleration = 98.0 * (std::sin(angle) - stored * std::cos(angle));

            ASSERT_TRUE(s.step(MESH_SLOPE_STEPS_PER_SECOND));
            const hkReal v1 = meshSlopeAlong(box->getLinearVelocity(), downhill);
            const hkVector4 settled = meshSlopeCentre(box);
            ASSERT_TRUE(s.step(MESH_SLOPE_STEPS_PER_SECOND));
            const hkReal v2 = meshSlopeAlong(box->getLinearVelocity(), downhill);
            hkVector4 moved;
            moved.setSub4(meshSlopeCentre(box), settled);
            const hkReal spin = box->getAngularVelocity().length3();
            std::printf("[ mesh slope ] %s, %.0f degrees, stored friction %.4f: %.4f, %.4f m/s after 1, 2 s "
                        "(exact %.4f m/s^2), moved %.2e, spin %.2e\n",
                        g.name, double(c.degrees), stored, double(v1), double(v2), acceleration,
                        double(moved.length3()), double(spin));
            if (acceleration > 0.0)
                EXPECT_NEAR(acceleration, v2 - v1, 0.01 * acceleration) << "mean acceleration over the second second";
            else
                EXPECT_LT(moved.length3(), 0.003f) << "drift after the first second";
            EXPECT_LT(spin, 0.01f) << "turns about the slope's normal";
            EXPECT_NEAR(0.0f, meshSlopeAlong(box->getLinearVelocity(), normal), 0.01f) << "off the slope";
        }
    }
}

// A flat floor of triangles ending at a vertical face `height` high, beyond which the top runs on at that height.
PhysicsSceneMesh meshStep(float height) {
    PhysicsSceneMesh mesh;
    const float x[] = {-10.0f, 0.0f, 0.0f, 10.0f};
    const float y[] = {0.0f, 0.0f, height, height};
    for (int i = 0; i < 4; ++i)
        for (const float z : {-3.0f, 3.0f})
            mesh.vertices.insert(mesh.vertices.end(), {x[i], y[i], z});
    // Vertex 2i at z -3, 2i + 1 at z 3; every face wound towards the side the box comes from.
    for (unsigned i = 0; i < 3; ++i) {
        const unsigned a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
        mesh.indices.insert(mesh.indices.end(), {a, b, c, c, b, d});
    }
    return mesh;
}

TEST_F(MeshSlopeTest, BoxSlidingIntoAStepOrWallOfTheMeshStopsThere) {
    for (const float height : {0.3f, 2.0f}) {
        SCOPED_TRACE(testing::Message() << "face " << height << " high");
        PhysicsScene scene = PhysicsScenes::meshFloorScene("box against a step", meshStep(height));
        scene.bodies[0].friction = 0.1f;
        PhysicsSceneBody box;
        box.position = {-2.0f, 0.5f, 0.0f};
        box.linearVelocity = {10.0f, 0.0f, 0.0f};
        box.friction = 0.1f;
        box.restitution = 0.0f;
        scene.bodies.push_back(box);
        PhysicsSceneWorld s(scene);
        ASSERT_TRUE(s.step(MESH_SLOPE_STEPS_PER_SECOND));
        const hkVector4& centre = meshSlopeCentre(s.bodies[1]);
        EXPECT_LT(centre(0), -0.49f) << "through the face";
        EXPECT_GT(centre(0), -1.0f) << "did not reach the face";
        EXPECT_NEAR(0.5f, centre(1), 0.01f) << "climbed the face or sank";
    }
}

} // namespace
