/*
 * Walks the spline points around a span's start and reports the names that do not resolve, and
 * likewise reports a sample count outside the usable range. It only reports: the objects passed in
 * are const and stay as they are.
 */
#include "game/Objects/TrackContentChecks.h"

#include "game/Objects/SplinePoint.h"
#include "game/Objects/TrackMeshObject.h"
#include "game/Scene/RefusedContentReport.h"

namespace Game {
namespace {

void reportTrackContent(const GameObjectBase& owner, const char* attribute, const std::string& problem) {
    reportRefusedContent(levelFile,
                         std::string(owner.getTypeName()) + " \"" + owner.name + "\", " + attribute + ": " + problem);
}

} // namespace

std::vector<std::string> missingSpanPoints(const GameObjectBase& owner, const std::string& start) {
    std::vector<std::string> missing;
    const SplinePoint* first = SplinePoint::resolve(owner, start);
    if (!first) {
        missing.push_back(start);
        return missing;
    }
    // Returns the point as well, so that the walk can go on from it. An empty neighbour name is
    // not recorded, unlike an empty start.
    const auto check = [&](const std::string& name) {
        const SplinePoint* point = SplinePoint::resolve(owner, name);
        if (!point && !name.empty())
            missing.push_back(name);
        return point;
    };
    check(first->prev);
    // The point after next is known only through next, so a missing next ends the walk and adds
    // one name, not two.
    if (const SplinePoint* next = check(first->next))
        check(next->next);
    return missing;
}

void reportMissingSpanPoints(const GameObjectBase& owner, const char* attribute, const std::string& start) {
    for (const std::string& point : missingSpanPoints(owner, start))
        reportTrackContent(owner, attribute, "no spline point \"" + point + "\" in the level");
}

void reportUnusableSampleCount(const TrackMeshObject& object) {
    if (object.numSamples != 0 && object.numSamples <= TrackMeshObject::maxSamples)
        return;
    reportTrackContent(object, "numSamples",
                       std::to_string(object.numSamples) + " is not a sample count from 1 to " +
                           std::to_string(TrackMeshObject::maxSamples) + "; nothing is built");
}

} // namespace Game
