#include "framework/Graphics/Camera3D.h"
#include "framework/Graphics/Display.h"
#include "framework/Graphics/VertexDeclaration.h"
#include "framework/Resources/ShaderConstant.h"
#include "framework/Resources/ShaderManager.h"
#include "framework/Resources/TextureManager.h"
#include "framework/Settings/SettingsStore.h"
#include "game/Core/GameGraphicsResources.h"
#include "game/Hud/HeadsUpDisplay.h"
#include "game/Objects/Skybox.h"
#include "game/Render/GameSceneShader.h"
#include "game/Render/SceneRenderer.h"
#include "game/Scene/GameObjectBase.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "platform/testhooks/frame_counter.h"
#include "tests/game/GameTestContext.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Game::Camera3D;
using Game::Vector3;

// A box or the ground, drawn in world coordinates with the game's plain shaders: boxes flat-shaded per face in
// their colour, the ground textured. Only a caster draws into the light's depth map.
class PictureShape : public Game::GameObjectBase {
public:
    struct Vertex {
        float x, y, z;
        float r, g, b, a;
        float u, v;
    };

    PictureShape(Vector3 low, Vector3 high, std::array<float, 3> colour, bool ground, bool caster)
        : ground(ground), caster(caster) {
        Game::GameGraphicsResources& resources = *Game::GameGraphicsResources::instance;
        vertexShader =
            resources.vertexShaders->getShader(ground ? "Shaders\\textured.vsh.bin" : "Shaders\\colored.vsh.bin");
        pixelShader =
            resources.pixelShaders->getShader(ground ? "Shaders\\textured.psh.bin" : "Shaders\\colored.psh.bin");
        if (ground)
            texture = resources.textures->getTexture("Textures\\Menu\\Bg.dds");
        transform = Game::ShaderConstant::fromVertexShader(vertexShader, "Transform");
        const std::uint8_t kinds[] = {Game::VertexPosition, Game::VertexColor, Game::VertexTexCoord};
        const std::uint8_t types[] = {Game::VertexFloat3, Game::VertexFloat4, Game::VertexFloat2};
        declaration = Game::VertexDeclaration(Game::GameCore::instance->window->getDisplay(), 3, kinds, types);
        // Faces by axis and side, each with its own shade, so that neighbouring faces differ.
        const float shades[6] = {0.75f, 0.55f, 1.0f, 0.4f, 0.9f, 0.65f};
        for (int face = 0; face < 6; ++face) {
            const int axis = face / 2;
            const bool upper = face % 2 == 0;
            const int a = (axis + 1) % 3, b = (axis + 2) % 3;
            const std::uint32_t first = static_cast<std::uint32_t>(vertices.size());
            for (int corner = 0; corner < 4; ++corner) {
                float p[3];
                p[axis] = upper ? (&high.x)[axis] : (&low.x)[axis];
                p[a] = (corner == 1 || corner == 2) ? (&high.x)[a] : (&low.x)[a];
                p[b] = corner >= 2 ? (&high.x)[b] : (&low.x)[b];
                const float shade = ground ? 1.0f : shades[face];
                vertices.push_back({p[0], p[1], p[2], colour[0] * shade, colour[1] * shade, colour[2] * shade, 1.0f,
                                    p[0] / 8.0f, p[2] / 8.0f});
            }
            for (std::uint32_t i : {0u, 1u, 2u, 2u, 3u, 0u})
                indices.push_back(first + i);
        }
    }

    const char* getTypeName() const override { return "PictureShape"; }
    void writeXml(TiXmlElement& element) const override { writeCommonXml(element); }
    void readXml(const TiXmlElement& element) override { readCommonXml(element); }
    bool castsShadow() const override { return caster; }
    // The light looks straight down at the caster from 40 units above it.
    void getShadowView(Camera3D*, const Vector3*, Vector3* at, Game::Matrix3* turn) override {
        *at = Vector3(centre().x, centre().y + 40.0f, centre().z);
        *turn = Game::Matrix3{{1, 0, 0, 0, 0, -1, 0, 1, 0}};
    }
    void render(Camera3D* camera) override {
        Game::bindVertexShader(vertexShader);
        Game::bindPixelShader(pixelShader);
        if (ground)
            Game::bindTextureToStage(texture, 0);
        transform.setMatrix(camera->getViewProjection());
        draw();
    }
    void renderDepth(Camera3D* camera, Game::GameSceneShader_Depth* shader) override {
        // The broad ground would outline its own far rows, as a road does.
        if (ground)
            shader->depthBias.setFloat(500.0f);
        shader->transform.setMatrix(camera->getViewProjection());
        draw();
        shader->depthBias.setFloat(0.0f);
    }

    Vector3 centre() const {
        return Vector3((vertices[0].x + vertices[6].x) / 2, (vertices[0].y + vertices[6].y) / 2,
                       (vertices[0].z + vertices[6].z) / 2);
    }

protected:
    void draw() const {
        IDirect3DDevice9* device = declaration.device;
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetVertexDeclaration(declaration.declaration);
        Game::GameCore::instance->window->getDisplay()->setVertexBuffer(nullptr, 0);
        Game::GameCore::instance->window->getDisplay()->setIndexBuffer(nullptr);
        device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size()),
                                       static_cast<UINT>(indices.size() / 3), indices.data(), D3DFMT_INDEX32,
                                       vertices.data(), sizeof(Vertex));
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    }

private:
    bool ground;
    bool caster;
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    Game::VertexShaderHandle vertexShader;
    Game::PixelShaderHandle pixelShader;
    Game::TextureHandle texture;
    Game::ShaderConstant transform;
    Game::VertexDeclaration declaration;
};

// A box drawn only in the transparent pass, as a tree's crown is: it is tested against the depth the opaque
// pass left, which must be the right way up whichever target that pass drew into.
class PictureCrown : public PictureShape {
public:
    PictureCrown(Vector3 low, Vector3 high, std::array<float, 3> colour)
        : PictureShape(low, high, colour, false, false) {}
    void render(Camera3D*) override {}
    void renderDepth(Camera3D*, Game::GameSceneShader_Depth*) override {}
    void renderTransparent(Camera3D* camera) override { PictureShape::render(camera); }
};

// The manager takes its own reference; the test's goes at once, and the object lives on in the manager.
template <class T> T* addToScene(Game::GameObjectManager& objects, T* object) {
    objects.add(object);
    T* kept = object;
    Game::releaseReference(object);
    return kept;
}

struct ScenePicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels; // RGBA rows top first

    const unsigned char* at(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
    float brightness(int x, int y) const {
        const unsigned char* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
        return (static_cast<float>(p[0]) + p[1] + p[2]) / 3.0f;
    }
    // Mean brightness of the square of side 2 r + 1 around (x, y).
    float patch(int x, int y, int r) const {
        float sum = 0.0f;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                sum += brightness(x + dx, y + dy);
        return sum / static_cast<float>((2 * r + 1) * (2 * r + 1));
    }
};

ScenePicture loadScenePicture(const std::string& file) {
    ScenePicture picture;
    int channels = 0;
    unsigned char* data = stbi_load(file.c_str(), &picture.width, &picture.height, &channels, 4);
    if (data) {
        picture.pixels.assign(data, data + static_cast<std::size_t>(picture.width) * picture.height * 4);
        stbi_image_free(data);
    }
    return picture;
}

struct PictureEffects {
    bool shadows;
    bool edges;
    bool blur;
    std::string name() const {
        std::string text = std::string(shadows ? "S" : "") + (edges ? "E" : "") + (blur ? "D" : "");
        return text.empty() ? "none" : text;
    }
};

// The test scene: a textured ground, boxes at three distances, a floating box that casts a shadow straight
// down, and the sky box, seen by a level camera 5 units above the ground looking along -z.
class SceneRendererPictureGpuTest : public Game::Testing::GameTestContext {
protected:
    void SetUp() override {
        GameTestContext::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        core->mode = 0;
        core->scene->hud->ready = false; // its dials would cover the near box the pictures are measured on
        Game::GameObjectManager& objects = *core->scene->objects;
        TiXmlElement skyElement("Skybox");
        skyElement.SetAttribute("texture", "Textures\\Sky.dds");
        skyElement.SetAttribute("scale_x", "500");
        skyElement.SetAttribute("scale_y", "500");
        skyElement.SetAttribute("scale_z", "500");
        auto* sky = new Game::Skybox();
        sky->readXml(skyElement);
        addToScene(objects, sky);
        addToScene(objects, new PictureShape({-400, -1, -3900}, {400, 0, 30}, {1.0f, 1.4f, 1.0f}, true, false));
        addToScene(objects, new PictureShape({-4, 0, -14}, {-1, 3, -11}, {0.9f, 0.3f, 0.2f}, false, false));
        addToScene(objects, new PictureShape({3, 0, -42}, {7, 4, -38}, {0.2f, 0.7f, 0.3f}, false, false));
        addToScene(objects, new PictureShape({-700, 0, -3000}, {-300, 400, -2600}, {0.9f, 0.3f, 0.2f}, false, false));
        addToScene(objects, new PictureShape({2, 2.5f, -21}, {4, 4.5f, -19}, {0.3f, 0.3f, 0.9f}, false, true));
        // Above the horizon, where the rows mirrored would hold the near ground.
        addToScene(objects, new PictureCrown({-7, 7, -21}, {-4, 10, -18}, {1.0f, 0.1f, 0.1f}));
        Camera3D& camera = *core->scene->camera;
        camera.position = Vector3(0, 5, 0);
        camera.orientation = Game::Matrix4::identity();
        camera.width = 640;
        camera.height = 480;
    }

    void useEffects(const PictureEffects& effects) {
        Game::SettingsStore::setBool("ShadowMappingEnabled", effects.shadows);
        Game::SettingsStore::setBool("EdgeShaderEnabled", effects.edges);
        Game::SettingsStore::setBool("DepthOfFieldEnabled", effects.blur);
        delete core->scene->renderer;
        core->scene->renderer = new Game::SceneRenderer(core->scene);
        ASSERT_TRUE(core->scene->renderer->ready);
    }

    ScenePicture shoot(const std::string& name) {
        const char* keep = std::getenv("KORVALDE_SCENE_PICTURES");
        const std::string file = (keep ? std::string(keep) : data.path()) + "/" + name + ".png";
        EXPECT_TRUE(renderToPng(file));
        return loadScenePicture(file);
    }

    // Where a world point lands on the 640 x 480 picture.
    std::array<int, 2> pixelOf(Vector3 p) const {
        const Camera3D& camera = *core->scene->camera;
        const Game::Matrix4 m = camera.getViewProjection();
        float c[4] = {};
        const float in[4] = {p.x, p.y, p.z, 1.0f};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                c[j] += in[i] * m.m[i * 4 + j];
        return {static_cast<int>(std::lround((c[0] / c[3] * 0.5f + 0.5f) * 640.0f)),
                static_cast<int>(std::lround((0.5f - c[1] / c[3] * 0.5f) * 480.0f))};
    }
};

// A box's left silhouette at its centre row: how dark the edge gets against both sides, and how sharp it is.
struct BoxSilhouette {
    float darkest; // over the three columns around the edge
    float inside;
    float outside;
    float contrast; // the steepest step between columns two apart, near the edge
};

BoxSilhouette boxSilhouetteAt(const ScenePicture& picture, std::array<int, 2> edge) {
    BoxSilhouette s{255.0f, picture.brightness(edge[0] + 4, edge[1]), picture.brightness(edge[0] - 4, edge[1]), 0};
    for (int dx = -1; dx <= 1; ++dx)
        s.darkest = std::min(s.darkest, picture.brightness(edge[0] + dx, edge[1]));
    for (int x = edge[0] - 4; x <= edge[0] + 4; ++x)
        s.contrast =
            std::max(s.contrast, std::abs(picture.brightness(x + 1, edge[1]) - picture.brightness(x - 1, edge[1])));
    return s;
}

TEST_F(SceneRendererPictureGpuTest, EachConfigurationShowsItsEffects) {
    const std::array<int, 2> nearEdge = pixelOf(Vector3(-4, 1.5f, -11));
    const std::array<int, 2> farEdge = pixelOf(Vector3(-700, 200, -2600));
    const std::array<int, 2> shadowSpot = pixelOf(Vector3(3, 0, -20));
    const std::array<int, 2> openGround = pixelOf(Vector3(7, 0, -20)); // the same phase of the ground's texture
    const std::array<int, 2> crown = pixelOf(Vector3(-5.5f, 8.5f, -18));
    ASSERT_GT(farEdge[0], 10);
    std::vector<ScenePicture> plainOf(8);
    for (int code = 0; code < 8; ++code) {
        const PictureEffects effects{(code & 1) != 0, (code & 2) != 0, (code & 4) != 0};
        SCOPED_TRACE(effects.name());
        useEffects(effects);
        const ScenePicture picture = shoot("scene-" + effects.name());
        ASSERT_EQ(picture.width, 640);
        plainOf[static_cast<std::size_t>(code)] = picture;

        const BoxSilhouette nearBox = boxSilhouetteAt(picture, nearEdge);
        if (effects.edges && !effects.blur) {
            EXPECT_LT(nearBox.darkest, std::min(nearBox.inside, nearBox.outside) * 0.6f);
        }
        if (!effects.edges) {
            EXPECT_GE(nearBox.darkest, std::min(nearBox.inside, nearBox.outside) - 2.0f);
        }
        if (effects.blur) {
            EXPECT_LT(boxSilhouetteAt(picture, farEdge).contrast, 0.5f * nearBox.contrast);
        } else {
            EXPECT_GT(boxSilhouetteAt(picture, farEdge).contrast, 0.5f * nearBox.contrast);
        }

        // The crown is red in every configuration, outlines or not.
        const unsigned char* crownPixel = picture.at(crown[0], crown[1]);
        EXPECT_GT(crownPixel[0], 120) << "crown " << int(crownPixel[0]) << "," << int(crownPixel[1]) << ","
                                      << int(crownPixel[2]);
        EXPECT_LT(crownPixel[2], crownPixel[0] / 2);

        const float underCaster = picture.patch(shadowSpot[0], shadowSpot[1], 2);
        const float open = picture.patch(openGround[0], openGround[1], 2);
        if (effects.shadows) {
            EXPECT_LT(underCaster, open * (2.0f / 3.0f)) << underCaster << " against " << open;
        } else {
            EXPECT_GT(underCaster, open * 0.8f) << underCaster << " against " << open;
        }
    }
    // Shadows change nothing but the shadowed pixels: the open ground is the same with and without them.
    for (int code = 0; code < 8; code += 2)
        EXPECT_NEAR(plainOf[static_cast<std::size_t>(code)].patch(openGround[0], openGround[1], 2),
                    plainOf[static_cast<std::size_t>(code + 1)].patch(openGround[0], openGround[1], 2), 2.0f)
            << code;
}

// The targets and depth buffers come back after a device loss: the same frame before and after looks the same.
TEST_F(SceneRendererPictureGpuTest, PictureSurvivesADeviceLoss) {
    useEffects({true, true, true});
    const ScenePicture before = shoot("before-loss");
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    setenv("KORVALDE_DEVICE_LOST", std::to_string(platform::testhooks::currentFrame()).c_str(), 1);
    core->render(); // finds the device lost and draws nothing
    unsetenv("KORVALDE_DEVICE_LOST");
    ASSERT_TRUE(window->getDisplay()->isDeviceLost());
    window->getDisplay()->reset();
    ASSERT_FALSE(window->getDisplay()->isDeviceLost());
    const ScenePicture after = shoot("after-loss");
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.pixels.size(), before.pixels.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < before.pixels.size(); i += 4) {
        int largest = 0;
        for (std::size_t c = 0; c < 3; ++c)
            largest = std::max(largest, std::abs(before.pixels[i + c] - after.pixels[i + c]));
        differing += largest > 2 ? 1 : 0;
    }
    EXPECT_LE(differing, before.pixels.size() / 4 / 100);
}

// A level without a sky box leaves the background to the frame's clear: a box drawn in one frame and gone in the
// next leaves nothing behind, whichever target the scene is drawn into first.
class SkylessScenePictureGpuTest : public Game::Testing::GameTestContext {};

TEST_F(SkylessScenePictureGpuTest, ABoxGoneFromTheSceneLeavesNoTrace) {
    core->mode = 0;
    core->scene->hud->ready = false;
    Camera3D& camera = *core->scene->camera;
    camera.position = Vector3(0, 2, 0);
    camera.orientation = Game::Matrix4::identity();
    const auto litPixels = [](const ScenePicture& picture) {
        std::size_t lit = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                lit += picture.brightness(x, y) > 8.0f ? 1 : 0;
        return lit;
    };
    for (int code = 0; code < 8; ++code) {
        const PictureEffects effects{(code & 1) != 0, (code & 2) != 0, (code & 4) != 0};
        SCOPED_TRACE(effects.name());
        Game::SettingsStore::setBool("ShadowMappingEnabled", effects.shadows);
        Game::SettingsStore::setBool("EdgeShaderEnabled", effects.edges);
        Game::SettingsStore::setBool("DepthOfFieldEnabled", effects.blur);
        delete core->scene->renderer;
        core->scene->renderer = new Game::SceneRenderer(core->scene);
        ASSERT_TRUE(core->scene->renderer->ready);

        Game::GameObjectManager& objects = *core->scene->objects;
        auto* box = addToScene(objects, new PictureShape({-2, 0, -12}, {2, 4, -8}, {0.9f, 0.8f, 0.7f}, false, true));
        const std::string withBox = data.path() + "/with-box-" + effects.name() + ".png";
        ASSERT_TRUE(renderToPng(withBox));
        EXPECT_GT(litPixels(loadScenePicture(withBox)), 1000u) << "the box is drawn";
        objects.remove(box);
        const std::string without = data.path() + "/without-box-" + effects.name() + ".png";
        ASSERT_TRUE(renderToPng(without));
        EXPECT_EQ(litPixels(loadScenePicture(without)), 0u);
    }
}

} // namespace
