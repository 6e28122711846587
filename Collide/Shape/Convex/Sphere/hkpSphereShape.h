#pragma once
// A sphere centred on its local origin: a convex shape whose core is the origin and whose convex radius is the
// sphere's radius.
#include "Collide/Shape/Convex/hkpConvexShape.h"

class hkpSphereShape : public hkpConvexShape {
public:
    // Reports what the shape owns, then its members as a convex shape.
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    explicit hkpSphereShape(hkReal sphereRadius) : hkpConvexShape(HK_SHAPE_SPHERE, sphereRadius) {}

    int calcSizeOnSpu(const CalcSizeOnSpuInput& input, int spuBufferSizeLeft) const override;
    void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
    hkBool castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const override;
    // All four rays at once, lane by lane, with the same results as four castRay calls.
    int castRayBundle(const hkpRayBundleInput& input, hkpRayHit* hits, int activeMask) const override;

    int getNumCollisionSpheres() const override { return 1; }
    const hkVector4* getCollisionSpheres(hkVector4* sphereBuffer) const override;
    // The core is the origin; its vertex id is 0 and even the w lane is 0.
    void getFirstVertex(hkVector4& vertex) const override { vertex.setZero4(); }
    void getSupportingVertex(const hkVector4& direction, hkVector4& supportingVertex) const override;
    void convertVertexIdsToVertices(const hkpVertexId* ids, int numIds, hkVector4* vertices) const override;
    void getCentre(hkVector4& centre) const override { centre.setZero4(); }
};

// Ray against a sphere of the given radius at the origin. A ray starting inside the sphere misses.
hkBool hkpCastRayAgainstSphere(hkReal radius, const hkpShapeRayInput& input, hkpRayHit& hit);
