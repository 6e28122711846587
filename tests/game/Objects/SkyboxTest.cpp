/*
 * Checks the sky cube's fixed tables of corners and triangles, then the matrix getSkyMatrix makes
 * from a camera. The matrix case takes one sky and one camera through stages that build on each
 * other: moved, turned, then scaled. The matrix taken before any change is the reference for the
 * first two stages, and the moved poses stay in force to the end.
 */
#include "game/Objects/Skybox.h"
#include "framework/Graphics/Camera3D.h"
#include "framework/Math/Matrix3.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

// Treats p as a row vector: entry c sums p[r] * m[r * 4 + c], so a translation is read from the
// matrix's last row.
std::array<float, 4> skyRowTimes(const std::array<float, 4>& p, const Game::Matrix4& m) {
    std::array<float, 4> out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[static_cast<std::size_t>(c)] += p[static_cast<std::size_t>(r)] * m.m[r * 4 + c];
    return out;
}

// Fills only the upper-left 3 x 3 of the 4 x 4 orientation; the fourth row and column keep their
// values.
void setSkyCameraTurn(Game::Camera3D& camera, const Game::Matrix3& turn) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            camera.orientation.m[r * 4 + c] = turn.m[r * 3 + c];
}

TEST(SkyboxTest, CubeFollowsTheTableOfCornersAndTriangles) {
    const Game::Skybox sky;
    const float corners[8][3] = {{-8, -8, -8}, {8, -8, -8}, {8, -8, 8}, {-8, -8, 8},
                                 {-8, 8, -8},  {8, 8, -8},  {8, 8, 8},  {-8, 8, 8}};
    for (std::size_t i = 0; i < 8; ++i) {
        const Game::Skybox::Vertex& v = sky.vertices[i];
        EXPECT_EQ((std::array<float, 4>{v.x, v.y, v.z, v.w}),
                  (std::array<float, 4>{corners[i][0], corners[i][1], corners[i][2], 1.0f}))
            << i;
        // The coordinates are the corner over 8, so each is -1 or 1: corner 7 at (-8, 8, 8) gives
        // (-1, 1, 1).
        EXPECT_EQ((std::array<float, 3>{v.u, v.v, v.s}),
                  (std::array<float, 3>{corners[i][0] / 8, corners[i][1] / 8, corners[i][2] / 8}));
        EXPECT_EQ((std::array<float, 4>{v.r, v.g, v.b, v.a}), (std::array<float, 4>{1, 1, 1, 1}));
    }
    // Six indices a face, all wound alike: the cross product of a triangle's first two edges
    // points out of the cube.
    const std::array<std::uint32_t, 36> triangles{0, 4, 5, 5, 1, 0, 2, 6, 7, 7, 3, 2, 1, 5, 6, 6, 2, 1,
                                                  0, 3, 7, 7, 4, 0, 4, 7, 6, 6, 5, 4, 0, 1, 2, 2, 3, 0};
    EXPECT_EQ(sky.indices, triangles);
    EXPECT_FALSE(sky.ready);
    EXPECT_STREQ(sky.getTypeName(), "Skybox");
}

// The sky stays centred on the viewer: the camera's position and the object's own pose take no part, the
// camera's turn does, and the scale sets the cube's reach.
TEST(SkyboxTest, SkyMatrixFollowsTheCameraTurnButNotItsPosition) {
    Game::Skybox sky;
    Game::Camera3D camera({800, 600}, Game::Vector3(0, 0, 0));
    const Game::Matrix4 still = sky.getSkyMatrix(camera);

    camera.position = Game::Vector3(120.0f, -40.0f, 3000.0f);
    sky.position = Game::Vector3(5.0f, 6.0f, 7.0f);
    sky.rotation = Game::Matrix3::fromAxisAngle(Game::Vector3(0, 1, 0), 1.0f);
    const Game::Matrix4 moved = sky.getSkyMatrix(camera);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(moved.m[i], still.m[i]) << i;

    // Turned, the camera sees straight ahead the sky in the world direction of its own -z axis.
    setSkyCameraTurn(camera, Game::Matrix3::fromAxisAngle(Game::Vector3(0.3f, 1.0f, 0.2f), 1.2f));
    // The third row is the camera's +z axis in the world, so -8 times it lies 8 units straight
    // ahead.
    const float* back = camera.orientation.m + 8;
    const std::array<float, 4> seen =
        skyRowTimes({-8.0f * back[0], -8.0f * back[1], -8.0f * back[2], 1.0f}, sky.getSkyMatrix(camera));
    const std::array<float, 4> ahead = skyRowTimes({0, 0, -8, 1}, still);
    const std::array<float, 4> unturned = skyRowTimes({-8.0f * back[0], -8.0f * back[1], -8.0f * back[2], 1.0f}, still);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(seen[i], ahead[i], 1e-4f) << i;
    // Without this, a turn too small to matter would let a matrix that ignores the camera pass the
    // check above.
    EXPECT_GT(std::abs(unturned[0] - ahead[0]) + std::abs(unturned[1] - ahead[1]), 1.0f) << "the turn matters";

    // With no turn left, only scale and projection act: corner 8 times 2 must land where 16 does.
    sky.scale = Game::Vector3(2.0f, 2.0f, 2.0f);
    camera.orientation = Game::Matrix4::identity();
    const std::array<float, 4> corner = skyRowTimes({8, 8, 8, 1}, sky.getSkyMatrix(camera));
    const std::array<float, 4> reach = skyRowTimes({16, 16, 16, 1}, camera.getProjection());
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(corner[i], reach[i]) << i;
}

} // namespace
