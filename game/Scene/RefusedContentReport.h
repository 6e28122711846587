#pragma once
// Content the car or the track refuses to be built from is said out loud: a hull piece dropped without a word or a
// road segment left without its mesh gives a car that falls through the world with no hint why. One message,
// "<file>: <what>", naming the element and attribute where there is one, on standard error and in the message log
// beside the files that could not be loaded.
#include "framework/Xml/LevelLoader.h"

#include <functional>
#include <string>

namespace Game {

void reportRefusedContent(const std::string& file, const std::string& what);

// Tests watch the reports here; each line as written.
inline std::function<void(const std::string& line)> refusedContentObserver;

} // namespace Game
