// Where the car stands when the level's position for it is unusable: on the track's start, rather than at the
// origin under the terrain or outside the physics world.
#include "framework/Xml/XmlAttributes.h"
#include "game/Car/Car.h"
#include "game/Car/CarDynamics.h"
#include "game/Objects/SplinePoint.h"
#include "game/Objects/TrackSegment.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/PhysicsScene.h"
#include "game/Scene/RefusedContentReport.h"

#include <cmath>
#include <tinyxml.h>

namespace Game {

void Car::refuseUnusablePosition(const TiXmlElement& element, const Vector3& before) {
    bool given = false;
    std::string refused;
    for (const char* key : {"position_x", "position_y", "position_z"}) {
        const char* text = element.Attribute(key);
        if (!text)
            continue;
        given = true;
        float value = 0.0f;
        if (refused.empty() &&
            (!readFloatAttribute(element, key, value) || !(std::fabs(value) < PhysicsScene::worldHalfExtent)))
            refused = std::string(key) + ": \"" + text + "\"";
    }
    if (!given)
        return;
    refusedPosition = refused;
    if (!refused.empty() && (position.x != before.x || position.y != before.y || position.z != before.z))
        setPosition(before);
}

bool Car::findTrackStart(Vector3& start) const {
    const auto* segment =
        manager ? dynamic_cast<const TrackSegment*>(manager->findFirstByType("TrackSegment")) : nullptr;
    if (!segment)
        return false;
    // Read from the segment's points rather than its mesh: a segment listed before its points is built again only
    // as its own turn comes, which may be after the car's.
    const SplinePoint* leftPoint = SplinePoint::resolve(*segment, segment->sl);
    const SplinePoint* rightPoint = SplinePoint::resolve(*segment, segment->sr);
    if (!leftPoint || !rightPoint)
        return false;
    const Vector3 left = leftPoint->evaluate(0.0f);
    const Vector3 right = rightPoint->evaluate(0.0f);
    // At rest each wheel hangs half its travel below its mount and touches the road with its lowest point.
    const float restHeight = -wheelOffsets[0].y + 0.5f * suspensionTravel + dynamics->wheelRadius();
    start = Vector3(0.5f * (left.x + right.x), 0.5f * (left.y + right.y) + restHeight, 0.5f * (left.z + right.z));
    return start.isFinite();
}

void Car::onLevelLoaded() {
    if (refusedPosition.empty())
        return;
    const std::string what = "Car \"" + name + "\", " + refusedPosition + " is no position in the world; ";
    Vector3 start;
    if (findTrackStart(start)) {
        setPosition(start);
        reportRefusedContent(levelFile, what + "the car is placed on the track's start");
    } else {
        reportRefusedContent(levelFile, what + "the car keeps its place, as there is no road to put it on");
    }
}

} // namespace Game
