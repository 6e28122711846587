#pragma once
// One collected ray hit: the hit as cast, the key path of the body that was hit and the root of its chain.
#include "Collide/Shape/Query/hkpRayHit.h"

class hkpCollidable;

struct hkpWorldRayHit : hkpRayHit {
    const hkpCollidable* rootCollidable = nullptr;
};
