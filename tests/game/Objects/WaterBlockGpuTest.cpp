/*
 * Checks the water surface on a live device, both by the calls its two passes make and by the
 * picture that comes out. The call tests build a lone block through the object factory, run a pass
 * between beginScene and endScene with an observer installed, and compare what was recorded. The
 * last test loads a whole level, saves pictures as PNG files and compares their pixels, first wet
 * against wet after some scrolling, then wet against the bare floor. The observer and the pinned
 * tick count can outlast a test body, so TearDown undoes both.
 */
#include "framework/Graphics/Camera3D.h"
#include "framework/Graphics/Display.h"
#include "framework/Settings/SettingsStore.h"
#include "framework/Xml/ObjectFactory.h"
#include "game/Hud/HeadsUpDisplay.h"
#include "game/Objects/WaterBlock.h"
#include "game/Render/GameSceneShader.h"
#include "game/Render/SceneRenderer.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "platform/d3d9/call_observer.h"
#include "platform/testhooks/tick_count.h"
#include "tests/game/GameTestContext.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A straight road 40 wide along z under a light map and a marker, and water over its middle: 20 x 20 at
// y = 0.5 from (-10, -10).
const char* const waterLevel = R"(<Level>
<SplinePoint name="L1" next="L2" position_x="-20" position_z="-60"/>
<SplinePoint name="L2" prev="L1" position_x="-20" position_z="60"/>
<SplinePoint name="R1" next="R2" position_x="20" position_z="-60"/>
<SplinePoint name="R2" prev="R1" position_x="20" position_z="60"/>
<TrackSegment name="road" sl="L1" sr="R1" numSamples="8" textureRepeats="3" lightMapObjectName="Light"
  texDiffuse="Textures\Track\RoadDiffuse.dds" texNormal="Textures\Track\RoadNormal.dds"
  texSpecular="Textures\Track\RoadSpecular.dds"/>
<LightMap name="Light" position_x="-100" position_z="-100" scale_x="200" scale_z="200"
  texture="Textures\Track\TestLightMap.dds"/>
<LightMarker position_x="30" position_y="80" position_z="30" scene_ambient_r="0.4" scene_ambient_g="0.4"
  scene_ambient_b="0.4"/>
<WaterBlock name="water" position_x="-10" position_y="0.5" position_z="-10" scale_x="20" scale_z="20"
  cubeMap="Textures\Reflection.dds" diffuseMap="Textures\Water\WaterDiffuse.dds"
  normalMap="Textures\Water\WaterNormal.dds"/>
</Level>
)";

// Owns the buffer from stb_image and frees it once, which is why copying is deleted: two copies
// would free the same pixels. A file that cannot be read leaves pixels null, so callers check that
// before they use at.
struct WaterPicture {
    explicit WaterPicture(const std::string& file) : pixels(stbi_load(file.c_str(), &width, &height, &channels, 4)) {}
    ~WaterPicture() { stbi_image_free(pixels); }
    WaterPicture(const WaterPicture&) = delete;
    WaterPicture& operator=(const WaterPicture&) = delete;
    // The load asks for four bytes a pixel whatever the file holds, so the step is 4 and not
    // channels, which reports the file's own count. In a picture 640 wide, (3, 2) starts at byte
    // (2 * 640 + 3) * 4 = 5132. Coordinates are not checked.
    const unsigned char* at(int x, int y) const { return pixels + (static_cast<std::size_t>(y) * width + x) * 4; }

    // These must stay declared before pixels. Members are initialised in declaration order, so the
    // zeros are in place before stbi_load writes the real sizes; the other way round the zeros
    // would wipe them out.
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels;
};

class WaterBlockGpuTest : public Game::Testing::GameTestContext {
protected:
    void TearDown() override {
        platform::setDeviceCallObserver({});
        platform::testhooks::unpinTickCount();
        if (water)
            Game::releaseReference(water);
        GameTestContext::TearDown();
    }

    // The element's name selects the class in the factory, which hands back a general serialisable
    // type, hence the checked cast. The reference received here is the one TearDown releases.
    void readWater(const std::vector<std::pair<const char*, const char*>>& attributes) {
        TiXmlElement element("WaterBlock");
        for (const auto& [name, value] : attributes)
            element.SetAttribute(name, value);
        Game::XmlSerializeable* made = Game::ObjectFactory::create(element);
        ASSERT_NE(made, nullptr);
        water = dynamic_cast<Game::WaterBlock*>(made);
        ASSERT_NE(water, nullptr);
    }

    void readCompleteWater(const char* cubeMap = "Textures\\Reflection.dds") {
        readWater({{"cubeMap", cubeMap},
                   {"diffuseMap", "Textures\\Water\\WaterDiffuse.dds"},
                   {"normalMap", "Textures\\Water\\WaterNormal.dds"}});
    }

    // The device calls of one slot, in order.
    template <class Slot> std::vector<platform::DeviceCall> callsOf(Slot slot) {
        std::vector<platform::DeviceCall> calls;
        Game::Display& display = *window->getDisplay();
        // The observer goes in after beginScene and comes out before endScene, so the frame's own
        // calls stay out of the list and a test may demand that it be exactly empty.
        display.beginScene();
        platform::setDeviceCallObserver([&](const platform::DeviceCall& call) {
            calls.push_back(call);
            calls.back().floats = nullptr; // only valid during the call
        });
        slot();
        platform::setDeviceCallObserver({});
        display.endScene();
        return calls;
    }

    // Keeps the call order, so a comparison also proves that a state is set before it is set back.
    static std::vector<std::array<std::uint32_t, 2>> renderStates(const std::vector<platform::DeviceCall>& calls) {
        std::vector<std::array<std::uint32_t, 2>> states;
        for (const platform::DeviceCall& call : calls)
            if (call.method == "SetRenderState")
                states.push_back({call.values[0], call.values[1]});
        return states;
    }

    // Matches Draw anywhere in the method name, so a draw by a call other than the expected one is
    // counted too.
    static int drawsIn(const std::vector<platform::DeviceCall>& calls) {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const platform::DeviceCall& call) {
            return call.method.find("Draw") != std::string_view::npos;
        }));
    }

    // Holds one counted reference once readWater has run; stays null in the test that loads a
    // level, where the block is looked up in the scene.
    Game::WaterBlock* water = nullptr;
    Game::Camera3D camera{{640, 480}, Game::Vector3(0, 30, 0)};
};

TEST_F(WaterBlockGpuTest, WithItsMapsItIsReadyAndWritesTheirNamesBack) {
    readCompleteWater();
    ASSERT_TRUE(water->ready);
    TiXmlElement written("WaterBlock");
    water->writeXml(written);
    // Names come back in lower case with their backslashes kept, so the text given to readWater is
    // not what is expected here.
    EXPECT_STREQ(written.Attribute("cubeMap"), "textures\\reflection.dds");
    EXPECT_STREQ(written.Attribute("diffuseMap"), "textures\\water\\waterdiffuse.dds");
    EXPECT_STREQ(written.Attribute("normalMap"), "textures\\water\\waternormal.dds");
    // A name that does not load replaces the map and the block is no longer ready.
    TiXmlElement again("WaterBlock");
    again.SetAttribute("normalMap", "Textures\\Water\\Missing.dds");
    water->readXml(again);
    EXPECT_FALSE(water->ready);
}

// A missing map leaves the block undrawn in both passes, while it keeps scrolling.
TEST_F(WaterBlockGpuTest, WithoutItsCubeMapItIsNeverDrawnButKeepsScrolling) {
    readCompleteWater("Textures\\NoSuchCube.dds");
    EXPECT_FALSE(water->ready);
    Game::GameSceneShader_Depth depth;
    // Without a usable shader the depth pass could stay silent for a reason of its own, and the
    // empty list would prove nothing about the missing map.
    ASSERT_TRUE(depth.isValid());
    const std::vector<platform::DeviceCall> calls = callsOf([&] {
        water->render(&camera);
        water->renderDepth(&camera, &depth);
    });
    EXPECT_TRUE(calls.empty());
    water->update(1.0f / 60.0f);
    EXPECT_NEAR(water->diffuseOffset.u, 0.05f, 1e-7f);
}

TEST_F(WaterBlockGpuTest, ColourPassDrawsFromMemoryWithoutCullingAndBlendedThenSetsBothBack) {
    readCompleteWater();
    ASSERT_TRUE(water->ready);
    const std::vector<platform::DeviceCall> calls = callsOf([&] { water->render(&camera); });
    // The exact list admits no other state change. The last two values are Direct3D's defaults, so
    // whatever is drawn next starts from them.
    EXPECT_EQ(renderStates(calls), (std::vector<std::array<std::uint32_t, 2>>{{D3DRS_CULLMODE, D3DCULL_NONE},
                                                                              {D3DRS_ALPHABLENDENABLE, TRUE},
                                                                              {D3DRS_CULLMODE, D3DCULL_CCW},
                                                                              {D3DRS_ALPHABLENDENABLE, FALSE}}));
    ASSERT_EQ(drawsIn(calls), 1);
    const auto draw = std::find_if(calls.begin(), calls.end(),
                                   [](const platform::DeviceCall& call) { return call.method == "DrawPrimitiveUP"; });
    ASSERT_NE(draw, calls.end());
    // Two triangles read six vertices at a stride of 36 bytes, 216 bytes in all.
    EXPECT_EQ(draw->values, (std::array<std::uint32_t, 3>{D3DPT_TRIANGLELIST, 2, 36}));
    EXPECT_EQ(draw->vertices, Game::WaterBlock::vertices.data());
    // The three maps are bound, each to its own sampler.
    std::vector<std::uint32_t> stages;
    for (const platform::DeviceCall& call : calls)
        if (call.method == "SetTexture" && call.object)
            stages.push_back(call.values[0]);
    // unique merges neighbours only, so the sort comes first: stages 2, 0, 1, 0 become 0, 0, 1, 2
    // and count as 3.
    std::sort(stages.begin(), stages.end());
    EXPECT_EQ(std::unique(stages.begin(), stages.end()) - stages.begin(), 3);
}

// The depth pass biases the surface by 200 and sets the bias back to 0; it leaves culling as it is.
TEST_F(WaterBlockGpuTest, DepthPassBiasesTheSurfaceAndLeavesTheCullMode) {
    readCompleteWater();
    Game::GameSceneShader_Depth depth;
    ASSERT_TRUE(depth.isValid());
    std::vector<float> biases;
    // callsOf drops the float pointers, so this test installs its own observer and copies the
    // value while the call runs.
    Game::Display& display = *window->getDisplay();
    display.beginScene();
    std::vector<std::string> methods;
    // The bias is the depth shader's only one-register constant.
    platform::setDeviceCallObserver([&](const platform::DeviceCall& call) {
        methods.emplace_back(call.method);
        if (call.method == "SetPixelShaderConstantF" || call.method == "SetVertexShaderConstantF")
            if (call.values[1] == 1 && call.floats)
                biases.push_back(call.floats[0]);
    });
    water->renderDepth(&camera, &depth);
    platform::setDeviceCallObserver({});
    display.endScene();
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "SetRenderState"), 0);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "DrawPrimitiveUP"), 1);
    EXPECT_EQ(biases, (std::vector<float>{200.0f, 0.0f}));
}

// Through the game: the floor shows through the water, and as the water scrolls only its rectangle changes.
TEST_F(WaterBlockGpuTest, FloorShowsThroughAndOnlyTheWaterChangesAsItScrolls) {
    platform::testhooks::pinTickCount(1000); // the lap times in the corner stay put
    // The plain colour pass: the water is the only thing that moves in it.
    for (const char* effect : {"ShadowMappingEnabled", "EdgeShaderEnabled", "DepthOfFieldEnabled"})
        Game::SettingsStore::setBool(effect, false);
    // Built anew after the settings are stored, so that it starts out with the effects off.
    delete core->scene->renderer;
    core->scene->renderer = new Game::SceneRenderer(core->scene);
    writeLevel(waterLevel);
    ASSERT_TRUE(core->scene->loadLevel());
    core->mode = 0;
    Game::GameObjectBase* found = core->scene->objects->findByName("water");
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(dynamic_cast<Game::WaterBlock*>(found)->ready);
    Game::Camera3D& sceneCamera = *core->scene->camera;
    // Straight down from 60 above: rows right (x), up (-z), back (y).
    sceneCamera.position = Game::Vector3(0.0f, 60.0f, 0.0f);
    // The identity fills the fourth row and column, which the loop leaves alone; it writes nine
    // cells, such as m[6] = rows[5] = -1 for r = 1, c = 2.
    sceneCamera.orientation = Game::Matrix4::identity();
    const float rows[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            sceneCamera.orientation.m[4 * r + c] = rows[3 * r + c];

    // The heads-up display's running lap time moves on between the two pictures: it stays out of them.
    core->scene->hud->ready = false;
    const std::string folder = std::filesystem::current_path().string();
    const std::string before = folder + "/water_before.png";
    const std::string after = folder + "/water_after.png";
    ASSERT_TRUE(renderToPng(before));
    runUpdates(30);
    ASSERT_TRUE(renderToPng(after));
    const WaterPicture first(before);
    const WaterPicture second(after);
    ASSERT_TRUE(first.pixels && second.pixels);

    // The water's corners on the screen: project them with the camera.
    const Game::Matrix4 viewProjection = sceneCamera.getViewProjection();
    // The bounds start reversed so that the first corner replaces all four.
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (float x : {-10.0f, 10.0f})
        for (float z : {-10.0f, 10.0f}) {
            const float p[4] = {x, 0.5f, z, 1.0f};
            float clip[4] = {};
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r)
                    clip[c] += p[r] * viewProjection.m[r * 4 + c];
            // Dividing by w gives -1 to 1 across the view, and y is flipped because picture rows
            // run downwards. At 640 by 480, 0.25 on both axes lands at x = 0.625 * 640 = 400 and y
            // = 0.375 * 480 = 180.
            const float sx = (clip[0] / clip[3] * 0.5f + 0.5f) * static_cast<float>(first.width);
            const float sy = (0.5f - clip[1] / clip[3] * 0.5f) * static_cast<float>(first.height);
            left = std::min(left, sx);
            right = std::max(right, sx);
            top = std::min(top, sy);
            bottom = std::max(bottom, sy);
        }
    ASSERT_GT(right - left, 100.0f);
    int changedInside = 0, inside = 0, changedOutside = 0;
    for (int y = 0; y < first.height; ++y)
        for (int x = 0; x < first.width; ++x) {
            // A band along the edge counts as neither, as rounding may put its pixels on either
            // side: with left at 200, columns 198 to 201 are left out.
            const bool in = x > left + 1 && x < right - 1 && y > top + 1 && y < bottom - 1;
            const bool out = x < left - 2 || x > right + 2 || y < top - 2 || y > bottom + 2;
            const unsigned char* a = first.at(x, y);
            const unsigned char* b = second.at(x, y);
            const bool changed = a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
            inside += in;
            changedInside += in && changed;
            changedOutside += out && changed;
        }

    EXPECT_EQ(changedOutside, 0);
    EXPECT_GT(changedInside, inside / 2);

    // The road shows through: inside the rectangle the picture without water and the one with it rise and fall
    // together (the dashes and the grain of the road), though the water changed every pixel.
    core->scene->objects->remove(found);
    // No update runs before this picture, and first can still serve as the wet one although it is
    // thirty updates older, since the water is all that has moved.
    const std::string dry = folder + "/water_removed.png";
    ASSERT_TRUE(renderToPng(dry));
    const WaterPicture floor(dry);
    ASSERT_TRUE(floor.pixels);
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0, differing = 0;
    for (int y = static_cast<int>(top) + 2; y < static_cast<int>(bottom) - 2; ++y)
        for (int x = static_cast<int>(left) + 2; x < static_cast<int>(right) - 2; ++x) {
            const unsigned char* wet = first.at(x, y);
            const unsigned char* bare = floor.at(x, y);
            const double a = wet[0] + wet[1] + wet[2];
            const double b = bare[0] + bare[1] + bare[2];
            sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b, n += 1;
            differing += std::fabs(a - b) > 6;
        }
    // Mean of the products less product of the means, then divided by both standard deviations.
    // Brightness 1, 3 against 2, 6 gives 10 - 2 * 4 = 2 over sqrt(1 * 4) = 2, a correlation of 1.
    const double covariance = sab / n - sa / n * sb / n;
    const double correlation = covariance / std::sqrt((saa / n - sa / n * sa / n) * (sbb / n - sb / n * sb / n));
    EXPECT_GT(correlation, 0.3);
    // Needed beside the correlation: water that left no mark would make both pictures equal, and
    // they would correlate perfectly.
    EXPECT_GT(differing, n / 2);
}

} // namespace
