/*
 * Sets up, allocates and frees a collidable's child-box cache. Both blocks come from thread memory
 * and go back with byte sizes recomputed from the stored capacity, so the capacity must not change
 * while the blocks live.
 */
#include "Collide/Agent/Collidable/hkpCollidableBoundingVolumeData.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkError.h"

hkpCollidableBoundingVolumeData::hkpCollidableBoundingVolumeData()
    : min{1, 0, 0}, expansionMin{0, 0, 0}, expansionShift(0), max{0, 0, 0}, expansionMax{0, 0, 0}, padding(0),
      numChildShapeAabbs(0), capacityChildShapeAabbs(0), childShapeAabbs(nullptr), childShapeKeys(nullptr) {}

hkResult hkpCollidableBoundingVolumeData::allocateChildCachedAabbs(int numChildren) {
    // A cache made again replaces the old one, which would otherwise be lost; a refused one leaves none behind.
    deallocateChildCachedAabbs();
    if (numChildren < 0 || numChildren > MAX_CHILD_SHAPE_AABBS) {
        hkErrorMessage(hkError::MESSAGE_WARNING, 0x4C0B7A31,
                       "too many children for a child-box cache; the children are gone over one by one", __FILE__,
                       __LINE__);
        return HK_FAILURE;
    }
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    // The capacity is recorded for the later free. For 5 children the key block has room for 8
    // keys, and the same rounding is applied again on release.
    numChildShapeAabbs = capacityChildShapeAabbs = static_cast<hkUint16>(numChildren);
    childShapeAabbs =
        static_cast<hkAabbUint32*>(memory.allocateChunk(childAabbBytes(numChildren), HK_MEMORY_CLASS_CHILD_AABB_CACHE));
    childShapeKeys =
        static_cast<hkpShapeKey*>(memory.allocateChunk(childKeyBytes(numChildren), HK_MEMORY_CLASS_CHILD_AABB_CACHE));
    return HK_SUCCESS;
}

void hkpCollidableBoundingVolumeData::deallocateChildCachedAabbs() {
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    memory.deallocateChunk(childShapeAabbs, childAabbBytes(capacityChildShapeAabbs), HK_MEMORY_CLASS_CHILD_AABB_CACHE);
    memory.deallocateChunk(childShapeKeys, childKeyBytes(capacityChildShapeAabbs), HK_MEMORY_CLASS_CHILD_AABB_CACHE);
    // Clearing the pointers and the capacity together lets allocateChildCachedAabbs start with
    // this call every time, and leaves an empty cache when the new count is refused.
    childShapeAabbs = nullptr;
    childShapeKeys = nullptr;
    numChildShapeAabbs = 0;
    capacityChildShapeAabbs = 0;
}
