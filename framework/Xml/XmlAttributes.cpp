#include "framework/Xml/XmlAttributes.h"

#include "framework/Text/StringConversions.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Game {

bool readFloatAttribute(const TiXmlElement& element, const char* name, float& value) {
    const char* text = element.Attribute(name);
    if (!isNumericText(text))
        return false;
    // A number beyond the float range would come back as infinity: keep the field's value instead.
    const float read = textToFloatOrZero(text);
    if (!std::isfinite(read))
        return false;
    value = read;
    return true;
}

bool readIntAttribute(const TiXmlElement& element, const char* name, int& value) {
    const char* text = element.Attribute(name);
    if (!isIntegerText(text))
        return false;
    try {
        value = textToInt(text);
    } catch (const std::invalid_argument&) {
        return false; // beyond the range of int
    }
    return true;
}

bool readUnsignedAttribute(const TiXmlElement& element, const char* name, unsigned& value) {
    const char* text = element.Attribute(name);
    if (!isIntegerText(text))
        return false;
    const bool negative = text[0] == '-';
    const char* digits = negative ? text + 1 : text;
    unsigned read = 0;
    if (*digits) {
        const auto result = std::from_chars(digits, digits + std::strlen(digits), read);
        if (result.ec != std::errc{})
            return false; // beyond 32 bits
    }
    if (negative && read != 0)
        return false;
    value = read;
    return true;
}

bool readBoolAttribute(const TiXmlElement& element, const char* name, bool& value) {
    const char* text = element.Attribute(name);
    if (!isBoolText(text))
        return false;
    value = textToBoolOrDefault(text, false);
    return true;
}

bool readStringAttribute(const TiXmlElement& element, const char* name, std::string& value) {
    const char* text = element.Attribute(name);
    if (!text)
        return false;
    value = text;
    return true;
}

void writeFloatAttribute(TiXmlElement& element, const char* name, float value) {
    element.SetAttribute(name, floatToString(value).c_str());
}

void writeIntAttribute(TiXmlElement& element, const char* name, int value) {
    element.SetAttribute(name, intToString(value).c_str());
}

void writeUnsignedAttribute(TiXmlElement& element, const char* name, unsigned value) {
    // Written as unsigned: values of 2^31 and more would otherwise turn negative and be refused on reading.
    element.SetAttribute(name, std::to_string(value).c_str());
}

void writeBoolAttribute(TiXmlElement& element, const char* name, bool value) {
    element.SetAttribute(name, boolToString(value).c_str());
}

void writeStringAttribute(TiXmlElement& element, const char* name, const std::string& value) {
    element.SetAttribute(name, value.c_str());
}

TiXmlElement copyElement(const TiXmlElement& element) {
    return TiXmlElement(element);
}

} // namespace Game
