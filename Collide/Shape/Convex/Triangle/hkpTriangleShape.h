#pragma once
// A single triangle with a convex radius, optionally extruded along a vector into a prism, and optionally carrying
// a welding word: three 5-bit sector codes, one per edge (edge i runs from vertex i to vertex (i + 1) mod 3), that
// let contact points on inner mesh edges be corrected so bodies slide smoothly across neighbouring triangles.
//
// Vertex ids 0, 1, 2 name the vertices; 3, 4, 5 the same vertices moved by the extrusion.
#include "Collide/Shape/Convex/hkpConvexShape.h"

class hkpTriangleShape : public hkpConvexShape {
public:
    // Reports what the shape owns, then its members as a convex shape.
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    static constexpr hkReal DEFAULT_RADIUS = 0.05f; // (m)
    // Welding types 0 to 4 are one-sided variants.
    static constexpr hkUint8 WELDING_TYPE_TWO_SIDED = 5;
    static constexpr hkUint8 WELDING_TYPE_NONE = 6;

    explicit hkpTriangleShape(hkReal convexRadius = DEFAULT_RADIUS) : hkpConvexShape(HK_SHAPE_TRIANGLE, convexRadius) {}
    hkpTriangleShape(const hkVector4& v0, const hkVector4& v1, const hkVector4& v2,
                     hkReal convexRadius = DEFAULT_RADIUS);

    static int getEdgeWeldingCode(hkUint16 weldingWord, int edge) { return (weldingWord >> (5 * edge)) & 0x1F; }

    void setExtrusion(const hkVector4& offset);

    int calcSizeOnSpu(const CalcSizeOnSpuInput& input, int spuBufferSizeLeft) const override;
    // The extrusion widens the box in the transform's frame.
    void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
    // The box getAabb gives for a triangle of these vertices, extrusion and radius, for callers that need only the
    // box of a triangle they have not built.
    static void calcAabb(const hkVector4* vertices, const hkVector4& extrusion, hkReal radius,
                         const hkTransform& localToWorld, hkReal tolerance, hkAabb& out);
    // Two-sided, against the triangle's plane only (neither the radius nor the extrusion counts); the normal faces
    // the ray's start.
    hkBool castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const override;
    // The four rays lane by lane, as castRay; a ray starting exactly on the plane keeps the unflipped normal.
    int castRayBundle(const hkpRayBundleInput& input, hkpRayHit* hits, int activeMask) const override;

    int getNumCollisionSpheres() const override { return 3 + 3 * isExtruded; }
    const hkVector4* getCollisionSpheres(hkVector4* sphereBuffer) const override;
    void getFirstVertex(hkVector4& vertex) const override { vertex = vertices[0]; }
    // Ties prefer V1 over V2, and V1 or V2 over V0.
    void getSupportingVertex(const hkVector4& direction, hkVector4& supportingVertex) const override;
    void convertVertexIdsToVertices(const hkpVertexId* ids, int numIds, hkVector4* out) const override;
    // Corrects a contact on a welded edge: the separating normal (world x, y, z; distance in w) is turned to the
    // limit the edge's sector allows, or the point is rejected.
    int weldContactPoint(hkpVertexId* featurePoints, hkUint8& numFeaturePoints, hkVector4& contactPointWs,
                         const hkTransform* thisTransform, const hkpConvexShape* otherShape,
                         const hkTransform* otherTransform, hkVector4& separatingNormalInOut) const override;
    // The mean of the three vertices; the extrusion is left out.
    void getCentre(hkVector4& centre) const override;

    hkUint16 weldingInfo = 0;
    hkUint8 weldingType = WELDING_TYPE_NONE;
    // 1 when extrusion is used.
    hkUint8 isExtruded = 0;
    hkVector4 vertices[3];
    // Offset of the prism's far face (m).
    hkVector4 extrusion = hkVector4::getZero();

private:
    // N = (V1 - V0) x (V2 - V0), not normalised.
    hkVector4 planeNormal() const;
};
