// The car drawn through the game: where the body goes, what each pass draws and sets, and pictures of the content's
// car on a straight road, from behind, from the front and with its shadow.
#include "content/tools/MeshWriter.h"
#include "framework/Graphics/Camera3D.h"
#include "framework/Graphics/Display.h"
#include "framework/Resources/MeshManager.h"
#include "framework/Settings/SettingsStore.h"
#include "framework/Xml/ObjectFactory.h"
#include "framework/Xml/XmlFile.h"
#include "game/Car/Car.h"
#include "game/Car/CarRenderer.h"
#include "game/Hud/HeadsUpDisplay.h"
#include "game/Objects/Camera.h"
#include "game/Objects/ObjectMath.h"
#include "game/Render/GameSceneShader.h"
#include "game/Render/SceneRenderer.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "platform/d3d9/call_observer.h"
#include "platform/testhooks/tick_count.h"
#include "tests/game/Car/CarDrivingLevels.h"
#include "tests/game/GameTestContext.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Game::Matrix4;
using Game::Vector3;

// p x M for a row vector p with w = 1.
Vector3 carPointThrough(const Vector3& p, const Matrix4& m) {
    const float in[4] = {p.x, p.y, p.z, 1.0f};
    float out[3] = {};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            out[c] += in[r] * m.m[4 * r + c];
    return Vector3(out[0], out[1], out[2]);
}

struct CarPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels; // RGBA rows top first

    explicit CarPicture(const std::string& file) {
        int channels = 0;
        if (unsigned char* data = stbi_load(file.c_str(), &width, &height, &channels, 4)) {
            pixels.assign(data, data + static_cast<std::size_t>(width) * height * 4);
            stbi_image_free(data);
        }
    }
    const unsigned char* at(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
    float brightness(int x, int y) const {
        const unsigned char* p = at(x, y);
        return (static_cast<float>(p[0]) + p[1] + p[2]) / 3.0f;
    }
};

// What one pass sent to the device: every call's method and values, and the first four floats of constants.
struct CarCall {
    std::string method;
    const void* object;
    std::array<std::uint32_t, 3> values;
    std::array<float, 4> firstRegister{};
};

class CarRendererGpuTest : public Game::Testing::GameTestContext {
protected:
    void TearDown() override {
        platform::setDeviceCallObserver({});
        platform::testhooks::unpinTickCount();
        if (car)
            Game::releaseReference(car);
        GameTestContext::TearDown();
    }

    // A body model of one triangle spanning the box from low to high, in the test's own models folder.
    void writeBodyModel(const std::string& name, const Vector3& low, const Vector3& high) const {
        std::vector<content::MeshVertex> vertices(3);
        vertices[0].position = {low.x, low.y, low.z};
        vertices[1].position = {high.x, high.y, high.z};
        vertices[2].position = {low.x, high.y, high.z};
        for (content::MeshVertex& vertex : vertices) {
            vertex.color = 0xFFFFFFFFu;
            vertex.normal = {0.0f, 1.0f, 0.0f};
        }
        content::MeshMaterialRecord material{};
        material.values.fill(1.0f);
        const std::vector<std::uint8_t> bytes =
            content::writeMesh(content::singleSubsetMesh(vertices, {0, 1, 2}, material));
        std::filesystem::create_directories(dataFile("TestModels"));
        testing_support::writeFile(dataFile("TestModels/" + name), std::string(bytes.begin(), bytes.end()));
    }

    // An unmanaged car read from the content's element with the given changes.
    void readCar(const std::vector<std::pair<const char*, const char*>>& changes) {
        TiXmlDocument document;
        ASSERT_TRUE(Game::loadXmlFile(KORVALDE_DATA_DIR "/Levels/Car.xml", document));
        TiXmlElement element = *document.RootElement();
        for (const auto& [name, value] : changes)
            element.SetAttribute(name, value);
        car = dynamic_cast<Game::Car*>(Game::ObjectFactory::create(element));
        ASSERT_NE(car, nullptr);
    }

    std::vector<CarCall> callsOf(const std::function<void()>& pass) const {
        std::vector<CarCall> calls;
        Game::Display& display = *window->getDisplay();
        display.beginScene();
        platform::setDeviceCallObserver([&](const platform::DeviceCall& call) {
            CarCall kept{std::string(call.method), call.object, call.values, {}};
            if (call.floats)
                std::copy(call.floats, call.floats + 4, kept.firstRegister.begin());
            calls.push_back(kept);
        });
        pass();
        platform::setDeviceCallObserver({});
        display.endScene();
        return calls;
    }

    static int countOf(const std::vector<CarCall>& calls, const char* method) {
        return static_cast<int>(
            std::count_if(calls.begin(), calls.end(), [&](const CarCall& call) { return call.method == method; }));
    }

    // Draws of one pass of the whole car: the body's subsets and four times the wheel's.
    int carDrawCount() const {
        return static_cast<int>(car->bodyModel.getData()->subsetCount + 4 * car->wheelModel.getData()->subsetCount);
    }

    // The content's car on the straight road, a light map named "Light" over the road and a light off to the +x
    // side; the car settles on its springs.
    void loadCarOnRoad(const std::string& lightMapName = "Light") {
        std::string carElement = Game::Testing::contentCarElement(0.0f, 3.9f, 0.0f, 0.0f);
        const std::string unnamed = "lightMapObjectName=\"\"";
        carElement.replace(carElement.find(unnamed), unnamed.size(), "lightMapObjectName=\"" + lightMapName + "\"");
        std::string level = Game::Testing::carRoadLevel(Game::Testing::carStraightRoad(), false, carElement);
        const std::string extra =
            R"(<LightMap name="Light" position_x="-100" position_z="-300" scale_x="200" scale_z="600")"
            R"( texture="Textures\Track\TestLightMap.dds"/>)"
            "\n"
            R"(<LightMarker position_x="100" position_y="40" position_z="0" scene_ambient_r="0.5")"
            R"( scene_ambient_g="0.5" scene_ambient_b="0.55"/>)"
            "\n"
            R"(<Skybox texture="Textures\Sky.dds" scale_x="500" scale_y="500" scale_z="500"/>)"
            "\n";
        level.insert(level.find("<Camera"), extra);
        // The road drawn, lit through the light map.
        const std::string plain = R"(numSamples="8"/>)";
        for (std::size_t at = level.find(plain); at != std::string::npos; at = level.find(plain, at + 1))
            level.replace(at, plain.size(),
                          R"(numSamples="8" textureRepeats="3" lightMapObjectName="Light")"
                          R"( texDiffuse="Textures\Track\RoadDiffuse.dds" texNormal="Textures\Track\RoadNormal.dds")"
                          R"( texSpecular="Textures\Track\RoadSpecular.dds"/>)");
        const std::string camera = R"(manual_control="false")";
        level.replace(level.find(camera), camera.size(),
                      R"(manual_control="false" follow_offset_y="14" follow_offset_z="-55")");
        writeLevel(level);
        ASSERT_TRUE(core->scene->loadLevel());
        core->mode = 0;
        levelCar = dynamic_cast<Game::Car*>(core->scene->objects->findByName("Car"));
        ASSERT_NE(levelCar, nullptr);
        followingCamera = dynamic_cast<Game::Camera*>(core->scene->objects->findFirstByType("Camera"));
        ASSERT_NE(followingCamera, nullptr);
        ASSERT_TRUE(levelCar->renderer->ready);
        runUpdates(90);
    }

    // A fresh scene renderer with these effects (the renderer reads its settings once).
    void useEffects(bool shadows, bool edges, bool blur) const {
        Game::SettingsStore::setBool("ShadowMappingEnabled", shadows);
        Game::SettingsStore::setBool("EdgeShaderEnabled", edges);
        Game::SettingsStore::setBool("DepthOfFieldEnabled", blur);
        delete core->scene->renderer;
        core->scene->renderer = new Game::SceneRenderer(core->scene);
    }

    // Screen position of a world point in the scene camera's picture of the given size.
    std::array<float, 2> onScreen(const Vector3& p, int width, int height) const {
        const Matrix4 viewProjection = core->scene->camera->getViewProjection();
        const float in[4] = {p.x, p.y, p.z, 1.0f};
        float clip[4] = {};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                clip[c] += in[r] * viewProjection.m[4 * r + c];
        return {(clip[0] / clip[3] * 0.5f + 0.5f) * static_cast<float>(width),
                (0.5f - clip[1] / clip[3] * 0.5f) * static_cast<float>(height)};
    }

    // The pictures to look at stay where the test was started (the test's own data folder goes with it).
    const std::string shotFolder = std::filesystem::current_path().string();
    Game::Car* car = nullptr;      // unmanaged, the test's
    Game::Car* levelCar = nullptr; // the level's
    Game::Camera* followingCamera = nullptr;
    Game::Camera3D camera{{640, 480}, Vector3(0.0f, 20.0f, -60.0f)};
};

// The body's box centre, in model units, moves to the origin before the car's world matrix applies.
TEST_F(CarRendererGpuTest, BodyIsShiftedByItsUnscaledBoxCentre) {
    struct BodyCase {
        const char* file;
        Vector3 low, high;
        float scale;
        Vector3 shift; // model units, before scaling
    };
    const BodyCase cases[] = {
        {"Centred.x", Vector3(-3.0f, -1.0f, -5.0f), Vector3(3.0f, 1.0f, 5.0f), 1.0f, Vector3(0.0f, 0.0f, 0.0f)},
        {"Offset.x", Vector3(0.0f, -1.0f, -5.0f), Vector3(4.0f, 1.0f, 5.0f), 2.0f, Vector3(-1.0f, 0.0f, 0.0f)},
    };
    for (const BodyCase& c : cases) {
        writeBodyModel(c.file, c.low, c.high);
        readCar({{"model_body", (std::string("TestModels\\") + c.file).c_str()}});
        ASSERT_TRUE(car->bodyModel.isLoaded()) << c.file;
        car->scale = Vector3(c.scale, c.scale, c.scale);
        car->position = Vector3(5.0f, 2.0f, -7.0f);
        car->rotation = Game::Matrix3{{0.8f, 0.0f, -0.6f, 0.0f, 1.0f, 0.0f, 0.6f, 0.0f, 0.8f}};
        const Matrix4 body = car->renderer->getBodyWorldMatrix();
        const Matrix4 world = car->getWorldMatrix();
        for (const Vector3& p : {Vector3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 2.0f, 3.0f), c.high}) {
            const Vector3 drawn = carPointThrough(p, body);
            const Vector3 expected = carPointThrough(Game::addVectors(p, c.shift), world);
            EXPECT_NEAR(drawn.x, expected.x, 1e-5f) << c.file;
            EXPECT_NEAR(drawn.y, expected.y, 1e-5f) << c.file;
            EXPECT_NEAR(drawn.z, expected.z, 1e-5f) << c.file;
        }
        Game::releaseReference(car);
    }
}

// A cube map that fails to load keeps the car undrawn in both passes, though both models loaded; once it loads
// the car is ready.
TEST_F(CarRendererGpuTest, WithoutItsCubeMapTheCarDrawsNothing) {
    readCar({{"cubeMap", "Textures\\NoSuchCube.dds"}});
    ASSERT_TRUE(car->bodyModel.isLoaded() && car->wheelModel.isLoaded());
    EXPECT_FALSE(car->renderer->ready);
    Game::GameSceneShader_Depth depth;
    ASSERT_TRUE(depth.isValid());
    EXPECT_TRUE(callsOf([&] {
                    car->render(&camera);
                    car->renderDepth(&camera, &depth);
                }).empty());
    TiXmlElement again("Car");
    again.SetAttribute("cubeMap", "Textures\\Reflection.dds");
    car->readXml(again);
    EXPECT_TRUE(car->renderer->ready);
    EXPECT_EQ(countOf(callsOf([&] { car->render(&camera); }), "DrawIndexedPrimitive"), carDrawCount());
}

// The depth pass sets the depth shader's transform once for the body and once per wheel, and nothing else: no
// shader, texture or pixel constant.
TEST_F(CarRendererGpuTest, DepthPassSetsOnlyTheTransform) {
    readCar({});
    ASSERT_TRUE(car->renderer->ready);
    Game::GameSceneShader_Depth depth;
    ASSERT_TRUE(depth.isValid());
    depth.select();
    const std::vector<CarCall> calls = callsOf([&] { car->renderDepth(&camera, &depth); });
    EXPECT_EQ(countOf(calls, "DrawIndexedPrimitive"), carDrawCount());
    for (const char* method : {"SetTexture", "SetPixelShaderConstantF", "SetVertexShader", "SetPixelShader"})
        EXPECT_EQ(countOf(calls, method), 0) << method;
    std::vector<std::uint32_t> registers;
    for (const CarCall& call : calls)
        if (call.method == "SetVertexShaderConstantF") {
            EXPECT_EQ(call.values[1], 4u);
            registers.push_back(call.values[0]);
        }
    EXPECT_EQ(registers, std::vector<std::uint32_t>(5, registers.empty() ? 0 : registers.front()));
}

// The light map's placement and texture reach the shaders only when the named object is a light map whose texture
// loaded; otherwise those constants are left alone and the car still draws.
TEST_F(CarRendererGpuTest, LightMapConstantsAreSetOnlyForALoadedLightMap) {
    writeLevel(R"(<Level>
<LightMap name="Light" position_x="-100" position_y="0" position_z="-300" scale_x="200" scale_z="600"
  texture="Textures\Track\TestLightMap.dds"/>
<LightMap name="Unlit" position_x="-100" position_y="0" position_z="-300" scale_x="200" scale_z="600"
  texture="Textures\NoSuchLightMap.dds"/>
<SplinePoint name="NotALightMap" position_x="-100" position_y="0" position_z="-300"/>
</Level>
)");
    ASSERT_TRUE(core->scene->loadLevel());
    readCar({});
    ASSERT_TRUE(car->renderer->ready);
    core->scene->objects->add(car);
    struct LightMapCase {
        const char* name;
        bool applied;
    };
    for (const LightMapCase& c :
         {LightMapCase{"Light", true}, LightMapCase{"Unlit", false}, LightMapCase{"NotALightMap", false},
          LightMapCase{"Nobody", false}, LightMapCase{"", false}}) {
        car->lightMapObjectName = c.name;
        const std::vector<CarCall> calls = callsOf([&] { car->renderer->render(&camera); });
        const auto placed = std::count_if(calls.begin(), calls.end(), [](const CarCall& call) {
            return call.method == "SetVertexShaderConstantF" &&
                   call.firstRegister == std::array<float, 4>{-100.0f, 0.0f, -300.0f, 1.0f};
        });
        const UINT stage = car->renderer->bodyConstants[Game::CarRenderer::texLightMap].getSamplerIndex();
        const auto bound = std::count_if(calls.begin(), calls.end(), [&](const CarCall& call) {
            return call.method == "SetTexture" && call.values[0] == stage && call.object;
        });
        EXPECT_EQ(placed, c.applied ? 1 : 0) << c.name;
        EXPECT_EQ(bound, c.applied ? 2 : 0) << c.name << ": body and wheels";
        EXPECT_EQ(countOf(calls, "DrawIndexedPrimitive"), carDrawCount()) << c.name;
    }
    core->scene->objects->remove(car);
}

// From the driver's seat the car is not drawn at all: not in the colour pass, the depth pass or the shadow pass.
// From behind, each of the three draws the whole car once.
TEST_F(CarRendererGpuTest, SeenFromInsideTheCarDrawsNothingInAnyPass) {
    useEffects(true, true, true);
    loadCarOnRoad();
    ASSERT_TRUE(core->scene->renderer->ready);
    // Only the car's draws: everything else but the camera and the light map goes.
    std::vector<Game::GameObjectBase*> objects;
    core->scene->objects->listAll(objects);
    for (Game::GameObjectBase* object : objects) {
        const std::string type = object->getTypeName();
        if (type != "Car" && type != "Camera" && type != "LightMap")
            core->scene->objects->remove(object);
    }
    car = levelCar;
    Game::addReference(car);
    const int perPass = carDrawCount();
    for (const auto& [mode, expected] : {std::pair{1, 3 * perPass}, std::pair{0, 0}}) {
        followingCamera->viewMode = mode;
        const std::vector<CarCall> calls = callsOf([&] { core->scene->renderer->render(); });
        EXPECT_EQ(countOf(calls, "DrawIndexedPrimitive"), expected) << "view mode " << mode;
    }
}

// Pictures of the car looked at: from behind and from the front, and with its shadow, which falls on the road on
// the side away from the light.
TEST_F(CarRendererGpuTest, PicturesFromBehindAndFront) {
    platform::testhooks::pinTickCount(1000);
    useEffects(true, true, false);
    loadCarOnRoad();
    core->scene->hud->ready = false;
    struct View {
        int mode;
        const char* file;
    };
    for (const View& view : {View{1, "car_behind.png"}, View{2, "car_front.png"}}) {
        followingCamera->viewMode = view.mode;
        runUpdates(30);
        const std::string file = shotFolder + "/" + view.file;
        ASSERT_TRUE(renderToPng(file));
        const CarPicture picture(file);
        ASSERT_FALSE(picture.pixels.empty());
        // The paint is red: many clearly red pixels around the car's centre on the screen.
        const auto centre = onScreen(levelCar->position, picture.width, picture.height);
        int red = 0;
        for (int y = std::max(0, static_cast<int>(centre[1]) - 60);
             y < std::min(picture.height, static_cast<int>(centre[1]) + 60); ++y)
            for (int x = std::max(0, static_cast<int>(centre[0]) - 120);
                 x < std::min(picture.width, static_cast<int>(centre[0]) + 120); ++x) {
                const unsigned char* p = picture.at(x, y);
                red += p[0] > p[1] + 40 && p[0] > p[2] + 40;
            }
        EXPECT_GT(red, 1500) << view.file;
    }
}

TEST_F(CarRendererGpuTest, ShadowDarkensTheRoadBesideTheCarAwayFromTheLight) {
    platform::testhooks::pinTickCount(1000);
    useEffects(false, false, false);
    loadCarOnRoad();
    core->scene->hud->ready = false;
    // Straight down from 150 above the car: rows right (x), up (-z), back (y).
    Game::Camera3D& sceneCamera = *core->scene->camera;
    const Vector3 at = levelCar->position;
    sceneCamera.position = Vector3(at.x, 150.0f, at.z);
    sceneCamera.orientation = Matrix4::identity();
    const float rows[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            sceneCamera.orientation.m[4 * r + c] = rows[3 * r + c];
    const std::string folder = std::filesystem::current_path().string();
    ASSERT_TRUE(renderToPng(folder + "/unshadowed.png"));
    useEffects(true, false, false);
    ASSERT_TRUE(core->scene->renderer->ready);
    const std::string shadowed = shotFolder + "/car_shadow_from_above.png";
    ASSERT_TRUE(renderToPng(shadowed));
    const CarPicture without(folder + "/unshadowed.png");
    const CarPicture with(shadowed);
    ASSERT_FALSE(without.pixels.empty() || with.pixels.empty());
    // The light stands at +x, 40 up: the car's shadow lies on the road 11 to 18 units to its -x side.
    const auto mean = [&](const CarPicture& picture, float x0, float x1) {
        float sum = 0.0f;
        int count = 0;
        for (float x = x0; x <= x1; x += 1.0f)
            for (float z = -6.0f; z <= 6.0f; z += 1.0f) {
                const auto p = onScreen(Vector3(at.x + x, 0.0f, at.z + z), picture.width, picture.height);
                sum += picture.brightness(static_cast<int>(p[0]), static_cast<int>(p[1]));
                ++count;
            }
        return sum / static_cast<float>(count);
    };
    const float shadowSide = mean(with, -18.0f, -11.0f), litSide = mean(with, 11.0f, 18.0f);
    const float shadowSideBefore = mean(without, -18.0f, -11.0f), litSideBefore = mean(without, 11.0f, 18.0f);
    EXPECT_LT(shadowSide, 0.75f * shadowSideBefore);
    EXPECT_NEAR(litSide, litSideBefore, 0.05f * litSideBefore);
    EXPECT_LT(shadowSide / litSide, 0.75f * (shadowSideBefore / litSideBefore));
}

} // namespace
