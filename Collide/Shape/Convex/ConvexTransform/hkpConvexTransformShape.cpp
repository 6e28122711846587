/*
 * Presents a convex child as if it stood at a rigid transform inside this shape. Queries go into
 * the child's space, by the inverse transform for points and the transposed rotation for
 * directions, and the child's answers come back through the forward transform. Bounds and
 * collector casts instead combine the transforms and let the child work with its full placement.
 */
#include "Collide/Shape/Convex/ConvexTransform/hkpConvexTransformShape.h"
#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

namespace {
constexpr int TRANSFORM_SIZE_ON_SPU = 96;
} // namespace

hkpConvexTransformShape::hkpConvexTransformShape(const hkpConvexShape* child, const hkTransform& childToShape,
                                                 hkpShapeContainer::ReferencePolicy referencePolicy)
    : hkpConvexTransformShapeBase(HK_SHAPE_CONVEX_TRANSFORM, child, referencePolicy), transform(childToShape) {}

hkReal hkpConvexTransformShape::getMaximumProjection(const hkVector4& direction) const {
    // For a rotation the transpose is the inverse, so this takes the direction into the child's
    // space.
    const hkVector4 childDirection(hkMatrix3Columns::mulTransposed(transform.getRotation(), direction.m_quad));
    const hkReal childProjection = getChild()->getMaximumProjection(childDirection);
    hkVector4 scaled;
    scaled.setMul4(childProjection, childDirection);
    hkVector4 point;
    point.setTransformedPos(transform, scaled);
    // The point is childProjection * direction + translation, so direction must have unit length
    // for the dot product to be right. A child projection of 2 along (1, 0, 0) with a translation
    // of (5, 0, 0) gives 7.
    return direction.dot3(point);
}

int hkpConvexTransformShape::calcSizeOnSpu(const CalcSizeOnSpuInput& input, int spuBufferSizeLeft) const {
    return calcSizeOnSpuWithChild(input, spuBufferSizeLeft, TRANSFORM_SIZE_ON_SPU, this + 1);
}

void hkpConvexTransformShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
    hkTransform childToWorld;
    // The child's placement applies first, then localToWorld; swapping them would turn the offset
    // about the wrong origin. Asking the child with the joint transform avoids boxing an already
    // rotated box.
    childToWorld.setMul(localToWorld, transform);
    getChild()->getAabb(childToWorld, tolerance, out);
}

hkpShapeRayInput hkpConvexTransformShape::childRay(const hkpShapeRayInput& input) const {
    hkpShapeRayInput moved = input;
    // A rigid transform keeps ratios along the ray, so the child's hit fraction is valid here
    // unchanged.
    moved.from.setTransformedInversePos(transform, input.from);
    moved.to.setTransformedInversePos(transform, input.to);
    return moved;
}

hkBool hkpConvexTransformShape::castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const {
    HK_TIMER_BEGIN("rcConvTransl");
    const hkBool result = castRayIntoChild(childRay(input), hit);
    // Only a hit has a normal in the child's space; on a miss, hit may still hold an earlier
    // result that must not be turned.
    if (result)
        hit.normal.setRotatedDir(transform.getRotation(), hit.normal);
    HK_TIMER_END();
    return result;
}

void hkpConvexTransformShape::castRayWithCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                                                   hkpRayHitCollector& collector) const {
    HK_TIMER_BEGIN("rcCxTransform");
    hkTransform childTransform;
    childTransform.setMul(cdBody.getTransform(), transform);
    // The child body is given the address of a local transform, so neither may be used once this
    // call ends.
    const hkpCdBody childBody(getChild(), &childTransform, &cdBody, 0);
    getChild()->castRayWithCollector(childRay(input), childBody, collector);
    HK_TIMER_END();
}

hkVector4 hkpConvexTransformShape::placeKeepingW(const hkVector4& v) const {
    hkVector4 placed;
    placed.setTransformedPos(transform, v);
    // The transformation treats v as a position, so w is put back afterwards; for collision
    // spheres, for instance, it is the radius.
    placed(3) = v(3);
    return placed;
}

const hkVector4* hkpConvexTransformShape::getCollisionSpheres(hkVector4* sphereBuffer) const {
    const int numSpheres = getNumCollisionSpheres();
    // The returned pointer is ignored, so the child must write its spheres into the buffer, as the
    // box and capsule do. They are then placed in the same storage.
    getChild()->getCollisionSpheres(sphereBuffer);
    for (int i = 0; i < numSpheres; i++)
        sphereBuffer[i] = placeKeepingW(sphereBuffer[i]);
    return sphereBuffer;
}

void hkpConvexTransformShape::getFirstVertex(hkVector4& vertex) const {
    getChild()->getFirstVertex(vertex);
    // The child's w is not put back here, unlike in getSupportingVertex.
    vertex.setTransformedPos(transform, vertex);
}

void hkpConvexTransformShape::getSupportingVertex(const hkVector4& direction, hkVector4& supportingVertex) const {
    const hkVector4 childDirection(hkMatrix3Columns::mulTransposed(transform.getRotation(), direction.m_quad));
    getChild()->getSupportingVertex(childDirection, supportingVertex);
    supportingVertex = placeKeepingW(supportingVertex);
}

void hkpConvexTransformShape::convertVertexIdsToVertices(const hkpVertexId* ids, int numIds,
                                                         hkVector4* vertices) const {
    // The ids pass through unchanged: they are the child's own.
    getChild()->convertVertexIdsToVertices(ids, numIds, vertices);
    for (int i = 0; i < numIds; i++)
        vertices[i] = placeKeepingW(vertices[i]);
}

void hkpConvexTransformShape::getCentre(hkVector4& centre) const {
    getChild()->getCentre(centre);
    centre.setTransformedPos(transform, centre);
}
