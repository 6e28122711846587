#pragma once
// A named control point of a road edge chain, with the names of its neighbours. The span that starts at a point
// runs to its next point as a Catmull-Rom curve; names are looked up in the point's manager on every use.
#include "game/Scene/GameObjectBase.h"

#include <string>

namespace Game {

class SplinePoint : public GameObjectBase {
public:
    static XmlSerializeable* create() { return new SplinePoint(); }

    const char* getTypeName() const override { return "SplinePoint"; }
    // The common attributes, then "next" and "prev".
    void writeXml(TiXmlElement& element) const override;
    void readXml(const TiXmlElement& element) override;

    // The point of this point's span at t in [0, 1]; a little above 1 extrapolates the same cubic. A neighbour that
    // does not resolve stands in as this point (prev, next) or as next (next's next).
    Vector3 evaluate(float t) const;
    SplinePoint* findNext() const;
    SplinePoint* findPrev() const;
    // The spline point of that name in the object's manager, or null (always null for an empty name).
    static SplinePoint* resolve(const GameObjectBase& owner, const std::string& pointName);

    std::string next;
    std::string prev;
};

} // namespace Game
