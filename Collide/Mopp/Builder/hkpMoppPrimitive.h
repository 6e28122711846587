#pragma once
// The compiler's work record of one primitive (one child of the container). Records sit contiguously in the
// compile's work buffer; the splitter sorts and moves them by value, so the record stays plain data.
#include "Common/Base/Types/hkBaseTypes.h"

#include <cstddef>

struct hkpMoppPrimitive {
    hkUint32 id;         // the child's shape key
    hkUint32 cacheIndex; // the child's position in the container's key order, where the mediators keep its extents
    hkReal extentMin;    // extent along the direction last projected
    hkReal extentMax;
    hkUint32 splitterData; // scratch word of the splitter (the side a shared primitive goes to)
};
static_assert(sizeof(hkpMoppPrimitive) == 20, "the work buffer is sized with 20 bytes per primitive");
// The splitter reads and writes a record's two bounds as one 8-byte pair.
static_assert(offsetof(hkpMoppPrimitive, extentMax) == offsetof(hkpMoppPrimitive, extentMin) + sizeof(hkReal));
