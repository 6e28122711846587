/*
 * Loads a small closed track into a real scene and checks what the road and rail objects do on the
 * graphics device. Level text built in memory is written and loaded through the fixture, which
 * also places the camera, and the tests then fetch the live objects from the scene by type name.
 * Results are judged in two ways: by averaging the colours of a rendered picture read back from
 * disk, or by recording the device calls made during one draw. The recording goes through one
 * observer shared by the whole process, so it has to be cleared before the locals it writes to go
 * out of scope.
 */
#include "game/Objects/GuardRail.h"
#include "game/Objects/LightMap.h"
#include "game/Objects/TrackSegment.h"

#include "framework/Graphics/Camera3D.h"
#include "game/Render/GameSceneShader.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "platform/d3d9/call_observer.h"
#include "tests/game/GameTestContext.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A picture read back from its PNG file, RGBA.
struct TrackPicture {
    // Asking for 4 channels makes stb_image deliver four bytes per pixel whatever the file holds,
    // and channels receives the file's own count. A file that cannot be opened gives a null buffer
    // and leaves the size at 0 by 0, so the loop in meanOfDrawn does not run.
    explicit TrackPicture(const std::string& file) : pixels(stbi_load(file.c_str(), &width, &height, &channels, 4)) {}
    ~TrackPicture() { stbi_image_free(pixels); }
    // The buffer has one owner: a copy would free the same pixels a second time.
    TrackPicture(const TrackPicture&) = delete;
    TrackPicture& operator=(const TrackPicture&) = delete;

    // Mean red, green and blue (0 to 255) over the pixels that are not black background.
    void meanOfDrawn(double mean[3], int& drawn) const {
        // Both results are reset here, so the caller need not initialise what it passes in.
        mean[0] = mean[1] = mean[2] = 0.0;
        drawn = 0;
        for (int i = 0; i < width * height; ++i) {
            // The index is widened before it is multiplied by the four bytes of a pixel.
            const unsigned char* p = pixels + static_cast<std::size_t>(i) * 4;
            // The three colours are summed and alpha is ignored. A pixel of 1, 2, 2 gives 5 and
            // counts as background, while 2, 2, 2 gives 6 and is kept.
            if (p[0] + p[1] + p[2] < 6)
                continue;
            ++drawn;
            for (int c = 0; c < 3; ++c)
                mean[c] += p[c];
        }
        // A picture with nothing drawn reports black instead of dividing by zero.
        for (int c = 0; c < 3; ++c)
            mean[c] = drawn ? mean[c] / drawn : 0.0;
    }

    // These must stay declared before pixels. Members are initialised in declaration order, so the
    // zeros are set first and stbi_load then writes the real size over them; the other way round
    // the zeros would wipe it.
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels;
};

// A closed loop of eight spline points per edge (left outside at radius 110, right inside at 90), eight road
// segments, a rail on each side, a light map over the loop and a light marker above it.
std::string loopLevel(const char* lightColor) {
    std::string level = "<Level>\n";
    const float pi = 3.14159265f;
    for (const char* edge : {"L", "R"})
        for (int k = 0; k < 8; ++k) {
            // The radii differ by 20, which is the width of the road at the spline points.
            const float radius = edge[0] == 'L' ? 110.0f : 90.0f;
            // Points lie 45 degrees apart: L0 is at x = 110, z = 0 and L2 at x = 0, z = 110,
            // within rounding.
            const float angle = static_cast<float>(k) * pi / 4.0f;
            char line[256];
            // The neighbour numbers wrap round to close the loop. Adding 7 instead of subtracting
            // 1 keeps the remainder from going negative: point 0 gets 7 before it and 1 after it,
            // and point 7 gets 6 and 0.
            std::snprintf(line, sizeof line,
                          "<SplinePoint name=\"%s%d\" prev=\"%s%d\" next=\"%s%d\" position_x=\"%f\" position_y=\"0\" "
                          "position_z=\"%f\"/>\n",
                          edge, k, edge, (k + 7) % 8, edge, (k + 1) % 8, radius * std::cos(angle),
                          radius * std::sin(angle));
            level += line;
        }
    const std::string road = R"( texDiffuse="Textures\Track\RoadDiffuse.dds" texNormal="Textures\Track\RoadNormal.dds")"
                             R"( texSpecular="Textures\Track\RoadSpecular.dds" lightMapObjectName="Light")";
    const std::string rail = R"( texDiffuse="Textures\Track\RailDiffuse.dds" texNormal="Textures\Track\RailNormal.dds")"
                             R"( texSpecular="Textures\Track\RailSpecular.dds" lightMapObjectName="Light")";
    for (int k = 0; k < 8; ++k) {
        // Road k starts at Lk and Rk and runs to the points those name as next, so the eight
        // segments join end to end.
        level += "<TrackSegment name=\"road" + std::to_string(k) + "\" sl=\"L" + std::to_string(k) + "\" sr=\"R" +
                 std::to_string(k) + "\" numSamples=\"16\" textureRepeats=\"4\"" + road + "/>\n";
        level += "<GuardRail spline=\"L" + std::to_string(k) +
                 "\" scale_y=\"3\" numSamples=\"16\" textureRepeats=\"8\"" + rail + "/>\n";
        // The inner rails differ from the outer ones in the edge they follow and in setting
        // invert.
        level += "<GuardRail spline=\"R" + std::to_string(k) + "\" scale_y=\"3\" invert=\"true\" numSamples=\"16\"" +
                 " textureRepeats=\"8\"" + rail + "/>\n";
    }
    // From -120 with a size of 240 the map reaches 120 on x and z, so the outer edge at radius 110
    // lies inside it.
    level += R"(<LightMap name="Light" position_x="-120" position_z="-120" scale_x="240" scale_z="240")"
             R"( texture="Textures\Track\TestLightMap.dds"/>)";
    // The caller supplies the light's colour, but the ambient part stays grey at 0.3. Even under a
    // pure red light the scene therefore keeps some green and blue.
    level += std::string(R"(<LightMarker position_x="0" position_y="150" position_z="0" )") + lightColor +
             R"( scene_ambient_r="0.3" scene_ambient_g="0.3" scene_ambient_b="0.3"/>)";
    level += "\n</Level>\n";
    return level;
}

// Fixture that owns the path from level text to a placed camera and removes the device observer
// after each test.
class TrackGpuTest : public Game::Testing::GameTestContext {
protected:
    // The folder is stored as a full path while the fixture is being constructed, so a working
    // directory changed later, in SetUp for instance, does not move the pictures.
    TrackGpuTest() : shotFolder(std::filesystem::current_path().string()) {}
    void TearDown() override {
        // Cleared before the base class tears down, so device calls made there cannot reach a
        // recording lambda whose locals are gone.
        platform::setDeviceCallObserver({});
        GameTestContext::TearDown();
    }
    // Loads the loop and looks down on it from above and behind its near side, so road and rails both show.
    void loadLoop(const char* lightColor) {
        writeLevel(loopLevel(lightColor));
        ASSERT_TRUE(core->scene->loadLevel());
        core->mode = 0;
        Game::Camera3D& camera = *core->scene->camera;
        camera.position = Game::Vector3(0.0f, 170.0f, -230.0f);
        camera.orientation = Game::Matrix4::identity();
        // Rows right, up, back: back points from the loop's centre to the eye, the camera looks along -back.
        const float length = std::sqrt(170.0f * 170.0f + 230.0f * 230.0f);
        // The eye is about 286 units from the centre, which makes back roughly (0, 0.594, -0.804).
        // Up is then (0, 0.804, 0.594), at right angles to it, and right crossed with up gives
        // back again.
        const float back[3] = {0.0f, 170.0f / length, -230.0f / length};
        const float rows[9] = {-1.0f, 0.0f, 0.0f, 0.0f, -back[2], back[1], back[0], back[1], back[2]};
        // Only the upper 3 by 3 part is replaced; the fourth row and column keep their identity
        // values.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                camera.orientation.m[4 * r + c] = rows[3 * r + c];
    }
    // The type name and T must agree: an object of another class would come back as a null entry,
    // since dynamic_cast is not checked here.
    template <class T> std::vector<T*> objectsOf(const char* type) const {
        std::vector<Game::GameObjectBase*> listed;
        core->scene->objects->listByType(type, listed);
        std::vector<T*> typed;
        for (Game::GameObjectBase* object : listed)
            typed.push_back(dynamic_cast<T*>(object));
        return typed;
    }
    std::string shotFolder;
};

TEST_F(TrackGpuTest, ALoopOfRoadAndRailsIsReadyAndItsRoadTakesTheLightsColour) {
    loadLoop(R"(light_color_r="1" light_color_g="1" light_color_b="1")");
    const auto segments = objectsOf<Game::TrackSegment>("TrackSegment");
    const auto rails = objectsOf<Game::GuardRail>("GuardRail");
    // Eight spans give eight segments, and a rail on both edges of each gives sixteen.
    ASSERT_EQ(segments.size(), 8u);
    ASSERT_EQ(rails.size(), 16u);
    for (const Game::TrackSegment* segment : segments)
        EXPECT_TRUE(segment->ready) << segment->name;
    for (const Game::GuardRail* rail : rails)
        EXPECT_TRUE(rail->ready) << rail->spline;
    const std::string white = shotFolder + "/track_loop_white.png";
    ASSERT_TRUE(renderToPng(white));
    double whiteMean[3];
    int whiteDrawn = 0;
    TrackPicture(white).meanOfDrawn(whiteMean, whiteDrawn);
    // The threshold is 15360 pixels, a twentieth of a 640 by 480 picture. It also keeps the colour
    // checks below from passing on a nearly empty view.
    EXPECT_GT(whiteDrawn, 640 * 480 / 20) << "the loop covers a good part of the view";

    // The level is loaded afresh with another light. The segments and rails fetched above belong
    // to the first load and are not used from here on.
    loadLoop(R"(light_color_r="1" light_color_g="0" light_color_b="0")");
    const std::string red = shotFolder + "/track_loop_red.png";
    ASSERT_TRUE(renderToPng(red));
    double redMean[3];
    int redDrawn = 0;
    TrackPicture(red).meanOfDrawn(redMean, redDrawn);
    // A ratio is tested instead of zero green and blue, because the grey ambient light still adds
    // to those channels.
    EXPECT_GT(redMean[0], 1.5 * redMean[1]) << "a red light makes the road red";
    EXPECT_GT(redMean[0], 1.5 * redMean[2]);
    // The tolerance follows the brightness: a mean red of 120 lets green differ by 24.
    EXPECT_NEAR(whiteMean[0], whiteMean[1], 0.2 * whiteMean[0]) << "a white light leaves the road grey";
}

// The depth pass: the road biases the depth shader for its draw and puts it back; the rail leaves the bias; both
// return to counter-clockwise culling.
TEST_F(TrackGpuTest, DepthPassBiasesOnlyTheRoadAndRestoresCulling) {
    loadLoop(R"(light_color_r="1")");
    Game::GameSceneShader_Depth depthShader;
    ASSERT_TRUE(depthShader.isValid());
    const auto segments = objectsOf<Game::TrackSegment>("TrackSegment");
    const auto rails = objectsOf<Game::GuardRail>("GuardRail");
    struct Seen {
        std::vector<float> biases;
        std::vector<std::uint32_t> cullModes;
        int draws = 0;
    };
    // Records the calls of a single renderDepth. The observer holds a reference to seen, so it is
    // removed before seen is returned.
    const auto watch = [&](Game::GameObjectBase* object) {
        Seen seen;
        platform::setDeviceCallObserver([&seen](const platform::DeviceCall& call) {
            // For this call the first value is the start register, so just writes beginning at
            // register 0 count, and of those the first float is kept as the bias.
            if (call.method == "SetPixelShaderConstantF" && call.values[0] == 0 && call.floats)
                seen.biases.push_back(call.floats[0]);
            else if (call.method == "SetRenderState" && call.values[0] == D3DRS_CULLMODE)
                seen.cullModes.push_back(call.values[1]);
            else if (call.method == "DrawIndexedPrimitive")
                ++seen.draws;
        });
        object->renderDepth(core->scene->camera, &depthShader);
        platform::setDeviceCallObserver({});
        return seen;
    };
    const Seen road = watch(segments[0]);
    // The order matters as well as the values: 50 is set for the draw and 0 is put back. A missing
    // reset would leave the bias in force for whatever is drawn next with the same shader.
    EXPECT_EQ(road.biases, (std::vector<float>{50.0f, 0.0f}));
    EXPECT_EQ(road.cullModes, (std::vector<std::uint32_t>{D3DCULL_NONE, D3DCULL_CCW}));
    EXPECT_EQ(road.draws, 1);
    const Seen rail = watch(rails[0]);
    EXPECT_TRUE(rail.biases.empty());
    EXPECT_EQ(rail.cullModes, (std::vector<std::uint32_t>{D3DCULL_NONE, D3DCULL_CCW}));
    EXPECT_EQ(rail.draws, 1);
}

TEST_F(TrackGpuTest, ANewDiffuseTextureReloadsWithoutRebuildingAndMissingTexturesLeaveItUnready) {
    loadLoop(R"(light_color_r="1")");
    Game::TrackSegment* segment = objectsOf<Game::TrackSegment>("TrackSegment")[0];
    // Kept for comparison by address: a replaced buffer would show that the mesh had been built
    // again.
    const Game::VertexBuffer* buffer = segment->vertexBuffer;
    TiXmlElement element("TrackSegment");
    element.SetAttribute("texDiffuse", "Textures\\Track\\RailDiffuse.dds");
    segment->readXml(element);
    // The name comes back in lower case although the attribute was written in mixed case.
    EXPECT_EQ(segment->texDiffuse.getName(), "textures\\track\\raildiffuse.dds");
    EXPECT_EQ(segment->vertexBuffer, buffer) << "the mesh was not rebuilt";
    EXPECT_TRUE(segment->ready);
    element.SetAttribute("texDiffuse", "Textures\\Track\\Missing.dds");
    segment->readXml(element);
    // Readiness depends on the textures too, while the geometry built earlier stays in place.
    EXPECT_FALSE(segment->ready) << "a texture that does not load keeps the segment from drawing";
    EXPECT_FALSE(segment->positions.empty());
}

// The light map's placement reaches the road's vertex shader as four-float registers; a road whose light-map
// name finds a spline point sets none of them.
TEST_F(TrackGpuTest, TheNamedLightMapsPlacementReachesTheRoadsShaderAndASplinePointsNameSetsNone) {
    loadLoop(R"(light_color_r="1")");
    Game::LightMap* lightMap = objectsOf<Game::LightMap>("LightMap")[0];
    // The placement is changed after loading, so the expected values can reach the shader only if
    // the road reads the light map when it draws.
    lightMap->position = Game::Vector3(10.0f, 0.0f, 20.0f);
    lightMap->scale = Game::Vector3(100.0f, 1.0f, 50.0f);
    const auto segments = objectsOf<Game::TrackSegment>("TrackSegment");
    // L1 exists in the level but is a spline point, so the name lookup succeeds with an object of
    // the wrong type.
    segments[1]->lightMapObjectName = "L1";
    // Splits each vertex shader upload into its registers. The second value is the register count,
    // so a call that sets two registers adds two entries of four floats.
    const auto registersSet = [&](Game::GameObjectBase* object) {
        std::vector<std::vector<float>> registers;
        platform::setDeviceCallObserver([&registers](const platform::DeviceCall& call) {
            if (call.method != "SetVertexShaderConstantF" || !call.floats)
                return;
            for (std::uint32_t r = 0; r < call.values[1]; ++r)
                registers.emplace_back(call.floats + 4 * r, call.floats + 4 * r + 4);
        });
        object->render(core->scene->camera);
        platform::setDeviceCallObserver({});
        return registers;
    };
    // In order: the position, the x and z directions, then the x and z extents, each extent alone
    // in the first float of its register.
    const std::vector<std::vector<float>> placement = {{10.0f, 0.0f, 20.0f, 1.0f},
                                                       {1.0f, 0.0f, 0.0f, 1.0f},
                                                       {0.0f, 0.0f, 1.0f, 1.0f},
                                                       {100.0f, 0.0f, 0.0f, 0.0f},
                                                       {50.0f, 0.0f, 0.0f, 0.0f}};
    const auto lit = registersSet(segments[0]);
    const auto unlit = registersSet(segments[1]);
    // Without this the absence checks below would also pass for a road that had drawn nothing.
    ASSERT_FALSE(unlit.empty()) << "the second road drew";
    for (const std::vector<float>& value : placement) {
        const std::string label = std::to_string(value[0]) + " " + std::to_string(value[1]) + " " +
                                  std::to_string(value[2]) + " " + std::to_string(value[3]);
        // The floats are compared exactly, but neither the register number nor the order of the
        // uploads is checked.
        EXPECT_NE(std::find(lit.begin(), lit.end(), value), lit.end()) << label;
        EXPECT_EQ(std::find(unlit.begin(), unlit.end(), value), unlit.end()) << label;
    }
}

} // namespace
