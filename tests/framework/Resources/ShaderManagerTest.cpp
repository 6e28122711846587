/*
 * Checks that a shader which the device accepts but whose constant table cannot be read ends as an
 * unloaded entry and leaves no device object behind. A damaged container is written to a temporary
 * folder, each shader manager is asked for it, and the fake GPU's count of live objects is
 * compared before and after. The fixture opens a window on headless drivers to get the display,
 * and its teardown expects that count to be zero once the window is gone.
 */
#include "framework/Resources/ShaderManager.h"
#include "framework/Settings/SettingsStore.h"
#include "framework/Window/Window.h"
#include "platform/d3d9/shader_container.h"
#include "support/FakeDirect3D.h"
#include "support/Headless.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using testing_support::fakeGpu;

// A container whose header and size are sound but whose constant table names one constant twice: a device
// that takes any byte code accepts it, the table reader refuses it.
std::string writeContainerWithBadTable(const std::string& folder, platform::d3d9::ShaderKind kind) {
    const platform::d3d9::ShaderContainer container{kind,
                                                    {{"Transform", platform::d3d9::registerSetFloat4, 0, 4},
                                                     {"Transform", platform::d3d9::registerSetFloat4, 4, 1}},
                                                    "void main() {}\n"};
    const std::vector<unsigned char> bytes = platform::d3d9::writeShaderContainer(container);
    const std::string path = folder + (kind == platform::d3d9::ShaderKind::vertex ? "/bad.vsh.bin" : "/bad.psh.bin");
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before the caller reads the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

class ShaderManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::useHeadlessDrivers();
        Game::SettingsStore::create();
        window = std::make_unique<Game::Window>("Test", Game::WindowSize{320, 240}, false);
    }
    void TearDown() override {
        // The window must go before the count is read, because the device objects it holds would
        // still be counted.
        window.reset();
        EXPECT_EQ(fakeGpu().liveObjects, 0);
        Game::SettingsStore::destroy();
    }

    testing_support::FakeDirect3DScope direct3D;
    testing_support::TemporaryFolder folder;
    std::unique_ptr<Game::Window> window;
};

TEST_F(ShaderManagerTest, AShaderWhoseConstantTableIsRefusedIsNotLoadedAndHoldsNoShader) {
    fakeGpu().acceptsAnyShader = true;
    auto* vertexShaders = new Game::VertexShaderManager(window->getDisplay());
    auto* pixelShaders = new Game::PixelShaderManager(window->getDisplay());
    // Taken after both managers exist, so whatever they create for themselves is part of the
    // baseline.
    const int liveBefore = fakeGpu().liveObjects;
    {
        const Game::VertexShaderHandle vertex = vertexShaders->getShader(
            writeContainerWithBadTable(folder.path(), platform::d3d9::ShaderKind::vertex).c_str());
        const Game::PixelShaderHandle pixel = pixelShaders->getShader(
            writeContainerWithBadTable(folder.path(), platform::d3d9::ShaderKind::pixel).c_str());
        // One call for each kind shows that the device did make the shaders, so the empty entries
        // below come from the table being refused afterwards.
        EXPECT_EQ(fakeGpu().count("CreateVertexShader"), 1);
        EXPECT_EQ(fakeGpu().count("CreatePixelShader"), 1);
        EXPECT_FALSE(vertex.isLoaded());
        EXPECT_FALSE(pixel.isLoaded());
        EXPECT_EQ(vertex.getEntry()->data, nullptr);
        EXPECT_EQ(pixel.getEntry()->data, nullptr);
        EXPECT_EQ(vertex.getEntry()->extra, nullptr);
        EXPECT_EQ(fakeGpu().liveObjects, liveBefore) << "the shaders the device made are released again";
    }
    // The handles ended with the block above, so none of them outlives its manager.
    Game::releaseReference(vertexShaders);
    Game::releaseReference(pixelShaders);
}

} // namespace
