#pragma once
#include <algorithm>
#include <tinyxml.h>

namespace Game::Testing {

// How deep the elements TinyXML built below the node are nested (a child element counting 1).
inline int builtDepth(const TiXmlNode& node) {
    int deepest = 0;
    for (const TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling())
        if (child->ToElement())
            deepest = std::max(deepest, 1 + builtDepth(*child));
    return deepest;
}

} // namespace Game::Testing
