/*
 * Approximates atan2 with a cubic on one octant and reflections for the rest, and supplies an
 * empty function to break on.
 */
#include "Common/Base/Math/Functions/hkFloatFunctions.h"

#include <numbers>

hkReal hkAtan2Approx(hkReal y, hkReal x) {
    const hkReal ax = std::fabs(x);
    const hkReal ay = std::fabs(y);
    const hkReal epsilon = 1.1920929e-7f; // keeps 0 / 0 away
    // The cubic approximates atan on [0, 1]; the other octants follow by symmetry.
    const auto cubic = [](hkReal r) {
        const hkReal g = r - (0.121079f * r) * r;
        return g - ((0.09352282f * r) * r) * r;
    };
    hkReal g;
    if (ax >= ay) {
        g = cubic(ay / (ax + epsilon));
    } else {
        g = std::numbers::pi_v<hkReal> / 2.0f - cubic(ax / (ay + epsilon));
    }
    // Left half-plane: y = 1, x = -1 gives about 0.785 above and pi - 0.785 = 2.356 here.
    if (x < 0.0f) {
        g = std::numbers::pi_v<hkReal> - g;
    }
    if (y < 0.0f) {
        g = -g;
    }
    return g;
}

void hkDebugHookNoOp() {}
