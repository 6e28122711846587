#include "Dynamics/World/Util/hkpWorldAgentUtil.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Agent/hkpContactMgrFactory.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Common/Base/Thread/CriticalSection/hkCriticalSection.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Simulation/hkpSimulation.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "agents/Machine/hkpAgentMachineUtil.h"

#include <utility>

namespace {

bool worldAgentUtilIsFixed(const hkpEntity* entity) {
    return entity->getMotion()->type == hkpMotion::MOTION_FIXED;
}

} // namespace

hkpEntity* hkpWorldAgentUtil::getOwnerEntity(const hkpLinkedCollidable* collidable) {
    return static_cast<hkpEntity*>(reinterpret_cast<hkpWorldObject*>(
        const_cast<char*>(reinterpret_cast<const char*>(collidable)) + collidable->ownerOffset));
}

hkpAgentNnEntry* hkpWorldAgentUtil::addAgent(hkpLinkedCollidable* collidableA, hkpLinkedCollidable* collidableB,
                                             hkpProcessCollisionInput& input) {
    hkpEntity* entityA = getOwnerEntity(collidableA);
    hkpEntity* entityB = getOwnerEntity(collidableB);
    hkpWorld* world = entityA->world;
    if (!worldAgentUtilIsFixed(entityA) && !worldAgentUtilIsFixed(entityB) &&
        entityA->simulationIsland != entityB->simulationIsland) {
        const bool queued = world->criticalOperationsLockCount != 0;
        hkpMergeIslandsOfEntities(world, entityA, entityB);
        // A merge refused at once (the island would be too large) leaves the bodies apart: no agent may join them.
        if (!queued && entityA->simulationIsland != entityB->simulationIsland)
            return nullptr;
    }
    // Read after the merge, which may have moved both (or, while the world is locked, only been queued).
    hkpSimulationIsland* island = pickNonFixedIsland(entityA->simulationIsland, entityB->simulationIsland);

    hkpAgentMachineUnwrapStorage storageA;
    hkpAgentMachineUnwrapStorage storageB;
    hkUint8 kindBits = 0;
    const hkpCdBody* bodyA = collidableA;
    const hkpCdBody* bodyB = collidableB;
    if (bodyA->shape->getType() == HK_SHAPE_TRANSFORM)
        bodyA = hkpAgentMachineUnwrapTransformShapes(bodyA, storageA, kindBits);
    if (bodyB->shape->getType() == HK_SHAPE_TRANSFORM)
        bodyB = hkpAgentMachineUnwrapTransformShapes(bodyB, storageB, kindBits);

    int agentType = 0;
    bool swap = false;
    hkpAgentNnMachineGetAgentType(*bodyA, *bodyB, input, agentType, swap);
    if (swap) {
        std::swap(collidableA, collidableB);
        std::swap(bodyA, bodyB);
        std::swap(entityA, entityB);
    }

    hkpCollisionDispatcher* dispatcher = input.dispatcher;
    hkpContactMgrFactory* factory =
        dispatcher->contactMgrFactory[entityA->getMaterial().responseType][entityB->getMaterial().responseType];
    hkpContactMgr* contactMgr = factory->createContactMgr(*collidableA, *collidableB, input);
    // Every factory gives a manager unless its memory is refused; the shortage, recorded, has the next collide give
    // the pair its agent.
    if (!contactMgr) {
        HK_WARN(0x1E6B4D93, "addAgent: memory refused for the pair's contact manager; no agent made");
        if (hkMemory* memory = hkMemory::getInstancePtr())
            memory->memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
        return nullptr;
    }
    hkpAgentNnEntry* entry = hkpAgentNnMachineCreateAgent(island->agentTrack, collidableA, bodyA, collidableB, bodyB,
                                                          kindBits, agentType, input, contactMgr);
    // A refused pair gets a new manager when it is offered again: one kept for each refusal would pile up.
    if (!entry)
        contactMgr->removeReference();
    return entry;
}

void hkpWorldAgentUtil::removeAgent(hkpAgentNnEntry* entry) {
    hkpEntity* entityA = getOwnerEntity(entry->collidableA);
    hkpEntity* entityB = getOwnerEntity(entry->collidableB);
    // Every removal drops the events that name the entry's manager: one left queued would name freed memory.
    if (hkpWorld* world = entityA->world; world && world->simulation)
        world->simulation->removeAgentToiEvents(entry);
    hkpSimulationIsland* islandA = entityA->simulationIsland;
    hkpSimulationIsland* islandB = entityB->simulationIsland;
    hkpSimulationIsland* island;
    bool split = true;
    if (islandA == islandB) {
        island = islandA;
    } else if (worldAgentUtilIsFixed(entityA)) {
        island = islandB;
        split = false;
    } else if (worldAgentUtilIsFixed(entityB)) {
        island = islandA;
        split = false;
    } else {
        // Two islands whose merge is still queued: the entry sits in one of them.
        island = findIslandOfAgent(entry, islandA, islandB);
    }
    // A sleeping island that loses a contact is woken: what the partner held up or back may now move. The flags are
    // written under the dirty list's lock, which the jobs of other islands take to read and mark theirs.
    hkpWorld* world = entityA->world;
    hkCriticalSection* section = world ? world->islandDirtyListCriticalSection : nullptr;
    if (section)
        section->enter();
    if (split) {
        islandA->splitRequested = 1;
        islandB->splitRequested = 1;
    }
    if (world && island != world->fixedIsland && !island->wantsActive)
        hkpWorldOperationUtil::markIslandActive(world, island);
    if (section)
        section->leave();
    // The agent takes its points out through the manager first; the manager goes with the agent (the null manager
    // is not counted, so releasing it is harmless).
    hkpContactMgr* contactMgr = entry->contactMgr;
    hkpAgentNnMachineDestroyAgent(island->agentTrack, entry, entityA->world->collisionDispatcher, *island);
    if (contactMgr)
        contactMgr->removeReference();
}

hkpSimulationIsland* hkpWorldAgentUtil::findIslandOfAgent(const hkpAgentNnEntry* entry, hkpSimulationIsland* islandA,
                                                          hkpSimulationIsland* islandB) {
    const bool searchA = islandA->agentTrack.sectors.getSize() <= islandB->agentTrack.sectors.getSize();
    hkpSimulationIsland* searched = searchA ? islandA : islandB;
    hkpSimulationIsland* other = searchA ? islandB : islandA;
    return hkpAgentNnMachineIsEntryOnTrack(searched->agentTrack, entry) ? searched : other;
}

void hkpWorldAgentUtil::warpTime(hkpSimulationIsland* island, hkReal oldTime, hkReal newTime,
                                 const hkpCollisionInput& input) {
    hkpAgentNnMachineForEachEntry(island->agentTrack, [&](hkpAgentNnEntry* entry) {
        hkpAgentNnMachineWarpTime(entry, oldTime, newTime, input);
    });
}

void hkpWorldAgentUtil::invalidateTims(hkpEntity* entity, const hkpCollisionInput& input) {
    for (const hkpCollisionEntry& e : entity->getCollidableRw()->getCollisionEntries())
        hkpAgentNnMachineInvalidateTim(e.agentEntry, input);
}

void hkpWorldAgentUtil::updateEntityShapeCollectionFilter(hkpEntity* entity, const hkpCollisionInput& input) {
    hkArray<hkpCollisionEntry> entries;
    entity->getCollidable()->getCollisionEntriesSorted(entries);
    for (const hkpCollisionEntry& e : entries) {
        hkpAgentNnEntry* entry = e.agentEntry;
        hkpEntity* owner = getOwnerEntity(entry->collidableA);
        if (worldAgentUtilIsFixed(owner))
            owner = getOwnerEntity(entry->collidableB);
        hkpAgentNnMachineUpdateShapeCollectionFilter(entry, input, *owner->simulationIsland);
    }
}

hkpSimulationIsland* hkpWorldAgentUtil::pickNonFixedIsland(hkpSimulationIsland* islandA,
                                                           hkpSimulationIsland* islandB) {
    const hkpSimulationIsland* fixed = islandA->world->fixedIsland;
    return islandA == fixed && islandB != fixed ? islandB : islandA;
}

hkpAgentData* hkpWorldAgentUtil::getAgentData(hkpAgentNnEntry* entry) {
    return entry->getAgentData();
}

void hkpRemoveCollisionAgentAndToiEvents(hkpAgentNnEntry* entry) {
    // removeAgent drops the entry's events itself.
    hkpWorldAgentUtil::removeAgent(entry);
}
