#pragma once
// A shape collection behind a MOPP code: every query runs one of the code's machines and turns the terminals it
// reaches into the collection's child keys. The game wraps each track segment's and guard rail's mesh in one.
// Key paths of hits: this shape's level holds 0 (its one child), the next level the collection key.
#include "Collide/Shape/Compound/Tree/hkMoppBvTreeShapeBase.h"
#include "Collide/Shape/hkpSingleShapeContainer.h"

class hkpMoppBvTreeShape : public hkMoppBvTreeShapeBase {
public:
    // Takes a reference on the collection (which must be a shape collection) and on code (not null).
    hkpMoppBvTreeShape(const hkpShape* collection, const hkpMoppCode* code);

    // The collection as "Mesh" and the code as "Mopp", then the tree's own members.
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    // The collection's container: this shape's keys are the collection's.
    const hkpShapeContainer* getContainer() const override;
    // -1 for an unchunked code or a collection that does not fit its 256 bytes of room; otherwise this shape's
    // own 64 bytes, with the collection's size kept in childSize.
    int calcSizeOnSpu(const CalcSizeOnSpuInput& input, int spuBufferSizeLeft) const override;
    // The collection's box.
    void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
    hkBool castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const override;
    void castRayWithCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                              hkpRayHitCollector& collector) const override;
    int castRayBundle(const hkpRayBundleInput& input, hkpRayHit* hits, int activeMask) const override;

    const hkpShapeContainer* getCollectionContainer() const {
        return child.childShape ? child.childShape->getContainer() : nullptr;
    }

    hkpSingleShapeContainer child;
    mutable int childSize = 0;
};
