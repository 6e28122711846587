#pragma once
// What collision code reads of a bounding-volume shape: a cheap bounding shape around a child shape, so the child
// is only looked at while the bounding shape touches the other body. The system builds no such shape; a user's
// shape of this type derives from this and holds references to both.
#include "Collide/Shape/hkpShape.h"

class hkpBvShape : public hkpShape {
public:
    hkpBvShape() : hkpShape(HK_SHAPE_BV) {}

    virtual const hkpShape* getBoundingVolumeShape() const = 0;
    virtual const hkpShape* getChildShape() const = 0;
};
