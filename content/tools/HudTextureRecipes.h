#pragma once
// The heads-up display's dials and needle, 256 x 256 with alpha, drawn so that the needle, laid unturned over a
// dial's square, points at the dial's zero mark (down and to the left of the centre) and a clockwise turn of
// 270 degrees brings it to the full-scale mark (down and to the right).
#include "content/tools/DdsWriter.h"

namespace content {

// The direction of a scale mark, in degrees clockwise from the zero mark, as a picture angle: counter-clockwise
// from +x with y up.
float hudMarkAngle(float clockwiseDegrees);

// The rev counter: 0 to 9 (thousands of rpm) every 30 degrees, half steps between, the last two marks red.
DdsLevel drawRpmDial();
// The speedometer: 0 to 360 (world units per second, as the game measures speed) labelled every 40.
DdsLevel drawSpeedDial();
// A red needle from the centre towards the zero mark, transparent elsewhere.
DdsLevel drawHudNeedle();

} // namespace content
