/*
 * Answers true to all five forms of the collision question without reading any argument. It has no
 * child filter and no state beyond its type tag, so the answer cannot change between calls.
 */
#pragma once
// The filter of a world given none: every pair, child and ray may collide.
#include "Collide/Filter/hkpCollisionFilter.h"

class hkpNullCollisionFilter : public hkpCollisionFilter {
public:
    // The tag is assigned in the body because the field belongs to the base class, which starts it
    // as HK_FILTER_UNKNOWN.
    hkpNullCollisionFilter() { type = HK_FILTER_NULL; }

    hkBool isCollisionEnabled(const hkpCollidable&, const hkpCollidable&) const override { return true; }
    // Both child keys are ignored, so no child of either container is filtered out.
    hkBool isCollisionEnabled(const hkpCollisionInput&, const hkpCdBody&, const hkpCdBody&, const hkpShapeContainer&,
                              const hkpShapeContainer&, hkpShapeKey, hkpShapeKey) const override {
        return true;
    }
    hkBool isCollisionEnabled(const hkpCollisionInput&, const hkpCdBody&, const hkpCdBody&, const hkpShapeContainer&,
                              hkpShapeKey) const override {
        return true;
    }
    hkBool isCollisionEnabled(const hkpShapeRayInput&, const hkpShape&, const hkpShapeContainer&,
                              hkpShapeKey) const override {
        return true;
    }
    hkBool isCollisionEnabled(const hkpWorldRayInput&, const hkpCollidable&) const override { return true; }
};
