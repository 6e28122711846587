/*
 * Starts both simulation clocks at the same resetTime; a world without a simulation is left alone.
 */
#include "Dynamics/World/Maintenance/hkpWorldMaintenanceMgr.h"

#include "Dynamics/World/hkpWorld.h"

void hkpDefaultWorldMaintenanceMgr::init(hkpWorld* world) {
    if (!world->simulation)
        return;
    world->simulation->currentTime = resetTime;
    world->simulation->currentPsiTime = resetTime;
}
