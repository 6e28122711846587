/*
 * Lays out text by moving a pen along it character by character. Drawing writes six vertices per
 * glyph to the font manager's vertex stack and hands them to the device when the stack is full and
 * at the end of the text; blanks, tabs and line breaks only move the pen. Measuring adds up the
 * same widths without writing vertices. The texts of one manager share the stack, and flush draws
 * from its base, so each text has to leave it empty for the next.
 */
#include "framework/Fonts/BitmapText.h"
#include "framework/Text/StringConversions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace Game {
namespace {

float blankWidth(const BitmapFontDescription& style) {
    return style.whiteSpaceWidth * style.size + style.charSpacing;
}

// S is a fraction of the texture's width and a cell is a sixteenth of it, so S * 16 is the share
// of the cell in use. S = 0.03125 at size 32 gives a width of 16.
float glyphWidth(const CharMetric& metric, const BitmapFontDescription& style) {
    return metric.S * style.size * 16.0f;
}

// Writes the six vertices of a glyph's two triangles.
void writeGlyph(GlyphVertex* out, unsigned char code, const CharMetric& metric, const BitmapFontDescription& style,
                float x, float y, float z) {
    const float width = glyphWidth(metric, style);
    const float u0 = metric.U, u1 = metric.U + metric.S;
    // The row comes from the code by integer division, the column from U: code 65 is in row 4,
    // from 0.25 down to 0.3125.
    const float top = static_cast<float>(code / 16) * 0.0625f;
    const float bottom = static_cast<float>(code / 16 + 1) * 0.0625f;
    const auto& c = style.color;
    const auto vertex = [&](float vx, float vy, float u, float v) {
        return GlyphVertex{vx, vy, z, c[0], c[1], c[2], c[3], u, v};
    };
    // Both triangles run clockwise with y upwards, so face culling treats them alike.
    out[0] = vertex(x, y, u0, top);
    out[1] = vertex(x + width, y, u1, top);
    out[2] = vertex(x + width, y - style.size, u1, bottom);
    out[3] = vertex(x + width, y - style.size, u1, bottom);
    out[4] = vertex(x, y - style.size, u0, bottom);
    out[5] = vertex(x, y, u0, top);
}

// The glyphs written since the stack's base, drawn with one call; the stack is empty again afterwards.
void flush(MemoryStack& stack, IDirect3DDevice9* device) {
    // A text of blanks leaves nothing to draw. DrawPrimitiveUP has finished with the memory when
    // it returns, so the stack can be reused at once.
    const auto vertices = static_cast<UINT>((stack.top - stack.base) / sizeof(GlyphVertex));
    if (vertices > 0)
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, vertices / 3, stack.base, sizeof(GlyphVertex));
    stack.top = stack.base;
}

} // namespace

float tabStop(float x, float x0, const BitmapFontDescription& style) {
    const float width = blankWidth(style) * 4.0f;
    if (width == 0.0f)
        return x;
    // With the default style the stops are 60.8 apart. A pen at 30.4 has t = 0.5 and moves to
    // 60.8; one at 57.76 has t = 0.95, is raised to 1.2 and moves to 121.6.
    float t = (x - x0) / width;
    const float fraction = t < 1.0f ? t : t - std::trunc(t);
    if (fraction >= 0.9f)
        t += 0.25f;
    return x0 + (std::trunc(t) + 1.0f) * width;
}

void drawBitmapText(const BitmapFontDescription& style, const BitmapFontHandle& font, const char* text,
                    const Vector3& position, const Matrix4& transform) {
    if (!text || !*text || !font.isLoaded())
        return;
    auto* manager = static_cast<BitmapFontManager*>(font.getManager());
    const BitmapFontResourceData& data = *font.getData();
    bindTextureToStage(data.texture, 0);
    bindPixelShader(style.pixelShader);
    bindVertexShader(style.vertexShader);
    style.transform.setMatrix(transform);
    if (!manager->fontDeclaration.valid || !manager->device)
        return;
    manager->device->SetVertexDeclaration(manager->fontDeclaration.declaration);

    MemoryStack& stack = manager->vertexStack;
    constexpr std::size_t glyphBytes = 6 * sizeof(GlyphVertex);
    float x = position.x, y = position.y;
    for (const char* p = text; *p; ++p) {
        // Plain char may be signed; without the cast a code above 127 could become a negative
        // index into the metrics.
        const auto code = static_cast<unsigned char>(*p);
        if (code == '\n') {
            y -= style.lineSpacing + style.size;
            x = position.x;
        } else if (code == '\t') {
            x = tabStop(x, position.x, style);
        } else if (code == ' ') {
            x += blankWidth(style);
        } else {
            // A glyph needs 216 bytes, so the 0x24000 bytes of the stack take 682 whole glyphs and
            // the next one starts a new batch.
            if (static_cast<std::size_t>(stack.end - stack.top) < glyphBytes)
                flush(stack, manager->device);
            const CharMetric& metric = data.metrics[code];
            writeGlyph(reinterpret_cast<GlyphVertex*>(stack.top), code, metric, style, x, y, position.z);
            stack.top += glyphBytes;
            x += glyphWidth(metric, style) + style.charSpacing;
        }
    }
    // Draws the last, partly filled batch; without it a short text would not appear and its
    // vertices would stay in the stack.
    flush(stack, manager->device);
}

void drawFontText(const BitmapFontHandle& font, const Matrix4& transform, const char* text, const Vector3& position) {
    // getData is dereferenced for the style before drawBitmapText can make its own check.
    if (font.isLoaded())
        drawBitmapText(font.getData()->description, font, text, position, transform);
}

Vector2 measureBitmapText(const BitmapFontHandle& font, const char* text) {
    if (!font.isLoaded())
        return {0.0f, 0.0f};
    return measureBitmapText(font.getData()->description, font, text);
}

Vector2 measureBitmapText(const BitmapFontDescription& style, const BitmapFontHandle& font, const char* text) {
    if (!font.isLoaded() || !text)
        return {0.0f, 0.0f};
    const BitmapFontResourceData& data = *font.getData();
    std::vector<std::string> lines;
    splitOnChar(text, '\n', lines);
    float width = 0.0f;
    for (const std::string& line : lines) {
        float pen = 0.0f;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto code = static_cast<unsigned char>(line[i]);
            // The last character of a line, if a glyph, gets no spacing after it: two glyphs of
            // width 16 with spacing 4 measure 36. A blank at the end keeps its spacing.
            if (code == '\t')
                pen = tabStop(pen, 0.0f, style);
            else if (code == ' ')
                pen += blankWidth(style);
            else
                pen += glyphWidth(data.metrics[code], style) + (i + 1 < line.size() ? style.charSpacing : 0.0f);
        }
        width = std::max(width, pen);
    }
    // Three lines in the default style are 3 * 32 + 2 * 24 = 144 high. The lower limit of 0 is for
    // a text that splits into no lines.
    const auto count = static_cast<float>(lines.size());
    const float breaks = std::min(std::max(count - 1.0f, 0.0f), 100000.0f);
    return {width, count * style.size + style.lineSpacing * breaks};
}

} // namespace Game
