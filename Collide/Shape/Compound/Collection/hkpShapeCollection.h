#pragma once
// The base of shapes whose purpose is a set of children: projection, bounding box and ray casts answered over the
// children that the container interface enumerates. Children are fetched into a buffer on the stack of each
// operation and live only during that step.
#include "Collide/Shape/hkpShape.h"
#include "Collide/Shape/hkpShapeContainer.h"

class hkpShapeCollection : public hkpShape, public hkpShapeContainer {
public:
    // Reports what the shape owns, then its members as a collection.
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    enum CollectionType : hkUint8 {
        COLLECTION_LIST = 0,
        COLLECTION_EXTENDED_MESH = 1,
        COLLECTION_TRISAMPLED_HEIGHTFIELD = 2,
        COLLECTION_USER = 3,
        COLLECTION_MAX = 4,
    };

    hkpShapeCollection(hkpShapeType shapeType, CollectionType type)
        : hkpShape(shapeType), disableWelding(false), collectionType(type) {}
    // Keeps every loaded field.
    explicit hkpShapeCollection(hkFinishLoadedObjectFlag flag) : hkpShape(flag) {}

    // The largest projection of the children.
    hkReal getMaximumProjection(const hkVector4& direction) const override;
    const hkpShapeContainer* getContainer() const override { return this; }
    // The union of the children's boxes.
    void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
    // The nearest hit over the children, its key recorded at this level of the key path.
    hkBool castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const override;
    // Each child body {child, key, the body's motion, the body} casts into the collector.
    void castRayWithCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                              hkpRayHitCollector& collector) const override;
    hkBool isWeldingEnabled() const override { return !disableWelding; }

    hkBool disableWelding;
    CollectionType collectionType;

protected:
    // castRay and castRayWithCollector without their timers. Children the input's shape-collection filter refuses
    // are skipped.
    hkBool castRayOverChildren(const hkpShapeRayInput& input, hkpRayHit& hit) const;
    void castRayOverChildrenWithCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                                          hkpRayHitCollector& collector) const;

private:
    hkBool isChildRayEnabled(const hkpShapeRayInput& input, hkpShapeKey key) const;
};
