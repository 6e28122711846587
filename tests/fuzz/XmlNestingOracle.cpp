#include "XmlNestingOracle.h"

#include "framework/Xml/XmlNesting.h"

#include <algorithm>
#include <string>
#include <tinyxml.h>

namespace Game::Testing {
namespace {

int builtDepth(const TiXmlNode& node) {
    int deepest = 0;
    for (const TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling())
        if (child->ToElement())
            deepest = std::max(deepest, 1 + builtDepth(*child));
    return deepest;
}

} // namespace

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
