/*
 * Converts a key's tangents between slopes, which a key stores, and directions, from which it can
 * be built.
 */
#include "framework/Curves/CurveKey.h"

#include <cmath>
#include <limits>

namespace Game {
namespace {

float directionToSlope(TangentDirection direction) {
    // Negative zero also equals 0 here, so (-0, -1) skips the division and dy decides: -infinity.
    if (direction.dx != 0.0f)
        return direction.dy / direction.dx;
    if (direction.dy > 0.0f)
        return std::numeric_limits<float>::infinity();
    if (direction.dy < 0.0f)
        return -std::numeric_limits<float>::infinity();
    return 0.0f;
}

} // namespace

TangentDirection slopeToDirection(float slope) {
    constexpr float infinity = std::numeric_limits<float>::infinity();
    if (slope == infinity)
        return {0.0f, 1.0f};
    if (slope == -infinity)
        return {-0.0f, -1.0f};
    // Slope 0.75 has length 1.25 and gives (0.8, 0.6), whose quotient is 0.75 again.
    const float length = std::sqrt(slope * slope + 1.0f);
    if (length == 0.0f)
        return {1.0f, slope};
    const float inverse = 1.0f / length;
    return {inverse, inverse * slope};
}

CurveKey CurveKey::fromDirections(float position, float value, TangentDirection in, TangentDirection out, bool step) {
    return {position, value, directionToSlope(in), directionToSlope(out), step};
}

} // namespace Game
