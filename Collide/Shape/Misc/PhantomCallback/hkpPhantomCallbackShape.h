#pragma once
// A shape that only wants to know when another body starts and stops overlapping it. The engine makes none itself;
// its agent calls these two operations and produces no contacts.
#include "Collide/Shape/hkpShape.h"

class hkpCollidable;
struct hkpCollisionInput;

class hkpPhantomCallbackShape : public hkpShape {
public:
    hkpPhantomCallbackShape() : hkpShape(HK_SHAPE_PHANTOM_CALLBACK) {}

    // The pair's agent was made: the shape's own root collidable first.
    virtual void phantomEnterEvent(const hkpCollidable* own, const hkpCollidable* other,
                                   const hkpCollisionInput& input) = 0;
    // The pair's agent is being removed.
    virtual void phantomLeaveEvent(const hkpCollidable* own, const hkpCollidable* other) = 0;
};
