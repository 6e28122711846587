#include "framework/Graphics/Camera3D.h"
#include "game/Hud/HeadsUpDisplay.h"
#include "game/Objects/RotatingDecorObject.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "tests/game/GameTestContext.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Two trees, a building and windmill blades before the sky, lit from above and to the side.
const char* const decorSceneLevel = R"(<Level>
<Skybox scale_x="1000" scale_y="1000" scale_z="1000" texture="Textures\Sky.dds"/>
<LightMarker position_x="-300" position_y="400" position_z="-200" light_color_r="1" light_color_g="0.95"
 light_color_b="0.85" scene_ambient_r="0.35" scene_ambient_g="0.35" scene_ambient_b="0.4"/>
<DecorObject name="tree1" position_x="-9" position_y="-4" position_z="6" alphaBlend="true" model="Models\Tree.x"/>
<DecorObject name="tree2" position_x="-2" position_y="-4" position_z="14" alphaBlend="true" model="Models\Tree.x"/>
<DecorObject name="house" position_x="11" position_y="-4" position_z="16" model="Models\Building.x"
 rotation_y="0.3826834" rotation_w="0.9238795"/>
<RotatingDecorObject name="blades" position_x="2" position_y="9" position_z="24" model="Models\WindmillBlades.x"
 rotate_axis_z="1" rotate_speed="0.05"/>
</Level>
)";

// The picture in the PNG file, RGBA; differences between two pictures counted inside a rectangle.
struct DecorPicture {
    explicit DecorPicture(const std::string& file) : pixels(stbi_load(file.c_str(), &width, &height, &channels, 4)) {}
    ~DecorPicture() { stbi_image_free(pixels); }
    DecorPicture(const DecorPicture&) = delete;
    DecorPicture& operator=(const DecorPicture&) = delete;
    const unsigned char* at(int x, int y) const { return pixels + (static_cast<std::size_t>(y) * width + x) * 4; }

    int width = 0, height = 0, channels = 0;
    unsigned char* pixels;
};

class DecorScenePictureGpuTest : public Game::Testing::GameTestContext {
protected:
    DecorScenePictureGpuTest() : shotFolder(std::filesystem::current_path().string()) {}
    std::string shotFolder;
};

TEST_F(DecorScenePictureGpuTest, TreesBuildingAndTurningBlades) {
    writeLevel(decorSceneLevel);
    ASSERT_TRUE(core->scene->loadLevel());
    core->mode = 0;
    core->scene->hud->ready = false; // its running lap time would change the pictures between the shots
    std::vector<Game::GameObjectBase*> listed, rotating;
    core->scene->objects->listByType("DecorObject", listed);
    core->scene->objects->listByType("RotatingDecorObject", rotating);
    listed.insert(listed.end(), rotating.begin(), rotating.end());
    ASSERT_EQ(listed.size(), 4u);
    for (Game::GameObjectBase* object : listed)
        EXPECT_TRUE(dynamic_cast<Game::DecorObject*>(object)->ready) << object->name;

    // From in front of the scene, looking along +z: rows right, up, back.
    Game::Camera3D& camera = *core->scene->camera;
    camera.position = Game::Vector3(0.0f, 6.0f, -20.0f);
    camera.orientation = Game::Matrix4::identity();
    camera.orientation.m[0] = -1.0f;
    camera.orientation.m[10] = -1.0f;

    const std::string first = shotFolder + "/decor_scene_1.png";
    const std::string second = shotFolder + "/decor_scene_2.png";
    ASSERT_TRUE(renderToPng(first));
    runUpdates(15);
    ASSERT_TRUE(renderToPng(second));

    // The blades turned 0.75 radians between the pictures: around their hub, in the middle of the view, the
    // pictures differ. The building on the left and the far tree on the right stand still.
    const DecorPicture before(first), after(second);
    ASSERT_NE(before.pixels, nullptr);
    ASSERT_NE(after.pixels, nullptr);
    int changed = 0, still = 0;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x) {
            const unsigned char* a = before.at(x, y);
            const unsigned char* b = after.at(x, y);
            const bool differs = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 24;
            if (x < before.width * 3 / 10 || x > before.width * 2 / 3)
                still += differs;
            else
                changed += differs;
        }
    EXPECT_GT(changed, 500) << "the blades turn";
    EXPECT_EQ(still, 0) << "the building and the far tree stand still";
}

} // namespace
