#pragma once
// A world object's collision side for narrow-phase tests: a linked collidable whose motion is a real motion state,
// as an entity's is, so the tracks can read its swept transform.
#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Common/Base/Math/SweptTransform/hkMotionState.h"

struct MotionBody {
    // At rest at the position, quality type 0, broad-phase handle id as given.
    explicit MotionBody(const hkpShape* shape, const hkVector4& position = hkVector4(0.0f, 0.0f, 0.0f),
                        hkUint32 handleId = 0)
        : collidable(shape, &motion.transform, hkpTypedBroadPhaseHandle::BROAD_PHASE_ENTITY) {
        hkQuaternion q;
        q.setIdentity();
        motion.init(position, q);
        collidable.broadPhaseHandle.id = handleId;
        collidable.broadPhaseHandle.objectQualityType = 0;
    }
    MotionBody(const MotionBody&) = delete;

    hkMotionState motion;
    hkpLinkedCollidable collidable;
};
