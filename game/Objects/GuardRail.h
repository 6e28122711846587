#pragma once
// A vertical band along one span of a spline chain, as tall as the object's y scale: the bottom vertex of each
// sample on the chain, the top one raised by the height; u runs along the chain, v from bottom (0) to top (1).
#include "game/Objects/TrackMeshObject.h"

#include <string>

namespace Game {

class GuardRail : public TrackMeshObject {
public:
    static XmlSerializeable* create() { return new GuardRail(); }

    // How far the collision wall reaches below the chain and above the rail's top (units).
    static constexpr float wallReach = 100.0f;

    const char* getTypeName() const override { return "GuardRail"; }
    // The common attributes, then "spline", "invert", "numSamples", "textureRepeats", the three textures,
    // "lightMapObjectName".
    void writeXml(TiXmlElement& element) const override;
    // A change of the chain, the sampling or the winding rebuilds while managed; the height alone does not.
    void readXml(const TiXmlElement& element) override;
    // positions receive the collision wall: bottoms lowered and tops raised by wallReach.
    void rebuild() override;
    // Spline points listed after the rail were not there when it was added: it is built again from them now, and a
    // point still missing is reported.
    void onLevelLoaded() override;

    // The rail leaves the depth shader's bias as the pass set it.
    float depthBias() const override { return -1.0f; }

    std::string spline;
    bool invert = false;            // reverses the winding of every triangle
    bool builtFromStandIns = false; // the last build missed a spline point it reads
};

} // namespace Game
