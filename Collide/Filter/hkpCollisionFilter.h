#pragma once
// The world's collision filter: one object answering the four questions the world asks (a new broad-phase pair, a
// child shape met by an agent, a world object met by a ray, a child shape met by a ray). The tests themselves are
// left to the concrete filters.
#include "Collide/Filter/hkpCollidableCollidableFilter.h"
#include "Collide/Filter/hkpRayCollidableFilter.h"
#include "Collide/Filter/hkpRayShapeCollectionFilter.h"
#include "Collide/Filter/hkpShapeCollectionFilter.h"
#include "Common/Base/Object/hkReferencedObject.h"

class hkpCollisionFilter : public hkReferencedObject,
                           public hkpCollidableCollidableFilter,
                           public hkpShapeCollectionFilter,
                           public hkpRayShapeCollectionFilter,
                           public hkpRayCollidableFilter {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_SHAPE)

    enum hkpFilterType : hkUint32 {
        HK_FILTER_UNKNOWN = 0,
        HK_FILTER_NULL = 1,
        HK_FILTER_PAIR = 5,
        HK_FILTER_CONSTRAINT = 6,
    };

    hkpCollisionFilter() = default;
    ~hkpCollisionFilter() override = default;

    // Every filter here uses all the keys a full tree query wrote.
    int limitChildKeys(const hkpCollisionInput& input, const hkpCdBody& a, const hkpCdBody& b,
                       const hkpBvTreeShape* treeShape, const hkAabb& queryBox, hkpShapeKey* keys,
                       int capacity) const override;

    using hkpCollidableCollidableFilter::isCollisionEnabled;
    using hkpRayCollidableFilter::isCollisionEnabled;
    using hkpRayShapeCollectionFilter::isCollisionEnabled;
    using hkpShapeCollectionFilter::isCollisionEnabled;

    hkUint32 type = HK_FILTER_UNKNOWN;
};
