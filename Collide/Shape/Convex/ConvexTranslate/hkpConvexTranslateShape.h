#pragma once
// A convex child moved by an offset.
#include "Collide/Shape/Convex/hkpConvexTransformShapeBase.h"

class hkpConvexTranslateShape : public hkpConvexTransformShapeBase {
public:
    // The offset's w is stored as 0, so sphere radii and vertex ids pass through unchanged.
    hkpConvexTranslateShape(
        const hkpConvexShape* child, const hkVector4& offset,
        hkpShapeContainer::ReferencePolicy referencePolicy = hkpShapeContainer::REFERENCE_POLICY_INCREMENT);

    hkReal getMaximumProjection(const hkVector4& direction) const override;
    int calcSizeOnSpu(const CalcSizeOnSpuInput& input, int spuBufferSizeLeft) const override;
    void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
    hkBool castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const override;
    void castRayWithCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                              hkpRayHitCollector& collector) const override;

    const hkVector4* getCollisionSpheres(hkVector4* sphereBuffer) const override;
    void getFirstVertex(hkVector4& vertex) const override;
    void getSupportingVertex(const hkVector4& direction, hkVector4& supportingVertex) const override;
    void convertVertexIdsToVertices(const hkpVertexId* ids, int numIds, hkVector4* vertices) const override;
    void getCentre(hkVector4& centre) const override;

    // (m)
    hkVector4 translation;

private:
    // The ray moved into the child's space.
    hkpShapeRayInput childRay(const hkpShapeRayInput& input) const;
};
