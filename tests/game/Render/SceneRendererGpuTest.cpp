/*
 * Drives the scene renderer on a Direct3D 9 device and checks what a frame does, in what order,
 * for the eight combinations of shadows, edges and depth of field. Probe objects in the scene push
 * a tag from their render slots while an observer on the device's calls pushes its own, so both
 * land in one shared trace that is compared with a sequence built from reusable pieces. Settings
 * are stored before a renderer is built, and the observer is in place just while it renders.
 * Further tests cover the shadow map's size, the full-screen quad's vertices and matrix, and the
 * fallback when shader data is damaged.
 */
#include "framework/Graphics/Camera3D.h"
#include "framework/Graphics/DepthBuffer.h"
#include "framework/Graphics/Display.h"
#include "framework/Graphics/RenderTargetBase.h"
#include "framework/Settings/SettingsStore.h"
#include "game/Render/GameSceneShader.h"
#include "game/Render/SceneRenderer.h"
#include "game/Scene/GameObjectBase.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "platform/d3d9/call_observer.h"
#include "tests/game/GameTestContext.h"
#include "tests/game/Render/SceneShaderTestData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Game::SceneRenderer;
using Trace = std::vector<std::string>;

// What a frame did, in order: the object slots called, and of the device's calls the targets and depth buffers
// selected, clears, resolves (by the resolved target) and full-screen quads (by the pass's pixel shader).
Trace frameTrace;

// A level object that draws nothing and notes each render slot the renderer calls.
class PassProbe : public Game::GameObjectBase {
public:
    explicit PassProbe(bool caster) : caster(caster) {}
    const char* getTypeName() const override { return "PassProbe"; }
    void writeXml(TiXmlElement& element) const override { writeCommonXml(element); }
    void readXml(const TiXmlElement& element) override { readCommonXml(element); }
    bool castsShadow() const override { return caster; }
    // Puts the shadow view at the light's own position and leaves the matrix as the renderer
    // passed it: the trace records order, not pixels, so the direction of view does not matter
    // here.
    void getShadowView(Game::Camera3D*, const Game::Vector3* light, Game::Vector3* at, Game::Matrix3*) override {
        *at = *light;
    }
    // The tags are compared literally with the expected traces below, so a changed tag has to
    // change there too.
    void render(Game::Camera3D*) override { frameTrace.push_back("opaque"); }
    void renderTransparent(Game::Camera3D*) override { frameTrace.push_back("T"); }
    void renderDepth(Game::Camera3D*, Game::GameSceneShader_Depth*) override { frameTrace.push_back("depth"); }
    void renderDepthTransparent(Game::Camera3D*, Game::GameSceneShader_DepthTransparent*) override {
        frameTrace.push_back("DT");
    }

    bool caster;
};

// The manager takes its own reference; the test's goes at once.
void addPassProbe(Game::GameObjectManager& objects, bool caster) {
    Game::GameObjectBase* probe = new PassProbe(caster);
    objects.add(probe);
    // Releasing has to follow add: before that the manager holds no reference that would keep the
    // probe alive.
    Game::releaseReference(probe);
}

// The tests fill this by position, so the field order matters: {true, false, true} means shadows
// and blur without edges.
struct EffectSettings {
    bool shadows;
    bool edges;
    bool blur;
};

// Fixture that owns the renderer under test. Surfaces and shaders are recognised by comparing
// their pointers with the renderer's fields, so the naming helpers need a live renderer.
class SceneRendererGpuTest : public Game::Testing::GameTestContext {
protected:
    void TearDown() override {
        // The observer goes first because its lambda may hold this fixture and reads the renderer;
        // the renderer goes next, before the base class takes down the context it was built on.
        platform::setDeviceCallObserver({});
        renderer.reset();
        GameTestContext::TearDown();
    }

    // Stores the three settings before constructing the renderer, because its targets and shaders
    // are already checked right after construction.
    void makeRenderer(EffectSettings effects) {
        Game::SettingsStore::setBool("ShadowMappingEnabled", effects.shadows);
        Game::SettingsStore::setBool("EdgeShaderEnabled", effects.edges);
        Game::SettingsStore::setBool("DepthOfFieldEnabled", effects.blur);
        // Destroys the old renderer before the new one is built; the assignment alone would
        // construct the new one first and keep two sets of device resources alive together.
        renderer.reset();
        renderer = std::make_unique<SceneRenderer>(core->scene);
    }

    // One frame of the renderer on a cleared back buffer, traced.
    Trace traceFrame() {
        Game::Display& display = *window->getDisplay();
        display.beginScene();
        display.clear(Game::Color(0.0f, 0.0f, 0.0f, 1.0f));
        frameTrace.clear();
        // Installed after beginScene and the clear, and removed before endScene, so that those
        // calls stay out of the trace and a leading clear tag can come from the renderer alone.
        platform::setDeviceCallObserver([this](const platform::DeviceCall& call) { note(call); });
        renderer->render();
        platform::setDeviceCallObserver({});
        display.endScene();
        return frameTrace;
    }

    // Compares the surface with the four targets in turn; whatever matches none of them is
    // reported as the back buffer.
    std::string targetName(const void* surface) const {
        const auto surfaceOf = [](const Game::RenderTargetBase* target) -> const void* {
            // A target that this configuration did not create gives null, which no real surface
            // pointer equals, so its name is passed over.
            return target ? target->getSurface() : nullptr;
        };
        if (surface == surfaceOf(renderer->colourTargetA))
            return "A";
        if (surface == surfaceOf(renderer->colourTargetB))
            return "B";
        if (surface == surfaceOf(renderer->depthTarget))
            return "D";
        if (surface == surfaceOf(renderer->shadowMap))
            return "S";
        return "BB";
    }

    // The scene's depth buffer is "R" and the shadow map's is "S"; any other surface counts as the
    // device's own. The "DS:" prefix keeps this "S" apart from the shadow target's "RT:S".
    std::string depthName(const void* surface) const {
        if (renderer->depthBuffer && surface == renderer->depthBuffer->getSurface())
            return "R";
        if (renderer->shadowDepthBuffer && surface == renderer->shadowDepthBuffer->getSurface())
            return "S";
        return "own";
    }

    // Turns one device call into at most one trace entry; calls not listed here are ignored.
    void note(const platform::DeviceCall& call) {
        if (call.method == "SetRenderTarget")
            frameTrace.push_back("RT:" + targetName(call.object));
        else if (call.method == "SetDepthStencilSurface")
            frameTrace.push_back("DS:" + depthName(call.object));
        else if (call.method == "Clear")
            frameTrace.push_back(call.values[0] == D3DCLEAR_TARGET && call.values[1] == 0xFFFFFFFF   ? "clearT"
                                 : call.values[0] == D3DCLEAR_TARGET && call.values[1] == 0xFF000000 ? "clearK"
                                 : call.values[0] == D3DCLEAR_ZBUFFER && call.depth == 1.0f          ? "clearZ"
                                                                                                     : "clear?");
        else if (call.method == "StretchRect")
            frameTrace.push_back("resolve:" + targetName(call.object));
        else if (call.method == "SetPixelShader")
            pixelShader = call.object;
        else if (call.method == "DrawPrimitiveUP" && call.values[2] == sizeof(SceneRenderer::QuadVertex))
            frameTrace.push_back("quad:" + quadName());
    }

    std::string quadName() const {
        const auto is = [this](const Game::GameSceneShader_Base* shader) {
            // Shaders that were not created or not loaded are ruled out before their data is asked
            // for.
            return shader && shader->pixelShader.isLoaded() && pixelShader == shader->pixelShader.getData();
        };
        return is(renderer->edgeShader)           ? "edge"
               : is(renderer->depthOfFieldShader) ? "dof"
               : is(renderer->shadowShader)       ? "shadow"
                                                  : "?";
    }

    // After an effect frame the heads-up display finds the device's own surfaces and the display's default states
    // (its mip filter depends on the renderer).
    void expectFrameEndsOnTheBackBuffer() const {
        IDirect3DDevice9* device = window->getDisplay()->getDevice();
        IDirect3DSurface9* current = nullptr;
        // A failed ASSERT leaves this helper but not the calling test, which carries on with its
        // next statement.
        ASSERT_EQ(device->GetRenderTarget(0, &current), D3D_OK);
        EXPECT_EQ(targetName(current), "BB");
        // GetRenderTarget and GetDepthStencilSurface add a reference to the surface they return,
        // so each successful query needs its Release or the surface would outlive the device's
        // reset and teardown.
        current->Release();
        ASSERT_EQ(device->GetDepthStencilSurface(&current), D3D_OK);
        EXPECT_EQ(depthName(current), "own");
        current->Release();
        DWORD value = 0;
        device->GetRenderState(D3DRS_ZENABLE, &value);
        EXPECT_EQ(value, TRUE);
        device->GetRenderState(D3DRS_ZWRITEENABLE, &value);
        EXPECT_EQ(value, TRUE);
        for (DWORD sampler = 0; sampler < window->getDisplay()->getAdapterCaps().MaxSimultaneousTextures; ++sampler) {
            DWORD mag = 0, min = 0, mip = 0;
            device->GetSamplerState(sampler, D3DSAMP_MAGFILTER, &mag);
            device->GetSamplerState(sampler, D3DSAMP_MINFILTER, &min);
            device->GetSamplerState(sampler, D3DSAMP_MIPFILTER, &mip);
            EXPECT_EQ(mag, D3DTEXF_LINEAR) << sampler;
            EXPECT_EQ(min, D3DTEXF_ANISOTROPIC) << sampler;
            EXPECT_EQ(mip, window->getDisplay()->getMipFilter()) << sampler;
        }
    }

    std::unique_ptr<SceneRenderer> renderer;
    // Pixel shader last bound while observed. It is compared with the renderer's shaders and not
    // dereferenced.
    const void* pixelShader = nullptr;
};

// Appends the pieces in the order given and keeps repeats, so listing shadowOnto twice stands for
// two casters.
Trace join(std::initializer_list<Trace> parts) {
    Trace joined;
    for (const Trace& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// Pieces of the expected sequences.
const Trace opaqueIntoA{"RT:A", "clearK", "opaque", "resolve:A"};
// The opaque objects' depth goes into a target and a depth buffer freshly cleared by two separate
// calls, colour first.
const Trace depthPassInto{"RT:D", "DS:R", "clearT", "clearZ", "depth", "resolve:D"};
// Has no clears, because the transparent objects are added to the depth already drawn by the
// opaque pass. The argument is the target on which the frame continues.
Trace depthTransparentThenBackTo(const std::string& target) {
    return {"RT:D", "DS:R", "DT", "resolve:D", "RT:" + target, "DS:own"};
}
// The pass of one caster: it is drawn into the shadow map, then the device's own depth buffer and
// the frame's target return before the quad.
Trace shadowOnto(const std::string& target) {
    return {"RT:S", "DS:S", "clearT", "clearZ", "depth", "DS:own", "RT:" + target, "quad:shadow"};
}
// Four quads swap between the two colour targets, each resolved before the next quad reads it.
// From "A" the picture goes A to B, B to A, A to B, and last from B to the back buffer.
Trace blurFrom(const std::string& source) {
    const std::string other = source == "A" ? "B" : "A";
    return {"DS:own",   "resolve:" + source, "RT:" + other, "quad:dof", "resolve:" + other, "RT:" + source,
            "quad:dof", "resolve:" + source, "RT:" + other, "quad:dof", "resolve:" + other, "RT:BB",
            "quad:dof"};
}

TEST_F(SceneRendererGpuTest, EachEffectConfigurationRunsItsPassesInOrder) {
    addPassProbe(*core->scene->objects, true);
    // With blur the frame stays in a colour target until the last quad. Edges read A, so edges
    // with blur write to B and the blur starts there. Shadows alone need no colour target: the
    // opaque pass goes straight to the back buffer and depth is drawn afterwards.
    const struct {
        EffectSettings effects;
        Trace expected;
    } cases[] = {
        {{false, false, false}, {"opaque", "T"}},
        {{true, false, false},
         join({{"opaque", "T", "RT:D", "clearT", "clearZ", "depth", "DT", "RT:BB", "resolve:D"}, shadowOnto("BB")})},
        {{false, true, false}, join({opaqueIntoA, depthPassInto, {"RT:BB", "quad:edge", "DS:own", "T"}})},
        {{true, true, false},
         join({opaqueIntoA,
               depthPassInto,
               {"RT:BB", "quad:edge", "DS:own", "T"},
               depthTransparentThenBackTo("BB"),
               shadowOnto("BB")})},
        {{false, false, true},
         join({opaqueIntoA, depthPassInto, {"RT:A", "DS:own", "T"}, depthTransparentThenBackTo("A"), blurFrom("A")})},
        {{true, false, true},
         join({opaqueIntoA,
               depthPassInto,
               {"RT:A", "DS:own", "T"},
               depthTransparentThenBackTo("A"),
               shadowOnto("A"),
               blurFrom("A")})},
        {{false, true, true},
         join({opaqueIntoA,
               depthPassInto,
               {"RT:B", "quad:edge", "DS:own", "T"},
               depthTransparentThenBackTo("B"),
               blurFrom("B")})},
        {{true, true, true},
         join({opaqueIntoA,
               depthPassInto,
               {"RT:B", "quad:edge", "DS:own", "T"},
               depthTransparentThenBackTo("B"),
               shadowOnto("B"),
               blurFrom("B")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "shadows " << c.effects.shadows << ", edges " << c.effects.edges
                                        << ", depth of field " << c.effects.blur);
        makeRenderer(c.effects);
        // Stops here if setup failed, since a renderer that is not ready runs just the two plain
        // passes and the trace mismatch would hide the cause.
        ASSERT_TRUE(renderer->ready);
        EXPECT_EQ(traceFrame(), c.expected);
        expectFrameEndsOnTheBackBuffer();
    }
}

TEST_F(SceneRendererGpuTest, AllEffectsOffCreatesNothing) {
    makeRenderer({false, false, false});
    // Having nothing to create still counts as ready.
    EXPECT_TRUE(renderer->ready);
    EXPECT_EQ(renderer->depthTarget, nullptr);
    EXPECT_EQ(renderer->colourTargetA, nullptr);
    EXPECT_EQ(renderer->colourTargetB, nullptr);
    EXPECT_EQ(renderer->shadowMap, nullptr);
    EXPECT_EQ(renderer->depthBuffer, nullptr);
    EXPECT_EQ(renderer->shadowDepthBuffer, nullptr);
    EXPECT_EQ(renderer->depthShader, nullptr);
    EXPECT_EQ(renderer->depthTransparentShader, nullptr);
    EXPECT_EQ(renderer->edgeShader, nullptr);
    EXPECT_EQ(renderer->depthOfFieldShader, nullptr);
    EXPECT_EQ(renderer->shadowShader, nullptr);
    EXPECT_EQ(renderer->lightCamera, nullptr);
    EXPECT_FALSE(renderer->quadDeclaration.valid);
}

// Without a caster the shadow pass draws nothing; the blur still runs and the frame ends as usual.
TEST_F(SceneRendererGpuTest, ShadowsWithoutACasterDrawNoShadow) {
    addPassProbe(*core->scene->objects, false);
    makeRenderer({true, false, true});
    // The expected trace is the same as the one for depth of field alone.
    EXPECT_EQ(
        traceFrame(),
        join({opaqueIntoA, depthPassInto, {"RT:A", "DS:own", "T"}, depthTransparentThenBackTo("A"), blurFrom("A")}));
    expectFrameEndsOnTheBackBuffer();
}

// Each caster gets a shadow-map render of its own and a multiply onto the frame; an object between them that
// casts no shadow is left out of the shadow pass.
TEST_F(SceneRendererGpuTest, EveryCasterGetsItsOwnShadow) {
    addPassProbe(*core->scene->objects, true);
    addPassProbe(*core->scene->objects, false);
    addPassProbe(*core->scene->objects, true);
    makeRenderer({true, false, false});
    // The trace does not say which object drew, so the counts are the evidence: three "depth"
    // entries in the scene's depth pass, then one in each of the two shadow pieces.
    EXPECT_EQ(traceFrame(), join({{"opaque", "opaque", "opaque", "T", "T", "T", "RT:D", "clearT", "clearZ", "depth",
                                   "depth", "depth", "DT", "DT", "DT", "RT:BB", "resolve:D"},
                                  shadowOnto("BB"),
                                  shadowOnto("BB")}));
    expectFrameEndsOnTheBackBuffer();
}

TEST_F(SceneRendererGpuTest, ShadowDetailSetsTheShadowMapAndLightCamera) {
    // Details 0, 1 and 2 give 512, 1024 and 2048, and the rest fall back to 2048. 4294967296 is
    // 2^32: cut to 32 bits it would become 0 and give 512, and 4294967297 would become 1 and give
    // 1024, so both rows show that large values do not wrap.
    const struct {
        const char* detail;
        unsigned size;
    } cases[] = {{"0", 512},   {"1", 1024},   {"2", 2048},          {"7", 2048},          {"", 2048},
                 {"-1", 2048}, {"abc", 2048}, {"4294967296", 2048}, {"4294967297", 2048}, {"1.0", 2048}};
    for (const auto& c : cases) {
        Game::SettingsStore::setString("ShadowDetail", c.detail);
        makeRenderer({true, false, false});
        ASSERT_NE(renderer->shadowMap, nullptr);
        EXPECT_EQ(renderer->shadowMap->width, c.size) << c.detail;
        EXPECT_EQ(renderer->shadowMap->height, c.size);
        EXPECT_EQ(renderer->shadowDepthBuffer->width, c.size);
        EXPECT_EQ(renderer->lightCamera->width, c.size);
        // The pixel shader has to match the map's size: 1024 expects
        // shaders/shadowmapping1024.psh.bin.
        EXPECT_EQ(renderer->shadowShader->pixelShader.getName(),
                  "shaders/shadowmapping" + std::to_string(c.size) + ".psh.bin");
    }
}

// The quad as the device receives it, with the client size of the moment of the pass.
TEST_F(SceneRendererGpuTest, FullScreenQuadCarriesTheHalfPixelOffsetsAndQuadMatrix) {
    // Edges alone draw a single quad per frame, so the captured vertices belong to that one.
    makeRenderer({false, true, false});
    std::vector<SceneRenderer::QuadVertex> drawn;
    std::vector<float> transform;
    Game::Display& display = *window->getDisplay();
    display.beginScene();
    platform::setDeviceCallObserver([&](const platform::DeviceCall& call) {
        if (call.method == "DrawPrimitiveUP") {
            EXPECT_EQ(call.values[0], D3DPT_TRIANGLELIST);
            EXPECT_EQ(call.values[1], 2u);
            const auto* vertices = static_cast<const SceneRenderer::QuadVertex*>(call.vertices);
            // Two triangles make six vertices. They are copied during the call, because the device
            // is handed a pointer into the caller's memory.
            drawn.assign(vertices, vertices + 6);
        } else if (call.method == "SetVertexShaderConstantF" && call.values[0] == 0 && call.values[1] == 4) {
            transform.assign(call.floats, call.floats + 16);
        }
    });
    renderer->render();
    platform::setDeviceCallObserver({});
    display.endScene();
    // Guards the indexing below in case no quad was drawn.
    ASSERT_EQ(drawn.size(), 6u);
    // With a 640 by 480 client area dx is 0.00078125 and dy about 0.00104, so the left edge lies
    // at x = -1.00078125 and the top edge at about y = 1.00104.
    const float dx = 0.5f / 640.0f;
    const float dy = 0.5f / 480.0f;
    // Rows hold x, y, z, w, u, v. The triangles share the diagonal from top left to bottom right,
    // so rows 0 and 5 are equal, as are rows 2 and 3; v runs downwards while y runs upwards.
    const float expected[6][6] = {{-1 - dx, 1 + dy, 0, 1, 0, 0},  {1 - dx, 1 + dy, 0, 1, 1, 0},
                                  {1 - dx, -1 + dy, 0, 1, 1, 1},  {1 - dx, -1 + dy, 0, 1, 1, 1},
                                  {-1 - dx, -1 + dy, 0, 1, 0, 1}, {-1 - dx, 1 + dy, 0, 1, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        const SceneRenderer::QuadVertex& v = drawn[static_cast<std::size_t>(i)];
        EXPECT_FLOAT_EQ(v.x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v.y, expected[i][1]) << i;
        EXPECT_EQ(v.z, expected[i][2]);
        EXPECT_EQ(v.w, expected[i][3]);
        EXPECT_EQ(v.u, expected[i][4]);
        EXPECT_EQ(v.v, expected[i][5]);
    }
    // The matrix is diagonal and leaves x, y and w unchanged; the quad's z is 0, so the third
    // factor has no effect on its position. The comparison is exact, without a tolerance.
    const std::vector<float> quadMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.00010001f, 0, 0, 0, 0, 1};
    EXPECT_EQ(transform, quadMatrix);
}

// A missing shader file or a constant missing from a loaded shader keeps the renderer to the two plain passes
// for its whole life.
struct DataDamage {
    const char* file;
    const char* constant; // null: the file is removed
};

class SceneRendererNotReadyGpuTest : public SceneRendererGpuTest, public testing::WithParamInterface<DataDamage> {
protected:
    void prepareDataFolder() override {
        // The folder is unlinked before the damage is done; keep this order.
        Game::Testing::unlinkShaderFolder(data.path());
        if (GetParam().constant)
            Game::Testing::dropShaderConstant(data.path(), GetParam().file, GetParam().constant);
        else
            std::filesystem::remove(data.path() + "/Shaders/" + GetParam().file);
    }
};

TEST_P(SceneRendererNotReadyGpuTest, DrawsOnlyTheOpaqueAndTransparentPasses) {
    addPassProbe(*core->scene->objects, true);
    makeRenderer({true, true, true});
    EXPECT_FALSE(renderer->ready);
    // All three effects are asked for, yet the trace must equal that of a renderer with none. The
    // second frame shows that the fallback lasts.
    for (int frame = 0; frame < 2; ++frame)
        EXPECT_EQ(traceFrame(), (Trace{"opaque", "T"}));
}

// Covers both kinds of damage, two files removed and two constants dropped, and both pixel and
// vertex shaders.
INSTANTIATE_TEST_SUITE_P(Damage, SceneRendererNotReadyGpuTest,
                         testing::Values(DataDamage{"DepthOfField.psh.bin", nullptr},
                                         DataDamage{"ShadowMapping2048.psh.bin", nullptr},
                                         DataDamage{"DepthTransparent.psh.bin", "AlphaCutoff"},
                                         DataDamage{"Edge.vsh.bin", "Transform"}));

} // namespace
