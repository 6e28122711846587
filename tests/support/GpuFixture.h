#pragma once
// Test fixture: a game window with its display on OpenGL, run from the data folder, with the managers and the
// back buffer's pixels at hand.
#include "framework/Graphics/Display.h"
#include "framework/Math/Color.h"
#include "framework/Resources/ShaderManager.h"
#include "framework/Resources/TextureManager.h"
#include "framework/Window/Window.h"
#include "support/TemporaryFolder.h"
#include "support/OpenGlAvailable.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace Game::Testing {

// Red, green, blue, alpha.
using Pixel = std::array<std::uint8_t, 4>;

class GpuFixture : public ::testing::Test {
protected:
    static constexpr int width = 320;
    static constexpr int height = 240;

    void SetUp() override {
        REQUIRE_OPENGL();
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(KORVALDE_DATA_DIR);
        window = new Window("gpu test", {width, height}, false);
        display = window->getDisplay();
        ASSERT_NE(display->getDevice(), nullptr);
        device = display->getDevice();
        textures = new TextureManager(display);
        vertexShaders = new VertexShaderManager(display);
        pixelShaders = new PixelShaderManager(display);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }

    void TearDown() override {
        releaseReference(textures);
        releaseReference(vertexShaders);
        releaseReference(pixelShaders);
        delete window;
        if (!previousFolder.empty())
            std::filesystem::current_path(previousFolder);
    }

    void clear(const Color& color = Color(0, 0, 0, 1)) { display->clear(color); }

    // A folder of this test's own for the files it writes; test cases run in parallel.
    std::filesystem::path scratchFolder() const { return scratch.path(); }

    // The current render target's pixels, rows top first: every surface of the device stores them in that order.
    std::vector<Pixel> readPixels() const {
        std::vector<Pixel> pixels(static_cast<std::size_t>(width) * height);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    static Pixel at(const std::vector<Pixel>& pixels, int x, int y) {
        return pixels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
    }

    std::filesystem::path previousFolder;
    testing_support::TemporaryFolder scratch;
    Window* window = nullptr;
    Display* display = nullptr;
    IDirect3DDevice9* device = nullptr;
    TextureManager* textures = nullptr;
    VertexShaderManager* vertexShaders = nullptr;
    PixelShaderManager* pixelShaders = nullptr;
};

} // namespace Game::Testing
