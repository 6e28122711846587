#pragma once
// A segment swept by a sphere: the core is the segment from vertex A to vertex B, the convex radius the sphere's.
// Vertex ids are the byte offsets of the vertices in `vertices`: 0 for A, 16 for B.
#include "Collide/Shape/Convex/hkpConvexShape.h"

class hkpCapsuleShape : public hkpConvexShape {
public:
    enum VertexId { VERTEX_ID_A = 0, VERTEX_ID_B = 16 };
    // Extra info of a ray hit: which part of the surface the ray met.
    enum RayHitType { HIT_CAP_A = 0, HIT_CAP_B = 1, HIT_BODY = 2 };

    // vertexA, vertexB (m) end the core segment; radius (m) is the sphere swept along it.
    hkpCapsuleShape(const hkVector4& vertexA, const hkVector4& vertexB, hkReal capsuleRadius);

    // Reports the object as a convex shape.
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    int calcSizeOnSpu(const CalcSizeOnSpuInput& input, int spuBufferSizeLeft) const override;
    void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
    // A ray starting inside misses; extra info tells the part hit (RayHitType). A capsule whose vertices coincide
    // casts as the sphere around A.
    hkBool castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const override;

    int getNumCollisionSpheres() const override { return 2; }
    const hkVector4* getCollisionSpheres(hkVector4* sphereBuffer) const override;
    void getFirstVertex(hkVector4& vertex) const override { vertex = vertices[1]; }
    // B when the direction does not point back along B - A, else A.
    void getSupportingVertex(const hkVector4& direction, hkVector4& supportingVertex) const override;
    void convertVertexIdsToVertices(const hkpVertexId* ids, int numIds, hkVector4* vertexOut) const override;
    void getCentre(hkVector4& centre) const override;

    const hkVector4& getVertexA() const { return vertices[0]; }
    const hkVector4& getVertexB() const { return vertices[1]; }

    // A then B (m), each with the radius in w.
    hkVector4 vertices[2];
};
