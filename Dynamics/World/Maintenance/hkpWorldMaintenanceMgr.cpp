#include "Dynamics/World/Maintenance/hkpWorldMaintenanceMgr.h"

#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"

void hkpDefaultWorldMaintenanceMgr::init(hkpWorld* world) {
    if (!world->simulation)
        return;
    world->simulation->currentTime = resetTime;
    world->simulation->currentPsiTime = resetTime;
}

void hkpDefaultWorldMaintenanceMgr::performMaintenance(hkpWorld* world, hkpStepInfo& stepInfo) {
    HK_TIMER_BEGIN_LIST("Maintenance", "Split");
    hkpWorldOperationUtil::splitSimulationIslands(world);
    if (resetThreshold <= stepInfo.startTime) {
        HK_TIMER_SPLIT_LIST("ResetTime");
        resetWorldTime(world, stepInfo);
    }
    HK_TIMER_END_LIST();
}

void hkpDefaultWorldMaintenanceMgr::performMaintenanceNoSplit(hkpWorld* world, hkpStepInfo& stepInfo) {
    HK_TIMER_BEGIN_LIST("Maintenance", "ResetTime");
    if (resetThreshold <= stepInfo.startTime)
        resetWorldTime(world, stepInfo);
    HK_TIMER_END_LIST();
}

void hkpDefaultWorldMaintenanceMgr::resetWorldTime(hkpWorld* world, hkpStepInfo& stepInfo) {
    const hkReal oldEnd = stepInfo.endTime;
    const hkReal length = stepInfo.endTime - stepInfo.startTime;
    hkpStepInfo& next = world->stepInfo;
    next.startTime = resetTime;
    next.endTime = resetTime + length;
    next.deltaTime = length;
    next.invDeltaTime = length == 0.0f ? 0.0f : 1.0f / length;

    const hkReal shift = resetTime - stepInfo.startTime;
    hkpSimulation* simulation = world->simulation;
    simulation->currentTime += shift;
    simulation->currentPsiTime = resetTime;
    if (simulation->simulateUntilTime != -1.0f)
        simulation->simulateUntilTime += shift;

    const hkpCollisionInput& input = *world->collisionInput;
    for (hkpSimulationIsland* island : world->activeSimulationIslands) {
        for (hkpEntity* entity : island->entities)
            entity->getMotion()->motionState.sweptTransform.centerOfMass0(3) += shift;
        hkpWorldAgentUtil::warpTime(island, oldEnd, next.endTime, input);
    }
    simulation->shiftTimes(shift);

    stepInfo = next;
    world->collisionInput->stepInfo = next;
}
