#include "game/Objects/Terrain.h"

#include "framework/Graphics/Camera3D.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "tests/game/GameTestContext.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Level: the 64 x 64 test maps at 8 units a texel (504 x 504 units), one layer per quadrant, the stripe light map
// over the whole terrain and a white light high above its middle.
const char* const terrainPictureLevel = R"(<Level>
<Terrain position_x="0" position_y="0" position_z="0" scale_x="8" scale_y="1" scale_z="8" diffuse_scale="0.25"
  tex_height="Textures\Terrain\TestHeight.dds" tex_blend1="Textures\Terrain\TestBlend1.dds"
  tex_blend2="Textures\Terrain\TestBlend2.dds" tex_blend3="Textures\Terrain\TestBlend3.dds"
  tex_blend4="Textures\Terrain\TestBlend4.dds" tex_diffuse1="Textures\Terrain\Grass.dds"
  tex_diffuse2="Textures\Terrain\Dirt.dds" tex_diffuse3="Textures\Terrain\Rock.dds"
  tex_diffuse4="Textures\Terrain\Gravel.dds" tex_normal1="Textures\Terrain\NormalCoarse.dds"
  tex_normal2="Textures\Terrain\NormalFine.dds" tex_detail="Textures\Terrain\Detail.dds"/>
<LightMap name="Light" position_x="0" position_z="0" scale_x="504" scale_z="504"
  texture="Textures\Terrain\TestStripeLightMap.dds"/>
<LightMarker position_x="252" position_y="400" position_z="252" light_color_r="1" light_color_g="1"
  light_color_b="1" scene_ambient_r="0.3" scene_ambient_g="0.3" scene_ambient_b="0.3"/>
</Level>
)";

struct TerrainShot {
    explicit TerrainShot(const std::string& file) : pixels(stbi_load(file.c_str(), &width, &height, &channels, 3)) {}
    ~TerrainShot() { stbi_image_free(pixels); }
    TerrainShot(const TerrainShot&) = delete;
    TerrainShot& operator=(const TerrainShot&) = delete;

    // Mean colour of the 21 x 21 pixels around (x, y).
    std::array<double, 3> meanAround(int x, int y) const {
        std::array<double, 3> mean{};
        for (int dy = -10; dy <= 10; ++dy)
            for (int dx = -10; dx <= 10; ++dx)
                for (int c = 0; c < 3; ++c)
                    mean[c] += pixels[((y + dy) * width + (x + dx)) * 3 + c] / 441.0;
        return mean;
    }

    int width = 0, height = 0, channels = 0;
    unsigned char* pixels;
};

double terrainColourDistance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

class TerrainPictureGpuTest : public Game::Testing::GameTestContext {
protected:
    // Pictures stay beside the test binary, where the data folder's removal does not take them.
    TerrainPictureGpuTest() : shotFolder(std::filesystem::current_path().string()) {}
    std::string shotFolder;
};

TEST_F(TerrainPictureGpuTest, QuadrantsShowFourLayersAndTheLightMapDarkensAStripe) {
    writeLevel(terrainPictureLevel);
    ASSERT_TRUE(core->scene->loadLevel());
    core->mode = 0;
    std::vector<Game::GameObjectBase*> terrains;
    core->scene->objects->listByType("Terrain", terrains);
    ASSERT_EQ(terrains.size(), 1u);
    ASSERT_TRUE(dynamic_cast<Game::Terrain*>(terrains[0])->ready);
    // Straight down on the middle: screen right is +x, screen up is -z.
    Game::Camera3D& camera = *core->scene->camera;
    camera.position = Game::Vector3(252.0f, 600.0f, 252.0f);
    camera.orientation = Game::Matrix4::identity();
    const float rows[9] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            camera.orientation.m[4 * r + c] = rows[3 * r + c];
    const std::string file = shotFolder + "/terrain_quadrants.png";
    ASSERT_TRUE(renderToPng(file));
    const TerrainShot shot(file);
    ASSERT_EQ(shot.width, 640);
    // Quadrants away from the stripe: grass, dirt, rock, gravel.
    const std::array<std::array<double, 3>, 4> quadrants = {shot.meanAround(200, 120), shot.meanAround(440, 120),
                                                            shot.meanAround(200, 360), shot.meanAround(440, 360)};
    for (int a = 0; a < 4; ++a) {
        EXPECT_GT(quadrants[a][0] + quadrants[a][1] + quadrants[a][2], 60.0) << "quadrant " << a << " is lit";
        for (int b = a + 1; b < 4; ++b)
            EXPECT_GT(terrainColourDistance(quadrants[a], quadrants[b]), 20.0) << "quadrants " << a << " and " << b;
    }
    EXPECT_GT(quadrants[0][1], quadrants[0][0]) << "grass is green";
    // The stripe crosses the middle rows: darker there than further up in the same quadrant.
    const std::array<double, 3> inStripe = shot.meanAround(200, 226), above = shot.meanAround(200, 150);
    EXPECT_LT(inStripe[0] + inStripe[1] + inStripe[2], 0.75 * (above[0] + above[1] + above[2]));
}

} // namespace
