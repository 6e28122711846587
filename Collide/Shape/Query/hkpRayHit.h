#pragma once
// The result of a shape-level ray cast. hitFraction doubles as the bound of the cast: a shape accepts only a hit
// nearer than the one the record holds, so one record can be cast against many shapes.
#include "Collide/Shape/hkpShapeKey.h"
#include "Common/Base/Math/Vector/hkVector4.h"

struct alignas(16) hkpRayHit {
    // Unit surface normal at the hit, against the ray: local space from castRay, world space in collectors.
    hkVector4 normal = hkVector4(0.0f, 0.0f, 0.0f, 0.0f);
    // The hit point is from + (to - from) hitFraction.
    hkReal hitFraction = 1.0f;
    // Shape-specific detail; -1 when none.
    hkInt32 extraInfo = -1;
    // Key path of the hit, outermost first, ended by HK_INVALID_SHAPE_KEY.
    hkpShapeKey shapeKeys[HK_MAX_SHAPE_KEY_PATH] = {HK_INVALID_SHAPE_KEY};
    // While casting: the depth of the level being cast, 0 at the top.
    hkInt32 shapeKeyIndex = 0;

    // The one store into shapeKeys for every shape that reports a hit: key at the level being cast. A hit nested
    // deeper than the path keeps its outermost keys and the end mark in the last slot; deeper levels write
    // nothing, since the word after the path is shapeKeyIndex itself.
    void setShapeKey(hkpShapeKey key) {
        if (shapeKeyIndex >= 0 && shapeKeyIndex < HK_MAX_SHAPE_KEY_PATH - 1)
            shapeKeys[shapeKeyIndex] = key;
        else if (shapeKeyIndex == HK_MAX_SHAPE_KEY_PATH - 1)
            shapeKeys[shapeKeyIndex] = HK_INVALID_SHAPE_KEY;
    }
};

inline void hkpCopyRayHit(hkpRayHit& destination, const hkpRayHit& source) {
    destination = source;
}
