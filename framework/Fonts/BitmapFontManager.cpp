/*
 * Loads bitmap fonts from XML descriptions into resource entries. getFont hands out a handle for a
 * path; the load of an entry allocates the data, reads the elements, gets the texture and shaders
 * through the manager's three other managers and looks up the transform constant. The first
 * failure becomes a text for the load report, and the entry returns to its unloaded state. An
 * entry marked loaded therefore had its texture, both shaders and the constant when it was loaded.
 */
#include "framework/Fonts/BitmapFontManager.h"
#include "framework/Graphics/Display.h"
#include "framework/Resources/LoadReport.h"
#include "framework/Text/StringConversions.h"
#include "framework/Xml/XmlFile.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <tinyxml.h>

namespace Game {
namespace {

// Must match GlyphVertex in order and size: 12 bytes of position, 16 of colour and 8 of texture
// coordinate make its 36.
VertexDeclaration fontDeclaration(Display* display) {
    constexpr std::uint8_t kinds[] = {VertexPosition, VertexColor, VertexTexCoord};
    constexpr std::uint8_t types[] = {VertexFloat3, VertexFloat4, VertexFloat2};
    return VertexDeclaration(display, 3, kinds, types);
}

// A number of the font; one beyond the float range would read as infinity, so it throws as a bad number does.
float fontNumber(const char* text) {
    const float value = textToFloat(text);
    if (!std::isfinite(value))
        throw std::out_of_range("font number");
    return value;
}

// A CharMetric element: all five attributes or none taken. Throws for a bad number or a code beyond 255.
void readCharMetric(const TiXmlElement& element, std::array<CharMetric, 256>& metrics) {
    const char* code = element.Attribute("Code");
    const char* u = element.Attribute("U");
    const char* v = element.Attribute("V");
    const char* s = element.Attribute("S");
    const char* t = element.Attribute("T");
    if (!code || !u || !v || !s || !t)
        return;
    // The code is used directly as the index into the 256 metrics, so the range check has to come
    // before the write.
    const int index = textToInt(code);
    if (index < 0 || index > 255)
        throw std::out_of_range("character code");
    // The four numbers are converted before the assignment, so a bad one throws with the old
    // metric still in place. A repeated code replaces the earlier metric.
    metrics[static_cast<std::size_t>(index)] = {fontNumber(u), fontNumber(v), fontNumber(s), fontNumber(t)};
}

// The children of the root in document order; the later of two equal elements wins. Throws on a bad number.
void readFont(const TiXmlElement& root, BitmapFontResourceData& font, const BitmapFontManager& manager,
              std::string& transformName) {
    BitmapFontDescription& style = font.description;
    for (const TiXmlElement* child = root.FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string name = child->ValueStr();
        // Handled before the text is fetched: a metric keeps its data in attributes, and the test
        // for missing text below would skip it.
        if (name == "CharMetric") {
            readCharMetric(*child, font.metrics);
            continue;
        }
        // An element without text changes nothing: an empty FontSize leaves size at 32 unless an
        // earlier one has set it.
        const char* text = child->GetText();
        if (!text)
            continue;
        if (name == "FontTexture")
            font.texture = manager.textureManager->getTexture(text);
        else if (name == "FontVertexShader")
            style.vertexShader = manager.vertexShaderManager->getShader(text);
        else if (name == "FontPixelShader")
            style.pixelShader = manager.pixelShaderManager->getShader(text);
        else if (name == "FontSize")
            style.size = fontNumber(text);
        else if (name == "FontColorR")
            style.color[0] = fontNumber(text);
        else if (name == "FontColorG")
            style.color[1] = fontNumber(text);
        else if (name == "FontColorB")
            style.color[2] = fontNumber(text);
        else if (name == "FontColorA")
            style.color[3] = fontNumber(text);
        else if (name == "FontCharSpacing")
            style.charSpacing = fontNumber(text);
        else if (name == "FontLineSpacing")
            style.lineSpacing = fontNumber(text);
        else if (name == "WhiteSpacePercentWidth")
            style.whiteSpaceWidth = fontNumber(text);
        else if (name == "ShaderTransformUniformVariable")
            transformName = text;
    }
}

// Why the font cannot be drawn; "" when it can. Its texture and shaders report their own files.
std::string fontProblem(const std::string& name, BitmapFontResourceData& font, const BitmapFontManager& owner) {
    TiXmlDocument document;
    if (!loadXmlFile(name.c_str(), document) || !document.RootElement()) {
        // Separates a file that cannot be opened from one that opens but does not parse or has no
        // root; an empty answer means the second.
        const std::string problem = fileOpenProblem(name);
        return problem.empty() ? "not a well-formed font description" : problem;
    }
    std::string transformName;
    // Number conversions fail by throwing from inside readFont. Turning that into a text here
    // gives load a single kind of failure to handle.
    try {
        readFont(*document.RootElement(), font, owner, transformName);
    } catch (const std::exception&) {
        return "a number or character code of the font is out of range";
    }
    BitmapFontDescription& style = font.description;
    if (!font.texture.isLoaded())
        return "its texture cannot be loaded";
    if (!style.vertexShader.isLoaded() || !style.pixelShader.isLoaded())
        return "its shaders cannot be loaded";
    if (transformName.empty())
        return "it names no transform constant";
    // The lookup needs both a loaded vertex shader and a name, so it comes after those checks. The
    // constant goes into the font's own style, from where drawing sets the matrix.
    style.transform = ShaderConstant::fromVertexShader(style.vertexShader, transformName.c_str());
    if (!style.transform.isValid())
        return "its vertex shader has no constant " + transformName;
    return {};
}

} // namespace

// Drops the old data first, so loading again starts from the defaults. loaded is set only at the
// very end; each earlier exit goes through unload and leaves data null. The cast requires that an
// entry of this type belongs to a BitmapFontManager.
template <> void ResourceEntry<BitmapFontResourceData*>::load() {
    unload();
    const auto* owner = static_cast<const BitmapFontManager*>(manager);
    data = new (std::nothrow) BitmapFontResourceData;
    if (!data)
        return unload();
    const std::string problem = fontProblem(name, *data, *owner);
    if (!problem.empty()) {
        // Without a device no font can load; the device's failure is reported where it happened.
        if (owner->device)
            reportLoadFailure(name, problem);
        return unload();
    }
    loaded = true;
}

// Deleting null does nothing, so this also works on an entry that was not loaded or has already
// been unloaded. Deleting the data also destroys the texture and shader handles in it.
template <> void ResourceEntry<BitmapFontResourceData*>::unload() {
    delete data;
    data = nullptr;
    loaded = false;
}

// Takes a reference on the device and on each of the three managers, which the destructor gives
// back. Without a display the device is null, and drawBitmapText then stops before any draw call.
// The function fontDeclaration needs its Game:: prefix here because the member of the same name
// hides it.
BitmapFontManager::BitmapFontManager(TextureManager* textureManager, Display* display,
                                     VertexShaderManager* vertexShaderManager, PixelShaderManager* pixelShaderManager)
    : textureManager(textureManager), vertexShaderManager(vertexShaderManager), pixelShaderManager(pixelShaderManager),
      vertexStack(vertexStackSize), device(display ? display->getDevice() : nullptr),
      fontDeclaration(Game::fontDeclaration(display)) {
    if (device)
        device->AddRef();
    addReference(textureManager);
    addReference(vertexShaderManager);
    addReference(pixelShaderManager);
}

BitmapFontManager::~BitmapFontManager() {
    releaseReference(textureManager);
    releaseReference(vertexShaderManager);
    releaseReference(pixelShaderManager);
    if (device)
        device->Release();
}

// The result is not checked here; a caller finds out through the handle's isLoaded whether the
// font can be used.
BitmapFontHandle BitmapFontManager::getFont(const char* path) {
    BitmapFontHandle handle(this, path ? path : "");
    return handle;
}

} // namespace Game
