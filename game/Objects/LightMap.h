#pragma once
// A light-map texture placed in the world: the texture spans scale.x along the rotation's first column and
// scale.z along its third, from the object's position. Users look it up at every render and hand its texture and
// placement to their shaders.
#include "framework/Math/Vector4.h"
#include "framework/Resources/TextureManager.h"
#include "game/Scene/GameObjectBase.h"

#include <string>

namespace Game {

class GameObjectManager;
class ShaderConstant;

class LightMap : public GameObjectBase {
public:
    static XmlSerializeable* create() { return new LightMap(); }

    const char* getTypeName() const override { return "LightMap"; }
    // The common attributes, then "texture" (the texture's resource name, empty without one).
    void writeXml(TiXmlElement& element) const override;
    // A "texture" attribute takes a fresh handle for its name, changed or not.
    void readXml(const TiXmlElement& element) override;

    TextureHandle texture;
};

// The placement a light-mapped shader receives: the light map's position and the first and third columns of its
// rotation (each with w = 1), and its x and z scale.
struct LightMapPlacement {
    Vector4 position;
    Vector4 axisX;
    Vector4 axisZ;
    float scaleX = 0.0f;
    float scaleZ = 0.0f;
};
LightMapPlacement lightMapPlacementOf(const LightMap& lightMap);

// The constants of one shader that receive a light map, in the order texture, position, x axis, z axis, x scale,
// z scale.
struct LightMapConstants {
    const ShaderConstant* texture;
    const ShaderConstant* position;
    const ShaderConstant* axisX;
    const ShaderConstant* axisZ;
    const ShaderConstant* scaleX;
    const ShaderConstant* scaleZ;
};

// The object of that name, only when it is a light map; null without a manager.
LightMap* findLightMapByName(const GameObjectManager* manager, const std::string& name);
// The light map with the lowest id, or null.
LightMap* findFirstLightMap(const GameObjectManager* manager);
// Sets the six constants when there is a light map with a loaded texture; otherwise sets nothing, so the
// constants keep what they held. True when it set them.
bool applyLightMap(const LightMap* lightMap, const LightMapConstants& constants);

} // namespace Game
