// The world's entity operations, one by one and in batches, and its deferred object call.
#include "Collide/BroadPhase/hkpBroadPhase.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Simulation/hkpSimulation.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationQueue.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "constraints/Instance/hkpConstraintInstance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int HK_WORLD_ENTITY_NO_MEMORY_ERROR = 0x7A0D3E5D;

// What a new entity of the world starts from: its collidable follows its motion state, which starts its clock
// at 0, and its inactive-frame counts are cleared.
void worldEntitiesResetMotion(hkpEntity* entity) {
    if (!entity->collidable.motion)
        entity->collidable.motion = &entity->getMotionState()->transform;
    hkpMotion* motion = entity->getMotion();
    hkMotionStateSetTimeInfo(0.0f, 0.0f, motion->motionState);
    motion->deactivationNumInactiveFrames[0] = 0;
    motion->deactivationNumInactiveFrames[1] = 0;
}

void worldEntitiesSetSelectBits(hkpWorld* world, hkpEntity* entity) {
    entity->getMotion()->setDeactivationSelectBits(world->solverInfo.deactivationSelectFlags[0],
                                                   world->solverInfo.deactivationSelectFlags[1],
                                                   world->solverInfo.deactivationFrameCounter);
}

// The entity is out of the world: its cached child boxes go, and an entity whose memory the heap does not own
// gives back its arrays itself.
void worldEntitiesReleaseRemoved(hkpEntity* entity) {
    hkpCollidableBoundingVolumeData& bv = entity->collidable.boundingVolumeData;
    if (bv.hasAllocations())
        bv.deallocateChildCachedAabbs();
    if (entity->memSizeAndFlags == 0)
        entity->deallocateInternalArrays();
}

// A leaving entity takes its constraints out of the world, those it is master of first; each removal takes the
// constraint off the list, so the first entry is always the next one.
void worldEntitiesRemoveConstraints(hkpEntity* entity) {
    auto removeAll = [entity](auto count, auto first) {
        for (int n = count(); n != 0; n = count()) {
            first()->entityRemovedCallback(entity);
            if (count() == n)
                return; // an instance that is in no island cannot leave the list
        }
    };
    removeAll([entity] { return entity->constraintsMaster.getSize(); },
              [entity] { return entity->constraintsMaster[0].constraint; });
    entity->sortConstraintsSlavesDeterministically();
    removeAll([entity] { return entity->constraintsSlave.getSize(); },
              [entity] { return entity->constraintsSlave[0]; });
}

// A leaving entity's actions are told, first entry first; each must stop naming the entity, and one that does not
// is taken out of the world, since it would act on a body the world no longer simulates.
void worldEntitiesRemoveActions(hkpWorld* world, hkpEntity* entity) {
    while (!entity->actions.isEmpty()) {
        hkpAction* action = entity->actions[0];
        const int before = entity->actions.getSize();
        action->entityRemovedCallback(entity);
        if (entity->actions.getSize() == before && entity->actions[0] == action)
            hkpWorldOperationUtil::removeActionImmediately(world, action);
    }
}

void worldEntitiesQueueBatch(hkpWorld* world, hkpWorldOperation::Type type, hkpEntity* const* entities, int n,
                             int mode) {
    hkpWorldOperation::BaseOperation op = hkpWorldOperation::makeOperation(type);
    op.batch.entities = const_cast<hkpEntity**>(entities);
    op.batch.count = static_cast<hkUint32>(n); // the whole count: the queue copies all of it
    op.batch.mode = static_cast<hkUint8>(mode);
    world->queueOperation(op);
}

void worldEntitiesQueueObject(hkpWorld* world, hkpWorldOperation::Type type, hkReferencedObject* object,
                              hkUint32 value) {
    hkpWorldOperation::BaseOperation op = hkpWorldOperation::makeOperation(type);
    op.objects.object = object;
    op.objects.value = value;
    world->queueOperation(op);
}

// An entity may be added only when it is in no world, and removed only from its own; anything else would file it
// in two islands or drop a reference the world does not hold.
bool worldEntitiesFinite(const hkVector4& v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v(i)))
            return false;
    return true;
}

// A moving entity needs a finite positive mass (its inverse 0 would make it unstoppable, a negative one would push
// back against every force); every entity needs a finite pose.
bool worldEntitiesIsSound(const hkpEntity* entity) {
    const hkpMotion* motion = entity->getMotion();
    const hkMotionState& state = motion->motionState;
    const hkReal massInv = motion->getMassInv();
    const bool moving = motion->type != hkpMotion::MOTION_FIXED && motion->type != hkpMotion::MOTION_KEYFRAMED;
    const hkRotation& r = state.transform.getRotation();
    return (!moving || (std::isfinite(massInv) && massInv > 0.0f)) &&
           worldEntitiesFinite(state.transform.getTranslation(), 3) && worldEntitiesFinite(r.getColumn(0), 3) &&
           worldEntitiesFinite(r.getColumn(1), 3) && worldEntitiesFinite(r.getColumn(2), 3);
}

bool worldEntitiesCanAdd(const hkpEntity* entity) {
    if (entity->world) {
        HK_ERROR(HK_WORLD_ENTITY_ALREADY_ADDED_ERROR,
                 "Entity " << entity->uid << " not added: it is already in a world");
        return false;
    }
    if (!worldEntitiesIsSound(entity)) {
        HK_ERROR(HK_WORLD_ENTITY_UNSOUND_ERROR,
                 "Entity not added: it moves without a finite positive mass, or its pose is not finite");
        return false;
    }
    return true;
}

bool worldEntitiesIsMoving(const hkpEntity* entity) {
    return entity->getMotion()->type != hkpMotion::MOTION_FIXED;
}

// A world without islands files every moving entity in its single island, which has room for a bounded number.
bool worldEntitiesSingleIslandHasRoom(const hkpWorld* world, const hkpEntity* entity, int taken) {
    if (world->wantSimulationIslands || !worldEntitiesIsMoving(entity) ||
        world->activeSimulationIslands[0]->entities.getSize() + taken < HK_ISLAND_MAX_ENTITIES)
        return true;
    HK_ERROR(HK_ISLAND_FULL_ERROR,
             "Entity not added: the world's single island holds its most, " << HK_ISLAND_MAX_ENTITIES << " entities");
    return false;
}

bool worldEntitiesCanRemove(const hkpWorld* world, const hkpEntity* entity) {
    if (entity->world == world)
        return true;
    HK_ERROR(HK_WORLD_ENTITY_NOT_IN_WORLD_ERROR, "Entity " << entity->uid << " not removed: it is not in this world");
    return false;
}

// An action of the world may name a body that comes in moving without having been put in it: it answered while the
// body rested, or named it outside the world. A listener may have taken the body out again meanwhile.
void worldEntitiesSettleActionsThatMayName(hkpWorld* world, hkpEntity* entity) {
    const int type = entity->getMotion()->type;
    if (entity->world == world && type != hkpMotion::MOTION_FIXED && type != hkpMotion::MOTION_KEYFRAMED)
        hkpWorldOperationUtil::settleActionsThatMayName(world, entity);
}

// The entities of a batch that pass the check, each once; the others are reported and left alone.
template <typename Check>
void worldEntitiesAccepted(const char* call, hkpEntity* const* entities, int n, hkArray<hkpEntity*>& out,
                           Check check) {
    if (out.reserve(n) != HK_SUCCESS) {
        HK_ERROR(HK_WORLD_ENTITY_NO_MEMORY_ERROR, call << ": memory to list the batch cannot be had; nothing done");
        return;
    }
    for (int i = 0; i < n; ++i) {
        hkpEntity* entity = entities[i];
        if (std::find(out.begin(), out.end(), entity) != out.end())
            HK_ERROR(HK_WORLD_ENTITY_ALREADY_ADDED_ERROR, "Entity " << entity->uid << " named twice in one batch");
        else if (check(entity))
            out.pushBack(entity);
    }
}

} // namespace

hkpEntity* hkpWorld::addEntity(hkpEntity* entity, hkpEntityActivation activation) {
    if (criticalOperationsLockCount != 0) {
        worldEntitiesQueueObject(this, hkpWorldOperation::WORLD_OP_ADD_ENTITY, entity,
                                 static_cast<hkUint32>(activation));
        return nullptr;
    }
    if (!worldEntitiesCanAdd(entity) || !worldEntitiesSingleIslandHasRoom(this, entity, 0))
        return nullptr;
    entity->setCachedShapeData(this, entity->collidable.shape);
    worldEntitiesResetMotion(entity);
    criticalOperationsAllowed = false;
    entity->uid = ++lastEntityUid;
    if (!hkpWorldOperationUtil::addEntityToIsland(this, entity, activation)) {
        --lastEntityUid;
        criticalOperationsAllowed = true;
        worldEntitiesReleaseRemoved(entity);
        HK_ERROR(HK_WORLD_ENTITY_NO_MEMORY_ERROR,
                 "addEntity: memory for the entity's island cannot be had; entity not added");
        return nullptr;
    }
    entity->addReference();
    worldEntitiesSetSelectBits(this, entity);
    lockCriticalOperations();
    criticalOperationsAllowed = true;
    hkpWorldOperationUtil::addEntityBP(this, entity);
    hkpFireEntityAddedOnWorld(this, entity);
    hkpFireEntityAddedOnEntity(entity);
    worldEntitiesSettleActionsThatMayName(this, entity);
    unlockAndAttemptToExecutePendingOperations();
    return entity;
}

bool hkpWorld::removeEntity(hkpEntity* entity) {
    if (criticalOperationsLockCount != 0) {
        worldEntitiesQueueObject(this, hkpWorldOperation::WORLD_OP_REMOVE_ENTITY, entity, 0);
        return false;
    }
    if (!worldEntitiesCanRemove(this, entity))
        return false;
    criticalOperationsLockCount = 1;
    hkpWorldOperationUtil::removeEntityBP(this, entity);
    hkpFireEntityRemovedOnWorld(this, entity);
    hkpFireEntityRemovedOnEntity(entity);
    worldEntitiesRemoveConstraints(entity);
    worldEntitiesRemoveActions(this, entity);
    criticalOperationsAllowed = false;
    hkpWorldOperationUtil::removeEntityFromIsland(this, entity);
    actionAnswers.noteLeaving(entity);
    worldEntitiesReleaseRemoved(entity);
    entity->removeReference();
    unlockAndAttemptToExecutePendingOperations();
    criticalOperationsAllowed = true;
    return true;
}

void hkpWorld::addEntityBatch(hkpEntity* const* entitiesAsked, int numAsked, hkpEntityActivation activation) {
    if (numAsked <= 0)
        return;
    if (criticalOperationsLockCount != 0)
        return worldEntitiesQueueBatch(this, hkpWorldOperation::WORLD_OP_ADD_ENTITY_BATCH, entitiesAsked, numAsked,
                                       activation);
    hkArray<hkpEntity*> accepted;
    int moving = 0;
    worldEntitiesAccepted("addEntityBatch", entitiesAsked, numAsked, accepted, [this, &moving](const hkpEntity* e) {
        if (!worldEntitiesCanAdd(e) || !worldEntitiesSingleIslandHasRoom(this, e, moving))
            return false;
        moving += worldEntitiesIsMoving(e) ? 1 : 0;
        return true;
    });
    hkpEntity* const* entities = accepted.begin();
    int numEntities = accepted.getSize();
    if (numEntities == 0)
        return;
    hkMonitorStream::timerBeginList("LtAddEntities", "Stinit");
    lockCriticalOperations();

    // With islands, the batch's moving entities share new islands, each filled up to the limit; the split check
    // then parts them as their connections say.
    hkpSimulationIsland* island = nullptr;
    auto listIsland = [this](hkpSimulationIsland* full) {
        hkArray<hkpSimulationIsland*>& list =
            full->isInActiveList ? activeSimulationIslands : inactiveSimulationIslands;
        full->storageIndex = hkUint32(list.getSize());
        full->splitCheckCounter = static_cast<hkUint8>(full->entities[0]->uid);
        list.pushBack(full);
    };
    if (!wantSimulationIslands) {
        island = activeSimulationIslands[0];
        island->entities.reserve(island->entities.getSize() + moving);
    }
    // The batch's islands are listed as they fill: their places are had first, so that no filled island is left out.
    hkArray<hkpSimulationIsland*>& batchList =
        activation == HK_ENTITY_ACTIVATION_DO_ACTIVATE ? activeSimulationIslands : inactiveSimulationIslands;
    const int batchIslands = (moving + HK_ISLAND_MAX_ENTITIES - 1) / HK_ISLAND_MAX_ENTITIES;
    if (wantSimulationIslands && batchList.reserve(batchList.getSize() + batchIslands) != HK_SUCCESS) {
        HK_ERROR(HK_WORLD_ENTITY_NO_MEMORY_ERROR,
                 "addEntityBatch: memory for the batch's islands cannot be had; no entity added");
        unlockAndAttemptToExecutePendingOperations();
        hkMonitorStream::timerCommand("lt");
        return;
    }

    // An entity for which no island can be had is left out of the world, and out of the rest of the batch.
    int numAdded = 0;
    for (int i = 0; i < numEntities; ++i) {
        hkpEntity* entity = entities[i];
        const bool moves = worldEntitiesIsMoving(entity);
        if (moves && wantSimulationIslands && (!island || island->entities.getSize() == HK_ISLAND_MAX_ENTITIES)) {
            hkpSimulationIsland* created = new hkpSimulationIsland(this);
            if (created) {
                if (island)
                    listIsland(island);
                island = created;
                const bool active = activation == HK_ENTITY_ACTIVATION_DO_ACTIVATE;
                island->isInActiveList = active ? 1 : 0;
                island->wantsActive = active ? 1 : 0;
                island->splitRequested = 1;
            }
        }
        hkpSimulationIsland* target = moves ? island : fixedIsland;
        if (!target || (moves && target->entities.getSize() == HK_ISLAND_MAX_ENTITIES) ||
            target->entities.reserve(target->entities.getSize() + 1) != HK_SUCCESS) {
            HK_ERROR(HK_WORLD_ENTITY_NO_MEMORY_ERROR,
                     "addEntityBatch: memory for an entity's island cannot be had; entity not added");
            continue;
        }
        accepted[numAdded++] = entity;
        entity->uid = ++lastEntityUid;
        entity->addReference();
        worldEntitiesResetMotion(entity);
        entity->world = this;
        worldEntitiesSetSelectBits(this, entity);
        target->addEntity(entity);
        entity->collidable.boundingVolumeData.invalidate();
        if (entity->collidable.shape)
            entity->setCachedShapeData(this, entity->collidable.shape);
    }
    if (wantSimulationIslands && island) {
        if (island->entities.isEmpty())
            delete island;
        else
            listIsland(island);
    }
    accepted.setSize(numAdded);
    numEntities = numAdded;

    hkMonitorStream::timerCommand("StBroadphase");
    for (int i = 0; i < numEntities; ++i) {
        if (entities[i]->collidable.shape)
            hkpWorldOperationUtil::addEntityBP(this, entities[i]);
    }
    hkMonitorStream::timerCommand("StAddedCb");
    for (int i = 0; i < numEntities; ++i) {
        hkpFireEntityAddedOnWorld(this, entities[i]);
        hkpFireEntityAddedOnEntity(entities[i]);
    }
    for (int i = 0; i < numEntities; ++i)
        worldEntitiesSettleActionsThatMayName(this, entities[i]);
    unlockAndAttemptToExecutePendingOperations();
    hkMonitorStream::timerCommand("lt");
}

void hkpWorld::removeEntityBatch(hkpEntity* const* entitiesAsked, int numAsked) {
    if (numAsked <= 0)
        return;
    if (criticalOperationsLockCount != 0)
        return worldEntitiesQueueBatch(this, hkpWorldOperation::WORLD_OP_REMOVE_ENTITY_BATCH, entitiesAsked, numAsked,
                                       0);
    hkArray<hkpEntity*> accepted;
    worldEntitiesAccepted("removeEntityBatch", entitiesAsked, numAsked, accepted,
                          [this](const hkpEntity* e) { return worldEntitiesCanRemove(this, e); });
    hkpEntity* const* entities = accepted.begin();
    int numEntities = accepted.getSize();
    if (numEntities == 0)
        return;
    criticalOperationsLockCount = 1;
    hkMonitorStream::timerBeginList("LtRemEntities", "StInit+CallBck");
    simulation->resetCollisionInformation(const_cast<hkpEntity**>(entities), numEntities, this,
                                          hkpSimulation::RESET_ALL);
    hkMonitorStream::timerCommand("StBroadPhase");
    for (int i = 0; i < numEntities; ++i) {
        if (entities[i]->collidable.shape)
            hkpWorldOperationUtil::removeEntityBP(this, entities[i]);
    }
    hkMonitorStream::timerCommand("StRemoveCb");
    for (int i = 0; i < numEntities; ++i) {
        hkpEntity* entity = entities[i];
        hkpFireEntityRemovedOnWorld(this, entity);
        hkpFireEntityRemovedOnEntity(entity);
        worldEntitiesRemoveConstraints(entity);
        worldEntitiesRemoveActions(this, entity);
        hkpWorldOperationUtil::removeEntityFromIsland(this, entity);
        actionAnswers.noteLeaving(entity);
        worldEntitiesReleaseRemoved(entity);
        entity->removeReference();
    }
    hkMonitorStream::timerCommand("lt");
    unlockAndAttemptToExecutePendingOperations();
}

void hkpWorld::activateRegion(const hkAabb& aabb) {
    if (criticalOperationsLockCount != 0) {
        // The queue owns the copy and frees it once the record has run.
        void* box = hkThreadMemory::getInstance().allocateChunk(sizeof(hkAabb), HK_MEMORY_CLASS_BASE);
        std::memcpy(box, &aabb, sizeof(hkAabb));
        hkpWorldOperation::BaseOperation op =
            hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_ACTIVATE_REGION);
        op.block = box;
        queueOperation(op);
        return;
    }
    hkArray<hkpBroadPhasePair> pairs;
    broadPhase->querySingleAabb(aabb, pairs);
    for (const hkpBroadPhasePair& pair : pairs) {
        const auto* handle = static_cast<const hkpTypedBroadPhaseHandle*>(pair.b);
        if (handle->getType() != hkpWorldObject::BROAD_PHASE_ENTITY)
            continue;
        const auto* collidable = static_cast<const hkpCollidable*>(handle->getOwner());
        static_cast<hkpEntity*>(const_cast<hkpWorldObject*>(reinterpret_cast<const hkpWorldObject*>(
                                    reinterpret_cast<const char*>(collidable) + collidable->ownerOffset)))
            ->activate();
    }
}

hkReferencedObject* hkpWorld::applyDeferredObjectOperation(hkReferencedObject* object, hkInt32 argument) {
    if (criticalOperationsLockCount != 0) {
        worldEntitiesQueueObject(this, hkpWorldOperation::WORLD_OP_OBJECT_CALL, object,
                                 static_cast<hkUint32>(argument));
        return object;
    }
    static_cast<hkpDeferredObject*>(object)->invoke(argument);
    return object;
}
