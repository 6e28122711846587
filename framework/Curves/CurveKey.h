#pragma once

namespace Game {

// A tangent as a 2-D direction: dx along the curve's x, dy along its y.
struct TangentDirection {
    float dx = 0.0f;
    float dy = 0.0f;
};

// The direction of a slope: (0, 1) for +infinity, (-0, -1) for -infinity, else the unit vector along
// (1, slope), or (1, slope) itself when its length comes out 0. A slope so large that slope * slope
// overflows gives the direction (0, 0), which reads back as a slope of 0.
TangentDirection slopeToDirection(float slope);

struct CurveKey {
    float position = 0.0f;   // x of the key
    float value = 0.0f;      // y at the key
    float tangentIn = 0.0f;  // slope of the segment that ends here, and of the linear pre-loop
    float tangentOut = 0.0f; // slope of the segment that starts here, and of the linear post-loop
    bool step = false;       // the segment that starts here stays at value

    // Slopes dy/dx of the two directions; a direction with dx = 0 gives +infinity, -infinity or 0 by the
    // sign of dy.
    static CurveKey fromDirections(float position, float value, TangentDirection in, TangentDirection out, bool step);
};

} // namespace Game
