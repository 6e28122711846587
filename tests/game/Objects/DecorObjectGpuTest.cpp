/*
 * Checks which draw calls and device states a decor object produces in each of its four drawing
 * slots: opaque, transparent, depth and transparent depth. The fixture first writes one
 * single-quad model per kind of subset into the data folder, then creates objects through the XML
 * factory as a level would. An observer on the device calls turns each slot into a record of
 * draws, shaders, colours, blend switches and biases, which the tests compare with a table. The
 * last test watches the vertex transform instead, to see the spin of a rotating object.
 */
#include "content/tools/ModelRecipes.h"
#include "framework/Graphics/Camera3D.h"
#include "framework/Xml/ObjectFactory.h"
#include "game/Objects/RotatingDecorObject.h"
#include "game/Render/GameSceneShader.h"
#include "platform/d3d9/call_observer.h"
#include "tests/game/GameTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tinyxml.h>
#include <vector>

namespace {

// The kinds of subset a decor model can have. "Failed" names a texture that does not exist: it draws as an
// untextured subset in its material's colour.
enum class SubsetKind { untextured, textured, withAlpha, failed };

// Packed as alpha, red, green, blue, so the shader should receive 0x33, 0x66 and 0x99 over 255,
// which is (0.2, 0.4, 0.6), with alpha 1.
constexpr std::uint32_t decorTestColour = 0xFF336699u;

const char* decorTestModel(SubsetKind kind) {
    switch (kind) {
    case SubsetKind::untextured:
        return "Levels\\Untextured.x";
    case SubsetKind::textured:
        return "Levels\\Textured.x";
    case SubsetKind::withAlpha:
        return "Levels\\WithAlpha.x";
    case SubsetKind::failed:
        break;
    }
    return "Levels\\Failed.x";
}

// What one drawing slot did: its draws, which pixel shader each used, the diffuse colour set before each,
// the blend states it switched and the single-register pixel constants (the depth shaders' bias) it set.
struct DecorSlotRecord {
    // Each draw adds one entry to the shader, colour and texture lists, so index i in all three
    // means the same draw. The blend states and biases grow on their own, also when nothing is
    // drawn.
    int draws = 0;
    std::vector<const void*> drawShaders;
    std::vector<std::vector<float>> drawColours;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> blendStates; // (state, value)
    std::vector<float> biases;
    std::vector<const void*> texturesAtDraw; // stage 0's texture at each draw
};

class DecorObjectGpuTest : public Game::Testing::GameTestContext {
protected:
    void prepareDataFolder() override {
        // One quad per model; the textures come from the data folder's models.
        const std::pair<SubsetKind, const char*> subsets[] = {{SubsetKind::untextured, ""},
                                                              {SubsetKind::textured, "BuildingWall.dds"},
                                                              {SubsetKind::withAlpha, "TreeFoliage.dds"},
                                                              {SubsetKind::failed, "Missing.dds"}};
        for (const auto& [kind, texture] : subsets) {
            content::ModelBuilder builder;
            builder.beginSubset(decorTestColour, texture);
            builder.addQuad({-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0});
            // The model names use a backslash, as a level would; the one separator is turned into
            // a slash for writing the file.
            std::string file = decorTestModel(kind);
            file.replace(file.find('\\'), 1, "/");
            ASSERT_TRUE(content::writeFile(dataFile(file), content::writeMesh(builder.finish())));
        }
    }

    void TearDown() override {
        // The observer goes first, so that releasing the object and ending the context are not
        // reported to it.
        platform::setDeviceCallObserver({});
        if (decor)
            Game::releaseReference(decor);
        GameTestContext::TearDown();
    }

    // Leaves the test holding a reference in decor and overwrites whatever pointer was there, so a
    // caller in a loop must release the previous object first.
    void makeDecor(const char* type, const char* model, bool alphaBlend) {
        TiXmlElement element(type);
        element.SetAttribute("model", model);
        element.SetAttribute("alphaBlend", alphaBlend ? "true" : "false");
        Game::XmlSerializeable* made = Game::ObjectFactory::create(element);
        ASSERT_NE(made, nullptr);
        decor = dynamic_cast<Game::DecorObject*>(made);
        ASSERT_NE(decor, nullptr);
    }

    // Runs one slot and records its device calls. Shader, stage 0 texture and colour are
    // remembered as they are set and copied into the record at each draw. They start out empty for
    // every record, so anything set before the call, such as a shader selected by the test, does
    // not show up in it.
    template <class Slot> DecorSlotRecord record(Slot slot) {
        DecorSlotRecord result;
        const void* pixelShader = nullptr;
        const void* stageZero = nullptr;
        std::vector<float> colour;
        Game::Display& display = *window->getDisplay();
        // The scene is opened before the observer is installed and closed after it is removed,
        // which keeps the display's own calls out of the record.
        display.beginScene();
        platform::setDeviceCallObserver([&](const platform::DeviceCall& call) {
            if (call.method == "SetPixelShader")
                pixelShader = call.object;
            else if (call.method == "SetTexture" && call.values[0] == 0)
                stageZero = call.object;
            else if (call.method == "SetRenderState" &&
                     (call.values[0] == D3DRS_ALPHABLENDENABLE || call.values[0] == D3DRS_ALPHATESTENABLE))
                result.blendStates.emplace_back(call.values[0], call.values[1]);
            else if (call.method == "SetPixelShaderConstantF" && call.values[0] == 2 && call.values[1] == 1)
                colour.assign(call.floats, call.floats + 4);
            else if (call.method == "SetPixelShaderConstantF" && call.values[0] == 0 && call.values[1] == 1)
                result.biases.push_back(call.floats[0]);
            else if (call.method == "DrawIndexedPrimitive") {
                ++result.draws;
                result.drawShaders.push_back(pixelShader);
                result.drawColours.push_back(colour);
                result.texturesAtDraw.push_back(stageZero);
            }
        });
        slot();
        // The observer refers to local variables of this function and must be gone before they
        // are.
        platform::setDeviceCallObserver({});
        display.endScene();
        return result;
    }

    // A counted reference, released by TearDown or before the next object is made.
    Game::DecorObject* decor = nullptr;
    Game::Camera3D camera{{640, 480}, Game::Vector3(0, 0, 10)};
};

struct DecorPassCase {
    // One row of the table: the object's blend flag and its model, then how many draws each of the
    // four slots must make.
    bool alphaBlend;
    SubsetKind kind;
    int opaque, transparent, depth, depthTransparent; // draws of each pass
};

std::string decorPassCaseName(const DecorPassCase& c) {
    // Indexed by the enum's value, so the order here must match that of SubsetKind.
    const char* kinds[] = {"untextured", "textured", "with alpha", "failed texture"};
    return std::string(c.alphaBlend ? "blended, " : "opaque, ") + kinds[static_cast<int>(c.kind)];
}

TEST_F(DecorObjectGpuTest, EachPassDrawsTheSubsetsItOwns) {
    // Only a blended object whose texture has alpha moves to the two transparent slots. Alpha in
    // the texture alone is not enough, nor is the flag alone, and a failed texture behaves like
    // none at all.
    const DecorPassCase cases[] = {
        {false, SubsetKind::untextured, 1, 0, 1, 0}, {false, SubsetKind::textured, 1, 0, 1, 0},
        {false, SubsetKind::withAlpha, 1, 0, 1, 0},  {false, SubsetKind::failed, 1, 0, 1, 0},
        {true, SubsetKind::untextured, 1, 0, 1, 0},  {true, SubsetKind::textured, 1, 0, 1, 0},
        {true, SubsetKind::withAlpha, 0, 1, 0, 1},   {true, SubsetKind::failed, 1, 0, 1, 0},
    };
    Game::GameSceneShader_Depth depthShader;
    Game::GameSceneShader_DepthTransparent depthTransparentShader;
    ASSERT_TRUE(depthShader.isValid());
    ASSERT_TRUE(depthTransparentShader.isValid());
    for (const DecorPassCase& c : cases) {
        SCOPED_TRACE(decorPassCaseName(c));
        if (decor)
            Game::releaseReference(decor);
        makeDecor("DecorObject", decorTestModel(c.kind), c.alphaBlend);
        ASSERT_TRUE(decor->ready);
        // Each model has a single subset, so exactly one of the two flags below can be set.
        const bool textured = c.kind == SubsetKind::textured || c.kind == SubsetKind::withAlpha;
        EXPECT_EQ(decor->hasTexturedSubsets, textured);
        EXPECT_EQ(decor->hasUntexturedSubsets, !textured);

        const DecorSlotRecord opaque = record([&] { decor->render(&camera); });
        EXPECT_EQ(opaque.draws, c.opaque);
        // Blending and the alpha test are on for a blended object's draw only, and off again after it.
        using States = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
        // The order counts as well: both states go on, blending first, and then off in the same
        // order.
        const States blendOnOff{{D3DRS_ALPHABLENDENABLE, TRUE},
                                {D3DRS_ALPHATESTENABLE, TRUE},
                                {D3DRS_ALPHABLENDENABLE, FALSE},
                                {D3DRS_ALPHATESTENABLE, FALSE}};
        // This depends on the object's flag and not on its draws: a blended object with an alpha
        // texture draws nothing in this slot and still switches all four.
        EXPECT_EQ(opaque.blendStates, c.alphaBlend ? blendOnOff : States{});
        for (std::size_t i = 0; i < opaque.drawShaders.size(); ++i) {
            const Game::PixelShaderHandle& expected = textured ? decor->texturedPixelShader : decor->shadedPixelShader;
            EXPECT_EQ(opaque.drawShaders[i], expected.getData());
            // The material's colour is expected for a textured subset too, not just where it is
            // the only source of colour.
            const std::vector<float> colour{0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f};
            EXPECT_EQ(opaque.drawColours[i], colour);
        }

        const DecorSlotRecord transparent = record([&] { decor->renderTransparent(&camera); });
        // A blended object with an opaque texture gives no draw here but still switches the
        // states, because the switches surround the walk through the subsets.
        EXPECT_EQ(transparent.draws, c.transparent);
        // The pass goes through a blended object's textured subsets, drawing those with alpha.
        EXPECT_EQ(transparent.blendStates, c.alphaBlend && textured ? blendOnOff : States{});

        // Selected outside the record, so the shader's own set-up calls are not mistaken for the
        // slot's bias.
        depthShader.select();
        const DecorSlotRecord depth = record([&] { decor->renderDepth(&camera, &depthShader); });
        EXPECT_EQ(depth.draws, c.depth);
        // The bias is raised to 500 for the object and put back to 0 afterwards, so that it does
        // not leak into the next one. Both happen even when the object has no draw in this slot.
        EXPECT_EQ(depth.biases, (std::vector<float>{500.0f, 0.0f}));

        depthTransparentShader.select();
        const DecorSlotRecord depthTransparent =
            record([&] { decor->renderDepthTransparent(&camera, &depthTransparentShader); });
        EXPECT_EQ(depthTransparent.draws, c.depthTransparent);
        // Here the flag decides: an object that is not blended leaves the bias alone, while a
        // blended one sets and resets it even without a subset to draw.
        const std::vector<float> biases = c.alphaBlend ? std::vector<float>{500.0f, 0.0f} : std::vector<float>();
        EXPECT_EQ(depthTransparent.biases, biases);
        // The record starts with no texture, so this proves that the slot itself binds one before
        // each draw; the alpha it needs comes from there.
        for (const void* texture : depthTransparent.texturesAtDraw)
            EXPECT_NE(texture, nullptr);
    }
}

TEST_F(DecorObjectGpuTest, WithoutAModelItIsNeverReadyAndDrawsNothing) {
    for (const char* model : {"", "Levels\\NoSuchModel.x"}) {
        SCOPED_TRACE(model);
        if (decor)
            Game::releaseReference(decor);
        // Built by hand because makeDecor always writes a model attribute, and one of the two
        // cases must go without it.
        TiXmlElement element("DecorObject");
        if (*model)
            element.SetAttribute("model", model);
        decor = dynamic_cast<Game::DecorObject*>(Game::ObjectFactory::create(element));
        ASSERT_NE(decor, nullptr);
        EXPECT_FALSE(decor->ready);
        Game::GameSceneShader_Depth depthShader;
        const DecorSlotRecord slots = record([&] {
            decor->render(&camera);
            decor->renderDepth(&camera, &depthShader);
        });
        // The missing model has to stop a slot at its start: with no bias recorded, even the
        // set-up that comes before the draws was skipped.
        EXPECT_EQ(slots.draws, 0);
        EXPECT_TRUE(slots.biases.empty());
    }
}

// The spin turns the model only while a slot draws: the transform the slot sets holds it, the stored rotation
// does not.
TEST_F(DecorObjectGpuTest, RotatingDecorSpinsInsideEverySlotAndRestoresItsRotation) {
    makeDecor("RotatingDecorObject", decorTestModel(SubsetKind::withAlpha), true);
    auto* rotating = static_cast<Game::RotatingDecorObject*>(decor);
    TiXmlElement spin("RotatingDecorObject");
    // An axis of length 2 is on purpose: the expected spin below uses a unit axis and the plain
    // angle, so the length must not change the turn.
    spin.SetAttribute("rotate_axis_z", "2");
    spin.SetAttribute("rotate_speed", "0.1");
    rotating->readXml(spin);
    const Game::Matrix3 placed = Game::Matrix3::fromAxisAngle({0, 1, 0}, 0.5f);
    rotating->setRotation(placed);
    // The speed counts per update and is not scaled by the time step: 5 updates of 0.1 give 0.5,
    // where scaling by 1/60 would give less than 0.01.
    for (int i = 0; i < 5; ++i)
        rotating->update(1.0f / 60.0f);
    ASSERT_NEAR(rotating->angle, 0.5f, 1e-5f);

    Game::Matrix3 spun;
    // The factors must stay in this order, since turns about y and z do not commute.
    Game::Matrix3::multiply(spun, placed, Game::Matrix3::fromAxisAngle({0, 0, 1}, rotating->angle));
    // A second object stored with the spun rotation yields the transform that the spinning one
    // must send while it draws, so the test need not rebuild the world matrix itself.
    Game::RotatingDecorObject expected;
    expected.rotation = spun;
    Game::Matrix4 transform = expected.getWorldMatrix();
    Game::Matrix4::multiplyInPlace(transform, camera.getViewProjection());

    Game::GameSceneShader_Depth depthShader;
    Game::GameSceneShader_DepthTransparent depthTransparentShader;
    // Collects each upload of four registers from register 0, that is 16 floats, which is how the
    // combined transform reaches the vertex shader.
    const auto transformsOf = [&](auto slot) {
        std::vector<std::vector<float>> transforms;
        platform::setDeviceCallObserver([&](const platform::DeviceCall& call) {
            if (call.method == "SetVertexShaderConstantF" && call.values[0] == 0 && call.values[1] == 4)
                transforms.emplace_back(call.floats, call.floats + 16);
        });
        slot();
        platform::setDeviceCallObserver({});
        return transforms;
    };
    const std::function<void()> slots[] = {
        [&] { rotating->render(&camera); },
        [&] { rotating->renderTransparent(&camera); },
        [&] { rotating->renderDepth(&camera, &depthShader); },
        [&] { rotating->renderDepthTransparent(&camera, &depthTransparentShader); },
    };
    for (std::size_t s = 0; s < std::size(slots); ++s) {
        SCOPED_TRACE(s);
        const std::vector<std::vector<float>> transforms = transformsOf(slots[s]);
        // One upload per slot is required, including the two opaque slots, which have nothing to
        // draw for a blended subset with alpha.
        ASSERT_EQ(transforms.size(), 1u);
        for (const std::vector<float>& set : transforms)
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR(set[i], transform.m[i], 1e-4f) << i;
        // Compared exactly: the stored rotation must come back as it was, and turning it back by
        // the opposite angle could leave rounding errors.
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(rotating->rotation.m[i], placed.m[i]);
    }
}

} // namespace
