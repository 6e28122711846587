/*
 * Loads textures, cube maps and shader constants through the resource managers and checks them on
 * a device supplied by the shared GPU fixture. The tests write small files into the scratch
 * folder, fetch them by path and then inspect the format, levels and texels, or draw with them and
 * read pixels back. Files of the wrong kind, cut short or absent must give handles that report
 * themselves unloaded. The cube map built here serves both the loading test and the drawing test,
 * where its face colours are the expected pixels.
 */
#include "content/tools/DdsWriter.h"
#include "content/tools/ShaderPacking.h"
#include "framework/Graphics/PrimitivesRenderer.h"
#include "framework/Resources/ShaderConstant.h"
#include "support/GpuFixture.h"

#include <stb_image_write.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using Game::Testing::GpuFixture;
using Game::Testing::Pixel;

// Red, green and blue of the faces of the test cube map, in the file's order: +X, -X, +Y, -Y, +Z, -Z.
constexpr std::array<Pixel, 6> cubeFaceColours = {
    {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}}};

// A complete cube map of 2 x 2 faces with one level, each face one colour.
std::vector<std::uint8_t> cubeMapDds() {
    // Four texels make up a 2 x 2 face. Blue is stored first, so red, {255, 0, 0, 255}, becomes
    // the bytes 0, 0, 255, 255.
    const auto faceTexels = [](const Pixel& colour) {
        std::vector<std::uint8_t> texels;
        for (int texel = 0; texel < 4; ++texel)
            texels.insert(texels.end(), {colour[2], colour[1], colour[0], colour[3]}); // B, G, R, A
        return texels;
    };
    // The writer produces the header and the first face. With a single level per face, the other
    // five can simply be appended as 16 raw bytes each, adding 80 bytes.
    std::vector<std::uint8_t> bytes =
        content::writeDds(content::DdsFormat::argb, {{2, 2, faceTexels(cubeFaceColours[0])}});
    for (std::size_t face = 1; face < cubeFaceColours.size(); ++face) {
        const std::vector<std::uint8_t> texels = faceTexels(cubeFaceColours[face]);
        bytes.insert(bytes.end(), texels.begin(), texels.end());
    }
    // In a DDS file the second caps field lies at byte 112: 4 bytes of magic plus offset 108 in
    // the header. 0x200 marks a cube map and 0xFC00 sets the bits of its six faces; without them
    // the file would still describe one 2D image.
    const std::uint32_t cubeMapWithAllFaces = 0x200 | 0xFC00;
    std::memcpy(bytes.data() + 112, &cubeMapWithAllFaces, 4);
    return bytes;
}

// One case pairs the format given to the writer with the format Direct3D must report. The alpha
// expectation is listed separately because it does not follow from compression: DXT1 counts as
// opaque, DXT5 does not.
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
    // The source is four bytes per texel whatever the target format, here 8 * 4 * 4 = 128 bytes.
    // Unequal sides let the test notice swapped width and height.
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
    // 8 x 4 halves to 4 x 2, 2 x 1 and 1 x 1, which makes four levels with the first.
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
    // Both files hold the same two pixels; the second array leaves out the alpha bytes 40 and 80,
    // so only the channel count differs.
    const std::uint8_t texels[] = {10, 20, 30, 40, 50, 60, 70, 80};
    const std::uint8_t colours[] = {10, 20, 30, 50, 60, 70};
    // The last argument is the row length in bytes: 2 pixels of 4 channels give 8 here, and 2 of 3
    // channels give 6 below.
    stbi_write_png(rgba.string().c_str(), 2, 1, 4, texels, 8);
    stbi_write_png(rgb.string().c_str(), 2, 1, 3, colours, 6);
    const Game::TextureHandle withAlpha = textures->getTexture(rgba.string().c_str());
    const Game::TextureHandle opaque = textures->getTexture(rgb.string().c_str());
    ASSERT_TRUE(withAlpha.isLoaded() && opaque.isLoaded());
    EXPECT_TRUE(Game::hasAlphaChannel(withAlpha));
    EXPECT_FALSE(Game::hasAlphaChannel(opaque));
    // The texels can be read through pBits only between LockRect and UnlockRect, so the comparison
    // is made before unlocking. The pitch of 8 is two texels of four bytes with no padding.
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
    // A 16 x 16 DXT5 level takes 16 blocks of 16 bytes, 256 in all. Dropping one byte keeps the
    // header whole and leaves only the last block short, so the loader has to compare the size
    // with the header.
    bytes.resize(bytes.size() - 1);
    content::writeFile(file.string(), bytes);
    EXPECT_FALSE(textures->getTexture(file.string().c_str()).isLoaded());
    // A path with no file also yields a handle that can be queried, so callers test isLoaded
    // rather than expecting a failed call.
    EXPECT_FALSE(textures->getTexture("Textures\\Missing.dds").isLoaded());
    std::filesystem::remove(file);
}

using CubeTexturesTest = GpuFixture;

TEST_F(CubeTexturesTest, TheManagerLoadsCompleteCubeMapsOnly) {
    const std::filesystem::path cubeFile = scratchFolder() / "korvalde-cube.dds";
    const std::filesystem::path flatFile = scratchFolder() / "korvalde-flat.dds";
    content::writeFile(cubeFile.string(), cubeMapDds());
    content::writeFile(flatFile.string(),
                       content::writeDds(content::DdsFormat::argb, {{2, 2, std::vector<std::uint8_t>(16)}}));
    // This manager is made by the test, which has to release it. The inner block ends the cube
    // handle before that happens.
    auto* cubes = new Game::CubeTextureManager(display);
    {
        const Game::CubeTextureHandle cube = cubes->getCubeTexture(cubeFile.string().c_str());
        ASSERT_TRUE(cube.isLoaded());
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(cube.getData()->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, 2u);
        EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(cube.getData()->GetLevelCount(), 1u);
        EXPECT_FALSE(cubes->getCubeTexture(flatFile.string().c_str()).isLoaded()) << "a 2D file is no cube map";
        EXPECT_FALSE(cubes->getCubeTexture("Textures\\MissingSky.dds").isLoaded());
        EXPECT_FALSE(textures->getTexture(cubeFile.string().c_str()).isLoaded()) << "a cube map is no 2D texture";

        // The loaded state belongs to the entry, so unloading and loading through it shows in the
        // handle already held, without fetching the cube map again.
        cube.getEntry()->unload();
        EXPECT_FALSE(cube.isLoaded());
        EXPECT_EQ(cube.getEntry()->data, nullptr);
        cube.getEntry()->load();
        EXPECT_TRUE(cube.isLoaded());
    }
    Game::releaseReference(cubes);
}

using ShaderConstantsTest = GpuFixture;

// A pixel shader that shows what the setters put into its constants: the left third samples the cube map in
// the direction given, the middle third shows the lanes the vector setters fill in themselves, the right third
// the values given to setVector2 and setFloat.
constexpr const char* setterProbeShader = R"(#constant samplerCube Sky s2
#constant vec4 Direction c3
#constant vec4 Offset c5
#constant float Scale c7

in vec4 colour;
in vec2 texCoord;

void main() {
    if (texCoord.x < 1.0 / 3.0)
        oC0 = texture(Sky, Direction.xyz);
    else if (texCoord.x < 2.0 / 3.0)
        oC0 = vec4(Direction.w, Offset.z, Offset.w, 1.0);
    else
        oC0 = vec4(Offset.x, Offset.y, Scale, 1.0);
}
)";

::testing::AssertionResult sameColour(const Pixel& actual, const Pixel& expected) {
    // Alpha is not compared. A difference of one is allowed because the shader's floats are
    // rounded to 8-bit channels.
    for (int channel = 0; channel < 3; ++channel)
        if (std::abs(actual[channel] - expected[channel]) > 1)
            return ::testing::AssertionFailure()
                   << "(" << int(actual[0]) << ", " << int(actual[1]) << ", " << int(actual[2]) << ") instead of ("
                   << int(expected[0]) << ", " << int(expected[1]) << ", " << int(expected[2]) << ")";
    return ::testing::AssertionSuccess();
}

TEST_F(ShaderConstantsTest, CubeTexturesVectorsAndFloatsReachTheShader) {
    std::string error;
    // The probe is packed from source during the test, so its constant names and registers are the
    // ones written in the text above. On failure the result is empty and error is shown as the
    // reason.
    const auto probe = content::packShaderSource(setterProbeShader, platform::d3d9::ShaderKind::pixel, error);
    ASSERT_TRUE(probe) << error;
    const std::filesystem::path probeFile = scratchFolder() / "korvalde-probe.psh.bin";
    const std::vector<unsigned char> probeBytes = platform::d3d9::writeShaderContainer(*probe);
    content::writeFile(probeFile.string(), {probeBytes.begin(), probeBytes.end()});
    const std::filesystem::path cubeFile = scratchFolder() / "korvalde-sky.dds";
    content::writeFile(cubeFile.string(), cubeMapDds());

    auto* cubes = new Game::CubeTextureManager(display);
    {
        const Game::CubeTextureHandle sky = cubes->getCubeTexture(cubeFile.string().c_str());
        const Game::PixelShaderHandle shader = pixelShaders->getShader(probeFile.string().c_str());
        ASSERT_TRUE(sky.isLoaded() && shader.isLoaded());
        const auto constant = [&](const char* name) { return Game::ShaderConstant::fromPixelShader(shader, name); };
        const Game::ShaderConstant skyConstant = constant("Sky"), direction = constant("Direction"),
                                   offset = constant("Offset"), scale = constant("Scale");
        // All four names must resolve before drawing; a constant not found would otherwise show up
        // only as a wrong colour.
        ASSERT_TRUE(skyConstant.isValid() && direction.isValid() && offset.isValid() && scale.isValid());
        // The 2 is the register s2 that the probe declares for Sky.
        EXPECT_EQ(skyConstant.getSamplerIndex(), 2u);

        Game::PrimitivesRenderer renderer(vertexShaders, display, pixelShaders);
        ASSERT_TRUE(renderer.isReady());
        // The renderer contributes its vertex shader, transform and vertex declaration, which fit
        // TexturedVertex. Only the pixel stage is replaced by the probe.
        Game::bindVertexShader(*renderer.texturedVertexShader);
        Game::bindPixelShader(shader);
        // With the identity matrix the quad's corners at -1 and 1 stay where they are and cover
        // the whole target.
        renderer.texturedTransform->setMatrix(Game::Matrix4::identity());
        device->SetVertexDeclaration(renderer.texturedDeclaration->declaration);
        // These constants are set once and keep their values across the six draws; only the
        // direction changes in the loop.
        skyConstant.setCubeTexture(sky);
        offset.setVector2(Game::Vector2(0.2f, 0.4f));
        scale.setFloat(0.6f);
        // The corners are in strip order: top left, bottom left, top right, bottom right. The
        // first texture coordinate runs from 0 at the left to 1 at the right, and the probe uses
        // it to choose the third.
        const Game::TexturedVertex quad[4] = {{-1, 1, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                              {-1, -1, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                                              {1, 1, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                              {1, -1, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
        // The axes follow the order of cubeFaceColours, so one index gives both the direction and
        // the expected colour. Each axis points at the middle of its face, away from the edges.
        const Game::Vector3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (std::size_t face = 0; face < 6; ++face) {
            direction.setVector3(axes[face]);
            // Clearing before each draw keeps the previous face's pixels from passing for this
            // one's.
            clear();
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Game::TexturedVertex)), D3D_OK);
            const auto pixels = readPixels();
            // The samples at 1/6, 1/2 and 5/6 of the width are the centres of the three thirds,
            // clear of the borders where the probe switches branch.
            EXPECT_TRUE(sameColour(at(pixels, width / 6, height / 2), cubeFaceColours[face])) << "face " << face;
            EXPECT_TRUE(sameColour(at(pixels, width / 2, height / 2), Pixel{255, 0, 255, 255}))
                << "setVector3 sends w = 1, setVector2 z = 0 and w = 1";
            // 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153: the two components of Offset, then
            // Scale.
            EXPECT_TRUE(sameColour(at(pixels, width * 5 / 6, height / 2), Pixel{51, 102, 153, 255}));
        }
    }
    Game::releaseReference(cubes);
}

TEST_F(ShaderConstantsTest, AreFoundByNameInLoadedShadersOnly) {
    const Game::VertexShaderHandle vertex = vertexShaders->getShader("Shaders\\textured.vsh.bin");
    const Game::PixelShaderHandle pixel = pixelShaders->getShader("Shaders\\textured.psh.bin");
    ASSERT_TRUE(vertex.isLoaded() && pixel.isLoaded());
    EXPECT_TRUE(Game::ShaderConstant::fromVertexShader(vertex, "Transform").isValid());
    EXPECT_FALSE(Game::ShaderConstant::fromVertexShader(vertex, "Missing").isValid());
    // A null name is treated like an unknown one and gives an invalid constant.
    EXPECT_FALSE(Game::ShaderConstant::fromVertexShader(vertex, nullptr).isValid());
    const Game::VertexShaderHandle absent = vertexShaders->getShader("Shaders\\Absent.vsh.bin");
    // The name exists in the shader loaded above, but this handle has nothing loaded, so there is
    // no table to find it in.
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
    // The first half is copied from a packed shader, so the file begins as a proper container and
    // is refused for what is cut off.
    bytes.resize(bytes.size() / 2);
    content::writeFile(cut.string(), bytes);
    EXPECT_FALSE(vertexShaders->getShader(empty.string().c_str()).isLoaded());
    EXPECT_FALSE(vertexShaders->getShader(cut.string().c_str()).isLoaded());
    std::filesystem::remove(empty);
    std::filesystem::remove(cut);
}

} // namespace
