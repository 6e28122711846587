#include "framework/Xml/XmlFile.h"

#include "framework/Core/DiskFile.h"
#include "framework/Xml/XmlNesting.h"

#include <string>
#include <tinyxml.h>

namespace Game {
namespace {

// TinyXML steps over a whole UTF-8 sequence (up to 4 bytes) without looking for the terminator, so a
// text that ends inside a sequence would be read past its end; zero bytes after the end stop it there.
constexpr std::size_t terminatorPadding = 4;

std::string normalizedText(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::string normal;
    normal.reserve(text.size() + terminatorPadding);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            normal += text[i];
            continue;
        }
        normal += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    normal.append(terminatorPadding, '\0');
    return normal;
}

} // namespace

bool parseXmlText(std::string_view text, TiXmlDocument& document) {
    document.Clear();
    document.ClearError();
    const std::string normal = normalizedText(text);
    if (xmlNestingDepth(normal.c_str()) > maxXmlNesting)
        return false;
    document.Parse(normal.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (!document.Error())
        return true;
    document.Clear();
    return false;
}

bool loadXmlFile(const char* path, TiXmlDocument& document) {
    document.Clear();
    DiskFile file(largestXmlFile);
    file.load(path);
    if (!file.isValid())
        return false;
    if (!parseXmlText({reinterpret_cast<const char*>(file.getData()), file.getSize()}, document))
        return false;
    // The document carries its file's name, so that a reader can say where a bad value came from.
    document.SetValue(path);
    return true;
}

} // namespace Game
