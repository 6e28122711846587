#include "Dynamics/World/hkpWorldObject.h"

#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Thread/CriticalSection/hkCriticalSection.h"
#include "Dynamics/World/hkpWorld.h"

#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The collidable's owner offset is a signed byte.
static_assert(offsetof(hkpWorldObject, collidable) < 128);
#pragma GCC diagnostic pop

hkpWorldObject::hkpWorldObject(const hkpShape* shape, BroadPhaseType type)
    : world(nullptr), userData(0), collidable(shape, nullptr, type), name(nullptr), aiData(nullptr) {
    multiThreadCheck.disableChecks();
    setOwnerOffsets();
    if (shape)
        shape->addReference();
}

hkpWorldObject::~hkpWorldObject() {
    if (collidable.shape)
        collidable.shape->removeReference();
    if (aiData)
        aiData->removeReference();
}

void hkpWorldObject::setOwnerOffsets() {
    collidable.broadPhaseHandle.setOwner(&collidable);
    collidable.ownerOffset = static_cast<hkInt8>(reinterpret_cast<char*>(this) - reinterpret_cast<char*>(&collidable));
}

bool hkpWorldObject::setShape(const hkpShape*) {
    return true;
}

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

hkUint64 hkpWorldObject::removeProperty(hkUint32 key) {
    for (int i = 0; i < properties.getSize(); ++i) {
        if (properties[i].key == key) {
            const hkUint64 value = properties[i].value.data;
            properties.removeAtAndCopy(i);
            return value;
        }
    }
    return 0;
}

void hkpWorldObject::editProperty(hkUint32 key, hkUint64 value, MtChecks) {
    for (hkpProperty& p : properties) {
        if (p.key == key) {
            p.value.data = value;
            return;
        }
    }
}

void hkpWorldObject::copyProperties(const hkpWorldObject* other) {
    const int n = other->properties.getSize();
    if (properties.getCapacity() < n && properties.reserveExactly(n) != HK_SUCCESS)
        return;
    properties.clear();
    for (const hkpProperty& p : other->properties)
        properties.pushBack(p);
}

void hkpWorldObject::lockProperty(hkUint32) {
    if (world && world->propertyMasterLock)
        world->propertyMasterLock->enter();
}

void hkpWorldObject::unlockProperty(hkUint32) {
    if (world && world->propertyMasterLock)
        world->propertyMasterLock->leave();
}

void hkpWorldObject::setAiData(hkReferencedObject* object) {
    if (object)
        object->addReference();
    if (aiData)
        aiData->removeReference();
    aiData = object;
}

void hkpWorldObject::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    if (collidable.shape)
        collector->addReferencedObject("Shape", collidable.shape, false);
    const hkArray<hkpCollisionEntry>& entries = collidable.collisionEntries;
    if (entries.ownsStorage())
        collector->addChunk("CollAgtPtr", entries.begin(), entries.getSize() * int(sizeof(hkpCollisionEntry)),
                            hkMemoryGetAllocatedSize(entries.getCapacity() * int(sizeof(hkpCollisionEntry))));
    if (properties.ownsStorage())
        collector->addChunk("Properties", properties.begin(), properties.getSize() * int(sizeof(hkpProperty)),
                            hkMemoryGetAllocatedSize(properties.getCapacity() * int(sizeof(hkpProperty))));
    const hkpCollidableBoundingVolumeData& bv = collidable.boundingVolumeData;
    if (bv.hasAllocations()) {
        const int capacity = bv.capacityChildShapeAabbs;
        collector->addChunk("ChildShapeAabbs", bv.childShapeAabbs, hkpCollidableBoundingVolumeData::childAabbBytes(capacity));
        collector->addChunk("ChildShapeAabbs", bv.childShapeKeys, hkpCollidableBoundingVolumeData::childKeyBytes(capacity));
    }
}
