#pragma once
// The base of the wrappers that place a convex child at an offset or under a rigid transform while remaining
// convex themselves, so convex agents treat the placed child directly. The child is the wrapper's one container
// child, under key 0.
#include "Collide/Shape/Convex/hkpConvexShape.h"
#include "Collide/Shape/hkpSingleShapeContainer.h"

class hkpConvexTransformShapeBase : public hkpConvexShape {
public:
    // Reports what the shape owns, then its members as a convex shape.
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    const hkpShapeContainer* getContainer() const override { return &childShape; }
    int getNumCollisionSpheres() const override { return getChild()->getNumCollisionSpheres(); }

    const hkpConvexShape* getChild() const { return static_cast<const hkpConvexShape*>(childShape.childShape); }

    hkpSingleShapeContainer childShape;
    // Bytes of the child in a compact copy when it is stored apart from the wrapper; written by calcSizeOnSpu.
    mutable int childShapeSize = 0;

protected:
    // The radius is the child's.
    hkpConvexTransformShapeBase(hkpShapeType shapeType, const hkpConvexShape* child,
                                hkpShapeContainer::ReferencePolicy referencePolicy)
        : hkpConvexShape(shapeType, child->radius), childShape(child, referencePolicy) {}

    // calcSizeOnSpu of a wrapper of ownSize bytes that ends at wrapperEnd: a child stored right behind the wrapper
    // counts in the result, one stored elsewhere in childShapeSize.
    int calcSizeOnSpuWithChild(const CalcSizeOnSpuInput& input, int spuBufferSizeLeft, int ownSize,
                               const void* wrapperEnd) const;
    // The child's ray cast one level deeper in the key path, naming the child with key 0 on a hit.
    hkBool castRayIntoChild(const hkpShapeRayInput& childInput, hkpRayHit& hit) const;
};
