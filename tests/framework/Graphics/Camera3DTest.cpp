#include "framework/Graphics/Camera3D.h"

#include <gtest/gtest.h>

namespace {

using Game::Camera3D;
using Game::Matrix4;

void expectMatrixNear(const Matrix4& actual, const Matrix4& expected, float tolerance) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
}

// p x M for a row vector p, with the homogeneous divide.
Game::Vector3 transformPoint(const Matrix4& m, float x, float y, float z) {
    const float w = x * m.m[3] + y * m.m[7] + z * m.m[11] + m.m[15];
    return {(x * m.m[0] + y * m.m[4] + z * m.m[8] + m.m[12]) / w, (x * m.m[1] + y * m.m[5] + z * m.m[9] + m.m[13]) / w,
            (x * m.m[2] + y * m.m[6] + z * m.m[10] + m.m[14]) / w};
}

TEST(Camera3DTest, ProjectionOfAn800By600View) {
    const Camera3D camera({800, 600}, {0, 0, 0});
    const Matrix4 p = camera.getProjection();
    EXPECT_FLOAT_EQ(p.m[0], 1.5f);
    EXPECT_FLOAT_EQ(p.m[5], 2.0f);
    EXPECT_FLOAT_EQ(p.m[10], 32384.0f / (1.0f - 32384.0f));
    EXPECT_FLOAT_EQ(p.m[11], -1.0f);
    EXPECT_FLOAT_EQ(p.m[14], 32384.0f / (1.0f - 32384.0f));
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15})
        EXPECT_EQ(p.m[i], 0.0f) << "element " << i;
    // Right-handed, looking down -z: the near plane maps to depth 0, the far plane to 1.
    EXPECT_NEAR(transformPoint(p, 0, 0, -1.0f).z, 0.0f, 1e-6f);
    EXPECT_NEAR(transformPoint(p, 0, 0, -32384.0f).z, 1.0f, 1e-4f);
    EXPECT_NEAR(transformPoint(p, 0, 0.5f, -1.0f).y, 1.0f, 1e-6f);
}

TEST(Camera3DTest, ViewAtTheOriginWithoutTurnIsTheIdentity) {
    const Camera3D camera({800, 600}, {0, 0, 0});
    expectMatrixNear(camera.getView(), Matrix4::identity(), 0.0f);
}

TEST(Camera3DTest, ViewUndoesTheWorldAndTheInverseViewProjectionUndoesTheViewProjection) {
    Camera3D camera({640, 480}, {3, -2, 10});
    // A quarter turn about y: the camera's x axis is world -z, its z axis world x.
    camera.orientation = Matrix4{{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}};
    Matrix4 product;
    Matrix4::multiply(product, camera.getView(), camera.getWorld());
    expectMatrixNear(product, Matrix4::identity(), 1e-5f);
    Matrix4::multiply(product, camera.getInverseViewProjection(), camera.getViewProjection());
    expectMatrixNear(product, Matrix4::identity(), 1e-3f);
    // Ten units down world -z from the camera is ten units along the camera's x axis.
    const Game::Vector3 seen = transformPoint(camera.getView(), 3, -2, 0);
    EXPECT_NEAR(seen.x, 10.0f, 1e-5f);
    EXPECT_NEAR(seen.y, 0.0f, 1e-5f);
    EXPECT_NEAR(seen.z, 0.0f, 1e-5f);
}

} // namespace
