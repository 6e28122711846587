/*
 * Default reaction to a departing entity: the whole action is removed.
 */
#include "Dynamics/Action/hkpAction.h"

#include "Dynamics/World/Util/hkpWorldOperationUtil.h"

void hkpAction::entityRemovedCallback(hkpEntity*) {
    hkpWorldOperationUtil::removeActionImmediately(world, this);
}
