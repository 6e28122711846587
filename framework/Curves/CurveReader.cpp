/*
 * Turns an XNA curve document into a Curve: it finds the asset, splits the key list into tokens,
 * builds one key from each group of five, then sorts the keys and reads the loop rules. A mismatch
 * in the asset or the key list ends with an empty curve, so a caller does not get part of a key
 * list. Loading by path puts a file read in front of the same steps.
 */
#include "framework/Curves/CurveReader.h"

#include "framework/Text/StringConversions.h"
#include "framework/Xml/XmlFile.h"

#include <cmath>
#include <cstring>
#include <string>
#include <tinyxml.h>
#include <vector>

namespace Game {
namespace {

constexpr int tokensPerKey = 5;

// TinyXML does not resolve namespaces, so the prefix is compared as plain text: the same namespace
// bound to another prefix is not accepted. The element returned belongs to the document and must
// not outlive it.
const TiXmlElement* findCurveAsset(const TiXmlDocument& document) {
    const TiXmlElement* root = document.FirstChildElement();
    if (!root || std::strcmp(root->Value(), "XnaContent") != 0)
        return nullptr;
    const char* framework = root->Attribute("xmlns:Framework");
    if (!framework || std::strcmp(framework, "Microsoft.Xna.Framework") != 0)
        return nullptr;
    for (const TiXmlElement* asset = root->FirstChildElement("Asset"); asset;
         asset = asset->NextSiblingElement("Asset")) {
        const char* type = asset->Attribute("Type");
        if (type && std::strcmp(type, "Framework:Curve") == 0)
            return asset;
    }
    return nullptr;
}

// The text of the element's first child, or null.
const char* firstChildText(const TiXmlElement* element) {
    const TiXmlNode* child = element ? element->FirstChild() : nullptr;
    return child ? child->Value() : nullptr;
}

// The comparison ignores case. A missing or empty element and an unknown word all give Constant.
int32_t readLoopType(const TiXmlElement& asset, const char* name) {
    const char* text = firstChildText(asset.FirstChildElement(name));
    if (!text)
        return Constant;
    std::string upper = text;
    toUpperString(upper);
    if (upper == "LINEAR")
        return Linear;
    if (upper == "CYCLE")
        return Cycle;
    if (upper == "CYCLEOFFSET")
        return CycleOffset;
    if (upper == "OSCILLATE")
        return Oscillate;
    return Constant;
}

// False for a number beyond the float range: an infinite key turns every value of the curve into NaN.
bool readKey(const std::string* tokens, CurveKey& key) {
    const float position = textToFloatOrZero(tokens[0].c_str());
    const float value = textToFloatOrZero(tokens[1].c_str());
    const float tangentIn = textToFloatOrZero(tokens[2].c_str());
    const float tangentOut = textToFloatOrZero(tokens[3].c_str());
    if (!std::isfinite(position) || !std::isfinite(value) || !std::isfinite(tangentIn) || !std::isfinite(tangentOut))
        return false;
    std::string continuity = tokens[4];
    toUpperString(continuity);
    // The round trip through a direction is not exact: the square of slope 1e20 overflows a float,
    // so that slope comes back as 0.
    key = CurveKey::fromDirections(position, value, slopeToDirection(tangentIn), slopeToDirection(tangentOut),
                                   continuity == "STEP");
    return true;
}

} // namespace

Curve readCurve(const TiXmlDocument& document) {
    const TiXmlElement* asset = findCurveAsset(document);
    if (!asset)
        return {};
    const char* keyText = firstChildText(asset->FirstChildElement("Keys"));
    if (!keyText)
        return {};
    std::vector<std::string> tokens;
    splitOnWhitespace(keyText, tokens);
    // 12 tokens would be two keys and 2 left over: the whole list is refused. This check also
    // keeps the five reads of readKey inside the vector.
    if (tokens.empty() || tokens.size() % tokensPerKey != 0)
        return {};

    Curve curve;
    curve.keys.reserve(tokens.size() / tokensPerKey);
    for (std::size_t i = 0; i < tokens.size(); i += tokensPerKey) {
        CurveKey key;
        if (!readKey(&tokens[i], key))
            return {};
        curve.keys.push_back(key);
    }
    // findSegment relies on ascending positions, which nothing before this point has checked.
    curve.sortKeys();
    curve.preLoop = readLoopType(*asset, "PreLoop");
    curve.postLoop = readLoopType(*asset, "PostLoop");
    return curve;
}

Curve loadCurveFile(const char* path) {
    TiXmlDocument document;
    loadXmlFile(path, document);
    return readCurve(document);
}

Curve loadSlipAngleCurve() {
    return loadCurveFile("PhysicsFunctions/SlipAngleToLateralForceNormalized.xml");
}

} // namespace Game
