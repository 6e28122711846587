/*
 * Keeps a light map's texture handle and turns its transform into the constants a light-mapped
 * shader reads. A user finds the object by name or takes the first one, then passes the pointer to
 * applyLightMap, which accepts null. Nothing is cached between calls, so a moved or reloaded light
 * map takes effect at the next apply.
 */
#include "game/Objects/LightMap.h"

#include "framework/Resources/ShaderConstant.h"
#include "framework/Xml/ObjectFactory.h"
#include "framework/Xml/XmlAttributes.h"
#include "game/Core/GameGraphicsResources.h"
#include "game/Scene/GameObjectManager.h"

// Named in the game library's link options, so that every program linking the library registers the class.
extern "C" const int korvaldeLightMapAnchor = 1;

namespace Game {
namespace {

const ObjectFactory::Registration lightMapRegistration("LightMap", &LightMap::create);

} // namespace

void LightMap::writeXml(TiXmlElement& element) const {
    writeCommonXml(element);
    writeStringAttribute(element, "texture", texture.getName());
}

void LightMap::readXml(const TiXmlElement& element) {
    readCommonXml(element);
    std::string file;
    // An element without "texture" keeps the current handle.
    if (!readStringAttribute(element, "texture", file))
        return;
    GameGraphicsResources* graphics = GameGraphicsResources::instance;
    texture = graphics ? graphics->textures->getTextureForString(file) : TextureHandle();
}

LightMapPlacement lightMapPlacementOf(const LightMap& lightMap) {
    const float* r = lightMap.rotation.m; // R[row][column] at r[3 row + column]
    LightMapPlacement placement;
    placement.position = Vector4(lightMap.position.x, lightMap.position.y, lightMap.position.z, 1.0f);
    // Columns are read with a stride of 3. They are passed unscaled, since the scales travel
    // separately; an identity rotation gives axisX (1, 0, 0, 1) and axisZ (0, 0, 1, 1).
    placement.axisX = Vector4(r[0], r[3], r[6], 1.0f);
    placement.axisZ = Vector4(r[2], r[5], r[8], 1.0f);
    placement.scaleX = lightMap.scale.x;
    placement.scaleZ = lightMap.scale.z;
    return placement;
}

LightMap* findLightMapByName(const GameObjectManager* manager, const std::string& name) {
    // The cast turns an object of another type with this name into null.
    return manager ? dynamic_cast<LightMap*>(manager->findByName(name)) : nullptr;
}

LightMap* findFirstLightMap(const GameObjectManager* manager) {
    return manager ? dynamic_cast<LightMap*>(manager->findFirstByType("LightMap")) : nullptr;
}

bool applyLightMap(const LightMap* lightMap, const LightMapConstants& constants) {
    // Tested before any constant is touched. Past this point all six pointers in constants are
    // dereferenced, so each must be non-null.
    if (!lightMap || !lightMap->texture.isLoaded())
        return false;
    const LightMapPlacement placement = lightMapPlacementOf(*lightMap);
    const auto setVector = [](const ShaderConstant* constant, const Vector4& v) {
        constant->setVector4(v.x, v.y, v.z, v.w);
    };
    constants.texture->setTexture(lightMap->texture);
    setVector(constants.position, placement.position);
    setVector(constants.axisX, placement.axisX);
    setVector(constants.axisZ, placement.axisZ);
    constants.scaleX->setFloat(placement.scaleX);
    constants.scaleZ->setFloat(placement.scaleZ);
    return true;
}

} // namespace Game
