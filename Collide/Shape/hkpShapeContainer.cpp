/*
 * Container queries that work through the key iteration and child lookup of the concrete
 * container.
 */
#include "Collide/Shape/hkpShapeContainer.h"

#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"

int hkpShapeContainer::getNumChildShapes() const {
    int count = 0;
    // The count walks the whole key sequence, so its cost grows with the number of children.
    for (hkpShapeKey key = getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = getNextKey(key))
        count++;
    return count;
}

bool hkpShapeContainer::getChildAabb(hkpShapeKey key, hkAabb& out) const {
    hkpShapeBuffer buffer;
    const hkpShape* child = getChildShape(key, buffer);
    // Without a child, out is left unwritten.
    if (!child)
        return false;
    child->getAabb(hkTransform::getIdentity(), 0.0f, out);
    return true;
}
