#pragma once
// Convex shapes: a core (a point, a box, vertices) grown outward by the convex radius. Collision agents treat the
// core and the radius separately, and find features of the core through support vertices whose w lane carries a
// vertex id as the bit pattern 0x3F000000 | id (a float in [0.5, 1)).
#include "Collide/Shape/hkpSphereRepShape.h"

#include <bit>

using hkpVertexId = hkUint16;

// Writes a vertex id into the w lane of a vertex.
// The vector is written whole: a vertex read back right after a store into its w lane alone waits for the store.
inline void hkpSetVertexId(hkVector4& vertex, int id) {
    const __m128 idLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, int(0x3F000000u | static_cast<hkUint32>(id))));
    vertex.m_quad = _mm_or_ps(hkVector4::maskW(vertex.m_quad), idLane);
}
// The vertex id carried in the w lane.
inline hkpVertexId hkpGetVertexId(const hkVector4& vertex) {
    return static_cast<hkpVertexId>(std::bit_cast<hkUint32>(vertex(3)) & 0xFFFFu);
}

// The convex radius (m) convex shapes are given when the caller names none.
inline constexpr hkReal hkpDefaultConvexRadius = 0.05f;

class hkpConvexShape : public hkpSphereRepShape {
public:
    enum WeldResult {
        WELD_RESULT_REJECT_CONTACT_POINT = 0,
        WELD_RESULT_ACCEPT_CONTACT_POINT_MODIFIED = 1,
        WELD_RESULT_ACCEPT_CONTACT_POINT_UNMODIFIED = 2,
    };

    hkpConvexShape(hkpShapeType shapeType, hkReal convexRadius) : hkpSphereRepShape(shapeType), radius(convexRadius) {}
    explicit hkpConvexShape(hkFinishLoadedObjectFlag flag) : hkpSphereRepShape(flag) {}

    // Support vertex . direction + radius.
    hkReal getMaximumProjection(const hkVector4& direction) const override;
    hkBool isConvex() const override { return true; }
    void castRayWithCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                              hkpRayHitCollector& collector) const override;

    // Number of spheres getCollisionSpheres writes.
    virtual int getNumCollisionSpheres() const = 0;
    // Writes the spheres (centre in x, y, z, radius in w) into the caller's buffer and returns it.
    virtual const hkVector4* getCollisionSpheres(hkVector4* sphereBuffer) const = 0;
    // A point of the core, to seed support searches.
    virtual void getFirstVertex(hkVector4& vertex) const = 0;
    // The core point furthest along direction (the radius not added), its vertex id in w.
    virtual void getSupportingVertex(const hkVector4& direction, hkVector4& supportingVertex) const = 0;
    // The core points of vertex ids, each with its id in w.
    virtual void convertVertexIdsToVertices(const hkpVertexId* ids, int numIds, hkVector4* vertices) const = 0;
    // Lets a shape correct a contact point at its edges; the normal holds the world contact normal in x, y, z and
    // the distance in w. Returns a WeldResult; by default the point is accepted unchanged.
    virtual int weldContactPoint(hkpVertexId* featurePoints, hkUint8& numFeaturePoints, hkVector4& contactPointWs,
                                 const hkTransform* thisTransform, const hkpConvexShape* otherShape,
                                 const hkTransform* otherTransform, hkVector4& separatingNormalInOut) const;
    // A central point of the shape.
    virtual void getCentre(hkVector4& centre) const = 0;

    // The surface lies this far (in metres) outside the core.
    hkReal radius;
};
