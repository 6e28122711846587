#pragma once
// Content the car or the track refuses to be built from is said out loud: a hull piece dropped without a word or a
// road segment left without its mesh gives a car that falls through the world with no hint why. One line on
// standard error, "<file>: <what>", naming the element and attribute where there is one.
#include <functional>
#include <string>

namespace Game {

// The file the level's objects come from (the level loader's).
inline constexpr const char* levelFileName = "Levels\\Level.xml";

void reportRefusedContent(const std::string& file, const std::string& what);

// Tests watch the reports here; each line as written.
inline std::function<void(const std::string& line)> refusedContentObserver;

} // namespace Game
