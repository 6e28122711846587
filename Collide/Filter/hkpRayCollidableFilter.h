#pragma once
// Asked by the world's ray casts before a ray is cast at a world object; the world's collision filter provides it.
#include "Common/Base/Types/hkBaseTypes.h"

class hkpCollidable;
struct hkpWorldRayInput;

class hkpRayCollidableFilter {
public:
    virtual ~hkpRayCollidableFilter() = default;
    virtual hkBool isCollisionEnabled(const hkpWorldRayInput& input, const hkpCollidable& collidable) const = 0;
};
