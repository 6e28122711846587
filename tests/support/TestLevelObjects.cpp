/*
 * Gives the test car and camera their XML form, registers their create functions with the object
 * factory during static initialisation, and turns a list of raw object pointers into owning ones.
 */
#include "support/TestLevelObjects.h"

#include "framework/Xml/ObjectFactory.h"
#include "framework/Xml/XmlAttributes.h"

namespace Game::Testing {
namespace {

const ObjectFactory::Registration registerCar("Car", &TestCar::create);
const ObjectFactory::Registration registerCamera("Camera", &TestCamera::create);

} // namespace

void TestCar::writeXml(TiXmlElement& element) const {
    writeStringAttribute(element, "name", name);
    writeFloatAttribute(element, "mass", mass);
    writeIntAttribute(element, "gear", gear);
    writeUnsignedAttribute(element, "colour", colour);
    writeBoolAttribute(element, "automatic", automatic);
}

// Attribute names and types must stay paired with those in writeXml, or a saved car would not read
// back the same.
void TestCar::readXml(const TiXmlElement& element) {
    readStringAttribute(element, "name", name);
    readFloatAttribute(element, "mass", mass);
    readIntAttribute(element, "gear", gear);
    readUnsignedAttribute(element, "colour", colour);
    readBoolAttribute(element, "automatic", automatic);
}

void TestCamera::writeXml(TiXmlElement& element) const {
    writeFloatAttribute(element, "fieldOfView", fieldOfView);
}

void TestCamera::readXml(const TiXmlElement& element) {
    readFloatAttribute(element, "fieldOfView", fieldOfView);
}

// Adds no reference: each entry's existing one passes to the result, whose deleter releases it, so
// a pointer listed twice would be released twice.
LevelObjects takeObjects(std::vector<XmlSerializeable*>& objects) {
    LevelObjects owned;
    for (XmlSerializeable* object : objects)
        owned.emplace_back(object);
    // Leaves the caller without pointers that would dangle once the result is destroyed.
    objects.clear();
    return owned;
}

} // namespace Game::Testing
