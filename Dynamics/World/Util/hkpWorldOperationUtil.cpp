#include "Dynamics/World/Util/hkpWorldOperationUtil.h"

#include "Common/Base/System/Error/hkError.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"

void hkpWorldOperationUtil::setRigidBodyMotionType(hkpRigidBody*, int, int, int) {
    hkErrorMessage(hkError::MESSAGE_ERROR, 0x5D0A7C21, "changing a body's motion type is not available yet", __FILE__,
                   __LINE__);
}
