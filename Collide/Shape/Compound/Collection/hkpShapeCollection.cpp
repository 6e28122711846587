/*
 * Answers projection, box and ray queries for a shape made of children by walking the container's
 * keys up to the invalid key and passing the query on. Derived classes supply the enumeration and
 * getChildShape, so a child left out of the enumeration takes no part in the answers. A fetched
 * child may live in the stack buffer that the next fetch overwrites, so each is used up before the
 * loop moves on. The ray loops are kept apart from their timers so that derived classes can run
 * them under a label of their own.
 */
#include "Collide/Shape/Compound/Collection/hkpShapeCollection.h"
#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Filter/hkpRayShapeCollectionFilter.h"
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

// The child is used without a null test, so every key that the enumeration yields must have a
// shape. Without children the result is the negative bound it starts from.
hkReal hkpShapeCollection::getMaximumProjection(const hkVector4& direction) const {
    HK_TIMER_BEGIN("hkpShapeCollection::getMaximumProjection");
    hkReal result = -HK_AABB_EMPTY_BOUND;
    hkpShapeBuffer buffer;
    for (hkpShapeKey key = getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = getNextKey(key)) {
        const hkReal projection = getChildShape(key, buffer)->getMaximumProjection(direction);
        if (projection > result)
            result = projection;
    }
    HK_TIMER_END();
    return result;
}

void hkpShapeCollection::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
    HK_TIMER_BEGIN("hkpShapeCollection::getAabb");
    // With no children the box stays empty, as set here.
    out.setEmpty();
    hkpShapeBuffer buffer;
    for (hkpShapeKey key = getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = getNextKey(key)) {
        hkAabb childBox;
        getChildShape(key, buffer)->getAabb(localToWorld, tolerance, childBox);
        out.includeAabb(childBox);
    }
    HK_TIMER_END();
}

hkBool hkpShapeCollection::isChildRayEnabled(const hkpShapeRayInput& input, hkpShapeKey key) const {
    return !input.rayShapeCollectionFilter ||
           input.rayShapeCollectionFilter->isCollisionEnabled(input, *this, *this, key);
}

hkBool hkpShapeCollection::castRayOverChildren(const hkpShapeRayInput& input, hkpRayHit& hit) const {
    // Nested collections write their keys one slot deeper. Entered with index 0, this level raises
    // it to 1, a child collection stores its key in slot 1, and this level then stores its own in
    // slot 0.
    hit.shapeKeyIndex++;
    // Every child accepts only hits nearer than the record holds, so the last child to hit is the nearest.
    hkpShapeKey hitKey = HK_INVALID_SHAPE_KEY;
    hkpShapeBuffer buffer;
    for (hkpShapeKey key = getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = getNextKey(key)) {
        if (!isChildRayEnabled(input, key))
            continue;
        if (getChildShape(key, buffer)->castRay(input, hit))
            hitKey = key;
    }
    // Lowered before the miss is returned, so the index is back at the caller's value on both
    // paths.
    hit.shapeKeyIndex--;
    if (hitKey == HK_INVALID_SHAPE_KEY)
        return false;
    hit.shapeKeys[hit.shapeKeyIndex] = hitKey;
    return true;
}

void hkpShapeCollection::castRayOverChildrenWithCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                                                          hkpRayHitCollector& collector) const {
    hkpShapeBuffer buffer;
    for (hkpShapeKey key = getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = getNextKey(key)) {
        if (!isChildRayEnabled(input, key))
            continue;
        const hkpShape* child = getChildShape(key, buffer);
        // The child body shares the parent's motion and points back to the parent, which lets a
        // collector follow the chain upwards. It lives on the stack for one cast, so its address
        // must not be kept.
        const hkpCdBody childBody(child, cdBody.motion, &cdBody, key);
        child->castRayWithCollector(input, childBody, collector);
    }
}

hkBool hkpShapeCollection::castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const {
    HK_TIMER_BEGIN("rcShpCollect");
    const hkBool result = castRayOverChildren(input, hit);
    HK_TIMER_END();
    return result;
}

void hkpShapeCollection::castRayWithCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                                              hkpRayHitCollector& collector) const {
    HK_TIMER_BEGIN("rcShpCollect");
    castRayOverChildrenWithCollector(input, cdBody, collector);
    HK_TIMER_END();
}

// The statistics are filed under the collection class, whatever class the caller passes.
void hkpShapeCollection::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    hkReferencedObject::calcContentStatistics(collector, &hkpShapeCollectionClass);
}
