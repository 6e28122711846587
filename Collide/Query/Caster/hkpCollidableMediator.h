#pragma once
// The kd-tree build input over an array of collidables. A primitive's id is the 32-bit serial of the collidable's
// broad-phase handle (never its address, which does not fit); the lookup from serial back to collidable is built
// once here and handed to whoever casts against the tree. A primitive box is the collidable's broad-phase box in
// the world's 32-bit integer space divided by 32768.
#include "Collide/KdTree/hkKdTreeBuildInput.h"
#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"

class hkpCollidable;
class hkpWorld;
struct hkpCollisionInput;

// What the mediator reads of worlds. The world belongs to the dynamics library above this one, which installs
// these; with none installed a collidable without a box spans the whole tree, so it can still be found.
struct hkpCollidableMediatorWorldAccess {
    // Gives a collidable with empty bounding-volume data its box through the world.
    void (*refreshBoundingVolume)(hkpWorld* world, hkpCollidable* collidable) = nullptr;
    // The collision input of the world the collidable's owner is in, or null.
    const hkpCollisionInput* (*getOwnerCollisionInput)(const hkpCollidable* collidable) = nullptr;

    static hkpCollidableMediatorWorldAccess& get();
};

class hkpCollidableMediator : public hkKdTreeBuildInput::Mediator {
public:
    // The array is the caller's and must outlive the mediator. With a world, every collidable whose
    // bounding-volume data is empty is refreshed first.
    hkpCollidableMediator(const hkArray<hkpCollidable*>* collidables, hkpWorld* world);

    int getNumPrimitives() const override;
    hkUint32 getPrimitiveId(int index) const override;
    void getPrimitiveBox(hkUint32 id, hkKdTreePrimitive& entryOut) const override;

    // Serial to collidable, for the casters.
    const hkUint64HashMap& getPrimitiveLookup() const { return lookup; }
    // The 16-bit box of a collidable (the bounds of getPrimitiveBox, id lanes 0), for a caller that walks the
    // collidables itself and needs no lookup.
    static void getCollidableBox(const hkpCollidable* collidable, hkKdTreePrimitive& entryOut);
    // The collidable of a primitive id, or null when the array holds none with that serial.
    static hkpCollidable* lookUpPrimitive(const hkUint64HashMap& lookup, hkUint32 id);
    // A collidable leaving its world: its id no longer leads to it, so a cast through an older tree skips the
    // entry instead of reaching an object that may be gone.
    void forgetPrimitive(hkUint32 id) { lookup.remove(keyOf(id)); }

    const hkArray<hkpCollidable*>* collidables;

private:
    // The map spreads keys from bit 4 up (it was made for addresses); serials count up by one, so they are moved
    // there, or every sixteen consecutive ones would share a home slot.
    static hkUint64 keyOf(hkUint32 id) { return hkUint64(id) << 4; }

    hkUint64HashMap lookup;
};
