#pragma once
// Asked whether two world objects may collide; the world's collision filter provides it.
#include "Common/Base/Types/hkBaseTypes.h"

class hkpCollidable;

class hkpCollidableCollidableFilter {
public:
    virtual ~hkpCollidableCollidableFilter() = default;
    virtual hkBool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const = 0;
};
