// korvalde_texture_maker <font.ttf> <output folder>
// Draws the game's pictures from recipes: Textures/Launcher.bmp, the settings window's 610 x 460 backdrop, a
// darkened road running into the distance under a dusk sky with the name "Korvalde" across the top. The lower
// part stays dark and even, so the white labels over it read clearly. Then the procedural DDS textures of
// TextureRecipes, each with its full mip chain.
#include "content/tools/BmpWriter.h"
#include "content/tools/DdsWriter.h"
#include "content/tools/TextureRecipes.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using content::RgbImage;

// Channels stay unclamped floats through shading and blending; put() cuts them to bytes.
struct Rgb {
    float r, g, b; // 0..255
};

Rgb mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void put(RgbImage& image, unsigned x, unsigned y, Rgb colour) {
    // Neither this nor get() checks bounds, so callers keep x and y inside the image. Rows are
    // packed at three bytes per pixel without padding, and the cast drops the fraction.
    std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 3;
    p[0] = static_cast<std::uint8_t>(std::clamp(colour.r, 0.0f, 255.0f));
    p[1] = static_cast<std::uint8_t>(std::clamp(colour.g, 0.0f, 255.0f));
    p[2] = static_cast<std::uint8_t>(std::clamp(colour.b, 0.0f, 255.0f));
}

Rgb get(const RgbImage& image, unsigned x, unsigned y) {
    const std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 3;
    return {float(p[0]), float(p[1]), float(p[2])};
}

// The scene: sky above the horizon, grass on both sides and a road narrowing towards a vanishing point.
Rgb roadScene(unsigned x, unsigned y, unsigned width, unsigned height) {
    const float horizon = 120.0f;
    const float fy = float(y);
    if (fy < horizon)
        return mix({40, 50, 95}, {190, 110, 70}, fy / horizon);     // dusk: deep blue to orange
    const float depth = (fy - horizon) / (float(height) - horizon); // 0 at the horizon, 1 at the bottom
    const float centre = float(width) * 0.5f;
    // Half the road's width in pixels: 6 at the horizon, 136 at depth 0.5 and nearly 266 at the
    // bottom.
    const float halfRoad = 6.0f + depth * 260.0f;
    const float offset = std::fabs(float(x) - centre);
    if (offset > halfRoad) {
        // Grass in stripes that widen with nearness.
        const bool stripe = static_cast<int>(std::floor(1.0f / (depth + 0.05f) * 4.0f)) % 2 == 0;
        // 1 / (depth + 0.05) falls fast near the horizon and slowly close by, so its equal steps
        // make bands that widen downwards. Times 4 it runs from 80 to about 3.8, and even or odd
        // steps choose the shade; 0.05 keeps the division finite at depth 0.
        return stripe ? Rgb{45, 90, 40} : Rgb{38, 78, 34};
    }
    // Grass has already returned, so this takes the outer 8 percent of the road: at depth 0.5,
    // offsets from 125.12 to 136.
    if (offset > halfRoad * 0.92f)
        return {200, 200, 200}; // edge lines
    const bool dash = static_cast<int>(std::floor(1.0f / (depth + 0.05f) * 6.0f)) % 2 == 0;
    if (dash && offset < halfRoad * 0.03f + 0.5f)
        return {220, 200, 90}; // centre dashes
    return {70, 70, 75};
}

// The picture is darkened throughout, and much more below the heading, where the labels and lists stand.
float darkening(unsigned y) {
    if (y < 130)
        return 0.55f;
    // Ramps from 0.55 at row 130 through 0.35 at row 140 towards 0.15 at row 150, so no hard edge
    // shows.
    if (y < 150)
        return 0.55f - 0.4f * float(y - 130) / 20.0f;
    return 0.15f;
}

bool drawTitle(RgbImage& image, const std::string& fontFile, const char* text) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    bool drawn = false;
    // Width 0 makes FreeType use the height, 72 pixels, for both.
    if (FT_New_Face(library, fontFile.c_str(), 0, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, 72) == 0) {
        // Measure first, to centre the name.
        long advance = 0;
        for (const char* c = text; *c; ++c)
            if (FT_Load_Char(face, static_cast<unsigned char>(*c), FT_LOAD_DEFAULT) == 0)
                advance += face->glyph->advance.x >> 6;
        // Advances are in 1/64 pixel. Both passes drop the fraction glyph by glyph, so the
        // measured width matches the pen's travel.
        int penX = static_cast<int>(image.width / 2) - static_cast<int>(advance / 2);
        const int baseline = 85;
        drawn = true;
        for (const char* c = text; *c; ++c) {
            // A glyph merely skipped while measuring fails the title here. Letters already drawn
            // remain in the image, so the caller must go by the result.
            if (FT_Load_Char(face, static_cast<unsigned char>(*c), FT_LOAD_RENDER) != 0) {
                drawn = false;
                break;
            }
            // The slot belongs to the face and the next load overwrites it, so bitmap and advance
            // are used up before the loop goes on.
            const FT_GlyphSlot glyph = face->glyph;
            for (unsigned row = 0; row < glyph->bitmap.rows; ++row)
                for (unsigned column = 0; column < glyph->bitmap.width; ++column) {
                    const int x = penX + glyph->bitmap_left + static_cast<int>(column);
                    // bitmap_top counts upwards from the baseline while image rows run down, hence
                    // the subtraction.
                    const int y = baseline - glyph->bitmap_top + static_cast<int>(row);
                    if (x < 0 || y < 0 || x >= int(image.width) || y >= int(image.height))
                        continue;
                    // Partial coverage blends glyph edges into the scene. Rows are stepped by
                    // pitch, which may exceed the width.
                    const float coverage =
                        glyph->bitmap.buffer[row * static_cast<unsigned>(glyph->bitmap.pitch) + column] / 255.0f;
                    put(image, unsigned(x), unsigned(y),
                        mix(get(image, unsigned(x), unsigned(y)), {245, 235, 210}, coverage));
                }
            penX += static_cast<int>(glyph->advance.x >> 6);
        }
    }
    // The face lives inside the library, so it has to go first.
    if (face)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return drawn;
}

// The title goes on after the darkening, so its colour keeps full brightness. The image comes back
// even on failure, which only ok reports.
RgbImage launcherBackdrop(const std::string& fontFile, bool& ok) {
    RgbImage image{610, 460, std::vector<std::uint8_t>(610 * 460 * 3)};
    for (unsigned y = 0; y < image.height; ++y)
        for (unsigned x = 0; x < image.width; ++x) {
            const Rgb scene = roadScene(x, y, image.width, image.height);
            const float keep = darkening(y);
            put(image, x, y, {scene.r * keep, scene.g * keep, scene.b * keep});
        }
    ok = drawTitle(image, fontFile, "Korvalde");
    return image;
}

} // namespace

// The first failed picture ends the run with 1 and leaves the files written before it in place.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: korvalde_texture_maker <font.ttf> <output folder>\n");
        return 2;
    }
    bool ok = false;
    const RgbImage backdrop = launcherBackdrop(argv[1], ok);
    if (!ok) {
        std::fprintf(stderr, "korvalde_texture_maker: cannot draw with the font %s\n", argv[1]);
        return 1;
    }
    const std::string path = std::string(argv[2]) + "/Launcher.bmp";
    if (!content::writeFile(path, content::writeBmp(backdrop))) {
        std::fprintf(stderr, "korvalde_texture_maker: cannot write %s\n", path.c_str());
        return 1;
    }
    for (const content::TextureRecipe& recipe : content::textureRecipes()) {
        const std::filesystem::path file = std::filesystem::path(argv[2]) / recipe.file;
        std::error_code error;
        // With an error code this overload reports failure without throwing; a folder that could
        // not be made then shows up as a failed write.
        std::filesystem::create_directories(file.parent_path(), error);
        if (!content::writeFile(file.string(), content::writeDds(recipe.format, content::withLevels(recipe.draw())))) {
            std::fprintf(stderr, "korvalde_texture_maker: cannot write %s\n", file.string().c_str());
            return 1;
        }
    }
    for (const content::CubeTextureRecipe& recipe : content::cubeTextureRecipes()) {
        // The six faces and their mip chains are held together, as one file takes them all.
        std::array<std::vector<content::DdsLevel>, 6> faces;
        for (unsigned face = 0; face < 6; ++face)
            faces[face] = content::withLevels(recipe.drawFace(face, recipe.edge));
        const std::filesystem::path file = std::filesystem::path(argv[2]) / recipe.file;
        if (!content::writeFile(file.string(), content::writeCubeDds(recipe.format, faces))) {
            std::fprintf(stderr, "korvalde_texture_maker: cannot write %s\n", file.string().c_str());
            return 1;
        }
    }
    return 0;
}
