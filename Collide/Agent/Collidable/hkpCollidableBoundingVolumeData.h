#pragma once
// The last broad-phase box of a collidable in the world's 32-bit integer coordinates, and an optional cache of its
// shape's child boxes that the collection agents read instead of recomputing every child's box each step.
#include "Collide/Shape/hkpShapeKey.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabbUint32.h"
#include "Common/Base/Types/hkBaseTypes.h"

struct hkpCollidableBoundingVolumeData {
    // The counts are 16-bit: a larger cache could not be freed with the size it was allocated with.
    static constexpr int MAX_CHILD_SHAPE_AABBS = 0xFFFF;

    // Holds no box (min x above max x) and no cache, so the next box update is taken as fresh.
    hkpCollidableBoundingVolumeData();

    bool isValid() const { return min[0] <= max[0]; }
    void invalidate() {
        min[0] = 1;
        max[0] = 0;
    }
    bool hasAllocations() const { return childShapeAabbs != nullptr; }

    // One box per child and one key per child (rounded up to four keys), both from thread memory. A cache for more
    // than MAX_CHILD_SHAPE_AABBS children is refused with a warning and none is made: the caller then goes over
    // the children as for a body without a cache. Any cache the data held before is freed first.
    hkResult allocateChildCachedAabbs(int numChildren);
    // Frees both blocks with the sizes they were allocated with; harmless on an empty cache.
    void deallocateChildCachedAabbs();

    static int childAabbBytes(int capacity) { return capacity * int(sizeof(hkAabbUint32)); }
    static int childKeyBytes(int capacity) { return ((capacity + 3) & ~3) * int(sizeof(hkpShapeKey)); }

    hkUint32 min[3];
    hkUint8 expansionMin[3];
    hkUint8 expansionShift;
    hkUint32 max[3];
    hkUint8 expansionMax[3];
    hkUint8 padding;
    hkUint16 numChildShapeAabbs;
    hkUint16 capacityChildShapeAabbs;
    hkAabbUint32* childShapeAabbs;
    hkpShapeKey* childShapeKeys;
};
