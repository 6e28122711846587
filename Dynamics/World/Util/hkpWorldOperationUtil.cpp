#include "Dynamics/World/Util/hkpWorldOperationUtil.h"

#include "Common/Base/System/Error/hkError.h"
#include "Dynamics/World/hkpSimulationIsland.h"

void hkpWorldOperationUtil::markIslandActive(hkpWorld*, hkpSimulationIsland* island) {
    if (island)
        island->wantsActive = 1;
}

void hkpWorldOperationUtil::markIslandInactive(hkpWorld*, hkpSimulationIsland* island) {
    if (island)
        island->wantsActive = 0;
}

// The world has no island management or broad phase yet: an island stays whole and bodies have no broad-phase
// entry to remove or add.
void hkpWorldOperationUtil::splitSimulationIsland(hkpWorld*, hkpSimulationIsland*) {}
void hkpWorldOperationUtil::removeEntityBP(hkpWorld*, hkpEntity*) {}
void hkpWorldOperationUtil::addEntityBP(hkpWorld*, hkpEntity*) {}

void hkpWorldOperationUtil::setRigidBodyMotionType(hkpRigidBody*, int, int, int) {
    hkErrorMessage(hkError::MESSAGE_ERROR, 0x5D0A7C21, "changing a body's motion type is not available yet", __FILE__,
                   __LINE__);
}
