#pragma once
// One ray of a world query, in world space; arrays of them are contiguous.
#include "Common/Base/Math/Vector/hkVector4.h"

struct hkpWorldRayInput {
    hkVector4 from;
    hkVector4 to;
    // Also ask the world filter about each child of a container shape the ray enters.
    hkBool useShapeCollectionFilter = false;
    // Compared by the filters with a world object's filter information.
    hkUint32 collisionFilterInfo = 0;
};
