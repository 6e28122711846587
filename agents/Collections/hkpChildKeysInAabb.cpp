#include "agents/Collections/hkpChildKeysInAabb.h"

#include "Collide/Shape/hkpShapeContainer.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"

int hkpKeepChildKeysTouchingAabb(const hkpShapeContainer& container, const hkAabb& box, hkpShapeKey* keys, int count) {
    int kept = 0;
    for (int i = 0; i < count; i++) {
        // A key without a child is left to the agents, which handle it as before.
        hkAabb childBox;
        bool touches = true;
        if (keys[i] != HK_INVALID_SHAPE_KEY && container.getChildAabb(keys[i], childBox)) {
            // x, y and z at once; a NaN bound compares false, so its child is dropped.
            const __m128 below = _mm_cmple_ps(childBox.min.m_quad, box.max.m_quad);
            const __m128 above = _mm_cmple_ps(box.min.m_quad, childBox.max.m_quad);
            touches = (_mm_movemask_ps(_mm_and_ps(below, above)) & 7) == 7;
        }
        if (touches)
            keys[kept++] = keys[i];
    }
    return kept;
}
