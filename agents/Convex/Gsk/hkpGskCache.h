#pragma once
// The per-pair record of the GSK closest-point algorithm: the vertex ids of the simplex that held the closest
// features last time, so the next call starts from them and usually finishes in one or two iterations. Agents and
// agent-track entries store it, so its 12-byte layout is fixed.
#include "Collide/Shape/Convex/hkpConvexShape.h"

class hkpGskCache {
public:
    // Starts a cache for any convex pair. aTb takes B's space into A's.
    void init(const hkpConvexShape* shapeA, const hkpConvexShape* shapeB, const hkTransform& aTb);
    // Starts a cache when B is a triangle: A's vertex furthest along the normal turned toward A, against the whole
    // triangle. An extruded triangle takes the general start.
    void initForTriangle(const hkpConvexShape* shapeA, const hkpConvexShape* shapeB, const hkTransform& aTb);

    // The first dimA ids are A's simplex vertices, the next dimB B's.
    hkUint16 vertexIds[4];
    hkUint8 dimA;
    hkUint8 dimB;
    // Low nibble: most vertices A may contribute (its support-vertex count below 4, else 15); high nibble: B's.
    hkUint8 maxDims;
    // 0 after initialisation; left to the agents afterwards.
    hkUint8 flags;
};
static_assert(sizeof(hkpGskCache) == 12);
