#pragma once
// Catches entities that leave the world's broad-phase box: six flat box phantoms lie on the box's faces, and an
// entity overlapping one is, by the border's reaction, fixed or taken out of the world. With postponed callbacks
// the crossings of a step are handled after it, in ascending uid order, each once.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"
#include "Dynamics/Phantom/hkpPhantomOverlapListener.h"
#include "Dynamics/World/Listener/hkpWorldDeletionListener.h"
#include "Dynamics/World/Listener/hkpWorldPostSimulationListener.h"

class hkpAabbPhantom;
class hkpEntity;
class hkpWorld;

class hkpBroadPhaseBorder : public hkReferencedObject,
                            public hkpWorldDeletionListener,
                            public hkpPhantomOverlapListener,
                            public hkpWorldPostSimulationListener {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    // type: the world's border reaction. Registers with the world and adds the six face phantoms to it; the
    // border holds a reference to itself until the world is deleted (or the border deactivated).
    hkpBroadPhaseBorder(hkpWorld* world, int type, bool postponeAndSortCallbacks);
    ~hkpBroadPhaseBorder() override;

    virtual void maxPositionExceededCallback(hkpEntity* entity);
    // Takes the border's phantoms out of its world and unregisters it; the world pointer is null afterwards.
    virtual void deactivate();

    void worldDeletedCallback(hkpWorld* world) override;
    void collidableAddedCallback(hkpPhantomOverlapAddedEvent& event) override;
    void collidableRemovedCallback(const hkpPhantomOverlapRemovedEvent& event) override;
    void postSimulationCallback(hkpWorld* world) override;

    hkpWorld* world; // not referenced
    // Faces x = max, x = min, y = max, y = min, z = max, z = min; referenced.
    hkpAabbPhantom* phantoms[6];
    hkInt32 type;
    hkBool postponeAndSortCallbacks;
    hkArray<hkpEntity*> entitiesCrossingBorder; // referenced
};
