/*
 * Maps tag names to creator functions and builds level objects from their elements. Registrations
 * fill the map; create then looks up the tag, makes the object and lets it read its fields.
 */
#include "framework/Xml/ObjectFactory.h"

#include "framework/Xml/XmlAttributes.h"
#include "framework/Xml/XmlSerializeable.h"

namespace Game {

void ObjectFactory::ensureMap() {
    if (!creators)
        creators = new std::map<std::string, Creator>();
}

void ObjectFactory::registerType(const std::string& name, Creator creator) {
    ensureMap();
    (*creators)[name] = creator;
}

XmlSerializeable* ObjectFactory::create(const TiXmlElement& element) {
    if (!creators)
        return nullptr;
    const auto found = creators->find(element.ValueStr());
    if (found == creators->end())
        return nullptr;
    XmlSerializeable* object = found->second();
    const TiXmlElement copy = copyElement(element);
    // The copy belongs to no document, so the source is made from the original element and must
    // live until readXml returns.
    const XmlReadSource source(element);
    object->readXml(copy);
    return object;
}

void ObjectFactory::destroyMap() {
    delete creators;
    creators = nullptr;
}

} // namespace Game
