#pragma once
// Shape keys name one child of a shape container; what the bits mean belongs to the container.
#include "Common/Base/Types/hkBaseTypes.h"

using hkpShapeKey = hkUint32;

// Names no child; also ends every key path.
inline constexpr hkpShapeKey HK_INVALID_SHAPE_KEY = 0xFFFFFFFFu;

// A key path holds at most this many keys, its end mark included.
inline constexpr int HK_MAX_SHAPE_KEY_PATH = 8;
