#pragma once
// The fields of level objects as element attributes. Names match exactly. A reader returns false and
// leaves its output untouched when the attribute is missing or its text does not qualify:
//   float     a numeric text ("12", "-.5"; no sign '+', no exponent) whose value fits in a float
//   int       an integer text ("-0", "007") whose value fits in an int
//   unsigned  an integer text whose value is not negative and fits in 32 bits
//   bool      "true"/"false" in any letter case, or a numeric text (true when its integer part is not 0)
// Writers set the attribute (replacing it) as "%f", "%i", "%u", "true"/"false" or the string itself.
// A float attribute that is present but not such a number is also reported (file, line, element, attribute) on
// standard error and in the message log.
#include <string>
#include <tinyxml.h>

namespace Game {

bool readFloatAttribute(const TiXmlElement& element, const char* name, float& value);
bool readIntAttribute(const TiXmlElement& element, const char* name, int& value);
bool readUnsignedAttribute(const TiXmlElement& element, const char* name, unsigned& value);
bool readBoolAttribute(const TiXmlElement& element, const char* name, bool& value);
bool readStringAttribute(const TiXmlElement& element, const char* name, std::string& value);

void writeFloatAttribute(TiXmlElement& element, const char* name, float value);
void writeIntAttribute(TiXmlElement& element, const char* name, int value);
void writeUnsignedAttribute(TiXmlElement& element, const char* name, unsigned value);
void writeBoolAttribute(TiXmlElement& element, const char* name, bool value);
void writeStringAttribute(TiXmlElement& element, const char* name, const std::string& value);

// A deep copy (attributes and children), constructed in the caller's storage.
TiXmlElement copyElement(const TiXmlElement& element);

// While one lives, a float attribute that is present but not a finite number is reported as standing in this
// element of its file: an object reads a copy of its element, which knows neither. Without one, the element's own
// document and line are named.
class XmlReadSource {
public:
    explicit XmlReadSource(const TiXmlElement& original);
    ~XmlReadSource();
    XmlReadSource(const XmlReadSource&) = delete;
    XmlReadSource& operator=(const XmlReadSource&) = delete;

    std::string file; // "" when the element was not read from a file
    int row = 0;

private:
    const XmlReadSource* previous;
};

} // namespace Game
