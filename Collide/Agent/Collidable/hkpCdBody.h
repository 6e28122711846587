#pragma once
// One level of a body chain: a shape placed in the world. The root is the collidable of a world object; agents
// and queries build child bodies on the stack as they descend into containers.
#include "Collide/Shape/hkpShapeKey.h"
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "Common/Base/Math/SweptTransform/hkMotionState.h"

#include <cstddef>

class hkpShape;
class hkpCollidable;

class hkpCdBody {
public:
    hkpCdBody(const hkpShape* shape, const hkTransform* motion, const hkpCdBody* parent = nullptr,
              hkpShapeKey shapeKey = HK_INVALID_SHAPE_KEY)
        : shape(shape), shapeKey(shapeKey), motion(motion), parent(parent) {}

    const hkTransform& getTransform() const { return *motion; }
    // The swept transform, deltaAngle and objectRadius of the body's motion. Valid only when `motion` is the
    // transform of an hkMotionState, as it is for world objects and for bodies the tracks unwrap; bodies built
    // on a bare transform (query and start-of-step bodies) must not be asked.
    const hkMotionState* getMotionState() const { return reinterpret_cast<const hkMotionState*>(motion); }
    // The end of the parent chain: the collidable of the world object (a body without a parent is its own root).
    const hkpCollidable* getRootCollidable() const;

    const hkpShape* shape;
    // The key of this body within its parent's shape; HK_INVALID_SHAPE_KEY at the root.
    hkpShapeKey shapeKey;
    // Local-to-world transform of the body.
    const hkTransform* motion;
    const hkpCdBody* parent;
};

// The motion accessor relies on the transform leading the motion state.
static_assert(offsetof(hkMotionState, transform) == 0);

// Writes the keys of the bodies below the root, outermost first, at most capacity - 1 of them, then
// HK_INVALID_SHAPE_KEY; returns the number of words written (0 for a capacity below 1).
int hkpGetShapeKeyPath(hkpShapeKey* keys, int capacity, const hkpCdBody& body);
