#include "agents/Collections/hkpChildKeysInAabb.h"

#include "Collide/Shape/hkpShapeContainer.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"

#include <algorithm>

namespace {
template <class Touches>
int childKeysKeep(const hkpShapeContainer& container, const hkAabb& box, hkpShapeKey* keys, int count,
                  const Touches& alsoTouches) {
    int kept = 0;
    for (int i = 0; i < count; i++) {
        // A key without a child is left to the agents, which handle it as before.
        hkAabb childBox;
        bool touches = true;
        if (keys[i] != HK_INVALID_SHAPE_KEY && container.getChildAabb(keys[i], childBox)) {
            // x, y and z at once; a NaN bound compares false, so its child is dropped.
            const __m128 below = _mm_cmple_ps(childBox.min.m_quad, box.max.m_quad);
            const __m128 above = _mm_cmple_ps(box.min.m_quad, childBox.max.m_quad);
            touches = (_mm_movemask_ps(_mm_and_ps(below, above)) & 7) == 7 && alsoTouches(childBox);
        }
        if (touches)
            keys[kept++] = keys[i];
    }
    return kept;
}
} // namespace

int hkpKeepChildKeysTouchingAabb(const hkpShapeContainer& container, const hkAabb& box, hkpShapeKey* keys, int count) {
    return childKeysKeep(container, box, keys, count, [](const hkAabb&) { return true; });
}

int hkpKeepChildKeysTouchingSweep(const hkpShapeContainer& container, const hkAabb& box, const hkAabb& start,
                                  const hkVector4& path, hkReal margin, hkpShapeKey* keys, int count) {
    return childKeysKeep(container, box, keys, count, [&](const hkAabb& child) {
        // start + s path meets the child for some s in [0, 1] exactly when the segment from 0 to path meets the box
        // of offsets [child.min - start.max, child.max - start.min]: slabs, axis by axis.
        hkReal first = 0.0f, last = 1.0f;
        for (int i = 0; i < 3; i++) {
            const hkReal lo = child.min(i) - start.max(i) - margin;
            const hkReal hi = child.max(i) - start.min(i) + margin;
            const hkReal p = path(i);
            // Bounds that are not numbers drop nothing here; the box test above has judged them.
            if (p == 0.0f) {
                if (lo > 0.0f || hi < 0.0f)
                    return false;
                continue;
            }
            const hkReal a = lo / p, b = hi / p;
            first = std::max(first, std::min(a, b));
            last = std::min(last, std::max(a, b));
        }
        return first <= last;
    });
}
