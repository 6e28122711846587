#pragma once
// The base of bounding-volume tree shapes: a shape collection wrapped in a tree that finds the children whose
// boxes overlap a query quickly. The tree's keys are those of the collection it wraps, whose container it hands
// out as its own.
#include "Collide/Shape/hkpShape.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include "Common/Base/Container/Array/hkArray.h"

class hkpBvTreeShape : public hkpShape {
public:
    enum BvTreeType : hkUint8 { BVTREE_MOPP = 0, BVTREE_TRISAMPLED_HEIGHTFIELD = 1, BVTREE_USER = 2, BVTREE_MAX = 3 };

    hkpBvTreeShape(hkpShapeType shapeType, BvTreeType treeType) : hkpShape(shapeType), bvTreeType(treeType) {}

    // The key queries append the keys of the children whose boxes may overlap the query box (in this shape's
    // space); a tree may report more children than overlap, never fewer.
    // The box of the given half extents under transform, grown by tolerance.
    virtual void collectKeysInObb(const hkTransform& transform, const hkVector4& halfExtents, hkReal tolerance,
                                  hkArray<hkpShapeKey>& keys) const = 0;
    virtual void collectKeysInAabb(const hkAabb& box, hkArray<hkpShapeKey>& keys) const = 0;
    // Writes at most capacity keys into buffer and returns how many were found, which may be more.
    virtual int collectKeysInAabbBuffer(const hkAabb& box, hkpShapeKey* buffer, int capacity) const = 0;

    BvTreeType bvTreeType;
};
