#pragma once
// A contact between two bodies: the position lies on body B's surface; the normal (unit, x, y, z) points from B
// toward A and its w holds the signed surface distance (m, negative when they overlap). Reflected and stored, so
// the 32-byte layout is fixed.
#include "Common/Base/Math/hkMath.h"

struct hkContactPoint {
    hkVector4 position;         // (m)
    hkVector4 separatingNormal; // unit normal; w: distance (m)
};
static_assert(sizeof(hkContactPoint) == 32);
