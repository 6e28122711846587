#pragma once

#include "Common/Base/Types/hkBaseTypes.h"

// The 8-bit float code: a byte indexing 256 increasing floats from 0 to 1000002. Motion states keep
// their speed limits in it.
extern const hkReal hkUint8ToRealTable[256];

// The smallest code i >= 1 with table[i] >= x, or 255 above table[255]; 0 below 0.01 (and for every
// negative x). A seven-step search of the table.
hkUint8 hkPackRealToUint8(hkReal x);

inline hkReal hkUnpackUint8ToReal(hkUint8 code) {
    return hkUint8ToRealTable[code];
}
