// Level files: parsing, the nesting guard, object creation by the factory and every attribute reader
// (the test classes "Car" and "Camera" read each kind), then writing the objects back.
#include "XmlNestingOracle.h"
#include "framework/Xml/LevelLoader.h"
#include "framework/Xml/XmlFile.h"
#include "framework/Xml/XmlSerializeable.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tinyxml.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Game::Testing::checkNestingCount(text);

    TiXmlDocument document;
    std::vector<Game::XmlSerializeable*> objects;
    if (Game::parseXmlText(text, document))
        Game::createLevelObjects(document, objects);
    for (Game::XmlSerializeable* object : objects) {
        TiXmlElement element(object->getTypeName());
        object->writeXml(element);
        object->readXml(element);
        Game::releaseReference(object);
    }
    return 0;
}
