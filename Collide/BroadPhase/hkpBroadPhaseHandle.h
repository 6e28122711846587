#pragma once
// What a world object hands the broad phase: the id is the index of the object's node, written by the broad phase
// on insertion and renumbering (0 while the object is not in it). The typed handle adds what the pair dispatch
// reads: the handle's kind, where its owner lies, and the owner's quality and filter information.
#include "Common/Base/Types/hkBaseTypes.h"

class hkpBroadPhaseHandle {
public:
    hkpBroadPhaseHandle() = default;

    hkUint32 id = 0;
};

class hkpTypedBroadPhaseHandle : public hkpBroadPhaseHandle {
public:
    enum Type : hkInt8 {
        BROAD_PHASE_INVALID = 0,
        BROAD_PHASE_ENTITY = 1,
        BROAD_PHASE_PHANTOM = 2,
        BROAD_PHASE_BORDER = 3,
    };

    // The owner must lie within a signed byte of the handle, as it does when the handle is one of its members.
    explicit hkpTypedBroadPhaseHandle(int type);
    hkpTypedBroadPhaseHandle(void* owner, int type);
    // A copy is another handle: not in the broad phase, and with a serial of its own.
    hkpTypedBroadPhaseHandle(const hkpTypedBroadPhaseHandle& other);
    hkpTypedBroadPhaseHandle& operator=(const hkpTypedBroadPhaseHandle& other);

    void setOwner(void* owner);
    void* getOwner() const { return const_cast<char*>(reinterpret_cast<const char*>(this)) + ownerOffset; }
    int getType() const { return type; }
    void setType(int t) { type = static_cast<hkInt8>(t); }
    // Process-wide unique for the life of the process; pair keys are built from it, never from addresses.
    hkUint32 getSerial() const { return serial; }

    hkInt8 type;
    // Distance in bytes from the handle to its owner.
    hkInt8 ownerOffset = 0;
    hkInt8 objectQualityType = -1;
    hkUint32 collisionFilterInfo = 0;
    // Not part of the stored record: each handle takes a new one when it is made.
    hkUint32 serial;
};
