#pragma once
// The fields of level objects as element attributes. Names match exactly. A reader returns false and
// leaves its output untouched when the attribute is missing or its text does not qualify:
//   float     a numeric text ("12", "-.5"; no sign '+', no exponent) whose value fits in a float
//   int       an integer text ("-0", "007") whose value fits in an int
//   unsigned  an integer text whose value is not negative and fits in 32 bits
//   bool      "true"/"false" in any letter case, or a numeric text (true when its integer part is not 0)
// Writers set the attribute (replacing it) as "%f", "%i", "%u", "true"/"false" or the string itself.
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

} // namespace Game
