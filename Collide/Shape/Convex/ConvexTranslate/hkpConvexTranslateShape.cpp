/*
 * Presents a convex child shifted by a fixed offset, with its axes parallel to this shape's.
 * Points entering the child have the offset subtracted and points coming out have it added, while
 * directions and normals pass through untouched. The offset is kept with w cleared, which lets
 * whole four-lane additions move points without disturbing what the child stored in w.
 */
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

namespace {
constexpr int TRANSLATE_SIZE_ON_SPU = 48;
} // namespace

hkpConvexTranslateShape::hkpConvexTranslateShape(const hkpConvexShape* child, const hkVector4& offset,
                                                 hkpShapeContainer::ReferencePolicy referencePolicy)
    : hkpConvexTransformShapeBase(HK_SHAPE_CONVEX_TRANSLATE, child, referencePolicy),
      translation(hkVector4::maskW(offset.m_quad)) {}

hkReal hkpConvexTranslateShape::getMaximumProjection(const hkVector4& direction) const {
    // A shift adds its own projection to the child's: a child projection of 2 along (1, 0, 0) and
    // an offset of (5, 0, 0) give 7.
    return getChild()->getMaximumProjection(direction) + direction.dot3(translation);
}

int hkpConvexTranslateShape::calcSizeOnSpu(const CalcSizeOnSpuInput& input, int spuBufferSizeLeft) const {
    return calcSizeOnSpuWithChild(input, spuBufferSizeLeft, TRANSLATE_SIZE_ON_SPU, this + 1);
}

void hkpConvexTranslateShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
    getChild()->getAabb(localToWorld, tolerance, out);
    hkVector4 offset;
    // The child's box already includes the translation of localToWorld, so only the rotation
    // applies to the offset. Under a quarter turn about z, an offset of (1, 0, 0) moves the box by
    // (0, 1, 0).
    offset.setRotatedDir(localToWorld.getRotation(), translation);
    out.min.add4(offset);
    out.max.add4(offset);
}

hkpShapeRayInput hkpConvexTranslateShape::childRay(const hkpShapeRayInput& input) const {
    hkpShapeRayInput moved = input;
    // Both ends move by the same amount, so the ray's direction and the hit fractions stay as they
    // were.
    moved.from.sub4(translation);
    moved.to.sub4(translation);
    return moved;
}

hkBool hkpConvexTranslateShape::castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const {
    HK_TIMER_BEGIN("rcConvTransl");
    // The normal needs no turning back, since the two spaces differ only by the offset.
    const hkBool result = castRayIntoChild(childRay(input), hit);
    HK_TIMER_END();
    return result;
}

void hkpConvexTranslateShape::castRayWithCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                                                   hkpRayHitCollector& collector) const {
    hkTransform offset = hkTransform::getIdentity();
    offset.getTranslation() = translation;
    hkTransform childTransform;
    // The offset is applied before the body's transform, so it turns with the body. The combined
    // transform is a local and must outlive the child's cast, which it does here.
    childTransform.setMul(cdBody.getTransform(), offset);
    const hkpCdBody childBody(getChild(), &childTransform, &cdBody, 0);
    getChild()->castRayWithCollector(childRay(input), childBody, collector);
}

const hkVector4* hkpConvexTranslateShape::getCollisionSpheres(hkVector4* sphereBuffer) const {
    const int numSpheres = getNumCollisionSpheres();
    // The child has to fill the buffer itself, as its returned pointer is not used. A sphere at
    // (1, 0, 0) of radius 0.1 shifted by (2, 0, 0) ends at (3, 0, 0), still with 0.1 in w.
    getChild()->getCollisionSpheres(sphereBuffer);
    for (int i = 0; i < numSpheres; i++)
        sphereBuffer[i].add4(translation);
    return sphereBuffer;
}

void hkpConvexTranslateShape::getFirstVertex(hkVector4& vertex) const {
    getChild()->getFirstVertex(vertex);
    vertex.add4(translation);
}

void hkpConvexTranslateShape::getSupportingVertex(const hkVector4& direction, hkVector4& supportingVertex) const {
    // The direction goes in as it is, because a shift cannot change which vertex lies farthest
    // along it.
    getChild()->getSupportingVertex(direction, supportingVertex);
    supportingVertex.add4(translation);
}

void hkpConvexTranslateShape::convertVertexIdsToVertices(const hkpVertexId* ids, int numIds,
                                                         hkVector4* vertices) const {
    // The child resolves its own ids first; the offset is then added once to each of the numIds
    // results.
    getChild()->convertVertexIdsToVertices(ids, numIds, vertices);
    for (int i = 0; i < numIds; i++)
        vertices[i].add4(translation);
}

void hkpConvexTranslateShape::getCentre(hkVector4& centre) const {
    getChild()->getCentre(centre);
    centre.add4(translation);
}
