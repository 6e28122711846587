#pragma once

#include "Common/Base/Types/hkBaseTypes.h"

#include <bit>
#include <cmath>
#include <numbers>

// Float-to-integer conversions done on the bit pattern, so that the processor's rounding mode is
// never read or changed, and without branches on the data (the MOPP quantization relies on both).
namespace hkFloatBits {
// All ones when the condition holds, else 0.
constexpr hkUint32 maskIf(bool condition) {
    return 0u - hkUint32(condition);
}

// The integer part of abs(x) (for abs(x) below 2^31) and whether bits below the binary point are set.
struct IntegerPart {
    hkUint32 magnitude;
    hkUint32 negative;    // all ones for a set sign bit
    hkUint32 hasFraction; // all ones when x is not an integer
};

inline IntegerPart splitInteger(hkReal x) {
    const hkUint32 bits = std::bit_cast<hkUint32>(x);
    const hkInt32 exponent = hkInt32((bits >> 23) & 0xFF) - 127;
    const hkUint32 mantissa = (bits & 0x007FFFFFu) | 0x00800000u;
    // Shift amounts clamped to [0, 31] and [0, 8]: out of range inputs give some value, never a fault.
    hkInt32 right = 23 - exponent;
    right &= ~(right >> 31);
    right -= (right - 31) & ~((right - 31) >> 31);
    hkInt32 left = exponent - 23;
    left &= ~(left >> 31);
    left -= (left - 8) & ~((left - 8) >> 31);
    const hkUint32 fractionBits = mantissa & ((1u << right) - 1u);
    const bool nonZero = (bits & 0x7FFFFFFFu) != 0;
    return {(mantissa >> right) << left, hkUint32(hkInt32(bits) >> 31), maskIf(fractionBits != 0 && nonZero)};
}
} // namespace hkFloatBits

// floor(x), exact for every finite x; infinities and NaN unchanged, -0 gives +0.
inline hkReal hkFloor(hkReal x) {
    using hkFloatBits::maskIf;
    const hkUint32 bits = std::bit_cast<hkUint32>(x);
    const hkInt32 exponent = hkInt32((bits >> 23) & 0xFF) - 127;
    const hkUint32 negative = hkUint32(hkInt32(bits) >> 31);
    const hkUint32 belowOne = hkUint32(exponent >> 31);
    const hkUint32 integral = hkUint32((22 - exponent) >> 31); // no fraction bits left (also inf, NaN)
    const hkUint32 fraction = 0x007FFFFFu >> (hkUint32(exponent) & ~belowOne & ~integral);
    const hkUint32 hasFraction = maskIf((bits & fraction) != 0);
    // A negative value with a fraction moves one unit away from zero first; the carry may reach the exponent.
    const hkUint32 truncated = (bits + ((fraction + 1u) & negative & hasFraction)) & ~fraction;
    const hkUint32 minusOneOrZero = 0xBF800000u & negative & maskIf((bits & 0x7FFFFFFFu) != 0);
    return std::bit_cast<hkReal>((minusOneOrZero & belowOne) | (truncated & ~belowOne & ~integral) | (bits & integral));
}

// floor(x) as a 32-bit integer, for x within the 32-bit integer range.
inline hkInt32 hkFloorToInt(hkReal x) {
    const hkFloatBits::IntegerPart p = hkFloatBits::splitInteger(x);
    return hkInt32(((p.magnitude ^ p.negative) - p.negative) - (p.negative & p.hasFraction & 1u));
}

// x rounded toward zero as a 32-bit integer, for x within the 32-bit integer range.
inline hkInt32 hkTruncateToInt(hkReal x) {
    const hkFloatBits::IntegerPart p = hkFloatBits::splitInteger(x);
    return hkInt32((p.magnitude ^ p.negative) - p.negative);
}

// acos(x) with the argument clamped to [-1, 1]: 0 at or above 1, pi at or below -1.
inline hkReal hkAcosClamped(hkReal x) {
    if (x >= 1.0f) {
        return 0.0f;
    }
    if (x <= -1.0f) {
        return std::numbers::pi_v<hkReal>;
    }
    return std::acos(x);
}

// a when b < a, otherwise b.
inline hkReal hkRealMax(hkReal a, hkReal b) {
    return b < a ? a : b;
}

// atan2(y, x) by a cubic, within 0.006 radians; atan2(0, 0) is 0. Result in [-pi, pi].
hkReal hkAtan2Approx(hkReal y, hkReal x);

// Called by the simulation step at fixed points; a place for a breakpoint, does nothing.
void hkDebugHookNoOp();
