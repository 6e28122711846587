/*
 * Checks which Direct3D 9 calls a sky box makes in its normal and depth drawing slots, and when it
 * counts as ready. A test first creates the sky from an XML element, then runs a slot under a
 * device call observer and compares the recorded method names with an exact list. Reading new
 * attributes into the same object shows how its ready state follows the texture.
 */
#include "framework/Graphics/Camera3D.h"
#include "framework/Graphics/Display.h"
#include "framework/Xml/ObjectFactory.h"
#include "game/Objects/Skybox.h"
#include "game/Render/GameSceneShader.h"
#include "platform/d3d9/call_observer.h"
#include "tests/game/GameTestContext.h"

#include <gtest/gtest.h>

#include <string>
#include <tinyxml.h>
#include <vector>

namespace {

class SkyboxGpuTest : public Game::Testing::GameTestContext {
protected:
    // The sky is released before the base fixture tears down. The observer is cleared here too,
    // since it refers to local variables of callsOf.
    void TearDown() override {
        platform::setDeviceCallObserver({});
        if (sky)
            Game::releaseReference(sky);
        GameTestContext::TearDown();
    }

    // A sky box made by the object factory from its level-file element.
    void readSky(const char* texture) {
        TiXmlElement element("Skybox");
        if (texture)
            element.SetAttribute("texture", texture);
        // The factory returns the base type, so the cast also proves that the element name maps to
        // a sky box. The fixture keeps the object and releases it in TearDown.
        Game::XmlSerializeable* made = Game::ObjectFactory::create(element);
        ASSERT_NE(made, nullptr);
        sky = dynamic_cast<Game::Skybox*>(made);
        ASSERT_NE(sky, nullptr);
    }

    // The device calls of one slot, by method name.
    template <class Slot> std::vector<std::string> callsOf(Slot slot) {
        std::vector<std::string> calls;
        Game::Display& display = *window->getDisplay();
        display.beginScene();
        // The observer is set after beginScene and removed before endScene, so the calls of the
        // scene bracket stay out of the list.
        platform::setDeviceCallObserver([&](const platform::DeviceCall& call) {
            calls.emplace_back(call.method);
            if (call.method == "DrawIndexedPrimitiveUP") {
                // A cube has 8 shared corners and 6 faces of two triangles, 6 * 2 = 12.
                EXPECT_EQ(call.values[0], D3DPT_TRIANGLELIST);
                EXPECT_EQ(call.values[1], 8u);
                EXPECT_EQ(call.values[2], 12u);
            }
        });
        slot();
        platform::setDeviceCallObserver({});
        display.endScene();
        return calls;
    }

    // Stays null until readSky succeeds, which TearDown allows for.
    Game::Skybox* sky = nullptr;
    Game::Camera3D camera{{640, 480}, Game::Vector3(0, 0, 0)};
};

TEST_F(SkyboxGpuTest, WithACubeMapItDrawsTheSkyAndWritesItsTextureBack) {
    readSky("Textures\\Sky.dds");
    ASSERT_TRUE(sky->ready);
    const std::vector<std::string> calls = callsOf([&] { sky->render(&camera); });
    // The whole sequence is compared, so an extra, missing or reordered call fails.
    EXPECT_EQ(calls, (std::vector<std::string>{"SetPixelShader", "SetVertexShader", "SetVertexDeclaration",
                                               "SetTexture", "SetVertexShaderConstantF", "DrawIndexedPrimitiveUP"}));
    TiXmlElement written("Skybox");
    sky->writeXml(written);
    ASSERT_NE(written.Attribute("texture"), nullptr);
    // The name comes back in lower case although it was read with capitals.
    EXPECT_STREQ(written.Attribute("texture"), "textures\\sky.dds");

    // Read again under the same name: the manager hands back its cube map and the sky stays ready.
    TiXmlElement again("Skybox");
    again.SetAttribute("texture", "Textures\\Sky.dds");
    sky->readXml(again);
    EXPECT_TRUE(sky->ready);
    EXPECT_TRUE(sky->cubeTexture.isLoaded());
    // A name that does not load replaces it.
    again.SetAttribute("texture", "Textures\\NoSky.dds");
    // The failed load must clear the ready state that the earlier cube map had given.
    sky->readXml(again);
    EXPECT_FALSE(sky->ready);
}

TEST_F(SkyboxGpuTest, WithoutATextureItIsNeverReadyAndDrawsNothing) {
    readSky(nullptr);
    EXPECT_FALSE(sky->ready);
    TiXmlElement moved("Skybox");
    moved.SetAttribute("position_x", "3");
    // A read without a texture attribute moves the sky but must not make it ready.
    sky->readXml(moved);
    EXPECT_FALSE(sky->ready);
    Game::GameSceneShader_Depth depth;
    // Both slots run in one recording, so a single device call from either would fail the check.
    EXPECT_TRUE(callsOf([&] {
                    sky->render(&camera);
                    sky->renderDepth(&camera, &depth);
                }).empty());
}

// The depth slot sets only the shader's transform and draws: the bias stays at the renderer's 0, no texture.
TEST_F(SkyboxGpuTest, DepthSlotDrawsTheCubeWithoutBiasOrTexture) {
    readSky("Textures\\Sky.dds");
    Game::GameSceneShader_Depth depth;
    ASSERT_TRUE(depth.isValid());
    const std::vector<std::string> calls = callsOf([&] { sky->renderDepth(&camera, &depth); });
    // Unlike the normal slot, this one sets no pixel or vertex shader itself, so the depth shader
    // has to be bound by whoever runs the slot.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"SetVertexDeclaration", "SetVertexShaderConstantF", "DrawIndexedPrimitiveUP"}));
}

} // namespace
