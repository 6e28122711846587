/*
 * Answers bounds and ray casts by passing them to the wrapped collection, and key queries by
 * walking the collection's children. The oriented-box and fixed-buffer queries both end in
 * collectKeysInAabb. The class keeps a plain pointer and takes no reference, so the collection
 * must outlive it.
 */
#pragma once
// A bounding-volume tree without a tree: its box query tests every child of the collection it wraps. Lets the
// welding code run against any collection, with an answer that is exact by construction.
#include "Collide/Shape/Compound/Collection/hkpShapeCollection.h"
#include "Collide/Shape/Compound/Tree/hkpBvTreeShape.h"

#include <cmath>

class BruteForceBvTree : public hkpBvTreeShape {
public:
    explicit BruteForceBvTree(const hkpShapeCollection* collection)
        : hkpBvTreeShape(HK_SHAPE_BV_TREE, BVTREE_USER), m_collection(collection) {}

    const hkpShapeContainer* getContainer() const override { return m_collection->getContainer(); }
    void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override {
        m_collection->getAabb(localToWorld, tolerance, out);
    }
    hkBool castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const override {
        return m_collection->castRay(input, hit);
    }
    void castRayWithCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                              hkpRayHitCollector& collector) const override {
        m_collection->castRayWithCollector(input, cdBody, collector);
    }
    // Appends in the container's key order and leaves keys already in the array alone.
    void collectKeysInAabb(const hkAabb& box, hkArray<hkpShapeKey>& keys) const override {
        const hkpShapeContainer* container = getContainer();
        hkpShapeBuffer buffer;
        for (hkpShapeKey key = container->getFirstKey(); key != HK_INVALID_SHAPE_KEY;
             key = container->getNextKey(key)) {
            // The identity transform gives the child's box in the collection's own space, so the
            // query box must be in that space too.
            hkAabb childBox;
            container->getChildShape(key, buffer)->getAabb(hkTransform::getIdentity(), 0.0f, childBox);
            bool overlaps = true;
            // Boxes that only touch still count as overlapping.
            for (int i = 0; i < 3; i++)
                overlaps = overlaps && childBox.min(i) <= box.max(i) && box.min(i) <= childBox.max(i);
            if (overlaps)
                keys.pushBack(key);
        }
    }
    void collectKeysInObb(const hkTransform& transform, const hkVector4& halfExtents, hkReal tolerance,
                          hkArray<hkpShapeKey>& keys) const override {
        hkAabb box;
        for (int i = 0; i < 3; i++) {
            hkReal e = tolerance;
            // Sums each rotated half axis's reach along world axis i, giving the box that encloses
            // the oriented one; children near its corners may be reported though the oriented box
            // misses them. Half extents (1, 2, 0) turned 90 degrees about z with tolerance 0.1
            // reach 2.1 in x and 1.1 in y.
            for (int k = 0; k < 3; k++)
                e += std::fabs(halfExtents(k) * transform.getRotation().getColumn(k)(i));
            box.min(i) = transform.getTranslation()(i) - e;
            box.max(i) = transform.getTranslation()(i) + e;
        }
        collectKeysInAabb(box, keys);
    }
    // Returns the full count even when the buffer is too small: 5 matches with capacity 3 write 3
    // keys and return 5.
    int collectKeysInAabbBuffer(const hkAabb& box, hkpShapeKey* buffer, int capacity) const override {
        hkArray<hkpShapeKey> keys;
        collectKeysInAabb(box, keys);
        for (int i = 0; i < keys.getSize() && i < capacity; i++)
            buffer[i] = keys[i];
        return keys.getSize();
    }

private:
    const hkpShapeCollection* m_collection;
};
