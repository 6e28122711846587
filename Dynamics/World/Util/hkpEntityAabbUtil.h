#pragma once
// Recomputes entities' broad-phase boxes in the world's integer box space after their motion states changed: the
// tight box of the shape now, plus expansion bytes that widen it over the step's motion, and for a shape with a
// child-box cache one sorted box per child.
#include "Collide/Agent/Collidable/hkpCollidableBoundingVolumeData.h"
#include "Common/Base/Types/hkBaseTypes.h"

class hkpEntity;
class hkpBroadPhaseHandle;
struct hkpCollisionInput;

// In array order; nothing for a count of 0 or less.
void hkpRecalcEntityAabbsBatch(const hkpCollisionInput& input, hkpEntity* const* entities, int count);
// Marks each box empty (min x above max x), so that the next broad-phase update recomputes it.
void hkpInvalidateEntityAabbs(hkpEntity* const* entities, int count);

// The entity's integer box as the broad phase takes it.
inline hkAabbUint32 hkpGetIntegerAabb(const hkpCollidableBoundingVolumeData& bv) {
    hkAabbUint32 box;
    for (int i = 0; i < 3; i++) {
        box.min[i] = bv.min[i];
        box.max[i] = bv.max[i];
        box.expansionMin[i] = bv.expansionMin[i];
        box.expansionMax[i] = bv.expansionMax[i];
    }
    box.expansionShift = bv.expansionShift;
    box.shapeKeyByte = bv.padding;
    return box;
}

// The box widened by its expansion, so that it covers the whole motion of the last step: a fast body would
// otherwise jump over thin geometry between two collides without its pair ever being found.
inline hkAabbUint32 hkpGetSweptIntegerAabb(const hkpCollidableBoundingVolumeData& bv) {
    hkAabbUint32 box = hkpGetIntegerAabb(bv);
    constexpr hkUint32 largest = 0x7FFE0000u;
    for (int i = 0; i < 3; i++) {
        const hkUint32 below = hkUint32(bv.expansionMin[i]) << bv.expansionShift;
        const hkUint32 above = hkUint32(bv.expansionMax[i]) << bv.expansionShift;
        box.min[i] = box.min[i] > below ? box.min[i] - below : 0u;
        box.max[i] = box.max[i] < largest - above ? box.max[i] + above : largest;
    }
    return box;
}

// Writes the broad-phase handle and integer box (swept or not) of each entity that has a shape, in array order,
// first recomputing a box that was invalidated; returns how many it wrote. A body without a shape was never put
// into the broad phase.
int hkpGatherBroadPhaseAabbs(const hkpCollisionInput& input, hkpEntity* const* entities, int count, bool swept,
                             hkpBroadPhaseHandle** handlesOut, hkAabbUint32* boxesOut);

// A child box's sort key (its quantised minimum x) and its place in the unsorted cache.
struct hkpChildShapeAabbOrder {
    hkUint32 key;
    hkUint32 index;
};
// Ascending by key (unsigned); equal keys come out in no particular order.
void hkpQuickSortChildShapeAabbOrder(hkpChildShapeAabbOrder* items, int count);
