/*
 * Turns the level file into live objects: the text becomes a document, and each element directly
 * under its root is offered to the ObjectFactory.
 */
#include "framework/Xml/LevelLoader.h"

#include "framework/Xml/ObjectFactory.h"
#include "framework/Xml/XmlFile.h"

#include <tinyxml.h>

namespace Game {

void createLevelObjects(const TiXmlDocument& document, std::vector<XmlSerializeable*>& objects) {
    // FirstChildElement steps over the XML declaration and comments; an empty document has no root
    // and adds nothing.
    const TiXmlElement* root = document.FirstChildElement();
    if (!root)
        return;
    for (const TiXmlElement* element = root->FirstChildElement(); element; element = element->NextSiblingElement())
        if (XmlSerializeable* object = ObjectFactory::create(*element))
            objects.push_back(object);
}

bool loadLevelFile(std::vector<XmlSerializeable*>& objects) {
    TiXmlDocument document;
    if (!loadXmlFile(levelFile, document))
        return false;
    createLevelObjects(document, objects);
    return true;
}

} // namespace Game
