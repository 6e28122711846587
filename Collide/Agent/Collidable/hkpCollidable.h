#pragma once
// The root body of a world object: its shape placed by the object's transform, with no parent.
#include "Collide/Agent/Collidable/hkpCdBody.h"

class hkpCollidable : public hkpCdBody {
public:
    hkpCollidable(const hkpShape* shape, const hkTransform* transform) : hkpCdBody(shape, transform) {}
};
