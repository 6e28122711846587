#pragma once
// The level file's way of lighting the scene: reading a marker copies its position, colours and shadow
// intensity into the game scene once; it draws nothing and does nothing afterwards.
#include "framework/Math/Color.h"
#include "game/Scene/GameObjectBase.h"

namespace Game {

class LightMarker : public GameObjectBase {
public:
    static XmlSerializeable* create() { return new LightMarker(); }

    const char* getTypeName() const override { return "LightMarker"; }
    // The common attributes, then the colours' r, g and b (never alpha) and "shadow_intensity".
    void writeXml(TiXmlElement& element) const override;
    // Copies into the scene here only: moving the marker later does not move the light.
    void readXml(const TiXmlElement& element) override;

    Color lightColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color sceneAmbient{1.0f, 1.0f, 1.0f, 1.0f};
    // The scene's own starting value, so a marker that does not give one leaves the scene's default.
    float shadowIntensity = 0.5f;
};

} // namespace Game
