#include "DdsWriter.h"
#include "support/GpuFixture.h"
#include "framework/Resources/ShaderConstant.h"

#include <stb_image_write.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using Game::Testing::GpuFixture;

struct TextureFile {
    const char* name;
    content::DdsFormat format;
    D3DFORMAT reported;
    bool alpha;
};

class TextureFormatsTest : public GpuFixture, public ::testing::WithParamInterface<TextureFile> {};

TEST_P(TextureFormatsTest, ReportTheirLevelZeroFormatAndAlphaChannel) {
    const TextureFile& file = GetParam();
    const std::filesystem::path path = scratchFolder() / file.name;
    content::DdsLevel level{8, 4, std::vector<std::uint8_t>(8 * 4 * 4, 200)};
    content::writeFile(path.string(), content::writeDds(file.format, content::withLevels(level)));
    const Game::TextureHandle texture = textures->getTexture(path.string().c_str());
    ASSERT_TRUE(texture.isLoaded());
    D3DSURFACE_DESC desc{};
    texture.getData()->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, file.reported);
    EXPECT_EQ(Game::hasAlphaChannel(texture), file.alpha);
    EXPECT_EQ(Game::getTextureWidth(texture), 8u);
    EXPECT_EQ(Game::getTextureHeight(texture), 4u);
    EXPECT_EQ(texture.getData()->GetLevelCount(), 4u);
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    Dds, TextureFormatsTest,
    ::testing::Values(TextureFile{"korvalde-dxt1.dds", content::DdsFormat::dxt1, D3DFMT_DXT1, false},
                      TextureFile{"korvalde-dxt5.dds", content::DdsFormat::dxt5, D3DFMT_DXT5, true},
                      TextureFile{"korvalde-argb.dds", content::DdsFormat::argb, D3DFMT_A8R8G8B8, true},
                      TextureFile{"korvalde-xrgb.dds", content::DdsFormat::xrgb, D3DFMT_X8R8G8B8, false}));

using TextureFilesTest = GpuFixture;

TEST_F(TextureFilesTest, PngAlphaDecidesTheFormatAndLockRectHandsOutTheTexels) {
    const std::filesystem::path rgba = scratchFolder() / "korvalde-rgba.png";
    const std::filesystem::path rgb = scratchFolder() / "korvalde-rgb.png";
    const std::uint8_t texels[] = {10, 20, 30, 40, 50, 60, 70, 80};
    const std::uint8_t colours[] = {10, 20, 30, 50, 60, 70};
    stbi_write_png(rgba.string().c_str(), 2, 1, 4, texels, 8);
    stbi_write_png(rgb.string().c_str(), 2, 1, 3, colours, 6);
    const Game::TextureHandle withAlpha = textures->getTexture(rgba.string().c_str());
    const Game::TextureHandle opaque = textures->getTexture(rgb.string().c_str());
    ASSERT_TRUE(withAlpha.isLoaded() && opaque.isLoaded());
    EXPECT_TRUE(Game::hasAlphaChannel(withAlpha));
    EXPECT_FALSE(Game::hasAlphaChannel(opaque));
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(withAlpha.getData()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* bytes = static_cast<const std::uint8_t*>(locked.pBits);
    EXPECT_EQ(locked.Pitch, 8);
    // B, G, R, A in memory.
    EXPECT_EQ((std::vector<std::uint8_t>(bytes, bytes + 8)),
              (std::vector<std::uint8_t>{30, 20, 10, 40, 70, 60, 50, 80}));
    EXPECT_EQ(withAlpha.getData()->UnlockRect(0), D3D_OK);
    std::filesystem::remove(rgba);
    std::filesystem::remove(rgb);
}

TEST_F(TextureFilesTest, BrokenFilesGiveUnloadedHandles) {
    const std::filesystem::path file = scratchFolder() / "korvalde-broken.dds";
    std::vector<std::uint8_t> bytes =
        content::writeDds(content::DdsFormat::dxt5, {{16, 16, std::vector<std::uint8_t>(1024)}});
    bytes.resize(bytes.size() - 1);
    content::writeFile(file.string(), bytes);
    EXPECT_FALSE(textures->getTexture(file.string().c_str()).isLoaded());
    EXPECT_FALSE(textures->getTexture("Textures\\Missing.dds").isLoaded());
    std::filesystem::remove(file);
}

using ShaderConstantsTest = GpuFixture;

TEST_F(ShaderConstantsTest, AreFoundByNameInLoadedShadersOnly) {
    const Game::VertexShaderHandle vertex = vertexShaders->getShader("Shaders\\textured.vsh.bin");
    const Game::PixelShaderHandle pixel = pixelShaders->getShader("Shaders\\textured.psh.bin");
    ASSERT_TRUE(vertex.isLoaded() && pixel.isLoaded());
    EXPECT_TRUE(Game::ShaderConstant::fromVertexShader(vertex, "Transform").isValid());
    EXPECT_FALSE(Game::ShaderConstant::fromVertexShader(vertex, "Missing").isValid());
    EXPECT_FALSE(Game::ShaderConstant::fromVertexShader(vertex, nullptr).isValid());
    const Game::VertexShaderHandle absent = vertexShaders->getShader("Shaders\\Absent.vsh.bin");
    EXPECT_FALSE(Game::ShaderConstant::fromVertexShader(absent, "Transform").isValid());
    const Game::ShaderConstant sampler = Game::ShaderConstant::fromPixelShader(pixel, "Texture");
    EXPECT_EQ(sampler.getSamplerIndex(), 0u);
    const Game::ShaderConstant copy = sampler;
    EXPECT_TRUE(copy.isValid());
}

TEST_F(ShaderConstantsTest, AnEmptyOrShortShaderFileIsNotLoaded) {
    const std::filesystem::path empty = scratchFolder() / "korvalde-empty.vsh.bin";
    const std::filesystem::path cut = scratchFolder() / "korvalde-cut.vsh.bin";
    content::writeFile(empty.string(), {});
    std::ifstream packed(std::filesystem::path(KORVALDE_DATA_DIR) / "Shaders" / "colored.vsh.bin", std::ios::binary);
    std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(packed), {});
    bytes.resize(bytes.size() / 2);
    content::writeFile(cut.string(), bytes);
    EXPECT_FALSE(vertexShaders->getShader(empty.string().c_str()).isLoaded());
    EXPECT_FALSE(vertexShaders->getShader(cut.string().c_str()).isLoaded());
    std::filesystem::remove(empty);
    std::filesystem::remove(cut);
}

} // namespace
