#pragma once
// Asked by shape collections before a ray enters one of their children; the world's collision filter provides it
// when a ray query asks for filtering by child.
#include "Collide/Shape/hkpShapeKey.h"

class hkpShape;
class hkpShapeContainer;
struct hkpShapeRayInput;

class hkpRayShapeCollectionFilter {
public:
    // True lets the cast enter the child of the collection named by key.
    virtual hkBool isCollisionEnabled(const hkpShapeRayInput& input, const hkpShape& collection,
                                      const hkpShapeContainer& container, hkpShapeKey key) const = 0;
    virtual ~hkpRayShapeCollectionFilter() = default;
};
