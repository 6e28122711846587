#pragma once
// Catches entities that leave the world's broad-phase box and, by its reaction, fixes them or takes them out of
// the world. With postponed callbacks the crossings of a step are handled after it, in ascending uid order.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"

class hkpEntity;
class hkpPhantom;
class hkpWorld;

class hkpBroadPhaseBorder : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    // type: the world's border reaction.
    hkpBroadPhaseBorder(hkpWorld* world, int type, bool postponeAndSortCallbacks);
    ~hkpBroadPhaseBorder() override;

    virtual void maxPositionExceededCallback(hkpEntity* entity);
    // Takes the border out of its world; the world pointer is null afterwards.
    virtual void deactivate();

    hkpWorld* world; // not referenced
    hkpPhantom* phantoms[6];
    hkInt32 type;
    hkBool postponeAndSortCallbacks;
    hkArray<hkpEntity*> entitiesCrossingBorder; // referenced
};
