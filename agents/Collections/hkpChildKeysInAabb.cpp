#include "agents/Collections/hkpChildKeysInAabb.h"

#include "Collide/Shape/hkpShape.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"

int hkpKeepChildKeysTouchingAabb(const hkpShapeContainer& container, const hkAabb& box, hkpShapeKey* keys, int count) {
    const hkTransform& identity = hkTransform::getIdentity();
    int kept = 0;
    for (int i = 0; i < count; i++) {
        hkpShapeBuffer buffer;
        const hkpShape* child = keys[i] == HK_INVALID_SHAPE_KEY ? nullptr : container.getChildShape(keys[i], buffer);
        // A key without a child is left to the agents, which handle it as before.
        bool touches = true;
        if (child) {
            hkAabb childBox;
            child->getAabb(identity, 0.0f, childBox);
            for (int k = 0; k < 3; k++)
                touches = touches && childBox.min(k) <= box.max(k) && box.min(k) <= childBox.max(k);
        }
        if (touches)
            keys[kept++] = keys[i];
    }
    return kept;
}
