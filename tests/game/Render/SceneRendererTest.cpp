#include "framework/Graphics/Camera3D.h"
#include "framework/Math/Matrix3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

Game::Vector3 rowTimes(const float p[4], const Game::Matrix4& m, float& w) {
    float out[4] = {};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c] += p[r] * m.m[r * 4 + c];
    w = out[3];
    return {out[0], out[1], out[2]};
}

// The shadow pass rebuilds world points from the depth target's z / w and the pixel's clip position with the
// inverse of the scene camera's view-projection: a world point carried to clip space and back must return.
TEST(SceneRendererTest, ScreenToWorldCarriesClipPointsBackToTheWorld) {
    std::mt19937 random(37);
    std::uniform_real_distribution<float> coordinate(-500.0f, 500.0f);
    std::uniform_real_distribution<float> angle(-3.14159f, 3.14159f);
    for (int trial = 0; trial < 200; ++trial) {
        Game::Camera3D camera({640, 480}, Game::Vector3(coordinate(random), coordinate(random), coordinate(random)));
        const Game::Matrix3 turn = Game::Matrix3::fromAxisAngle(
            Game::Vector3(coordinate(random), coordinate(random), coordinate(random)), angle(random));
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                camera.orientation.m[r * 4 + c] = turn.m[r * 3 + c];
        // A point in front of the camera: along its view axis (-z row) at 2 to 2000 units, off to the sides.
        const float along = 2.0f + std::fabs(coordinate(random)) * 4.0f;
        const float side = coordinate(random) * along / 2000.0f;
        const float up = coordinate(random) * along / 2000.0f;
        const float* o = camera.orientation.m;
        const float world[4] = {camera.position.x + side * o[0] + up * o[4] - along * o[8],
                                camera.position.y + side * o[1] + up * o[5] - along * o[9],
                                camera.position.z + side * o[2] + up * o[6] - along * o[10], 1.0f};
        float w = 0.0f;
        const Game::Vector3 clip = rowTimes(world, camera.getViewProjection(), w);
        ASSERT_GT(w, 0.0f);
        const float screen[4] = {clip.x / w, clip.y / w, clip.z / w, 1.0f};
        float back = 0.0f;
        const Game::Vector3 rebuilt = rowTimes(screen, camera.getInverseViewProjection(), back);
        const float scale = std::fabs(world[0]) + std::fabs(world[1]) + std::fabs(world[2]);
        EXPECT_NEAR(rebuilt.x / back, world[0], 1e-3f * scale) << trial;
        EXPECT_NEAR(rebuilt.y / back, world[1], 1e-3f * scale) << trial;
        EXPECT_NEAR(rebuilt.z / back, world[2], 1e-3f * scale) << trial;
    }
}

} // namespace
