/*
 * Paints the dials and the needle texel by texel onto a canvas that starts fully transparent. Each
 * shape is blended over what is already there, so the order of the drawing calls is the order of
 * the layers: face, marks and numbers for a dial, needle and then hub for the pointer. Marks and
 * needle take their direction from the same angle function, which is what keeps the needle on the
 * zero mark when the pictures are laid over each other.
 */
#include "content/tools/HudTextureRecipes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace content {
namespace {

constexpr unsigned hudSize = 256;
constexpr float hudCentre = hudSize / 2.0f;
constexpr float hudPi = 3.14159265359f;

// Colour not multiplied by its alpha; blend does the weighting.
struct HudColour {
    float r, g, b, a; // 0..1
};

// Digits 0-9 on a 3 x 5 grid, rows top first, bit 2 the left column.
constexpr std::uint8_t hudDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

class HudCanvas {
public:
    HudCanvas() : level{hudSize, hudSize, std::vector<std::uint8_t>(hudSize * hudSize * 4, 0)} {}

    // Blends the colour over the texel (x right, y up from the centre of the picture).
    void blend(int x, int y, HudColour colour) {
        // x and y count columns and rows from the top left texel. Those outside the picture are
        // dropped, so shapes may overhang the edge.
        if (x < 0 || y < 0 || x >= int(hudSize) || y >= int(hudSize))
            return;
        std::uint8_t* texel = level.texels.data() + (static_cast<std::size_t>(y) * hudSize + x) * 4;
        const float below = texel[3] / 255.0f;
        // The usual "over" rule, with the result divided by its alpha to stay unmultiplied.
        // Half-opaque red over an empty texel gives alpha 0.5 and full red, not a darkened red.
        const float alpha = colour.a + below * (1.0f - colour.a);
        const float channels[3] = {colour.b, colour.g, colour.r};
        for (int c = 0; c < 3; ++c) {
            const float under = texel[c] / 255.0f;
            const float mixed =
                alpha > 0.0f ? (channels[c] * colour.a + under * below * (1.0f - colour.a)) / alpha : 0.0f;
            texel[c] = static_cast<std::uint8_t>(std::lround(std::clamp(mixed, 0.0f, 1.0f) * 255.0f));
        }
        texel[3] = static_cast<std::uint8_t>(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
    }

    // Every texel whose centre lies within halfWidth of the segment from radius inner to outer along the angle.
    void ray(float degrees, float inner, float outer, float halfWidth, HudColour colour) {
        const float dx = std::cos(degrees * hudPi / 180.0f);
        const float dy = std::sin(degrees * hudPi / 180.0f);
        for (unsigned row = 0; row < hudSize; ++row)
            for (unsigned column = 0; column < hudSize; ++column) {
                // Measured at texel centres: the picture's centre falls between columns 127 and
                // 128, which lie at -0.5 and 0.5.
                const float px = column + 0.5f - hudCentre;
                const float py = hudCentre - (row + 0.5f);
                // Dot and cross products with the unit direction give the distance along the ray
                // and away from it, so the ends are cut square. A negative inner radius extends
                // the ray behind the centre.
                const float along = px * dx + py * dy;
                const float across = std::fabs(-px * dy + py * dx);
                if (along >= inner && along <= outer && across <= halfWidth)
                    blend(int(column), int(row), colour);
            }
    }

    // The number centred on the point (picture units from the centre, y up), each grid cell scale texels.
    void number(const std::string& text, float cx, float cy, int scale, HudColour colour) {
        // Each digit takes three cells and a gap, less the gap after the last one: "120" at scale
        // 3 is 3 * 12 - 3 = 33 texels wide.
        const int width = static_cast<int>(text.size()) * 4 * scale - scale;
        const int left = static_cast<int>(std::lround(hudCentre + cx)) - width / 2;
        const int top = static_cast<int>(std::lround(hudCentre - cy)) - 5 * scale / 2;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // The text may hold digits only, since each character indexes the table. The second
            // row of "1" is 6, binary 110, which fills the left and middle cells.
            const std::uint8_t* glyph = hudDigits[text[i] - '0'];
            for (int gy = 0; gy < 5; ++gy)
                for (int gx = 0; gx < 3; ++gx)
                    if (glyph[gy] & (4 >> gx))
                        for (int sy = 0; sy < scale; ++sy)
                            for (int sx = 0; sx < scale; ++sx)
                                blend(left + static_cast<int>(i) * 4 * scale + gx * scale + sx, top + gy * scale + sy,
                                      colour);
        }
    }

    DdsLevel level;
};

// A dark round face with a light rim; numbers every 30 degrees, labels[i] at the i-th.
DdsLevel drawHudDial(const char* const labels[10], int redFrom) {
    HudCanvas canvas;
    for (unsigned row = 0; row < hudSize; ++row)
        for (unsigned column = 0; column < hudSize; ++column) {
            const float px = column + 0.5f - hudCentre;
            const float py = hudCentre - (row + 0.5f);
            // The rim covers radii 120 to 126 and the face all within; texels farther out stay
            // transparent.
            const float r = std::sqrt(px * px + py * py);
            if (r <= 126.0f)
                canvas.blend(int(column), int(row),
                             r >= 120.0f ? HudColour{0.85f, 0.85f, 0.9f, 1.0f} : HudColour{0.06f, 0.07f, 0.1f, 0.85f});
        }
    // 19 marks 15 degrees apart span 18 * 15 = 270 degrees. Even ones are the long, labelled
    // marks, so half / 2 runs over the labels 0 to 9.
    for (int half = 0; half <= 18; ++half) {
        const float angle = hudMarkAngle(15.0f * static_cast<float>(half));
        const bool major = half % 2 == 0;
        const HudColour colour =
            half / 2 >= redFrom ? HudColour{0.9f, 0.15f, 0.1f, 1.0f} : HudColour{0.95f, 0.95f, 0.95f, 1.0f};
        canvas.ray(angle, major ? 96.0f : 106.0f, 118.0f, major ? 2.5f : 1.5f, colour);
        if (major) {
            const float radians = angle * hudPi / 180.0f;
            // A three-digit label reaches about 17 texels to either side of its centre at radius
            // 76, short of the long marks, which begin at 96.
            canvas.number(labels[half / 2], 76.0f * std::cos(radians), 76.0f * std::sin(radians), 3, colour);
        }
    }
    return canvas.level;
}

} // namespace

float hudMarkAngle(float clockwiseDegrees) {
    // Subtracting turns clockwise into counter-clockwise: 0 gives 225 (down left), 135 gives 90
    // (straight up) and 270 gives -45 (down right).
    return 225.0f - clockwiseDegrees;
}

DdsLevel drawRpmDial() {
    static const char* const labels[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // Red starts at label 8 and takes in the half step between 8 and 9.
    return drawHudDial(labels, 8);
}

DdsLevel drawSpeedDial() {
    static const char* const labels[10] = {"0", "40", "80", "120", "160", "200", "240", "280", "320", "360"};
    // 10 is past the last label's index, so no mark turns red.
    return drawHudDial(labels, 10);
}

DdsLevel drawHudNeedle() {
    HudCanvas canvas;
    // The needle starts 12 texels behind the centre, leaving a short tail beyond the hub of radius
    // 10.
    canvas.ray(hudMarkAngle(0.0f), -12.0f, 110.0f, 3.0f, {0.95f, 0.2f, 0.1f, 1.0f});
    // The hub over the needle's root.
    for (unsigned row = 0; row < hudSize; ++row)
        for (unsigned column = 0; column < hudSize; ++column) {
            const float px = column + 0.5f - hudCentre;
            const float py = hudCentre - (row + 0.5f);
            if (px * px + py * py <= 100.0f)
                canvas.blend(int(column), int(row), {0.2f, 0.2f, 0.22f, 1.0f});
        }
    return canvas.level;
}

} // namespace content
