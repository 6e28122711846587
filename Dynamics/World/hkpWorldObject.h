#pragma once
// The common base of everything that can be put into a world: its collidable with the collision entries, the
// back pointer to the world, user data, a name, keyed properties and an optional user object.
#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/Thread/MultiThreadCheck/hkMultiThreadCheck.h"
#include "Dynamics/Common/hkpProperty.h"

#include <cstdint>

class hkAabb;
class hkpShape;
class hkpWorld;

class hkpWorldObject : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    enum MtChecks { MULTI_THREADING_CHECKS_ENABLE = 0, MULTI_THREADING_CHECKS_IGNORE = 1 };
    enum BroadPhaseType {
        BROAD_PHASE_INVALID = 0,
        BROAD_PHASE_ENTITY = 1,
        BROAD_PHASE_PHANTOM = 2,
        BROAD_PHASE_BORDER = 3,
        BROAD_PHASE_MAX_ID = 4,
    };

    // Takes a reference to the shape (when there is one); outside any world, with an empty box.
    hkpWorldObject(const hkpShape* shape, BroadPhaseType type);
    // A loaded object: shape, name, user data, properties and the handle's filter data stay as stored; the
    // collision entries start empty, the handle takes a new serial, and a finishing load empties the box and the
    // child-box cache (which a file cannot hold) and sets the owner offsets.
    explicit hkpWorldObject(hkFinishLoadedObjectFlag flag);
    ~hkpWorldObject() override;

    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    // Does nothing here; bodies replace their shape.
    virtual bool setShape(const hkpShape* shape);
    virtual hkMotionState* getMotionState() = 0;

    // An existing key keeps its value.
    void addProperty(hkUint32 key, hkUint64 value);
    // Later entries keep their order; 0 for an absent key.
    hkUint64 removeProperty(hkUint32 key);
    void editProperty(hkUint32 key, hkUint64 value, MtChecks check = MULTI_THREADING_CHECKS_ENABLE);
    // The list becomes a copy of other's; the storage is replaced only when it is too small.
    void copyProperties(const hkpWorldObject* other);
    // Held while the object's world has a property lock; the key is not used.
    void lockProperty(hkUint32 key);
    void unlockProperty(hkUint32 key);

    // Stores a world-space box as the collidable's integer box in the world's conversion, clamped to the broad
    // phase's range, without expansion. The object must be in a world.
    void setBoundingVolumeDataFromAabb(const hkAabb& aabb);

    hkReferencedObject* getAiData() const { return aiData; }
    void setAiData(hkReferencedObject* object);

    hkpWorld* getWorld() const { return world; }
    const hkpShape* getShape() const { return collidable.shape; }
    hkpLinkedCollidable* getCollidableRw() { return &collidable; }
    const hkpLinkedCollidable* getCollidable() const { return &collidable; }

    hkpWorld* world;
    uintptr_t userData;
    hkpLinkedCollidable collidable;
    hkMultiThreadCheck multiThreadCheck;
    const char* name; // not owned
    hkArray<hkpProperty> properties;
    hkReferencedObject* aiData;

private:
    // What a loaded image holds of the collidable, read before the collidable is rebuilt over it.
    struct LoadedCollidable {
        const hkpShape* shape;
        hkpShapeKey shapeKey;
        const hkTransform* motion;
        const hkpCdBody* parent;
        hkUint8 forceCollideOntoPpu;
        hkUint16 shapeSizeOnSpu;
        hkInt8 type;
        hkInt8 objectQualityType;
        hkUint32 collisionFilterInfo;
        hkReal allowedPenetrationDepth;
        hkpCollidableBoundingVolumeData boundingVolumeData;
        static LoadedCollidable read(const hkpWorldObject* image);
    };
    hkpWorldObject(hkFinishLoadedObjectFlag flag, const LoadedCollidable& loaded);

protected:
    // The signed-byte distances from the handle to the collidable and from the collidable to this object.
    void setOwnerOffsets();
};
