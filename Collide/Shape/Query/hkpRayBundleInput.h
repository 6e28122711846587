#pragma once
// Four rays cast together, one per lane: from[0] holds the x of the four start points, from[1] their y, from[2]
// their z; to likewise for the end points.
#include "Common/Base/Math/Vector/hkVector4.h"

class hkpRayShapeCollectionFilter;

struct hkpRayBundleInput {
    hkVector4 from[3];
    hkVector4 to[3];
    hkUint32 filterInfo = 0;
    const hkpRayShapeCollectionFilter* rayShapeCollectionFilter = nullptr;

    // Bit of ray i (0 to 3) in the active mask and the result of a bundle cast: ray 0 is 8, ray 3 is 1.
    static constexpr int rayBit(int i) { return 8 >> i; }
};
