#pragma once
// The root body of a world object: its shape placed by the object's transform, with no parent. Its broad-phase
// handle points back at it, so that pairs of handles lead to pairs of collidables.
#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/Collidable/hkpCollidableBoundingVolumeData.h"
#include "Collide/BroadPhase/hkpBroadPhaseHandle.h"

class hkpCollidable : public hkpCdBody {
public:
    enum ForceCollideOntoPpuReasons {
        FORCE_PPU_USER_REQUEST = 1,
        FORCE_PPU_SHAPE_REQUEST = 2,
        FORCE_PPU_MODIFIER_REQUEST = 4,
    };

    hkpCollidable(const hkpShape* shape, const hkTransform* transform, int type = 0)
        : hkpCdBody(shape, transform), broadPhaseHandle(type) {
        broadPhaseHandle.setOwner(this);
    }
    // A copy is another object: its handle points at the copy, and it is in no broad phase yet, so it has no box
    // and no child-box cache of its own (sharing the original's blocks would free them twice).
    hkpCollidable(const hkpCollidable& other)
        : hkpCdBody(other), ownerOffset(other.ownerOffset), forceCollideOntoPpu(other.forceCollideOntoPpu),
          shapeSizeOnSpu(other.shapeSizeOnSpu), broadPhaseHandle(other.broadPhaseHandle),
          allowedPenetrationDepth(other.allowedPenetrationDepth) {
        broadPhaseHandle.setOwner(this);
    }
    hkpCollidable& operator=(const hkpCollidable&) = delete;

    // Distance in bytes from the collidable to the object that holds it.
    hkInt8 ownerOffset = 0;
    hkUint8 forceCollideOntoPpu = 0;
    hkUint16 shapeSizeOnSpu = 0;
    hkpTypedBroadPhaseHandle broadPhaseHandle;
    hkpCollidableBoundingVolumeData boundingVolumeData;
    // How deep the body may sink into another before the narrow phase treats it as a penetration; 0 or less
    // until the owner derives it from its shape.
    hkReal allowedPenetrationDepth = -1.0f;

    // False for shapes that the collection agents handle badly: none, a transform shape, or a list or collection
    // of more than 100 children.
    bool isShapeLayoutEfficient() const;
};
