/*
 * Declares a convex shape that owns no geometry, only a placement for the child kept by its base.
 * Overrides forward to the child and convert between the two spaces, so the result depends on the
 * child's current state at each call.
 */
#pragma once
// A convex child placed by a rigid transform.
#include "Collide/Shape/Convex/hkpConvexTransformShapeBase.h"

class hkpConvexTransformShape : public hkpConvexTransformShapeBase {
public:
    // By default the shape takes a reference on the child; with another policy the caller has to
    // know who keeps the child alive.
    hkpConvexTransformShape(
        const hkpConvexShape* child, const hkTransform& childToShape,
        hkpShapeContainer::ReferencePolicy referencePolicy = hkpShapeContainer::REFERENCE_POLICY_INCREMENT);

    void getTransform(hkTransform& out) const { out = transform; }

    // Direction is in this shape's space and must have unit length.
    hkReal getMaximumProjection(const hkVector4& direction) const override;
    int calcSizeOnSpu(const CalcSizeOnSpuInput& input, int spuBufferSizeLeft) const override;
    void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
    hkBool castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const override;
    void castRayWithCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                              hkpRayHitCollector& collector) const override;

    // The buffer must have room for getNumCollisionSpheres() entries.
    const hkVector4* getCollisionSpheres(hkVector4* sphereBuffer) const override;
    void getFirstVertex(hkVector4& vertex) const override;
    void getSupportingVertex(const hkVector4& direction, hkVector4& supportingVertex) const override;
    void convertVertexIdsToVertices(const hkpVertexId* ids, int numIds, hkVector4* vertices) const override;
    void getCentre(hkVector4& centre) const override;

    // Child space to this shape's space.
    hkTransform transform;

private:
    // The ray taken into the child's space.
    hkpShapeRayInput childRay(const hkpShapeRayInput& input) const;
    // R v + t with v's w kept.
    hkVector4 placeKeepingW(const hkVector4& v) const;
};
