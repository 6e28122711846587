// Motion-type changes of bodies in a world. A body that enters or leaves the fixed island moves between islands, so
// its constraints, actions and agents are taken out first and given back to whichever island then owns them.
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"

#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Collide/Agent/hkpAgentNnEntry.h"
#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Common/Base/Math/SweptTransform/hkMotionState.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Action/hkpLeftOutNote.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/Simulation/hkpSimulation.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "constraints/Instance/hkpConstraintInstance.h"

#include <algorithm>
#include <new>

namespace {

constexpr int HK_ISLAND_MEMORY_ERROR = 0x7A0D3E5E;

bool motionTypeIsDynamic(int type) {
    return type != hkpMotion::MOTION_FIXED && type != hkpMotion::MOTION_KEYFRAMED;
}

bool motionTypeEntityIsFixed(const hkpEntity* entity) {
    return entity->getMotion()->type == hkpMotion::MOTION_FIXED;
}

// A motion kept aside while the inline one is rebuilt: it lives on the stack and never counts its saved motion.
class MotionTypeCopy {
public:
    explicit MotionTypeCopy(const hkpMotion& motion) : m_motion(hkpCopyMotionInPlace(motion, m_storage)) {}
    ~MotionTypeCopy() {
        m_motion->savedMotion = nullptr;
        m_motion->~hkpMotion();
    }
    MotionTypeCopy(const MotionTypeCopy&) = delete;
    MotionTypeCopy& operator=(const MotionTypeCopy&) = delete;
    hkpMotion* operator->() const { return m_motion; }
    const hkpMotion& operator*() const { return *m_motion; }

private:
    alignas(16) unsigned char m_storage[sizeof(hkpMaxSizeMotion)];
    hkpMotion* m_motion;
};

// Every constraint of the body, masters from the last to the first and then slaves the same way, each held and taken
// out of its island without listeners.
void motionTypeCollectAndRemoveConstraints(hkpWorld* world, hkpEntity* body,
                                           hkArray<hkpConstraintInstance*>& constraintsOut) {
    while (!body->constraintsMaster.isEmpty()) {
        hkpConstraintInstance* c = body->constraintsMaster[body->constraintsMaster.getSize() - 1].constraint;
        c->addReference();
        constraintsOut.pushBack(c);
        hkpRemoveConstraintImmediately(world, c, false);
    }
    while (!body->constraintsSlave.isEmpty()) {
        hkpConstraintInstance* c = body->constraintsSlave[body->constraintsSlave.getSize() - 1];
        c->addReference();
        constraintsOut.pushBack(c);
        hkpRemoveConstraintImmediately(world, c, false);
    }
}

// A fixed body made moving joins into its own island the islands of the moving entities its actions and constraints
// share with it: they must fit in one island together, or the change would leave an action or a constraint across two.
bool motionTypeJoinedIslandsFit(const hkpWorld* world, hkpEntity* body) {
    hkArray<const hkpSimulationIsland*> islands;
    int total = 1;
    auto count = [&](const hkpEntity* e) {
        const hkpSimulationIsland* island = e->simulationIsland;
        if (e == body || !hkpWorldOperationUtil::filesActionBy(world, e) ||
            std::find(islands.begin(), islands.end(), island) != islands.end())
            return;
        islands.pushBack(island);
        total += island->entities.getSize();
    };
    hkArray<hkpEntity*> entities;
    for (hkpAction* action : body->actions) {
        entities.clear();
        action->getEntities(entities);
        for (const hkpEntity* e : entities)
            count(e);
    }
    for (const hkpConstraintInternal& c : body->constraintsMaster) {
        count(c.constraint->entities[0]);
        count(c.constraint->entities[1]);
    }
    for (const hkpConstraintInstance* c : body->constraintsSlave) {
        count(c->entities[0]);
        count(c->entities[1]);
    }
    if (total <= HK_ISLAND_MAX_ENTITIES)
        return true;
    HK_ERROR(HK_ISLAND_FULL_ERROR, "Motion type not changed: the body and the islands its actions and constraints join "
                                       << "would hold " << total << " entities, more than one island holds");
    return false;
}

void motionTypeDetachAction(hkpWorld* world, hkpAction* action, hkArray<hkpAction*>& actionsOut) {
    hkpSimulationIsland* island = action->island;
    action->addReference();
    actionsOut.pushBack(action);
    island->removeAction(action);
    hkpWorldOperationUtil::putIslandOnDirtyList(world, island);
}

// A body leaving the fixed island takes along its actions that live there.
void motionTypeDetachActionsFromFixedIsland(hkpWorld* world, hkpEntity* body, hkArray<hkpAction*>& actionsOut) {
    for (hkpAction* action : body->actions) {
        if (action->island == world->fixedIsland)
            motionTypeDetachAction(world, action, actionsOut);
    }
}

// A body entering the fixed island takes along the actions of its island that have no other moving entity, since
// those belong in the fixed island once it is fixed.
void motionTypeDetachActionsForFixedEntity(hkpWorld* world, hkpEntity* body, hkArray<hkpAction*>& actionsOut) {
    hkArray<hkpEntity*> entities;
    for (hkpAction* action : body->actions) {
        if (action->island != body->simulationIsland)
            continue;
        entities.clear();
        action->getEntities(entities);
        bool othersFixed = true;
        for (hkpEntity* e : entities)
            othersFixed = othersFixed && (e == body || motionTypeEntityIsFixed(e));
        if (othersFixed)
            motionTypeDetachAction(world, action, actionsOut);
    }
}

// Once the body has its new island, each of its actions is settled, the detached ones and the rest alike: an action
// may name the body only in some motion types, and a body that starts to move again may sit in an island apart
// from the action's other moving entities. The walk goes over a held copy of the body's list. A body that starts to
// move is then put in the actions that left it out while it rested.
void motionTypeSettleActions(hkpWorld* world, hkpEntity* body, bool startsMoving) {
    hkArray<hkpAction*> actions;
    actions.reserve(body->actions.getSize());
    for (hkpAction* action : body->actions) {
        action->addReference();
        actions.pushBack(action);
    }
    hkpWorldOperationUtil::settleHeldActions(world, actions, body);
    if (startsMoving && body->world == world)
        hkpWorldOperationUtil::settleActionsThatMayName(world, body);
}

// The rest is noted for the body wherever it is, since it may carry it into a world.
void motionTypeNoteRest(hkpEntity* body, hkpWorld* world, bool oldIsDynamic, bool newIsDynamic) {
    if (oldIsDynamic && !newIsDynamic)
        hkpNoteRestBegins(body, world);
    else if (!oldIsDynamic && newIsDynamic)
        hkpNoteRestEnds(body);
}

void motionTypeMoveEntry(hkpAgentNnTrack& from, hkpAgentNnTrack& to, hkpAgentNnEntry* entry,
                         hkpAgentNnSpareSectors& spares) {
    hkpAgentNnMachineCopyEntryToTrack(to, entry, &spares);
    hkpAgentNnMachineRemoveEntryFromTrack(from, entry);
}

// The track an agent of the body moves to when the body enters or leaves the fixed island, or null when it stays.
// Agents to fixed partners go into the local track, to follow the body into its new island. A body becoming fixed
// hands each agent with a moving partner to the partner's island, where agents of a fixed body live.
hkpAgentNnTrack* motionTypeAgentTarget(hkpEntity* body, const hkpCollisionEntry& record, hkpAgentNnTrack& localTrack,
                                       bool becomesFixed) {
    hkpSimulationIsland* island = body->simulationIsland;
    hkpEntity* partner = hkpWorldAgentUtil::getOwnerEntity(record.partner);
    if (motionTypeEntityIsFixed(partner))
        return &localTrack;
    if (becomesFixed && partner->simulationIsland != island &&
        hkpWorldAgentUtil::findIslandOfAgent(record.agentEntry, island, partner->simulationIsland) == island)
        return &partner->simulationIsland->agentTrack;
    return nullptr;
}

// The sectors and sector-list room of every track that receives one of the body's agents, had before anything
// changes: a copy refused halfway would leave an agent behind in an island its body has left.
bool motionTypeReserveAgentMoves(hkpEntity* body, hkpAgentNnTrack& localTrack, bool becomesFixed,
                                 hkpAgentNnSpareSectors& spares) {
    const hkArray<hkpCollisionEntry>& entries = body->getCollidable()->getCollisionEntriesReadOnly();
    int sectors = 0;
    for (int i = 0; i < entries.getSize(); ++i) {
        hkpAgentNnTrack* target = motionTypeAgentTarget(body, entries[i], localTrack, becomesFixed);
        bool counted = !target;
        for (int j = 0; j < i && !counted; ++j)
            counted = motionTypeAgentTarget(body, entries[j], localTrack, becomesFixed) == target;
        if (counted)
            continue;
        int arriving = 0;
        for (int j = i; j < entries.getSize(); ++j)
            arriving += motionTypeAgentTarget(body, entries[j], localTrack, becomesFixed) == target ? 1 : 0;
        if (hkpAgentNnMachineReserveSectorList(*target, arriving) != HK_SUCCESS)
            return false;
        sectors += hkpAgentNnMachineSectorsNeeded(*target, arriving);
    }
    return spares.take(sectors) == HK_SUCCESS;
}

void motionTypeMoveAgentsOfEntity(hkpEntity* body, hkpAgentNnTrack& localTrack, bool becomesFixed,
                                  hkpAgentNnSpareSectors& spares) {
    hkpSimulationIsland* island = body->simulationIsland;
    const hkArray<hkpCollisionEntry>& entries = body->getCollidableRw()->collisionEntries;
    // A move relinks the moved entry and may relink the track's last one; the entries array itself stays as it is.
    for (int i = 0; i < entries.getSize(); ++i) {
        if (hkpAgentNnTrack* target = motionTypeAgentTarget(body, entries[i], localTrack, becomesFixed))
            motionTypeMoveEntry(island->agentTrack, *target, entries[i].agentEntry, spares);
    }
}

// The filter may judge pairs by motion type, so the body's agents are checked again after the change.
void motionTypeUpdateFilter(hkpWorld* world, hkpEntity* body, int filterUpdate) {
    world->updateCollisionFilterOnEntity(body, static_cast<hkpUpdateCollisionFilterOnEntityMode>(filterUpdate),
                                         HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS);
}

void motionTypeRestoreSavedMotion(hkpRigidBody* body, hkpMotion* motion, void* storage) {
    hkpMaxSizeMotion* block = motion->savedMotion;
    hkpMotion* saved = hkpSavedMotionObject(block);
    motion->getMotionStateAndVelocitiesAndDeactivationType(saved);
    saved->deactivationNumInactiveFrames[0] = 0;
    saved->deactivationNumInactiveFrames[1] = 0;
    body->getCollidableRw()->broadPhaseHandle.objectQualityType = static_cast<hkInt8>(motion->savedQualityTypeIndex);
    // The block is released below, after its contents are in place; the fixed motion must not release it first.
    motion->savedMotion = nullptr;
    motion->~hkpMotion();
    hkpMotion* restored = hkpCopyMotionInPlace(*saved, storage);
    restored->savedMotion = nullptr;
    saved->removeReference();
}

} // namespace

bool hkpWorldOperationUtil::replaceMotionObject(hkpRigidBody* body, int motionType, bool newIsDynamic,
                                                bool oldIsDynamic, hkpWorld* world, void* savedBlock) {
    void* storage = body->motion;
    // The saved motion's block is had before the motion is torn down.
    void* block = nullptr;
    if (!newIsDynamic && oldIsDynamic) {
        block = savedBlock ? savedBlock : hkpMaxSizeMotion::operator new(sizeof(hkpMaxSizeMotion));
        if (!block)
            return false;
    }
    if (newIsDynamic) {
        if (!oldIsDynamic) {
            motionTypeRestoreSavedMotion(body, body->getMotion(), storage);
            body->setCachedShapeData(world, body->getShape());
        }
        if (body->getMotion()->type != motionType && motionType != hkpMotion::MOTION_DYNAMIC) {
            const MotionTypeCopy copy(*body->getMotion());
            hkMatrix3 inertia;
            copy->getInertiaLocal(inertia);
            const hkMotionState& ms = copy->motionState;
            body->destroyMotion();
            hkpMotion* rebuilt = hkpCreateMotionInPlace(
                motionType, ms.transform.getTranslation(), ms.sweptTransform.rotation1, copy->getMass(), inertia,
                ms.sweptTransform.centerOfMassLocal, hkUnpackUint8ToReal(ms.maxLinearVelocity),
                hkUnpackUint8ToReal(ms.maxAngularVelocity), storage);
            copy->getMotionStateAndVelocitiesAndDeactivationType(rebuilt);
            rebuilt->motionState.linearDamping = ms.linearDamping;
            rebuilt->motionState.angularDamping = ms.angularDamping;
            // The inertia model changes, not how strongly gravity pulls the body.
            rebuilt->gravityFactor = copy->gravityFactor;
        }
    } else {
        const MotionTypeCopy copy(*body->getMotion());
        hkpMaxSizeMotion* keptSaved = body->getMotion()->savedMotion;
        // A keyframed body turning fixed hands its saved motion on instead of releasing it.
        body->getMotion()->savedMotion = nullptr;
        body->destroyMotion();
        const hkVector4 position = copy->motionState.transform.getTranslation();
        const hkQuaternion rotation = copy->motionState.sweptTransform.rotation1;
        hkpMotion* motion;
        if (motionType == hkpMotion::MOTION_FIXED)
            motion = new (storage) hkpFixedRigidMotion(position, rotation);
        else
            motion = new (storage) hkpKeyframedRigidMotion(position, rotation);
        copy->getMotionStateAndVelocitiesAndDeactivationType(motion);
        if (motionType == hkpMotion::MOTION_FIXED) {
            motion->linearVelocity.setZero4();
            motion->angularVelocity.setZero4();
            if (copy->motionState.sweptTransform.getInvDeltaTime() != 0.0f) {
                const hkSweptTransform& swept = copy->motionState.sweptTransform;
                const hkReal time =
                    world ? world->simulation->currentTime : swept.getBaseTime() + 1.0f / swept.getInvDeltaTime();
                hkMotionStateCollapseToTime(time, motion->motionState);
            }
        }
        if (oldIsDynamic) {
            hkpMotion* saved = hkpCopyMotionInPlace(*copy, block);
            saved->savedMotion = nullptr;
            motion->savedMotion = reinterpret_cast<hkpMaxSizeMotion*>(saved);
            motion->savedQualityTypeIndex =
                static_cast<hkUint16>(body->getCollidable()->broadPhaseHandle.objectQualityType);
            body->setCachedShapeData(world, body->getShape());
        } else {
            motion->savedMotion = keptSaved;
            motion->savedQualityTypeIndex = copy->savedQualityTypeIndex;
        }
        body->solverData = 0;
        body->getCollidableRw()->broadPhaseHandle.objectQualityType = motionType == hkpMotion::MOTION_FIXED ? 0 : 1;
    }
    hkpMotion* motion = body->getMotion();
    body->getCollidableRw()->motion = &motion->motionState.transform;
    if (world)
        motion->setDeactivationSelectBits(world->solverInfo.deactivationSelectFlags[0],
                                          world->solverInfo.deactivationSelectFlags[1],
                                          world->solverInfo.deactivationFrameCounter);
    return true;
}

void hkpWorldOperationUtil::setRigidBodyMotionType(hkpRigidBody* body, int motionType, int activation,
                                                   int filterUpdate) {
    const int oldType = body->getMotion()->type;
    if (motionType == oldType)
        return;
    const bool newIsDynamic = motionTypeIsDynamic(motionType);
    const bool oldIsDynamic = motionTypeIsDynamic(oldType);
    const bool oldIsFixed = oldType == hkpMotion::MOTION_FIXED;
    const bool newIsFixed = motionType == hkpMotion::MOTION_FIXED;
    if (oldIsFixed) {
        body->getCollidableRw()->sortEntries();
        body->sortConstraintsSlavesDeterministically();
    }
    // Only a saved dynamic motion can make a fixed or keyframed body dynamic again.
    if (newIsDynamic && !oldIsDynamic && !body->getMotion()->savedMotion)
        return;
    // A world without islands would have to file the body in its single island, which may be full.
    if (hkpWorld* w = body->world; w && oldIsFixed && !newIsFixed && !w->wantSimulationIslands &&
                                   w->activeSimulationIslands[0]->entities.getSize() >= HK_ISLAND_MAX_ENTITIES) {
        HK_ERROR(HK_ISLAND_FULL_ERROR, "Motion type not changed: the world's single island holds its most, "
                                           << HK_ISLAND_MAX_ENTITIES << " entities");
        return;
    }
    if (hkpWorld* w = body->world;
        w && oldIsFixed && !newIsFixed && w->wantSimulationIslands && !motionTypeJoinedIslandsFit(w, body))
        return;

    body->addReference();
    hkpWorld* world = body->world;
    const bool startsMoving = newIsDynamic && !oldIsDynamic;
    if (!world || oldIsFixed == newIsFixed) {
        if (!replaceMotionObject(body, motionType, newIsDynamic, oldIsDynamic, world)) {
            HK_ERROR(HK_ISLAND_MEMORY_ERROR, "setMotionType: memory to save the body's motion cannot be had; "
                                             "motion type not changed");
            body->removeReference();
            return;
        }
        motionTypeNoteRest(body, world, oldIsDynamic, newIsDynamic);
        if (world) {
            motionTypeSettleActions(world, body, startsMoving);
            motionTypeUpdateFilter(world, body, filterUpdate);
        }
        body->removeReference();
        return;
    }

    // The caller's own hold on the queue outlasts this call.
    const bool heldByCaller = world->blockExecutingPendingOperations;
    world->blockExecutingPendingOperations = true;
    world->criticalOperationsAllowed = false;

    // The lists that hold the body's constraints, actions and agents while it changes islands are had first.
    hkArray<hkpConstraintInstance*> constraints;
    hkArray<hkpAction*> actions;
    hkpAgentNnTrack localTrack;
    hkpAgentNnSpareSectors spares;
    void* savedBlock = nullptr;
    if (oldIsDynamic && !newIsDynamic)
        savedBlock = hkpMaxSizeMotion::operator new(sizeof(hkpMaxSizeMotion));
    if ((oldIsDynamic && !newIsDynamic && !savedBlock) || constraints.reserve(body->constraintsMaster.getSize() + body->constraintsSlave.getSize()) != HK_SUCCESS ||
        actions.reserve(body->actions.getSize()) != HK_SUCCESS ||
        !motionTypeReserveAgentMoves(body, localTrack, newIsFixed, spares)) {
        HK_ERROR(HK_ISLAND_MEMORY_ERROR, "setMotionType: memory to move the body between islands cannot be had; "
                                         "motion type not changed");
        if (savedBlock)
            hkpMaxSizeMotion::operator delete(savedBlock, sizeof(hkpMaxSizeMotion));
        world->criticalOperationsAllowed = true;
        world->blockExecutingPendingOperations = heldByCaller;
        body->removeReference();
        return;
    }
    motionTypeCollectAndRemoveConstraints(world, body, constraints);
    if (oldIsFixed)
        motionTypeDetachActionsFromFixedIsland(world, body, actions);
    else
        motionTypeDetachActionsForFixedEntity(world, body, actions);

    motionTypeMoveAgentsOfEntity(body, localTrack, newIsFixed, spares);
    hkpSimulationIsland* island = body->simulationIsland;
    if (!oldIsFixed && island->entities.getSize() > 2)
        island->splitRequested = 1;
    removeEntityFromIsland(world, body);

    replaceMotionObject(body, motionType, newIsDynamic, oldIsDynamic, world, savedBlock);
    motionTypeNoteRest(body, world, oldIsDynamic, newIsDynamic);

    addEntityToIsland(world, body, activation);
    motionTypeSettleActions(world, body, startsMoving);
    for (hkpAction* action : actions)
        action->removeReference();

    world->criticalOperationsAllowed = true;
    for (hkpConstraintInstance* c : constraints) {
        addConstraintImmediately(world, c, false);
        c->removeReference();
    }

    if (!newIsFixed) {
        hkArray<hkpCollisionEntry> entries;
        body->getCollidable()->getCollisionEntriesSorted(entries);
        for (const hkpCollisionEntry& e : entries) {
            hkpEntity* partner = hkpWorldAgentUtil::getOwnerEntity(e.partner);
            // Any partner that is not fixed, so that the agent lives in the island of its first moving owner.
            if (!motionTypeEntityIsFixed(partner) && partner->simulationIsland != body->simulationIsland)
                hkpMergeIslandsOfEntities(world, body, partner);
        }
    }
    hkpAgentNnMachineAppendTrack(body->simulationIsland->agentTrack, localTrack);

    if (newIsFixed) {
        hkMotionStateCollapseToTime(world->stepInfo.startTime, body->getMotion()->motionState);
        world->lockCriticalOperations();
        hkpEntity* entity = body;
        world->simulation->resetCollisionInformation(&entity, 1, world, hkpSimulation::RESET_ALL);
        world->simulation->collideEntitiesBroadPhase(&entity, 1, world);
        hkpFireEntityMoved(world, body);
        world->unlockCriticalOperations();
    }
    motionTypeUpdateFilter(world, body, filterUpdate);

    world->blockExecutingPendingOperations = heldByCaller;
    world->attemptToExecutePendingOperations();
    body->removeReference();
}

void hkpWorldOperationUtil::updateFixedBodyAfterMove(hkpWorld* world, hkpEntity* entity) {
    hkpEntity* moved[1] = {entity};
    world->simulation->resetCollisionInformation(moved, 1, world, hkpSimulation::RESET_ALL);
    if (entity->getCollidable()->shape)
        world->simulation->collideEntitiesBroadPhase(moved, 1, world);
    for (const hkpCollisionEntry& e : entity->getCollidableRw()->getCollisionEntriesReadOnly()) {
        hkpSimulationIsland* island = hkpWorldAgentUtil::getOwnerEntity(e.partner)->simulationIsland;
        if (island && island != world->fixedIsland && !island->wantsActive)
            markIslandActive(world, island);
    }
}
