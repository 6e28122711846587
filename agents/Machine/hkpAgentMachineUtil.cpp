/*
 * Peels nested transform shapes off a body, one level per turn of the loop, composing each level's
 * motion with that of the level above. The result points into the caller's storage and must not
 * outlive it.
 */
#include "agents/Machine/hkpAgentMachineUtil.h"
#include "Collide/Shape/Misc/Transform/hkpTransformShape.h"
#include "Common/Base/System/Error/hkError.h"

#include <new>

namespace {
constexpr int AGENT_MACHINE_NESTED_TRANSFORM_WARNING = 0x6E3A1B40;
}

// A body without a transform shape comes back as it is with kindOut untouched, so the caller sets
// kindOut beforehand.
const hkpCdBody* hkpAgentMachineUnwrapTransformShapes(const hkpCdBody* body, hkpCdBody* bodyStorage,
                                                      hkMotionState* motionStorage, int levelCapacity,
                                                      hkUint8& kindOut) {
    for (int level = 0; body->shape && body->shape->getType() == HK_SHAPE_TRANSFORM; level++) {
        // With a capacity of 4, levels 0 to 3 are unwrapped and a fifth stops here.
        if (level >= levelCapacity) {
            hkErrorMessage(hkError::MESSAGE_WARNING, AGENT_MACHINE_NESTED_TRANSFORM_WARNING,
                           "Transform shapes nested deeper than the agent machine unwraps; the innermost stay wrapped",
                           __FILE__, __LINE__);
            break;
        }
        const auto* transformShape = static_cast<const hkpTransformShape*>(body->shape);
        const hkTransform& child = transformShape->getTransform();
        const hkMotionState& from = *body->getMotionState();
        hkMotionState& to = motionStorage[level];

        to.transform.setMul(from.transform, child);

        const hkSweptTransform& fromSwept = from.sweptTransform;
        hkSweptTransform& toSwept = to.sweptTransform;
        // These centres are world positions, which unwrapping does not move; only the local centre
        // is re-expressed. With an unrotated child offset of 1 along x, local x = 3 becomes 2.
        toSwept.centerOfMass0 = fromSwept.centerOfMass0;
        toSwept.centerOfMass1 = fromSwept.centerOfMass1;
        toSwept.rotation0.setMul(fromSwept.rotation0, transformShape->getRotation());
        toSwept.rotation1.setMul(fromSwept.rotation1, transformShape->getRotation());
        toSwept.centerOfMassLocal.setTransformedInversePos(child, fromSwept.centerOfMassLocal);

        to.deltaAngle = from.deltaAngle;
        to.objectRadius = from.objectRadius;

        // The old body becomes the parent before the variable moves on to the child.
        body = new (&bodyStorage[level]) hkpCdBody(transformShape->getChildShape(), &to.transform, body, 0);
        kindOut = 8;
    }
    return body;
}
