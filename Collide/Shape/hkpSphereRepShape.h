#pragma once
// Shapes that can describe themselves by collision spheres.
#include "Collide/Shape/hkpShape.h"

class hkpSphereRepShape : public hkpShape {
public:
    using hkpShape::hkpShape;
};
