#include "framework/Settings/Registry.h"
#include "framework/Xml/LevelLoader.h"
#include "framework/Xml/XmlSerializeable.h"
#include "game/Scene/CheckpointTrigger.h"
#include "tests/game/GameTestContext.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <memory>

namespace {

using GameTestContextTest = Game::Testing::GameTestContext;

// The fixture every later game test stands on: the game runs from a data folder of its own with the built data
// and the test's level, keeps its registry in the test's folder, and its frames can be looked at.
TEST_F(GameTestContextTest, RunsTheGameFromItsOwnDataFolderWithTheTestsLevelAndRegistry) {
    EXPECT_TRUE(std::filesystem::exists("Fonts")) << "the built data folder is linked in";
    writeLevel(R"(<Level><CheckpointTrigger name="Start" checkpointNum="7"/><Unknown/></Level>)");
    std::vector<Game::XmlSerializeable*> objects;
    ASSERT_TRUE(Game::loadLevelFile(objects)) << "the game reads the test's level as Levels\\Level.xml";
    ASSERT_EQ(objects.size(), 1u);
    const auto* trigger = dynamic_cast<Game::CheckpointTrigger*>(objects[0]);
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->name, "Start");
    EXPECT_EQ(trigger->checkpointNum, 7);
    Game::releaseReference(objects[0]);

    const Game::RegistryKey key = Game::createRegistryPath("software/Korvalde/Test");
    Game::writeRegistryString(key, "Value", "text");
    EXPECT_EQ(Game::Testing::readRegistryFileValue("software/korvalde/test.reg", "value"), "text");
    EXPECT_TRUE(std::filesystem::exists(configHome.registry() + "/software/korvalde/test.reg"));

    runUpdates(3);
    EXPECT_TRUE(window->exists());
    const std::string picture = dataFile("frame.png");
    ASSERT_TRUE(renderToPng(picture));
    int width = 0, height = 0, channels = 0;
    const std::unique_ptr<unsigned char, void (*)(void*)> pixels(
        stbi_load(picture.c_str(), &width, &height, &channels, 4), stbi_image_free);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, windowSize.width);
    EXPECT_EQ(height, windowSize.height);
}

} // namespace
