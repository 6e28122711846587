/*
 * Implements the part shared by objects that live in a world: an embedded collidable, a small key
 * and value property list, and counted references to a shape and an optional AI object. An object
 * is either built fresh or rebuilt over a loaded memory image, in which case the collidable's
 * fields are copied out before its constructor runs over them. Both the fresh path and the
 * finishing path record how to get from the collidable back to its owner. Property locking and box
 * quantisation go through the world, and only the locking copes with an object that has none.
 */
#include "Dynamics/World/hkpWorldObject.h"

#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Thread/CriticalSection/hkCriticalSection.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The collidable's owner offset is a signed byte.
static_assert(offsetof(hkpWorldObject, collidable) < 128);

// The collidable starts without a motion. The reference taken on the shape here is the one the
// destructor gives back.
hkpWorldObject::hkpWorldObject(const hkpShape* shape, BroadPhaseType type)
    : world(nullptr), userData(0), collidable(shape, nullptr, type), name(nullptr), aiData(nullptr) {
    multiThreadCheck.disableChecks();
    setOwnerOffsets();
    if (shape)
        shape->addReference();
}

// Takes a snapshot of the collidable's fields from raw memory, so that they survive the
// construction of a new collidable at the same address.
hkpWorldObject::LoadedCollidable hkpWorldObject::LoadedCollidable::read(const hkpWorldObject* image) {
    // Only bytes are read: the collidable is not built yet.
    LoadedCollidable loaded;
    const char* c = reinterpret_cast<const char*>(image) + offsetof(hkpWorldObject, collidable);
    std::memcpy(&loaded.shape, c + offsetof(hkpLinkedCollidable, shape), sizeof(loaded.shape));
    std::memcpy(&loaded.shapeKey, c + offsetof(hkpLinkedCollidable, shapeKey), sizeof(loaded.shapeKey));
    std::memcpy(&loaded.motion, c + offsetof(hkpLinkedCollidable, motion), sizeof(loaded.motion));
    std::memcpy(&loaded.parent, c + offsetof(hkpLinkedCollidable, parent), sizeof(loaded.parent));
    // This size and the other literal ones below must match the width of the field they copy;
    // changing a field's type means changing its count here too.
    std::memcpy(&loaded.forceCollideOntoPpu, c + offsetof(hkpLinkedCollidable, forceCollideOntoPpu), 1);
    std::memcpy(&loaded.shapeSizeOnSpu, c + offsetof(hkpLinkedCollidable, shapeSizeOnSpu), 2);
    // The handle is nested in the collidable, so its fields are reached by adding a second offset
    // to the collidable's own.
    const char* h = c + offsetof(hkpLinkedCollidable, broadPhaseHandle);
    std::memcpy(&loaded.type, h + offsetof(hkpTypedBroadPhaseHandle, type), 1);
    std::memcpy(&loaded.objectQualityType, h + offsetof(hkpTypedBroadPhaseHandle, objectQualityType), 1);
    std::memcpy(&loaded.collisionFilterInfo, h + offsetof(hkpTypedBroadPhaseHandle, collisionFilterInfo), 4);
    std::memcpy(&loaded.allowedPenetrationDepth, c + offsetof(hkpLinkedCollidable, allowedPenetrationDepth), 4);
    std::memcpy(static_cast<void*>(&loaded.boundingVolumeData), c + offsetof(hkpLinkedCollidable, boundingVolumeData),
                sizeof(loaded.boundingVolumeData));
    return loaded;
}

// The argument is evaluated before the delegated constructor initialises any member, which is what
// lets the snapshot see the image's values.
hkpWorldObject::hkpWorldObject(hkFinishLoadedObjectFlag flag) : hkpWorldObject(flag, LoadedCollidable::read(this)) {}

// No reference is added to the loaded shape although the destructor releases one, so the shape's
// count must already include this object.
hkpWorldObject::hkpWorldObject(hkFinishLoadedObjectFlag flag, const LoadedCollidable& loaded)
    : hkReferencedObject(flag), collidable(loaded.shape, loaded.motion, loaded.type), properties(flag) {
    collidable.shapeKey = loaded.shapeKey;
    collidable.parent = loaded.parent;
    collidable.forceCollideOntoPpu = loaded.forceCollideOntoPpu;
    collidable.shapeSizeOnSpu = loaded.shapeSizeOnSpu;
    collidable.broadPhaseHandle.objectQualityType = loaded.objectQualityType;
    collidable.broadPhaseHandle.collisionFilterInfo = loaded.collisionFilterInfo;
    collidable.allowedPenetrationDepth = loaded.allowedPenetrationDepth;
    multiThreadCheck.disableChecks();
    // When finishing, the owner links are set for the object's present address and the stored box
    // is dropped in favour of what the collidable's constructor set up.
    if (flag.m_finishing) {
        setOwnerOffsets();
        return;
    }
    // Without finishing the stored box stays, cache pointers included, as the image had it.
    std::memcpy(static_cast<void*>(&collidable.boundingVolumeData), &loaded.boundingVolumeData,
                sizeof(loaded.boundingVolumeData));
}

hkpWorldObject::~hkpWorldObject() {
    if (collidable.shape)
        collidable.shape->removeReference();
    if (aiData)
        aiData->removeReference();
}

// Sets both hops of the way back: from handle to collidable, then by a byte offset to the object.
// The offset is negative; a collidable 16 bytes into the object would give -16. It must be set
// again if the object's address changes, since the handle's owner is tied to it.
void hkpWorldObject::setOwnerOffsets() {
    collidable.broadPhaseHandle.setOwner(&collidable);
    collidable.ownerOffset = static_cast<hkInt8>(reinterpret_cast<char*>(this) - reinterpret_cast<char*>(&collidable));
}

bool hkpWorldObject::setShape(const hkpShape*) {
    return true;
}

// The first value wins: adding key 5 with 1 and then with 2 leaves 1. Use editProperty to change a
// stored value.
void hkpWorldObject::addProperty(hkUint32 key, hkUint64 value) {
    for (const hkpProperty& p : properties) {
        if (p.key == key)
            return;
    }
    hkpProperty p;
    p.key = key;
    p.alignmentPadding = 0;
    p.value.data = value;
    properties.pushBack(p);
}

// Returns the removed value, or 0 if the key is absent, so a stored 0 cannot be told from a
// missing key.
hkUint64 hkpWorldObject::removeProperty(hkUint32 key) {
    for (int i = 0; i < properties.getSize(); ++i) {
        if (properties[i].key == key) {
            // Read before the removal, because the following entries move down over this slot.
            const hkUint64 value = properties[i].value.data;
            properties.removeAtAndCopy(i);
            return value;
        }
    }
    return 0;
}

// Changes an existing entry only; an unknown key is ignored and not added.
void hkpWorldObject::editProperty(hkUint32 key, hkUint64 value, MtChecks) {
    for (hkpProperty& p : properties) {
        if (p.key == key) {
            p.value.data = value;
            return;
        }
    }
}

void hkpWorldObject::copyProperties(const hkpWorldObject* other) {
    // Clearing first would empty the very list being copied.
    if (other == this)
        return;
    const int n = other->properties.getSize();
    // Room is secured before the old list is cleared, so a failed allocation leaves the properties
    // as they were, and the copying below needs no further growth.
    if (properties.getCapacity() < n && properties.reserveExactly(n) != HK_SUCCESS)
        return;
    properties.clear();
    for (const hkpProperty& p : other->properties)
        properties.pushBack(p);
}

// The key is ignored: one lock serves the properties of all objects in the world. Without a world
// or a lock nothing is entered, so the object must not join or leave a world between this call and
// unlockProperty, or the two would not pair up.
void hkpWorldObject::lockProperty(hkUint32) {
    if (world && world->propertyMasterLock)
        world->propertyMasterLock->enter();
}

void hkpWorldObject::unlockProperty(hkUint32) {
    if (world && world->propertyMasterLock)
        world->propertyMasterLock->leave();
}

void hkpWorldObject::setAiData(hkReferencedObject* object) {
    // The new reference is taken before the old one is released, so setting the object already
    // held cannot destroy it in between.
    if (object)
        object->addReference();
    if (aiData)
        aiData->removeReference();
    aiData = object;
}

// Turns a box into the broad phase's integer coordinates by adding an offset, scaling, clamping
// and rounding. With offset 100 and scale 1000, -2 becomes 98000, while -150 would give -50000 and
// is clamped to 0. Minimum and maximum have offsets of their own but share the scale. The object
// must be in a world, since the world supplies these numbers.
void hkpWorldObject::setBoundingVolumeDataFromAabb(const hkAabb& aabb) {
    // 2^31 - 2^17, the broad phase's largest integer coordinate.
    constexpr hkReal maxQuantised = 2147352576.0f;
    const hkVector4* info = world->collisionInput->aabb32Info;
    hkpCollidableBoundingVolumeData& bv = collidable.boundingVolumeData;
    for (int i = 0; i < 3; ++i) {
        bv.min[i] = hkUint32(lrintf(std::clamp((aabb.min(i) + info[0](i)) * info[2](i), 0.0f, maxQuantised)));
        bv.max[i] = hkUint32(lrintf(std::clamp((aabb.max(i) + info[1](i)) * info[2](i), 0.0f, maxQuantised)));
        bv.expansionMin[i] = 0;
        bv.expansionMax[i] = 0;
    }
    // Together with the zeroed expansions this leaves the box unexpanded.
    bv.expansionShift = 0;
}

void hkpWorldObject::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    if (collidable.shape)
        collector->addReferencedObject("Shape", collidable.shape, false);
    const hkArray<hkpCollisionEntry>& entries = collidable.collisionEntries;
    // Only storage the array allocated itself is reported, with the bytes in use next to the bytes
    // the allocator really set aside.
    if (entries.ownsStorage())
        collector->addChunk("CollAgtPtr", entries.begin(), entries.getSize() * int(sizeof(hkpCollisionEntry)),
                            hkMemoryGetAllocatedSize(entries.getCapacity() * int(sizeof(hkpCollisionEntry))));
    if (properties.ownsStorage())
        collector->addChunk("Properties", properties.begin(), properties.getSize() * int(sizeof(hkpProperty)),
                            hkMemoryGetAllocatedSize(properties.getCapacity() * int(sizeof(hkpProperty))));
    const hkpCollidableBoundingVolumeData& bv = collidable.boundingVolumeData;
    if (bv.hasAllocations()) {
        // Both child arrays are sized from this one capacity, so it serves for the boxes and the
        // keys alike.
        const int capacity = bv.capacityChildShapeAabbs;
        collector->addChunk("ChildShapeAabbs", bv.childShapeAabbs, hkpCollidableBoundingVolumeData::childAabbBytes(capacity));
        collector->addChunk("ChildShapeAabbs", bv.childShapeKeys, hkpCollidableBoundingVolumeData::childKeyBytes(capacity));
    }
}

#pragma GCC diagnostic pop
