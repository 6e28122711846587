#pragma once
// What collision code reads of a multi-sphere shape: its spheres, each a centre in the shape's space (m) with the
// radius (m) in w. The system builds no such shape; a user's shape of this type derives from this.
#include "Collide/Shape/hkpSphereRepShape.h"

class hkpMultiSphereShape : public hkpSphereRepShape {
public:
    hkpMultiSphereShape() : hkpSphereRepShape(HK_SHAPE_MULTI_SPHERE) {}

    virtual int getNumSpheres() const = 0;
    virtual const hkVector4* getSpheres() const = 0;
};
