#pragma once
// The base of bounding-volume tree shapes: a shape collection wrapped in a tree that finds the children whose
// boxes overlap a query quickly. The tree's keys are those of the collection it wraps, whose container it hands
// out as its own. So far it offers the box query that mesh welding needs; the MOPP tree implements it.
#include "Collide/Shape/hkpShape.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include "Common/Base/Container/Array/hkArray.h"

class hkpBvTreeShape : public hkpShape {
public:
    enum BvTreeType : hkUint8 { BVTREE_MOPP = 0, BVTREE_TRISAMPLED_HEIGHTFIELD = 1, BVTREE_USER = 2, BVTREE_MAX = 3 };

    hkpBvTreeShape(hkpShapeType shapeType, BvTreeType treeType) : hkpShape(shapeType), bvTreeType(treeType) {}

    // Appends the keys of the children whose boxes may overlap the box (in this shape's space).
    virtual void collectKeysInAabb(const hkAabb& box, hkArray<hkpShapeKey>& keys) const = 0;

    BvTreeType bvTreeType;
};
