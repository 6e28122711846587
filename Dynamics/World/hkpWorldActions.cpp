// The world's actions: adding one files it in the island of its moving entities (merging their islands), removing
// one takes it out of the entities it was put in and lists the island for the dirty-list pass. A body that starts to
// move is put in the actions that name it by then, though they left it out when they came.
#include "Common/Base/System/Error/hkErrStream.h"
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Action/hkpPointerLists.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"

namespace {

void worldActionsQueue(hkpWorld* world, hkpWorldOperation::Type type, hkpAction* action) {
    hkpWorldOperation::BaseOperation op = hkpWorldOperation::makeOperation(type);
    op.objects.object = action;
    world->queueOperation(op);
}

// The action named a moving body of its world that it was not put in (it was left out or not in the world when the
// action came): the world puts it in, so that the body's island holds the action and its leaving is heard.
void worldActionsAdopt(hkpAction* action, hkpEntity* entity) {
    entity->actions.pushBack(action);
    action->attachedEntities.pushBack(entity);
    action->adoptedEntities.pushBack(entity);
}

void worldActionsListDirty(hkpWorld* world, hkpSimulationIsland* island) {
    if (island->dirtyListIndex == HK_ISLAND_NOT_LISTED) {
        island->dirtyListIndex = hkUint32(world->dirtySimulationIslands.getSize());
        world->dirtySimulationIslands.pushBack(island);
    }
}

// The action's moving entities end in one island: the islands it would join must fit in one together.
bool worldActionsIslandsHaveRoom(const hkpWorld* world, const hkArray<hkpEntity*>& entities) {
    hkArray<const hkpSimulationIsland*> islands;
    int total = 0;
    for (const hkpEntity* entity : entities) {
        const hkpSimulationIsland* island = entity->simulationIsland;
        if (island == world->fixedIsland || hkpPointerListContains(islands, island))
            continue;
        islands.pushBack(island);
        total += island->entities.getSize();
    }
    if (total <= HK_ISLAND_MAX_ENTITIES)
        return true;
    HK_ERROR(HK_ISLAND_FULL_ERROR, "Action not added: the islands of its entities hold "
                                       << total << " entities together, more than one island holds");
    return false;
}

} // namespace

hkpAction* hkpWorld::addAction(hkpAction* action) {
    if (criticalOperationsLockCount != 0) {
        worldActionsQueue(this, hkpWorldOperation::WORLD_OP_ADD_ACTION, action);
        return nullptr;
    }
    hkArray<hkpEntity*> entities;
    entities.reserve(4);
    action->getEntities(entities);
    if (entities.isEmpty()) {
        HK_ERROR(HK_WORLD_ACTION_WITHOUT_ENTITY_ERROR, "Action not added: it names no entity");
        return nullptr;
    }
    if (action->world) {
        HK_ERROR(HK_WORLD_ACTION_NOT_ADDED_ERROR, "Action not added: it is already in a world");
        return nullptr;
    }
    for (const hkpEntity* entity : entities) {
        if (entity->world != this) {
            HK_ERROR(HK_WORLD_ACTION_NOT_ADDED_ERROR,
                     "Action not added: its entity " << entity->uid << " is not in this world");
            return nullptr;
        }
    }
    if (!worldActionsIslandsHaveRoom(this, entities))
        return nullptr;
    action->addReference();
    lockCriticalOperations();
    action->world = this;
    hkpEntity* first = nullptr;
    for (hkpEntity* entity : entities) {
        entity->actions.pushBack(action);
        if (entity->simulationIsland == fixedIsland)
            continue;
        if (!first) {
            first = entity;
            entity->simulationIsland->addAction(action);
        } else if (entity->simulationIsland != first->simulationIsland) {
            hkpMergeIslandsOfEntities(this, first, entity);
        }
    }
    if (!first)
        entities[0]->simulationIsland->addAction(action);
    actionAnswers.record(action, entities);
    action->attachedEntities.swap(entities);
    unlockAndAttemptToExecutePendingOperations();
    hkpFireActionAddedOnWorld(this, action);
    return action;
}

void hkpWorld::removeAction(hkpAction* action) {
    if (criticalOperationsLockCount != 0) {
        worldActionsQueue(this, hkpWorldOperation::WORLD_OP_REMOVE_ACTION, action);
        return;
    }
    if (action->world != this) {
        HK_ERROR(HK_WORLD_ACTION_NOT_IN_WORLD_ERROR, "Action not removed: it is not in this world");
        return;
    }
    hkpWorldOperationUtil::removeActionImmediately(this, action);
}

void hkpWorldOperationUtil::removeActionImmediately(hkpWorld* world, hkpAction* action) {
    action->addReference();
    world->lockCriticalOperations();
    hkpFireActionRemovedOnWorld(world, action);
    hkArray<hkpEntity*> attached;
    attached.swap(action->attachedEntities);
    for (hkpEntity* entity : attached)
        hkpPointerListRemoveFirst(entity->actions, action);
    action->adoptedEntities.clear();
    world->actionAnswers.forget(action);
    hkpSimulationIsland* island = action->island;
    island->removeAction(action);
    action->world = nullptr;
    action->removeReference();
    worldActionsListDirty(world, island);
    world->unlockAndAttemptToExecutePendingOperations();
    action->removeReference();
}

bool hkpWorldOperationUtil::filesActionBy(const hkpWorld* world, const hkpEntity* entity) {
    return entity->world == world && entity->simulationIsland != world->fixedIsland;
}

void hkpWorldOperationUtil::settleAction(hkpWorld* world, hkpAction* action) {
    hkArray<hkpEntity*> entities;
    entities.reserve(4);
    action->getEntities(entities);
    world->actionAnswers.record(action, entities);
    for (hkpEntity* entity : entities) {
        if (filesActionBy(world, entity) && !hkpPointerListContains(action->attachedEntities, entity))
            worldActionsAdopt(action, entity);
    }
    hkpEntity* first = nullptr;
    for (hkpEntity* entity : entities) {
        if (!filesActionBy(world, entity))
            continue;
        if (!first)
            first = entity;
        // Staying where it is moves nothing when one of its moving entities is already there.
        if (entity->simulationIsland == action->island) {
            first = entity;
            break;
        }
    }
    hkpSimulationIsland* home = first ? first->simulationIsland : world->fixedIsland;
    if (action->island != home) {
        if (hkpSimulationIsland* old = action->island) {
            old->removeAction(action);
            worldActionsListDirty(world, old);
        }
        home->addAction(action);
    }
    for (hkpEntity* entity : entities) {
        if (filesActionBy(world, entity) && entity->simulationIsland != first->simulationIsland)
            hkpMergeIslandsOfEntities(world, first, entity);
    }
}

void hkpWorldOperationUtil::settleHeldActions(hkpWorld* world, const hkArray<hkpAction*>& actions,
                                              const hkpEntity* body) {
    const bool blocked = world->blockExecutingPendingOperations;
    world->blockExecutingPendingOperations = true;
    for (hkpAction* action : actions) {
        // One taken out meanwhile is no longer there to settle.
        if (body ? hkpPointerListContains(body->actions, action) : action->world == world)
            settleAction(world, action);
    }
    world->blockExecutingPendingOperations = blocked;
    for (hkpAction* action : actions)
        action->removeReference();
    world->attemptToExecutePendingOperations();
}

void hkpWorldOperationUtil::settleActionsThatMayName(hkpWorld* world, hkpEntity* body) {
    // Most bodies never rested and were never named outside a world.
    if (!body->leftOutNotes)
        return;
    hkArray<hkpAction*> asked;
    world->actionAnswers.collectMayName(body, asked);
    if (!asked.isEmpty())
        settleHeldActions(world, asked, nullptr);
}

void hkpWorldOperationUtil::removeActionsLeftInIsland(hkpWorld* world, hkpSimulationIsland* island) {
    for (int i = 0; i < island->actions.getSize(); ++i) {
        if (hkpAction* action = island->actions[i])
            removeActionImmediately(world, action);
    }
}

void hkpWorld::attachActionToEntity(hkpAction* action, hkpEntity* entity) {
    // A body the world attached on its own is the caller's now, listed once.
    if (!hkpPointerListRemoveFirst(action->adoptedEntities, entity)) {
        entity->actions.pushBack(action);
        action->attachedEntities.pushBack(entity);
    }
    hkpSimulationIsland* island = action->island;
    const bool entityFixed = entity->simulationIsland == fixedIsland;
    if (island != fixedIsland || entityFixed) {
        if (island == entity->simulationIsland || entityFixed)
            return;
        hkpMergeIslandsOfEntities(this, entity, island->entities[0]);
        return;
    }
    // The action sat in the fixed island only for want of a moving entity.
    island->removeAction(action);
    worldActionsListDirty(this, island);
    entity->simulationIsland->addAction(action);
}

void hkpWorld::detachActionFromEntity(hkpAction* action, hkpEntity* entity) {
    hkpPointerListRemoveFirst(entity->actions, action);
    hkpPointerListRemoveFirst(action->attachedEntities, entity);
    hkpPointerListRemoveFirst(action->adoptedEntities, entity);
    entity->simulationIsland->splitRequested = 1;
    hkArray<hkpEntity*> entities;
    entities.reserve(4);
    action->getEntities(entities);
    hkpSimulationIsland* target = fixedIsland;
    for (hkpEntity* other : entities) {
        if (other != entity && hkpWorldOperationUtil::filesActionBy(this, other)) {
            target = other->simulationIsland;
            break;
        }
    }
    hkpSimulationIsland* island = action->island;
    if (target != island) {
        island->removeAction(action);
        worldActionsListDirty(this, island);
        target->addAction(action);
    }
}
