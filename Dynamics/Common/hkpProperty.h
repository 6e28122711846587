#pragma once
// A keyed 64-bit value attached to a world object.
#include "Common/Base/Types/hkBaseTypes.h"

struct hkpPropertyValue {
    hkUint64 data;
};

struct hkpProperty {
    hkUint32 key;
    hkUint32 alignmentPadding; // never written by the property operations
    hkpPropertyValue value;
};
static_assert(sizeof(hkpProperty) == 16);
