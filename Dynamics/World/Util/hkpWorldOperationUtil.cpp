#include "Dynamics/World/Util/hkpWorldOperationUtil.h"

#include "Common/Base/System/Error/hkError.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"

#include <algorithm>

namespace {

void worldOperationUtilPutIntoIsland(hkpEntity* entity, hkpSimulationIsland* island) {
    entity->simulationIsland = island;
    entity->storageIndex = static_cast<hkUint16>(island->entities.getSize());
    island->entities.pushBack(entity);
}

hkArray<hkpSimulationIsland*>& worldOperationUtilListOf(hkpWorld* world, const hkpSimulationIsland* island) {
    return island->isInActiveList ? world->activeSimulationIslands : world->inactiveSimulationIslands;
}

void worldOperationUtilListAsDirty(hkpWorld* world, hkpSimulationIsland* island) {
    if (island->dirtyListIndex == 0xFFFF) {
        island->dirtyListIndex = static_cast<hkUint16>(world->dirtySimulationIslands.getSize());
        world->dirtySimulationIslands.pushBack(island);
    }
}

// Keeps the largest active island at index 0.
void worldOperationUtilPromoteActive(hkpWorld* world, hkpSimulationIsland* island) {
    hkArray<hkpSimulationIsland*>& active = world->activeSimulationIslands;
    const int index = island->storageIndex;
    if (!island->isInActiveList || index == 0 || active[0]->entities.getSize() >= island->entities.getSize())
        return;
    hkpSimulationIsland* first = active[0];
    active[0] = island;
    active[index] = first;
    island->storageIndex = 0;
    first->storageIndex = static_cast<hkUint16>(index);
}

} // namespace

void hkpWorldOperationUtil::addEntityToIsland(hkpWorld* world, hkpEntity* entity, int activation) {
    entity->world = world;
    if (entity->getMotion()->type == hkpMotion::MOTION_FIXED) {
        worldOperationUtilPutIntoIsland(entity, world->fixedIsland);
        return;
    }
    hkpSimulationIsland* island;
    if (!world->wantSimulationIslands) {
        island = world->activeSimulationIslands[0];
    } else {
        const bool active = activation == 1;
        island = new hkpSimulationIsland(world);
        island->isInActiveList = active ? 1 : 0;
        island->wantsActive = active ? 1 : 0;
        hkArray<hkpSimulationIsland*>& list =
            active ? world->activeSimulationIslands : world->inactiveSimulationIslands;
        island->storageIndex = static_cast<hkUint16>(list.getSize());
        list.pushBack(island);
    }
    worldOperationUtilPutIntoIsland(entity, island);
    island->splitCheckCounter = static_cast<hkUint8>(entity->uid);
}

void hkpWorldOperationUtil::removeEntityFromIsland(hkpWorld* world, hkpEntity* entity) {
    entity->world = nullptr;
    hkpSimulationIsland* island = entity->simulationIsland;
    island->removeEntity(entity);
    if (island->storageIndex != 0xFFFF && island->entities.isEmpty() && world->wantSimulationIslands) {
        removeIslandFromLists(world, island);
        delete island;
    }
}

void hkpWorldOperationUtil::removeIslandFromLists(hkpWorld* world, hkpSimulationIsland* island) {
    hkArray<hkpSimulationIsland*>& list = worldOperationUtilListOf(world, island);
    const int index = island->storageIndex;
    list.removeAt(index);
    if (index < list.getSize())
        list[index]->storageIndex = static_cast<hkUint16>(index);
    island->storageIndex = 0xFFFF;
    removeIslandFromDirtyList(world, island);
}

void hkpWorldOperationUtil::removeIslandFromDirtyList(hkpWorld* world, hkpSimulationIsland* island) {
    if (island->dirtyListIndex == 0xFFFF)
        return;
    world->dirtySimulationIslands[island->dirtyListIndex] = nullptr;
    island->dirtyListIndex = 0xFFFF;
}

void hkpWorldOperationUtil::mergeIslands(hkpWorld* world, hkpSimulationIsland* a, hkpSimulationIsland* b) {
    const int na = a->entities.getSize();
    const int nb = b->entities.getSize();
    const bool aSurvives = na > nb || (na == nb && a->storageIndex <= b->storageIndex);
    hkpSimulationIsland* survivor = aSurvives ? a : b;
    hkpSimulationIsland* other = aSurvives ? b : a;
    const bool wantedActive = survivor->wantsActive || other->wantsActive;

    world->lockCriticalOperations();
    // An island that joins an active one becomes active with it.
    if (survivor->isInActiveList != other->isInActiveList) {
        hkpSimulationIsland* inactive = survivor->isInActiveList ? other : survivor;
        inactive->wantsActive = 1;
        hkArray<hkpSimulationIsland*>& from = world->inactiveSimulationIslands;
        const int index = inactive->storageIndex;
        from.removeAt(index);
        if (index < from.getSize())
            from[index]->storageIndex = static_cast<hkUint16>(index);
        inactive->isInActiveList = 1;
        inactive->storageIndex = static_cast<hkUint16>(world->activeSimulationIslands.getSize());
        world->activeSimulationIslands.pushBack(inactive);
    }
    survivor->sparse = survivor->sparse || other->sparse;

    survivor->entities.reserve(survivor->entities.getSize() + other->entities.getSize());
    for (hkpEntity* e : other->entities)
        worldOperationUtilPutIntoIsland(e, survivor);
    other->entities.clear();
    survivor->actions.reserve(survivor->actions.getSize() + other->actions.getSize());
    for (hkpAction* action : other->actions) {
        if (action)
            survivor->actions.pushBack(action);
    }
    other->actions.clear();

    removeIslandFromLists(world, other);
    survivor->splitRequested = survivor->splitRequested || other->splitRequested;
    survivor->actionsNeedCompaction = survivor->actionsNeedCompaction || other->actionsNeedCompaction;
    survivor->wantsActive = wantedActive ? 1 : 0;
    if (survivor->wantsActive != survivor->isInActiveList || survivor->actionsNeedCompaction)
        worldOperationUtilListAsDirty(world, survivor);
    delete other;
    worldOperationUtilPromoteActive(world, survivor);
    world->unlockAndAttemptToExecutePendingOperations();
}

void hkpMergeIslandsOfEntities(hkpWorld* world, hkpEntity* a, hkpEntity* b) {
    if (world->criticalOperationsLockCount != 0) {
        hkpWorldOperation::BaseOperation op =
            hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_MERGE_ISLANDS);
        op.objects.object = a;
        op.objects.second = b;
        world->queueOperation(op);
        return;
    }
    hkpWorldOperationUtil::mergeIslands(world, a->simulationIsland, b->simulationIsland);
}

void hkpWorldOperationUtil::markIslandActive(hkpWorld* world, hkpSimulationIsland* island) {
    island->wantsActive = 1;
    worldOperationUtilListAsDirty(world, island);
}

int hkpWorldOperationUtil::markIslandInactive(hkpWorld* world, hkpSimulationIsland* island) {
    island->wantsActive = 0;
    worldOperationUtilListAsDirty(world, island);
    return island->dirtyListIndex;
}

// Islands are not split and bodies have no broad-phase entry yet: shapeless bodies need none, and a world of
// them keeps every island whole.
void hkpWorldOperationUtil::splitSimulationIsland(hkpWorld*, hkpSimulationIsland*) {}
void hkpWorldOperationUtil::addEntityBP(hkpWorld*, hkpEntity*) {}
void hkpWorldOperationUtil::removeEntityBP(hkpWorld*, hkpEntity*) {}
void hkpWorldOperationUtil::updateEntityBP(hkpWorld*, hkpEntity*) {}

void hkpWorldOperationUtil::setRigidBodyMotionType(hkpRigidBody*, int, int, int) {
    hkErrorMessage(hkError::MESSAGE_ERROR, 0x5D0A7C21, "changing a body's motion type is not available yet", __FILE__,
                   __LINE__);
}
