// korvalde_font_baker <font.ttf> <cell pixels> <font size> <output folder> <name> [<blank width>]
// Renders the character codes 33 to 126 and 161 to 255 (Latin-1) of a TrueType font into a texture of
// 16 x 16 cells, writes it as <name>.dds, and writes the font descriptions <name>.xml (white) and
// <name>Shadow.xml (translucent black) that name it, the font shaders and each character's metrics. A blank is
// as wide as the font's own space unless the blank width (a fraction of the font size) is given.
#include "content/tools/DdsWriter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

struct Metric {
    unsigned code;
    float u, v, s, t;
};

struct Style {
    float red, green, blue, alpha;
};

bool isDrawn(unsigned code) {
    return (code >= 33 && code <= 126) || code >= 161;
}

// Copies the rendered glyph into its cell with its baseline at baseline pixels below the cell's top.
void blit(const FT_Bitmap& bitmap, int left, int top, content::DdsLevel& texture, unsigned cellX, unsigned cellY,
          unsigned cell) {
    for (unsigned row = 0; row < bitmap.rows; ++row)
        for (unsigned column = 0; column < bitmap.width; ++column) {
            const int x = left + static_cast<int>(column), y = top + static_cast<int>(row);
            if (x < 0 || y < 0 || x >= static_cast<int>(cell) || y >= static_cast<int>(cell))
                continue; // a glyph larger than its cell is cut, never spills into a neighbour
            const std::size_t at =
                ((cellY + static_cast<std::size_t>(y)) * texture.width + cellX + static_cast<std::size_t>(x)) * 4;
            texture.texels[at + 3] = bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + column];
        }
}

bool writeDescription(const std::string& path, const std::string& name, float size, float blankWidth,
                      const Style& style, const std::vector<Metric>& metrics) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    // Numbers as the game reads them: plain decimals, never an exponent.
    std::fprintf(file, "<?xml version=\"1.0\" ?>\n<Font>\n");
    std::fprintf(file, "    <FontTexture>Fonts\\%s.dds</FontTexture>\n", name.c_str());
    std::fprintf(file, "    <FontVertexShader>Shaders\\textured.vsh.bin</FontVertexShader>\n");
    std::fprintf(file, "    <FontPixelShader>Shaders\\Font.psh.bin</FontPixelShader>\n");
    std::fprintf(file, "    <ShaderTransformUniformVariable>Transform</ShaderTransformUniformVariable>\n");
    std::fprintf(file, "    <FontSize>%f</FontSize>\n", size);
    std::fprintf(file, "    <FontColorR>%f</FontColorR>\n    <FontColorG>%f</FontColorG>\n", style.red, style.green);
    std::fprintf(file, "    <FontColorB>%f</FontColorB>\n    <FontColorA>%f</FontColorA>\n", style.blue, style.alpha);
    std::fprintf(file, "    <FontCharSpacing>%f</FontCharSpacing>\n", size / 24.0f);
    std::fprintf(file, "    <FontLineSpacing>%f</FontLineSpacing>\n", size / 4.0f);
    std::fprintf(file, "    <WhiteSpacePercentWidth>%f</WhiteSpacePercentWidth>\n", blankWidth);
    for (const Metric& m : metrics)
        std::fprintf(file, "    <CharMetric Code=\"%u\" U=\"%f\" V=\"%f\" S=\"%f\" T=\"%f\" />\n", m.code, m.u, m.v,
                     m.s, m.t);
    std::fprintf(file, "</Font>\n");
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: %s <font.ttf> <cell pixels> <font size> <output folder> <name> [<blank width>]\n",
                     argv[0]);
        return 2;
    }
    const unsigned cell = static_cast<unsigned>(std::stoul(argv[2]));
    const float size = std::stof(argv[3]);
    const std::string folder = argv[4], name = argv[5];
    if (cell < 8 || cell > 256) {
        std::fprintf(stderr, "cell pixels must be 8 to 256\n");
        return 2;
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face)) {
        std::fprintf(stderr, "%s: cannot open the font\n", argv[1]);
        return 1;
    }
    // The line of the font (ascender and descender) fills most of the cell's height.
    FT_Set_Pixel_Sizes(face, 0, cell * 3 / 4);
    // On the glyphs' scale: a glyph is as many font sizes wide as its advance is cells.
    float blankWidth = 0.0f;
    if (argc == 7)
        blankWidth = std::stof(argv[6]);
    else if (!FT_Load_Char(face, ' ', FT_LOAD_DEFAULT))
        blankWidth = static_cast<float>(face->glyph->advance.x >> 6) / static_cast<float>(cell);
    const int baseline = static_cast<int>(face->size->metrics.ascender >> 6) + 1;

    const unsigned side = cell * 16;
    content::DdsLevel texture{side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 4, 255)};
    for (std::size_t i = 3; i < texture.texels.size(); i += 4)
        texture.texels[i] = 0;
    std::vector<Metric> metrics;
    for (unsigned code = 0; code < 256; ++code) {
        if (!isDrawn(code) || FT_Load_Char(face, code, FT_LOAD_RENDER))
            continue;
        const FT_GlyphSlot glyph = face->glyph;
        const unsigned cellX = (code % 16) * cell, cellY = (code / 16) * cell;
        // One free column on each side keeps linear filtering from reaching the neighbouring cell.
        const unsigned advance = std::min<unsigned>(static_cast<unsigned>(glyph->advance.x >> 6), cell - 2);
        blit(glyph->bitmap, 1 + std::max(0, glyph->bitmap_left), baseline - glyph->bitmap_top, texture, cellX, cellY,
             cell);
        metrics.push_back({code, static_cast<float>(cellX + 1) / static_cast<float>(side),
                           static_cast<float>(code / 16) * 0.0625f,
                           static_cast<float>(advance) / static_cast<float>(side), 0.0625f});
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    const std::string base = folder + "/" + name;
    if (!content::writeFile(base + ".dds", content::writeDds(content::DdsFormat::argb, {texture})) ||
        !writeDescription(base + ".xml", name, size, blankWidth, {1.0f, 1.0f, 1.0f, 1.0f}, metrics) ||
        !writeDescription(base + "Shadow.xml", name, size, blankWidth, {0.0f, 0.0f, 0.0f, 0.6f}, metrics)) {
        std::fprintf(stderr, "%s: cannot write the font\n", base.c_str());
        return 1;
    }
    return 0;
}
