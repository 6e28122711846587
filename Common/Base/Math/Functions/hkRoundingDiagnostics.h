#pragma once

#include "Common/Base/Types/hkBaseTypes.h"

// Where a float-to-integer conversion rounds up: the smallest input in [10, 11] that it turns into 11,
// found by 23 bisection steps, minus 11.

// The bias conversion (bits of 196608 + x, shifted right by 6) rounds on a 1/64 grid: about -0.0078.
hkReal hkRoundingOffsetOfBiasConversion();
// The processor's conversion in its current rounding mode: about -0.5 under round to nearest.
hkReal hkRoundingOffsetOfFpuConversion();
