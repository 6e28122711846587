#pragma once
// What collision code reads of a convex-list shape: a convex shape whose support vertices form the hull of its
// convex children, and which can also be taken apart child by child through its container (getContainer). The high
// 8 bits of every vertex id it hands out are the index of the child the vertex belongs to, which is also that child's
// key. The system builds no such shape; a user's shape of this type derives from this.
#include "Collide/Shape/Convex/hkpConvexShape.h"

class hkpConvexListShape : public hkpConvexShape {
public:
    explicit hkpConvexListShape(hkReal convexRadius) : hkpConvexShape(HK_SHAPE_CONVEX_LIST, convexRadius) {}

    // (m) A closest-point query whose hull distance is at most this asks the children instead.
    hkReal hullQueryDistance = 0.0f;
};
