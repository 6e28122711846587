/*
 * Draws quads with the primitives renderer, reads the target back and compares single pixels with
 * the expected colours. The fixture supplies the device, the shader and texture stores and the
 * cleared target. Other tests take away a texture or a shader file and check that nothing is
 * drawn, or count how many renderers share one shader entry. Shader files are looked up from the
 * current folder, so a test that changes it has to put it back.
 */
#include "content/tools/DdsWriter.h"
#include "support/GpuFixture.h"
#include "framework/Graphics/BufferedPrimitiveRenderer.h"
#include "framework/Graphics/PrimitivesRenderer.h"

#include <filesystem>

namespace {

using Game::Testing::GpuFixture;
using Game::Testing::Pixel;

// Corners of a quad over the whole target, in clip space: top left, top right, bottom right, bottom left.
const Game::Vector3 wholeTarget[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};

Game::TexturedCorner texturedCorner(float x, float y, float u, float v) {
    // Depth 0.5 lies inside the clip range of 0 to 1, so no corner is cut away.
    return {{x, y, 0.5f}, {u, v}};
}

// The corners run round the quad: top left, top right, bottom right, bottom left. Clip space y is
// 1 at the top where v is 0, which keeps the picture upright.
const Game::TexturedCorner texturedTarget[4] = {texturedCorner(-1, 1, 0, 0), texturedCorner(1, 1, 1, 0),
                                                texturedCorner(1, -1, 1, 1), texturedCorner(-1, -1, 0, 1)};

class PrimitivesRendererTest : public GpuFixture {
protected:
    // A 2 x 2 texture: red, green on top; blue, white below.
    std::filesystem::path writeCheckerboard() {
        const std::filesystem::path file = scratchFolder() / "korvalde-checkerboard.dds";
        content::DdsLevel level{2, 2, {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}};
        // The file stays on disk until the calling test removes it.
        content::writeFile(file.string(), content::writeDds(content::DdsFormat::argb, {level}));
        return file;
    }
};

TEST_F(PrimitivesRendererTest, ATexturedQuadShowsTheTexelsOfACheckerboardAtItsCorners) {
    Game::PrimitivesRenderer renderer(vertexShaders, display, pixelShaders);
    ASSERT_TRUE(renderer.isReady());
    const std::filesystem::path file = writeCheckerboard();
    const Game::TextureHandle texture = textures->getTexture(file.string().c_str());
    ASSERT_TRUE(texture.isLoaded());
    // Point sampling gives each quarter of the target one flat colour; linear filtering could
    // blend neighbouring texels into the pixels checked below.
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    clear();
    renderer.drawTexturedQuad(Game::Matrix4::identity(), 0xFFFFFFFF, texture, texturedTarget);
    const auto pixels = readPixels();
    EXPECT_EQ(at(pixels, 1, 1), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(pixels, width - 2, 1), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(pixels, 1, height - 2), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(pixels, width - 2, height - 2), (Pixel{255, 255, 255, 255}));
    std::filesystem::remove(file);
}

TEST_F(PrimitivesRendererTest, AColouredQuadTakesItsTransform) {
    Game::PrimitivesRenderer renderer(vertexShaders, display, pixelShaders);
    ASSERT_TRUE(renderer.isReady());
    clear();
    // Half the size, moved into the right half: the left quarter stays clear.
    Game::Matrix4 transform = Game::Matrix4::identity();
    // Points are row vectors, so element 12 moves along x. An x from -1 to 1 becomes 0 to 1, and a
    // y from -1 to 1 becomes -0.5 to 0.5.
    transform.m[0] = 0.5f;
    transform.m[5] = 0.5f;
    transform.m[12] = 0.5f;
    renderer.drawColoredQuad(transform, 0xFF00FF00, wholeTarget);
    const auto pixels = readPixels();
    // Three quarters across is x = 0.5, the middle of the moved quad. One quarter across is x =
    // -0.5, left of it, and row 2 lies above its upper edge.
    EXPECT_EQ(at(pixels, width * 3 / 4, height / 2), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(pixels, width / 4, height / 2), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(pixels, width * 3 / 4, 2), (Pixel{0, 0, 0, 255}));
}

TEST_F(PrimitivesRendererTest, AnUnloadedTextureDrawsNothingWhileColouredQuadsStillDraw) {
    Game::PrimitivesRenderer renderer(vertexShaders, display, pixelShaders);
    ASSERT_TRUE(renderer.isReady());
    const Game::TextureHandle missing = textures->getTexture("Textures\\Missing.dds");
    EXPECT_FALSE(missing.isLoaded());
    clear();
    renderer.drawTexturedQuad(Game::Matrix4::identity(), 0xFFFFFFFF, missing, texturedTarget);
    EXPECT_EQ(at(readPixels(), width / 2, height / 2), (Pixel{0, 0, 0, 255}));
    // No clear is needed in between, as the skipped draw left the target black. The same renderer
    // must still work after it.
    renderer.drawColoredQuad(Game::Matrix4::identity(), 0xFFFF0000, wholeTarget);
    EXPECT_EQ(at(readPixels(), width / 2, height / 2), (Pixel{255, 0, 0, 255}));
}

TEST_F(PrimitivesRendererTest, WithoutTheTexturedPixelShaderNothingDraws) {
    // A data folder of its own, without "Shaders\textured.psh.bin".
    const std::filesystem::path folder = scratchFolder() / "korvalde-no-textured-shader";
    // Copying fails on files that already exist, so what an interrupted run left behind has to go
    // first.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "Shaders");
    std::filesystem::copy(std::filesystem::path(KORVALDE_DATA_DIR) / "Shaders", folder / "Shaders");
    std::filesystem::remove(folder / "Shaders" / "textured.psh.bin");
    // Must come before the renderer is built, since its constructor loads the shaders.
    std::filesystem::current_path(folder);
    Game::PrimitivesRenderer renderer(vertexShaders, display, pixelShaders);
    EXPECT_FALSE(renderer.isReady());
    EXPECT_EQ(renderer.coloredVertexShader, nullptr); // nothing is kept
    clear();
    // The coloured shaders are present here, yet one missing file disables the whole renderer, so
    // this quad must not show either.
    renderer.drawColoredQuad(Game::Matrix4::identity(), 0xFFFF0000, wholeTarget);
    EXPECT_EQ(at(readPixels(), width / 2, height / 2), (Pixel{0, 0, 0, 255}));
    // Leaves the folder before it is deleted and brings back the data folder for the tests that
    // follow.
    std::filesystem::current_path(KORVALDE_DATA_DIR);
    std::filesystem::remove_all(folder);
}

TEST_F(PrimitivesRendererTest, PointAndLineRenderersShareTheColouredShaderEntries) {
    Game::PrimitivesRenderer primitives(vertexShaders, display, pixelShaders);
    Game::BufferedPointRenderer points(vertexShaders, display, pixelShaders);
    Game::BufferedLineRenderer lines(vertexShaders, display, pixelShaders);
    EXPECT_TRUE(points.isReady());
    EXPECT_TRUE(lines.isReady());
    // The first value counts the users of an entry: three renderers are alive, so one loaded
    // shader is held three times.
    EXPECT_EQ(vertexShaders->names.at("shaders\\colored.vsh.bin").first, 3);
    EXPECT_EQ(pixelShaders->names.at("shaders\\colored.psh.bin").first, 3);
    EXPECT_EQ(points.declaration.stride, 16);
}

} // namespace
