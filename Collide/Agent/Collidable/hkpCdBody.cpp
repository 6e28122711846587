/*
 * Answers questions about a body by following its parent chain to the root, and judges a
 * collidable's layout from its shape's type and child count.
 */
#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Shape/hkpShape.h"
#include "Collide/Shape/hkpShapeContainer.h"

const hkpCollidable* hkpCdBody::getRootCollidable() const {
    const hkpCdBody* body = this;
    while (body->parent)
        body = body->parent;
    // The cast is unchecked, so the chain must end in a body that really is an hkpCollidable.
    return static_cast<const hkpCollidable*>(body);
}

int hkpGetShapeKeyPath(hkpShapeKey* keys, int capacity, const hkpCdBody& body) {
    if (capacity < 1)
        return 0;
    int depth = 0;
    for (const hkpCdBody* b = &body; b->parent; b = b->parent)
        depth++;
    // Only the outermost capacity - 1 levels fit: skip the innermost ones, then fill from the inside out.
    const int numKeys = depth < capacity - 1 ? depth : capacity - 1;
    const hkpCdBody* b = &body;
    // With depth 3 and capacity 3, numKeys is 2: one step skips the innermost body, keys[1] and
    // keys[0] are filled, and 3 is returned.
    for (int skip = depth - numKeys; skip > 0; skip--)
        b = b->parent;
    for (int i = numKeys - 1; i >= 0; i--, b = b->parent)
        keys[i] = b->shapeKey;
    keys[numKeys] = HK_INVALID_SHAPE_KEY;
    return numKeys + 1;
}

bool hkpCollidable::isShapeLayoutEfficient() const {
    if (!shape)
        return false;
    switch (shape->getType()) {
    case HK_SHAPE_LIST:
    case HK_SHAPE_TRIANGLE_COLLECTION:
    case HK_SHAPE_COLLECTION:
        return shape->getContainer()->getNumChildShapes() <= 100;
    case HK_SHAPE_TRANSFORM:
        return false;
    default:
        return true;
    }
}
