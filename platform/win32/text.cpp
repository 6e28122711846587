#include "platform/win32/ascii.h"
#include "platform/win32/gdi_records.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>

namespace {

// The DejaVu faces stand in for the faces the program names: a serif face for Times, the sans face for any other.
constexpr const char* fontFolder = "/usr/share/fonts/truetype/dejavu/";

// Faces stay loaded for the program's life; each font size is set before use.
struct FontFaces {
    FT_Library library = nullptr;
    std::map<std::string, FT_Face> byFile;
    FontFaces() {
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
    }
    ~FontFaces() {
        for (auto& [file, face] : byFile)
            if (face)
                FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
    FT_Face face(const std::string& file) {
        if (auto found = byFile.find(file); found != byFile.end())
            return found->second;
        FT_Face loaded = nullptr;
        if (!library || FT_New_Face(library, (std::string(fontFolder) + file).c_str(), 0, &loaded) != 0)
            loaded = nullptr;
        byFile.emplace(file, loaded);
        return loaded;
    }
};

FontFaces& fontFaces() {
    static FontFaces faces;
    return faces;
}

std::uint8_t blendChannel(std::uint32_t under, std::uint32_t over, unsigned coverage) {
    return static_cast<std::uint8_t>((under * (255 - coverage) + over * coverage + 127) / 255);
}

void blendPixel(std::uint32_t& pixel, std::uint32_t color, unsigned coverage) {
    std::uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        result |= static_cast<std::uint32_t>(blendChannel((pixel >> shift) & 0xFF, (color >> shift) & 0xFF, coverage))
                  << shift;
    pixel = result;
}

// Positions are wide so that text placed near the ends of the int range clips away instead of wrapping.
void drawGlyph(const platform::gdi::DrawingTarget& target, const FT_Bitmap& glyph, long long left, long long top,
               std::uint32_t color) {
    for (unsigned row = 0; row < glyph.rows; ++row) {
        const long long y = top + row + target.originY;
        if (y < target.clip.top || y >= target.clip.bottom)
            continue;
        const unsigned char* coverage = glyph.buffer + static_cast<std::ptrdiff_t>(row) * glyph.pitch;
        for (unsigned column = 0; column < glyph.width; ++column) {
            const long long x = left + column + target.originX;
            if (x < target.clip.left || x >= target.clip.right || coverage[column] == 0)
                continue;
            blendPixel(target.pixels[static_cast<std::ptrdiff_t>(y) * target.stride + x], color, coverage[column]);
        }
    }
}

} // namespace

namespace platform::gdi {

std::string faceFileOf(const LOGFONTA& font) {
    const bool serif = platform::equalIgnoringAsciiCase(std::string(font.lfFaceName), "Times new roman");
    const bool bold = font.lfWeight >= FW_SEMIBOLD;
    if (serif)
        return bold ? "DejaVuSerif-Bold.ttf" : "DejaVuSerif.ttf";
    return bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
}

bool drawText(const LOGFONTA& font, const DrawingTarget* target, int x, int y, const char* text, int length,
              COLORREF color, TextExtent& extent) {
    FT_Face face = fontFaces().face(faceFileOf(font));
    if (!face)
        return false;
    // Pixel sizes, limited so that a wild description cannot ask FreeType for huge glyphs.
    const auto pixels = [](LONG size) { return static_cast<FT_UInt>(std::clamp<long>(std::labs(size), 1, 1024)); };
    const FT_UInt height = font.lfHeight == 0 ? 16 : pixels(font.lfHeight);
    const FT_UInt width = font.lfWidth == 0 ? height : pixels(font.lfWidth);
    if (FT_Set_Pixel_Sizes(face, width, height) != 0)
        return false;
    const int ascender = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    // The cell holds the ascender above the baseline and the descender below it, both rounded outwards.
    const int descender = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
    extent.height = std::max(ascender + descender, static_cast<int>((face->size->metrics.height + 63) >> 6));
    const std::uint32_t pixel = pixelOf(color);
    // At a few pixels the faces' own hinting merges small marks into their neighbours (a colon became one bar, a
    // dotless i); FreeType's auto-hinter keeps them apart.
    constexpr FT_UInt smallestNativelyHinted = 13; // pixels
    const FT_Int32 hinting = height < smallestNativelyHinted ? FT_LOAD_FORCE_AUTOHINT : FT_LOAD_DEFAULT;
    long penX = 0; // 26.6 fixed point
    for (int i = 0; i < length; ++i) {
        const auto character = static_cast<unsigned char>(text[i]);
        if (FT_Load_Char(face, character, hinting | (target ? FT_LOAD_RENDER : FT_LOAD_DEFAULT)) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        if (target)
            drawGlyph(*target, slot->bitmap, static_cast<long long>(x) + ((penX + 32) >> 6) + slot->bitmap_left,
                      static_cast<long long>(y) + ascender - slot->bitmap_top, pixel);
        penX += slot->advance.x;
    }
    extent.width = static_cast<int>(std::min<long>((penX + 32) >> 6, std::numeric_limits<int>::max()));
    return true;
}

} // namespace platform::gdi
