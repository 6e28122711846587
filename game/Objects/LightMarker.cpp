/*
 * Carries lighting values from a level element into the running scene. readXml first updates the
 * marker's own fields, then copies all of them to GameScene::instance, so a later marker
 * overwrites what an earlier one set. writeXml saves the marker's fields, not the scene's current
 * values.
 */
#include "game/Objects/LightMarker.h"

#include "framework/Xml/ObjectFactory.h"
#include "framework/Xml/XmlAttributes.h"
#include "game/Scene/GameScene.h"

// Named in the game library's link options, so that every program linking the library registers the class.
extern "C" const int korvaldeLightMarkerAnchor = 1;

namespace Game {
namespace {

const ObjectFactory::Registration lightMarkerRegistration("LightMarker", &LightMarker::create);

} // namespace

void LightMarker::writeXml(TiXmlElement& element) const {
    writeCommonXml(element);
    writeFloatAttribute(element, "light_color_r", lightColor.r);
    writeFloatAttribute(element, "light_color_g", lightColor.g);
    writeFloatAttribute(element, "light_color_b", lightColor.b);
    writeFloatAttribute(element, "scene_ambient_r", sceneAmbient.r);
    writeFloatAttribute(element, "scene_ambient_g", sceneAmbient.g);
    writeFloatAttribute(element, "scene_ambient_b", sceneAmbient.b);
    writeFloatAttribute(element, "shadow_intensity", shadowIntensity);
}

void LightMarker::readXml(const TiXmlElement& element) {
    readCommonXml(element);
    // An absent attribute leaves its field as it was: a new marker given only light_color_r = 0.5
    // lights the scene with (0.5, 1, 1, 1).
    readFloatAttribute(element, "light_color_r", lightColor.r);
    readFloatAttribute(element, "light_color_g", lightColor.g);
    readFloatAttribute(element, "light_color_b", lightColor.b);
    readFloatAttribute(element, "scene_ambient_r", sceneAmbient.r);
    readFloatAttribute(element, "scene_ambient_g", sceneAmbient.g);
    readFloatAttribute(element, "scene_ambient_b", sceneAmbient.b);
    readFloatAttribute(element, "shadow_intensity", shadowIntensity);
    GameScene* scene = GameScene::instance;
    // Without a scene the values stay in the marker, and reach a scene only through another
    // readXml.
    if (!scene)
        return;
    scene->lightPosition = position;
    // Alpha is fixed at 1 here, whatever the marker's own colour holds.
    scene->lightColor = Color(lightColor.r, lightColor.g, lightColor.b, 1.0f);
    scene->sceneAmbient = Color(sceneAmbient.r, sceneAmbient.g, sceneAmbient.b, 1.0f);
    scene->shadowIntensity = shadowIntensity;
}

} // namespace Game
