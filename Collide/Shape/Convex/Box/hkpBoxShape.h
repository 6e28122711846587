#pragma once
// A box centred on its local origin, its edges rounded by the convex radius. The corners have the even vertex ids
// 0 to 14: 8 when the corner's x is negative, plus 4 for a negative y, plus 2 for a negative z.
#include "Collide/Shape/Convex/hkpConvexShape.h"

class hkpBoxShape : public hkpConvexShape {
public:
    // Reports what the shape owns, then its members as a convex shape.
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    // halfExtents (m) of the core box; radius (m) rounds its edges.
    hkpBoxShape(const hkVector4& halfExtents, hkReal convexRadius);

    // Stores x, y, z and the smallest of the three in w.
    void setHalfExtents(const hkVector4& extents);

    int calcSizeOnSpu(const CalcSizeOnSpuInput& input, int spuBufferSizeLeft) const override;
    void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
    // Casts against the core box grown by the radius on every axis (sharp edges); a ray starting inside misses.
    hkBool castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const override;

    int getNumCollisionSpheres() const override { return 8; }
    const hkVector4* getCollisionSpheres(hkVector4* sphereBuffer) const override;
    // The (+, +, +) corner as stored, w holding the smallest half extent.
    void getFirstVertex(hkVector4& vertex) const override { vertex = halfExtents; }
    void getSupportingVertex(const hkVector4& direction, hkVector4& supportingVertex) const override;
    void convertVertexIdsToVertices(const hkpVertexId* ids, int numIds, hkVector4* vertices) const override;
    void getCentre(hkVector4& centre) const override { centre.setZero4(); }

    // Half extents (m) along x, y, z; w is the smallest of the three.
    hkVector4 halfExtents;
};
