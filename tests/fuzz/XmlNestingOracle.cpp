/*
 * Cuts the text at its first NUL and pads it with four, so that the count and TinyXML read the
 * same characters; texts counted over the limit are never parsed.
 */
#include "XmlNestingOracle.h"

#include "support/BuiltDepth.h"
#include "framework/Xml/XmlNesting.h"

#include <string>
#include <tinyxml.h>

namespace Game::Testing {

void checkNestingCount(std::string_view text) {
    std::string padded(text.substr(0, text.find('\0')));
    padded.append(4, '\0');
    const int counted = xmlNestingDepth(padded.c_str());
    if (counted > maxXmlNesting)
        return;
    TiXmlDocument document;
    document.Parse(padded.c_str());
    if (builtDepth(document) > counted)
        __builtin_trap();
}

} // namespace Game::Testing
