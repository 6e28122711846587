#pragma once
// A box in the world's 32-bit integer coordinates, as the broad phase takes it. The expansion bytes say how far a
// continuous body's box reaches beyond its bounds (each byte shifted left by expansionShift); the broad phase
// reads only the three minima and three maxima.
#include "Common/Base/Types/hkBaseTypes.h"

#include <cstddef>

struct alignas(16) hkAabbUint32 {
    hkUint32 min[3];
    hkUint8 expansionMin[3];
    hkUint8 expansionShift;
    hkUint32 max[3];
    hkUint8 expansionMax[3];
    hkUint8 shapeKeyByte;
};

// A stored layout: the agents read cached child boxes of this exact form.
static_assert(sizeof(hkAabbUint32) == 32);
static_assert(offsetof(hkAabbUint32, expansionShift) == 15 && offsetof(hkAabbUint32, max) == 16 &&
              offsetof(hkAabbUint32, shapeKeyByte) == 31);
