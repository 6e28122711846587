/*
 * Loads the scene's shaders on a live device and checks which files they name and whether they
 * count as valid. A table pairs the expected names with a pointer to a loader, so one loop can go
 * through different shader classes. One fixture takes the data as it is; the other damages two
 * shaders in its data folder and goes through the same table, matching its expectations by
 * position.
 */
#include "framework/Settings/SettingsStore.h"
#include "game/Render/GameSceneShader.h"
#include "tests/game/GameTestContext.h"
#include "tests/game/Render/SceneShaderTestData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

struct LoadedShader {
    std::string vertex;
    std::string pixel;
    bool valid = false;
};

// The shader lives only for this call; what is returned are copies of its names and its verdict.
template <class Shader> LoadedShader loadSceneShader() {
    const Shader shader;
    return {shader.vertexShader.getName(), shader.pixelShader.getName(), shader.isValid()};
}

struct ShaderFiles {
    LoadedShader (*load)();
    const char* vertex;
    const char* pixel;
};

// The order matters: expectedValid in the damaged-data test is matched to these rows by index.
const ShaderFiles sceneShaderFiles[] = {
    {&loadSceneShader<Game::GameSceneShader_Depth>, "shaders/depth.vsh.bin", "shaders/depth.psh.bin"},
    {&loadSceneShader<Game::GameSceneShader_DepthTransparent>, "shaders/depthtransparent.vsh.bin",
     "shaders/depthtransparent.psh.bin"},
    {&loadSceneShader<Game::GameSceneShader_Edge>, "shaders/edge.vsh.bin", "shaders/edge.psh.bin"},
    {&loadSceneShader<Game::GameSceneShader_DepthOfField>, "shaders/depthoffield.vsh.bin",
     "shaders/depthoffield.psh.bin"},
    {&loadSceneShader<Game::GameSceneShader_Shadow>, "shaders/shadowmapping.vsh.bin",
     "shaders/shadowmapping2048.psh.bin"},
};

class GameSceneShaderGpuTest : public Game::Testing::GameTestContext {};

TEST_F(GameSceneShaderGpuTest, EachShaderLoadsItsFilesAndFindsEveryConstant) {
    for (const ShaderFiles& files : sceneShaderFiles) {
        const LoadedShader loaded = files.load();
        EXPECT_EQ(loaded.vertex, files.vertex);
        EXPECT_EQ(loaded.pixel, files.pixel);
        EXPECT_TRUE(loaded.valid) << files.vertex;
    }
}

TEST_F(GameSceneShaderGpuTest, ShadowDetailChoosesTheMapSizeAndItsPixelShader) {
    const struct {
        std::optional<int> detail;
        unsigned size;
    } cases[] = {{0, 512}, {1, 1024}, {2, 2048}, {7, 2048}, {std::nullopt, 2048}, {-1, 2048}};
    for (const auto& c : cases) {
        if (c.detail)
            Game::SettingsStore::setInt("ShadowDetail", *c.detail);
        else
            Game::SettingsStore::setString("ShadowDetail", "");
        // Built inside the loop, after the setting is stored, because it picks its pixel shader
        // file on construction. A detail of 0 or 1 gives a smaller map; 2, 7 and -1 all end at
        // 2048.
        const Game::GameSceneShader_Shadow shadow;
        EXPECT_EQ(Game::GameSceneShader_Shadow::shadowMapSize(), c.size);
        EXPECT_EQ(shadow.pixelShader.getName(), "shaders/shadowmapping" + std::to_string(c.size) + ".psh.bin");
        EXPECT_TRUE(shadow.isValid()) << c.size;
    }
}

// One shader file missing and one constant missing from a loaded shader: only those two shaders are invalid.
class GameSceneShaderDamagedDataGpuTest : public Game::Testing::GameTestContext {
protected:
    // Edge loses a whole file, while Depth keeps its file and loses one constant, so the two ways
    // of becoming invalid can be told apart.
    void prepareDataFolder() override {
        Game::Testing::unlinkShaderFolder(data.path());
        std::filesystem::remove(data.path() + "/Shaders/Edge.psh.bin");
        Game::Testing::dropShaderConstant(data.path(), "Depth.psh.bin", "DepthBias");
    }
};

TEST_F(GameSceneShaderDamagedDataGpuTest, AMissingFileOrConstantMakesOnlyThatShaderInvalid) {
    const bool expectedValid[] = {false, true, false, true, true};
    for (std::size_t i = 0; i < std::size(sceneShaderFiles); ++i) {
        const LoadedShader loaded = sceneShaderFiles[i].load();
        EXPECT_EQ(loaded.valid, expectedValid[i]) << sceneShaderFiles[i].vertex;
    }
    const Game::GameSceneShader_Depth depth;
    // Depth still loads and finds its transform, so the lost constant alone makes it invalid. Edge
    // has no pixel shader to look in, so its depthTexture is not found either.
    EXPECT_TRUE(depth.pixelShader.isLoaded());
    EXPECT_TRUE(depth.transform.isValid());
    EXPECT_FALSE(depth.depthBias.isValid());
    const Game::GameSceneShader_Edge edge;
    EXPECT_FALSE(edge.pixelShader.isLoaded());
    EXPECT_FALSE(edge.depthTexture.isValid());
}

} // namespace
