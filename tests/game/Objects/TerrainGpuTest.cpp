/*
 * Tests how a terrain turns image files into a vertex grid and draws it on a real device. Each
 * grid case writes small DDS maps first and then reads a terrain from an XML element naming them,
 * because reading the element is what loads the maps and builds the grid. The results are checked
 * in the terrain's own vertex and index copies, while the drawing case counts device calls through
 * an observer. Two cases skip the grid and test the image reading alone.
 */
#include "game/Objects/Terrain.h"

#include "content/tools/BmpWriter.h"
#include "content/tools/DdsWriter.h"
#include "framework/Graphics/Camera3D.h"
#include "framework/Graphics/IndexBuffer.h"
#include "framework/Graphics/VertexBuffer.h"
#include "framework/Xml/ObjectFactory.h"
#include "game/Render/GameSceneShader.h"
#include "platform/d3d9/call_observer.h"
#include "platform/d3dx9.h"
#include "tests/game/GameTestContext.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using TerrainRed = std::function<std::uint8_t(unsigned x, unsigned y)>;

// An A8R8G8B8 (or another format's) DDS of width x height texels whose red byte the function gives; the other
// bytes say where the texel is, so a mixed-up copy shows.
void writeTerrainImage(const std::string& file, unsigned width, unsigned height, const TerrainRed& red,
                       content::DdsFormat format = content::DdsFormat::argb) {
    // Four bytes a texel whatever the format asked for; writeDds turns them into that format.
    content::DdsLevel level{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            std::uint8_t* texel = level.texels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            // Positions are cut to a byte, so they repeat every 256 texels in the very wide
            // images.
            texel[0] = static_cast<std::uint8_t>(x);
            texel[1] = static_cast<std::uint8_t>(y);
            texel[2] = red(x, y);
            texel[3] = 255;
        }
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    // A failed assertion leaves only this helper, not the case that called it; the case goes on
    // and fails at its own checks.
    ASSERT_TRUE(content::writeFile(file, content::writeDds(format, {level})));
}

// The value is captured by copy, so the returned function may outlive this call.
TerrainRed constantRed(std::uint8_t value) {
    return [value](unsigned, unsigned) { return value; };
}

class TerrainGpuTest : public Game::Testing::GameTestContext {
protected:
    // The observer goes first: it may hold references to a case's locals, which are gone by now if
    // an assertion ended that case early, and the base class's clean-up could still reach the
    // device.
    void TearDown() override {
        platform::setDeviceCallObserver({});
        GameTestContext::TearDown();
    }
    // Five 2 x 2 maps of zeros under "t/", which a case then overwrites as it needs.
    void writeZeroMaps(unsigned width = 2, unsigned height = 2) {
        // These names must match the ones elementOf puts into the element.
        writeTerrainImage("t/height.dds", width, height, constantRed(0));
        for (int m = 1; m <= 4; ++m)
            writeTerrainImage("t/blend" + std::to_string(m) + ".dds", width, height, constantRed(0));
    }
    // A terrain read from an element with the five maps and the given extra attributes.
    std::unique_ptr<Game::Terrain, void (*)(Game::Terrain*)> readTerrain(const std::string& attributes) {
        TiXmlElement element = elementOf(attributes);
        auto* terrain = new Game::Terrain();
        terrain->readXml(element);
        // The terrain is reference counted, so the deleter gives up the reference held since new
        // instead of deleting the object.
        return {terrain, [](Game::Terrain* t) { Game::releaseReference(t); }};
    }
    static TiXmlElement elementOf(const std::string& attributes) {
        TiXmlDocument document;
        const std::string text = R"(<Terrain tex_height="t/height.dds" tex_blend1="t/blend1.dds")"
                                 R"( tex_blend2="t/blend2.dds" tex_blend3="t/blend3.dds" tex_blend4="t/blend4.dds" )" +
                                 attributes + "/>";
        document.Parse(text.c_str());
        // Returned as a copy, since the document owns its root element and is destroyed on return.
        return *document.RootElement();
    }
};

TEST_F(TerrainGpuTest, ImagesGiveArgbTexelsAndRefuseEveryOtherSource) {
    // Red is 10 + x + 2y, so the four texels hold 10, 11, 12 and 13 and swapped rows or columns
    // would show.
    writeTerrainImage("img/argb.dds", 2, 2, [](unsigned x, unsigned y) { return static_cast<std::uint8_t>(10 + x + 2 * y); });
    const Game::TerrainImage image = Game::Terrain::readImageTexels("img/argb.dds");
    ASSERT_EQ(image.width, 2u);
    ASSERT_EQ(image.height, 2u);
    // Blue, green, red, alpha per texel, row after row.
    const std::vector<std::uint8_t> expected = {0, 0, 10, 255, 1, 0, 11, 255, 0, 1, 12, 255, 1, 1, 13, 255};
    EXPECT_EQ(image.texels, expected);

    // Each source fails in its own way: two other DDS formats, a bitmap, a file that is not there
    // and an image one texel wider than the limit. The DXT1 image is 4 x 4 because that format
    // packs blocks of that size.
    writeTerrainImage("img/xrgb.dds", 4, 4, constantRed(1), content::DdsFormat::xrgb);
    writeTerrainImage("img/dxt1.dds", 4, 4, constantRed(1), content::DdsFormat::dxt1);
    writeTerrainImage("img/wide.dds", Game::Terrain::largestImageEdge + 1, 2, constantRed(1));
    ASSERT_TRUE(content::writeFile("img/rgb.bmp", content::writeBmp({2, 2, std::vector<std::uint8_t>(12, 200)})));
    for (const char* file : {"img/xrgb.dds", "img/dxt1.dds", "img/rgb.bmp", "img/missing.dds", "img/wide.dds"}) {
        SCOPED_TRACE(file);
        const Game::TerrainImage refused = Game::Terrain::readImageTexels(file);
        EXPECT_EQ(refused.width, 0u);
        EXPECT_TRUE(refused.texels.empty());
    }
}

// A texture whose level 0 is narrower than its source, as a device with a smaller largest texture clamps it: the
// copy of the source's size would read past the lock (the sanitizer build sees it).
TEST_F(TerrainGpuTest, LevelSmallerThanTheSourceIsRefusedWithoutReadingPastTheLock) {
    // The file is 4 x 2 but the texture is asked to be 2 wide, so info reports 4 x 2 while level 0
    // is 2 x 2. Copying the reported size would take 16 bytes a row from rows of 8.
    writeTerrainImage("img/four.dds", 4, 2, constantRed(7));
    IDirect3DTexture9* texture = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXCreateTextureFromFileExA(window->getDisplay()->getDevice(), "img/four.dds", 2, D3DX_DEFAULT,
                                           D3DX_DEFAULT, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                           D3DX_FILTER_NONE, 0, &info, nullptr, &texture),
              D3D_OK);
    const Game::TerrainImage image = Game::Terrain::texelsOfTexture(texture, info.Width, info.Height);
    EXPECT_EQ(image.width, 0u);
    EXPECT_TRUE(image.texels.empty());
    // Asked for the level's true size, the same texture gives 2 * 2 * 4 = 16 bytes, so the refusal
    // came from the size and not from the texture.
    const Game::TerrainImage whole = Game::Terrain::texelsOfTexture(texture, 2, 2);
    EXPECT_EQ(whole.texels.size(), 16u);
    texture->Release();
}

TEST_F(TerrainGpuTest, GridOfZerosIsFlatWithTwoTrianglesAndTheUpFrame) {
    writeZeroMaps();
    auto terrain = readTerrain(R"(position_x="100" position_y="5" position_z="-3")");
    ASSERT_TRUE(terrain->vertices);
    ASSERT_EQ(terrain->width, 2u);
    ASSERT_EQ(terrain->height, 2u);
    // Vertices run along x first, then z. Neighbours stand 8 units apart because no scale is given
    // and the default applies.
    const float offsets[4][3] = {{0, 0, 0}, {8, 0, 0}, {0, 0, 8}, {8, 0, 8}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Game::TerrainVertex& v = terrain->vertices[i];
        EXPECT_FLOAT_EQ(v.position.x, 100.0f + offsets[i][0]);
        EXPECT_FLOAT_EQ(v.position.y, 5.0f + offsets[i][1]);
        EXPECT_FLOAT_EQ(v.position.z, -3.0f + offsets[i][2]);
        // Flat ground has its normal along +y, with u running along +x and v along +z.
        EXPECT_FLOAT_EQ(v.surfaceNormal.y, 1.0f);
        EXPECT_FLOAT_EQ(v.uDirection.x, 1.0f);
        EXPECT_FLOAT_EQ(v.vDirection.z, 1.0f);
        for (float w : v.weights)
            EXPECT_EQ(w, 0.0f); // blend bytes of 0: no layer
    }
    ASSERT_NE(terrain->indexBuffer, nullptr);
    // The buffer has room for six indices per vertex, 6 * 2 * 2 = 24, though a 2 x 2 grid has a
    // single cell that needs six.
    ASSERT_EQ(terrain->indexBuffer->getIndexCount(), 24u);
    const std::uint32_t* indices = terrain->indexBuffer->shadowCopy.get();
    // Both triangles share the diagonal from vertex 1 to vertex 2. The unused 18 indices must be
    // zero, which gives triangles without area.
    EXPECT_EQ(std::vector<std::uint32_t>(indices, indices + 6), (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(std::vector<std::uint32_t>(indices + 6, indices + 24), std::vector<std::uint32_t>(18, 0));
}

TEST_F(TerrainGpuTest, HeightsCoordinatesAndWeightsFollowTheImages) {
    writeZeroMaps(33, 33);
    writeTerrainImage("t/height.dds", 33, 33, [](unsigned x, unsigned y) { return x == 0 && y == 0 ? 255 : 0; });
    writeTerrainImage("t/blend1.dds", 33, 33, constantRed(255));
    writeTerrainImage("t/blend2.dds", 33, 33, constantRed(128));
    auto terrain = readTerrain("");
    ASSERT_TRUE(terrain->vertices);
    // The red byte times the default scale_y: 255 * 128 = 32640.
    EXPECT_FLOAT_EQ(terrain->vertices[0].position.y, 32640.0f);
    // The vertex at x = 16, y = 32 in rows of 33. By default u and v grow by 1 every 16 texels,
    // hence 1 and 2.
    const Game::TerrainVertex& cell = terrain->vertices[16 + 33 * 32];
    EXPECT_FLOAT_EQ(cell.u, 1.0f);
    EXPECT_FLOAT_EQ(cell.v, 2.0f);
    // Each red byte over 255 is raised to the default bias of 4, then the four are scaled to unit
    // length. Here 1 and (128 / 255)^4 = 0.0635 have length 1.0020, which gives 0.9980 and 0.0634.
    const float expected[4] = {0.9980f, 0.0634f, 0.0f, 0.0f};
    for (int m = 0; m < 4; ++m)
        EXPECT_NEAR(cell.weights[m], expected[m], 1e-4);
}

// Layer weights stay finite for any bias: an absent layer is zero whatever power it is raised to, and a weak
// layer raised to a strongly negative bias (1/255 to the power -40 is beyond a float) does not overflow.
TEST_F(TerrainGpuTest, NonPositiveBlendBiasKeepsAbsentLayersZeroAndWeightsFinite) {
    writeZeroMaps();
    writeTerrainImage("t/blend1.dds", 2, 2, constantRed(255));
    writeTerrainImage("t/blend2.dds", 2, 2, constantRed(1));
    // A plain power would break the absent layers 3 and 4: 0 to the power 0 is 1, and 0 to a
    // negative power is infinite.
    for (const char* bias : {"0", "-4", "-40"}) {
        SCOPED_TRACE(bias);
        auto terrain = readTerrain(std::string("blend_bias=\"") + bias + "\"");
        ASSERT_TRUE(terrain->vertices);
        for (int i = 0; i < 4; ++i) {
            const float* w = terrain->vertices[i].weights;
            for (int m = 0; m < 4; ++m)
                EXPECT_TRUE(std::isfinite(w[m])) << "vertex " << i << " layer " << m;
            EXPECT_EQ(w[2], 0.0f);
            EXPECT_EQ(w[3], 0.0f);
            EXPECT_NEAR(w[0] * w[0] + w[1] * w[1], 1.0f, 1e-5); // still a unit vector over the present layers
        }
    }
}

TEST_F(TerrainGpuTest, ImagesThatDoNotFitBuildNoGrid) {
    // A grid needs at least two texels each way, blend maps the size of the height map, and no
    // edge over the limit. The last case keeps all maps the same size, so only the limit can
    // refuse it.
    const struct {
        const char* name;
        unsigned heightWidth, heightHeight, blendWidth, blendHeight;
    } cases[] = {{"one texel", 1, 1, 1, 1},
                 {"one texel wide", 1, 64, 1, 64},
                 {"blend map of another size", 4, 4, 4, 2},
                 {"wider than the largest image", Game::Terrain::largestImageEdge + 1, 2,
                  Game::Terrain::largestImageEdge + 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeTerrainImage("t/height.dds", c.heightWidth, c.heightHeight, constantRed(0));
        // Only the third blend map departs from the height map, so comparing just the first one
        // would not be enough.
        for (int m = 1; m <= 4; ++m)
            writeTerrainImage("t/blend" + std::to_string(m) + ".dds", m == 3 ? c.blendWidth : c.heightWidth,
                              m == 3 ? c.blendHeight : c.heightHeight, constantRed(0));
        auto terrain = readTerrain("");
        // A refused terrain stays usable as an object but holds no vertices, size or buffer.
        EXPECT_FALSE(terrain->vertices);
        EXPECT_EQ(terrain->width, 0u);
        EXPECT_EQ(terrain->vertexBuffer, nullptr);
        EXPECT_FALSE(terrain->ready);
    }
}

TEST_F(TerrainGpuTest, OnlyGridValuesRebuildOnRead) {
    writeZeroMaps();
    auto terrain = readTerrain("");
    ASSERT_TRUE(terrain->vertices);
    // The cases share one terrain and build on each other: an attribute left out keeps its value.
    // A bias of 4 is already the default and changes nothing, while 2 differs from it and
    // rebuilds.
    const struct {
        const char* attributes;
        bool rebuilds;
    } cases[] = {{R"(detailScale="9")", false}, {R"(detailRange="3")", false}, {R"(blend_bias="4")", false},
                 {R"(blend_bias="2")", true},   {R"(diffuse_scale="1")", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        // A mark no grid writes: a rebuilt grid may come back at the freed one's address, so the address alone
        // does not tell.
        constexpr float untouched = -1.0f;
        terrain->vertices[0].u = untouched;
        terrain->readXml(elementOf(c.attributes));
        ASSERT_TRUE(terrain->vertices);
        EXPECT_EQ(terrain->vertices[0].u != untouched, c.rebuilds);
    }
    // Set by the first case and still there after three more reads that do not mention it.
    EXPECT_FLOAT_EQ(terrain->detailScale, 9.0f);
}

TEST_F(TerrainGpuTest, DrawsWithoutLightMapAndLetsGoOfItsBuffers) {
    writeZeroMaps(4, 4);
    std::string textures;
    // The terrain becomes ready only with its layer textures loaded, and without that the passes
    // below would have nothing to show.
    const char* names[7] = {"tex_diffuse1", "tex_diffuse2", "tex_diffuse3", "tex_diffuse4",
                            "tex_normal1",  "tex_normal2",  "tex_detail"};
    for (const char* name : names) {
        writeTerrainImage(std::string("t/") + name + ".dds", 4, 4, constantRed(128));
        textures += std::string(name) + "=\"t/" + name + ".dds\" ";
    }
    auto terrain = readTerrain(textures);
    ASSERT_TRUE(terrain->ready);
    Game::Camera3D camera({640, 480}, Game::Vector3(0.0f, 50.0f, -50.0f));
    Game::GameSceneShader_Depth depthShader;
    // Without a light map in the level its placement registers (c6 to c10) and sampler (s7) are left alone.
    int lightMapCalls = 0;
    int cameraCalls = 0;
    int draws = 0;
    platform::setDeviceCallObserver([&](const platform::DeviceCall& call) {
        // For both calls the first value is the slot: the start register of the constants, or the
        // sampler of the texture.
        if ((call.method == "SetVertexShaderConstantF" && call.values[0] >= 6 && call.values[0] <= 10) ||
            (call.method == "SetTexture" && call.values[0] == 7))
            ++lightMapCalls;
        if (call.method == "SetVertexShaderConstantF" && call.values[0] == 0)
            ++cameraCalls;
        if (call.method == "DrawIndexedPrimitive") {
            ++draws;
            // A 4 x 4 grid has 16 vertices and 3 * 3 cells of two triangles, so 18.
            EXPECT_EQ(call.values[1], 16u); // vertices
            EXPECT_EQ(call.values[2], 18u); // triangles
        }
    });
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 0)
            terrain->render(&camera);
        else
            terrain->renderDepth(&camera, &depthShader);
        // Only the terrain holds its buffers once a pass is over.
        EXPECT_EQ(terrain->vertexBuffer->referenceCount, 1);
        EXPECT_EQ(terrain->indexBuffer->referenceCount, 1);
    }
    // Switched off before the case ends, because the lambda refers to the counters above and the
    // terrain is released after they are gone.
    platform::setDeviceCallObserver({});
    EXPECT_EQ(draws, 2);
    EXPECT_EQ(lightMapCalls, 0);
    EXPECT_EQ(cameraCalls, 2) << "the camera's transform reaches both passes' shaders";
}

TEST_F(TerrainGpuTest, WrittenBackHoldsItsAttributesAndIsMadeByTheFactory) {
    writeZeroMaps();
    // The bias differs from its default of 4, so the value written back must come from the element
    // that was read.
    auto terrain = readTerrain(R"(blend_bias="3" detailRange="20" lightMapObjectName="Light")");
    TiXmlElement written("Terrain");
    terrain->writeXml(written);
    EXPECT_STREQ(written.Attribute("tex_blend3"), "t/blend3.dds");
    EXPECT_STREQ(written.Attribute("blend_bias"), "3.000000");
    EXPECT_STREQ(written.Attribute("detailRange"), "20.000000");
    // Never given in the element: defaults are written out as well, with six decimals like the
    // other numbers.
    EXPECT_STREQ(written.Attribute("scale_y"), "128.000000");
    EXPECT_STREQ(written.Attribute("lightMapObjectName"), "Light");
    // The factory picks the class by the element's name, and the caller owns the reference it
    // returns.
    Game::XmlSerializeable* made = Game::ObjectFactory::create(written);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->getTypeName(), "Terrain");
    Game::releaseReference(made);
}

} // namespace
