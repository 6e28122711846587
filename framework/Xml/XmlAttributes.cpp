/*
 * Converts between element attributes and the typed fields of level objects. Each reader checks
 * the text first and assigns the output only at its end, so a refused value leaves the field's
 * default in place. Float readers also report a bad text, and for that they consult a per-thread
 * chain of XmlReadSource objects, the innermost of which names the file and row of the element
 * being read.
 */
#include "framework/Xml/XmlAttributes.h"

#include "framework/Text/StringConversions.h"
#include "platform/win32.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace Game {

namespace {

// The innermost living source on this thread; it is a plain pointer to an object that its
// creator's scope owns.
thread_local const XmlReadSource* currentReadSource = nullptr;

// The value of a document is the path that loadXmlFile gave it. A detached element has no document
// and yields an empty name.
std::string documentFileOf(const TiXmlElement& element) {
    const TiXmlDocument* document = element.GetDocument();
    return document ? document->ValueStr() : std::string();
}

// A number field that the file spells wrongly is kept at its default, and the author is told where.
void reportUnreadableNumber(const TiXmlElement& element, const char* name, const char* text) {
    // The source goes first because the element at hand is usually a detached copy, which cannot
    // name its file.
    const std::string file = currentReadSource ? currentReadSource->file : documentFileOf(element);
    const int row = currentReadSource ? currentReadSource->row : element.Row();
    // A damaged file can hold megabytes in one attribute: its start is enough to find it.
    constexpr std::size_t longestQuoted = 64;
    std::string quoted(text);
    if (quoted.size() > longestQuoted)
        quoted = quoted.substr(0, longestQuoted) + "...";
    const std::string message = (file.empty() ? std::string("an XML text") : file) + ", line " + std::to_string(row) +
                                ": attribute \"" + name + "\" of <" + element.ValueStr() + "> is \"" + quoted +
                                "\", not a finite number written as 12 or -0.5; its default is kept";
    ReportMessage(message.c_str(), "Korvalde");
}

} // namespace

XmlReadSource::XmlReadSource(const TiXmlElement& original)
    : file(documentFileOf(original)), row(original.Row()), previous(currentReadSource) {
    // File and row were copied above, so a report does not touch the original element again.
    currentReadSource = this;
}

// Sources must end in the reverse order of their creation, as scoped locals do; otherwise the
// chain would point to a dead one.
XmlReadSource::~XmlReadSource() {
    currentReadSource = previous;
}

bool readFloatAttribute(const TiXmlElement& element, const char* name, float& value) {
    const char* text = element.Attribute(name);
    if (!text)
        return false;
    // A number beyond the float range would come back as infinity: keep the field's value instead.
    const float read = isNumericText(text) ? textToFloatOrZero(text) : std::numeric_limits<float>::quiet_NaN();
    // NaN stands for a text that is not numeric and infinity for one that is too large, so a
    // single test catches both. "1e5" is reported here because exponents do not qualify.
    if (!std::isfinite(read)) {
        reportUnreadableNumber(element, name, text);
        return false;
    }
    value = read;
    return true;
}

bool readIntAttribute(const TiXmlElement& element, const char* name, int& value) {
    const char* text = element.Attribute(name);
    if (!isIntegerText(text))
        return false;
    try {
        // An exception leaves before the assignment, so the field keeps its value.
        value = textToInt(text);
    } catch (const std::invalid_argument&) {
        return false; // beyond the range of int
    }
    return true;
}

// The sign is taken off by hand because from_chars accepts no minus for unsigned types. "-0" gives
// 0 and "4294967295" is accepted, while "-5" and "4294967296" are refused.
bool readUnsignedAttribute(const TiXmlElement& element, const char* name, unsigned& value) {
    const char* text = element.Attribute(name);
    if (!isIntegerText(text))
        return false;
    const bool negative = text[0] == '-';
    const char* digits = negative ? text + 1 : text;
    unsigned read = 0;
    // from_chars reports an error for an empty range; without digits it is not called and the
    // result stays 0.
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

// The copy has neither parent nor document, so changes to it do not reach the level document.
TiXmlElement copyElement(const TiXmlElement& element) {
    return TiXmlElement(element);
}

} // namespace Game
