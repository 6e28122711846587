#pragma once
// Laying out and drawing text with a bitmap font: glyph quads in screen units, y growing upwards, lines
// going down.
#include "framework/Fonts/BitmapFontManager.h"
#include "framework/Math/Matrix4.h"
#include "framework/Math/Vector2.h"
#include "framework/Math/Vector3.h"

namespace Game {

// Draws a zero-terminated text in the style with the font's texture and metrics; position is the top-left
// corner of the first glyph. The font must be loaded. Texts of more glyphs than the font manager's vertex
// stack holds are drawn in several batches.
void drawBitmapText(const BitmapFontDescription& style, const BitmapFontHandle& font, const char* text,
                    const Vector3& position, const Matrix4& transform);
// drawBitmapText with the font's own description.
void drawFontText(const BitmapFontHandle& font, const Matrix4& transform, const char* text, const Vector3& position);
// Width and height of the text with the font's own description; empty lines are not counted.
Vector2 measureBitmapText(const BitmapFontHandle& font, const char* text);
// The same in another style of the font (a copy with another size), as drawBitmapText would lay it out.
Vector2 measureBitmapText(const BitmapFontDescription& style, const BitmapFontHandle& font, const char* text);

// The pen after a tab at x on a grid of stops every w from x0; a pen within a tenth of w of a stop moves to
// the stop after it. A zero-width grid leaves the pen where it is.
float tabStop(float x, float x0, const BitmapFontDescription& style);

} // namespace Game
