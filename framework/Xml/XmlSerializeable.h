#pragma once
#include "framework/Core/ObjectBase.h"

class TiXmlElement;

namespace Game {

// A level object as one XML element: the tag is getTypeName (the name it is registered under with the
// ObjectFactory) and the attributes are its fields.
class XmlSerializeable : public ObjectBase {
public:
    // Sets the object's fields as attributes on the element.
    virtual void writeXml(TiXmlElement& element) const = 0;
    // Reads the fields from the element's attributes; a field whose attribute is missing or malformed
    // keeps its value.
    virtual void readXml(const TiXmlElement& element) = 0;
};

} // namespace Game
