/*
 * Checks that a light marker hands its position, colours and shadow intensity to the scene at the
 * moment it is read from XML. One test loads whole level files through the scene and compares the
 * resulting lighting; the other writes and reads a single marker directly. Together they show that
 * the scene holds a copy, which a later move of the marker does not update.
 */
#include "game/Objects/LightMarker.h"

#include "game/Scene/GameScene.h"
#include "tests/game/GameTestContext.h"

#include <tinyxml.h>

namespace {

using LightMarkerGpuTest = Game::Testing::GameTestContext;

// Alpha is required to be 1 in both scene colours, whatever the marker itself holds.
void expectSceneColor(const Game::Color& actual, float r, float g, float b, const char* label) {
    EXPECT_EQ(actual.r, r) << label;
    EXPECT_EQ(actual.g, g) << label;
    EXPECT_EQ(actual.b, b) << label;
    EXPECT_EQ(actual.a, 1.0f) << label;
}

// Each case is a level file and the lighting the scene ends with.
TEST_F(LightMarkerGpuTest, ReadingALevelCopiesTheLastMarkersLightIntoTheScene) {
    struct Case {
        const char* label;
        const char* level;
        Game::Vector3 position;
        float color[3];
        float ambient[3];
        float shadow;
    };
    // Attributes left out, or holding text that is no number, fall back to 1 for colours and 0.5
    // for the shadow. Markers are not merged: in the second case the first marker's green of 0.25
    // and shadow of 0.9 are gone, because the second marker copies its own defaults over them.
    const Case cases[] = {
        {"one colour attribute",
         R"(<Level><LightMarker position_x="100" position_y="200" position_z="300"
             light_color_r="0.5"/></Level>)",
         {100.0f, 200.0f, 300.0f},
         {0.5f, 1.0f, 1.0f},
         {1.0f, 1.0f, 1.0f},
         0.5f},
        {"the second marker wins",
         R"(<Level><LightMarker position_x="1" light_color_g="0.25" shadow_intensity="0.9"/>
             <LightMarker position_x="2" scene_ambient_b="0.125"/></Level>)",
         {2.0f, 0.0f, 0.0f},
         {1.0f, 1.0f, 1.0f},
         {1.0f, 1.0f, 0.125f},
         0.5f},
        {"non-numeric text",
         R"(<Level><LightMarker light_color_r="red" scene_ambient_g="" shadow_intensity="x"/>
             </Level>)",
         {0.0f, 0.0f, 0.0f},
         {1.0f, 1.0f, 1.0f},
         {1.0f, 1.0f, 1.0f},
         0.5f},
    };
    for (const Case& c : cases) {
        Game::GameScene& scene = *core->scene;
        // The cases share one scene, so values that no case expects are put in first; a load that
        // failed to set the light colour or shadow could not pass on leftovers.
        scene.lightColor = Game::Color(0.0f, 0.0f, 0.0f, 0.0f);
        scene.shadowIntensity = 0.0f;
        writeLevel(c.level);
        ASSERT_TRUE(scene.loadLevel()) << c.label;
        EXPECT_EQ(scene.lightPosition.x, c.position.x) << c.label;
        EXPECT_EQ(scene.lightPosition.y, c.position.y) << c.label;
        EXPECT_EQ(scene.lightPosition.z, c.position.z) << c.label;
        expectSceneColor(scene.lightColor, c.color[0], c.color[1], c.color[2], c.label);
        expectSceneColor(scene.sceneAmbient, c.ambient[0], c.ambient[1], c.ambient[2], c.label);
        EXPECT_EQ(scene.shadowIntensity, c.shadow) << c.label;
    }
}

TEST_F(LightMarkerGpuTest, WritesSevenFloatsAndNoAlphaAndMovingItLaterLeavesTheLight) {
    Game::LightMarker marker;
    marker.lightColor = Game::Color(0.25f, 0.5f, 0.75f, 0.1f);
    TiXmlElement element("LightMarker");
    marker.writeXml(element);
    for (const char* name : {"light_color_r", "light_color_g", "light_color_b", "scene_ambient_r", "scene_ambient_g",
                             "scene_ambient_b", "shadow_intensity"})
        EXPECT_NE(element.Attribute(name), nullptr) << name;
    // Floats are written with six decimals, so the text is compared as a whole.
    EXPECT_STREQ(element.Attribute("light_color_b"), "0.750000");
    EXPECT_EQ(element.Attribute("light_color_a"), nullptr);
    EXPECT_EQ(element.Attribute("scene_ambient_a"), nullptr);
    // Reading the element back is what pushes the light into the scene; the marker's own alpha of
    // 0.1 must not arrive there.
    marker.readXml(element);
    EXPECT_EQ(core->scene->lightColor.a, 1.0f) << "the scene's alpha is always 1";
    marker.setPosition(Game::Vector3(7.0f, 7.0f, 7.0f));
    // The x of 0 comes from the read above, when the marker still stood at the origin; setPosition
    // alone copies nothing.
    EXPECT_EQ(core->scene->lightPosition.x, 0.0f);
}

} // namespace
