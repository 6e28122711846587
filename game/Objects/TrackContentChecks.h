#pragma once
// What a road segment or a rail is built from, checked: the spline points its span reads and its sample count.
// Problems are reported as "<level file>: <type> \"<name>\", <attribute>: <problem>".
#include <string>
#include <vector>

namespace Game {

class GameObjectBase;
class TrackMeshObject;

// The spline points a span's evaluation reads are its start, the start's neighbours and the next point's next. A
// level may list a segment or a rail before some of them; until they are in the manager the span is built from
// stand-ins, or not at all.
// The names among them that are given but not found in the owner's manager, in the order above; the start's name
// even when it is empty (a span needs a start).
std::vector<std::string> missingSpanPoints(const GameObjectBase& owner, const std::string& start);

// Reports each missing point of the owner's span that starts at the point named by the attribute.
void reportMissingSpanPoints(const GameObjectBase& owner, const char* attribute, const std::string& start);

// A sample count of 0 builds nothing, and one beyond maxSamples would ask for gigabytes: the object is not built
// from such a count, and says so.
void reportUnusableSampleCount(const TrackMeshObject& object);

} // namespace Game
