#pragma once
// One span of road: the strip between the span of a left and a right spline chain that starts at the points
// named sl and sr, two vertices per sample (left, right), u across the road and v along each edge.
#include "game/Objects/TrackMeshObject.h"

#include <string>

namespace Game {

class TrackSegment : public TrackMeshObject {
public:
    static XmlSerializeable* create() { return new TrackSegment(); }

    const char* getTypeName() const override { return "TrackSegment"; }
    // The common attributes, then "sl", "sr", "numSamples", "textureRepeats", the three textures,
    // "lightMapObjectName".
    void writeXml(TiXmlElement& element) const override;
    // A change of the points or the sampling rebuilds at once while managed; textures and the light-map name
    // never rebuild.
    void readXml(const TiXmlElement& element) override;
    void rebuild() override;
    // Spline points listed after the segment were not there when it was added: it is built again from them now,
    // and a point still missing is reported.
    void onLevelLoaded() override;

    // The road lies flat under the camera: its depth is pushed away so that outlines leave it alone.
    float depthBias() const override { return 50.0f; }

    std::string sl;
    std::string sr;
    bool builtFromStandIns = false; // the last build missed a spline point it reads
};

} // namespace Game
