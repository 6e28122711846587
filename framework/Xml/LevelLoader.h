#pragma once
#include <vector>

class TiXmlDocument;

namespace Game {

class XmlSerializeable;

// The level file, relative to the working directory.
inline constexpr const char* levelFile = "Levels\\Level.xml";

// Reads "Levels\Level.xml" (relative to the working directory) and appends one object per element child
// of the root, in file order, each holding its creator's reference; elements whose tag is not a
// registered type name are skipped. A missing, malformed or too deeply nested file gives false and
// leaves the list unchanged.
bool loadLevelFile(std::vector<XmlSerializeable*>& objects);

// The objects of a parsed level document, appended as loadLevelFile does.
void createLevelObjects(const TiXmlDocument& document, std::vector<XmlSerializeable*>& objects);

} // namespace Game
