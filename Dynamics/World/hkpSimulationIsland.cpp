/*
 * Keeps an island's books: which entities and actions belong to it, the solver figures summed over
 * its constraints, and whether its entities still hang together. Entities carry their own slot
 * number, which adding and removing maintain and the connectivity check relies on to tell members
 * from outsiders. Removing an entity or action only raises flags here; isFullyConnected later
 * answers whether the group has fallen apart, leaving its unions in the caller's union-find.
 * Constraint changes go through free functions that do the linking, with the world's listeners
 * told around them. The statistics walk at the end reports the memory reached from the island.
 */
#include "Dynamics/World/hkpSimulationIsland.h"

#include "Common/Base/Algorithm/UnionFind/hkUnionFind.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Constraint/hkpConstraintIslandUtil.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"

#include <algorithm>

// The entity array starts on the one-slot in-place buffer, so an island of a single entity needs
// no separate allocation. The active flags are set from the start although storageIndex still says
// the island is in no list.
hkpSimulationIsland::hkpSimulationIsland(hkpWorld* w)
    : world(w), numConstraints(0), storageIndex(HK_ISLAND_NOT_LISTED), dirtyListIndex(HK_ISLAND_NOT_LISTED),
      splitCheckCounter(0), splitRequested(0), sparse(0), actionsNeedCompaction(0), unusedFlags1(0), isInActiveList(1),
      wantsActive(1), unusedFlags2(0), timeSinceLastHighFrequencyCheck(0.0f), timeSinceLastLowFrequencyCheck(0.0f),
      deactivationTime(-10.0f), entities(m_inPlaceEntities, 0, 1) {
    multiThreadCheck.disableChecks();
}

hkpSimulationIsland::~hkpSimulationIsland() = default;

void hkpSimulationIsland::addEntity(hkpEntity* entity) {
    entity->simulationIsland = this;
    // Read before the push, so the size is the slot the entity is about to take.
    entity->storageIndex = static_cast<hkUint16>(entities.getSize());
    entities.pushBack(entity);
}

void hkpSimulationIsland::removeEntity(hkpEntity* entity) {
    int index = entity->storageIndex;
    // The stored index keeps 16 bits; in the fixed island, which may hold more entities, it may name another slot.
    if (index >= entities.getSize() || entities[index] != entity) {
        // Falls back to a linear search by pointer. An entity that is not found leaves the island
        // and the entity itself unchanged, and no split check is asked for.
        hkpEntity** slot = std::find(entities.begin(), entities.end(), entity);
        if (slot == entities.end())
            return;
        index = static_cast<int>(slot - entities.begin());
    }
    // With entities A, B, C, removing A moves C to slot 0 and stores 0 in it, leaving C, B. When
    // the entity is itself the last one, these lines write it onto itself, which is why its own
    // index is reset to 0xFFFF only afterwards.
    hkpEntity* last = entities[entities.getSize() - 1];
    entities[index] = last;
    last->storageIndex = static_cast<hkUint16>(index);
    entities.popBack();
    entity->simulationIsland = nullptr;
    entity->storageIndex = 0xFFFF;
    splitRequested = 1;
}

void hkpSimulationIsland::addAction(hkpAction* action) {
    actions.pushBack(action);
    action->island = this;
}

void hkpSimulationIsland::removeAction(hkpAction* action) {
    // The slot is nulled rather than closed up, so the other actions keep their places; code
    // walking the array has to skip nulls until it is compacted.
    for (hkpAction*& slot : actions) {
        if (slot == action) {
            slot = nullptr;
            break;
        }
    }
    action->island = nullptr;
    splitRequested = 1;
    actionsNeedCompaction = 1;
}

// The largest schema is a maximum while the other figures are totals: 96 and 64 give a largest of
// 96, but schema sizes of 300 and 200 give 500. The other island is only read, and its entities,
// actions and constraint count are not moved here.
void hkpSimulationIsland::mergeConstraintInfo(const hkpSimulationIsland& other) {
    const hkpConstraintOwnerInfo& o = other.constraintInfo;
    if (o.maxSizeOfSchema > constraintInfo.maxSizeOfSchema)
        constraintInfo.maxSizeOfSchema = o.maxSizeOfSchema;
    constraintInfo.sizeOfSchemas += o.sizeOfSchemas;
    constraintInfo.numSolverResults += o.numSolverResults;
    constraintInfo.numSolverElemTemps += o.numSolverElemTemps;
}

namespace {

// Fixed bodies are left out of the connectivity check: two crates resting on the same fixed floor
// are not tied through it.
bool simulationIslandIsFixed(const hkpEntity* entity) {
    return entity->getMotion()->type == hkpMotion::MOTION_FIXED;
}

// Steps from the collidable to the object holding it by the stored byte offset. The downcast holds
// only if that owner is an entity.
const hkpEntity* simulationIslandOwnerOf(const hkpLinkedCollidable* collidable) {
    return static_cast<const hkpEntity*>(
        reinterpret_cast<const hkpWorldObject*>(reinterpret_cast<const char*>(collidable) + collidable->ownerOffset));
}

} // namespace

// Goes through agents, then master constraints, then actions, stopping at the union that completes
// the group. The caller passes a union-find with nothing united yet, and parents must be that
// union-find's own array, since progress is read from it. After an early true the unions may be
// incomplete.
bool hkpSimulationIsland::isFullyConnected(hkUnionFind& checkConnectivityOut, const hkArray<int>& parents) {
    const int n = entities.getSize();
    if (n <= 1)
        return true;
    // A union-find that could not grow to every entity (memory ran out) cannot tell groups apart: the island counts
    // as connected, so nothing is split on a partial answer.
    if (checkConnectivityOut.getNumElements() < n)
        return true;
    // -1 for an entity that is not in this island: it joins no group. (A moving island holds at most
    // HK_ISLAND_MAX_ENTITIES entities, so every stored place names its entity.)
    auto indexOf = [&](const hkpEntity* e) -> int {
        // The bounds test comes first because a removed entity stores 0xFFFF. The pointer
        // comparison then rejects an entity of another island whose stored place happens to exist
        // here too.
        return e->storageIndex < n && entities[e->storageIndex] == e ? int(e->storageIndex) : -1;
    };
    // A union keeps the lower index as the root, so element 0 is always a root and reads minus its group's size.
    auto unite = [&](int i, int j) {
        // False means only that the group is not complete yet, whether or not anything was joined.
        // With 4 entities the answer turns true when parents[0] reaches -4.
        if (i < 0 || j < 0)
            return false;
        checkConnectivityOut.unite(i, j);
        return parents[0] == -n;
    };
    // Every agent is listed by both of its bodies; it is joined once, from the lower-numbered one. Most agents of a
    // pile tie bodies that are already one group, so those are found without writing to the union-find.
    for (int i = 0; i < n; ++i) {
        int rootOfI = -1; // looked up at the first partner that needs it, and kept until i's group grows
        for (const hkpCollisionEntry& entry : entities[i]->getCollidable()->getCollisionEntriesReadOnly()) {
            const hkpEntity* partner = simulationIslandOwnerOf(entry.partner);
            const int j = indexOf(partner);
            // Covers three cases at once: a partner outside the island (-1), the entity itself,
            // and a pair already handled from the other side. The pair 2 and 5 is taken at i = 2
            // and skipped at i = 5.
            if (j <= i || simulationIslandIsFixed(partner))
                continue;
            if (rootOfI < 0)
                rootOfI = checkConnectivityOut.findRoot(i);
            const int rootOfJ = checkConnectivityOut.findRoot(j);
            if (rootOfI == rootOfJ)
                continue;
            if (unite(i, j))
                return true;
            // The lower root survives a union, so the new root is known without another lookup:
            // roots 3 and 1 leave 1.
            rootOfI = std::min(rootOfI, rootOfJ);
        }
    }
    // Walking the master records is enough, since each names both of its entities; the slave lists
    // would only lead to the same pairs.
    for (hkpEntity* entity : entities) {
        for (const hkpConstraintInternal& c : entity->getConstraintMasters()) {
            if (!simulationIslandIsFixed(c.entities[0]) && !simulationIslandIsFixed(c.entities[1]) &&
                unite(indexOf(c.entities[0]), indexOf(c.entities[1])))
                return true;
        }
    }
    hkArray<hkpEntity*> actionEntities;
    for (hkpAction* action : actions) {
        if (!action)
            continue;
        // Emptied for each action, so that the entities of one are not tied to those of the next;
        // the array is declared outside the loop to reuse its storage.
        actionEntities.clear();
        action->getEntities(actionEntities);
        const hkpEntity* first = nullptr;
        for (const hkpEntity* e : actionEntities) {
            // A named body of no island here (fixed, or gone from the world) ties nothing.
            if (simulationIslandIsFixed(e) || indexOf(e) < 0)
                continue;
            // Every later entity is joined to the first, which is enough to make one group: A, B,
            // C need only A-B and A-C.
            if (!first)
                first = e;
            else if (unite(indexOf(first), indexOf(e)))
                return true;
        }
    }
    // Reached when no single union completed the group. Every tie has been entered by then, so on
    // false the caller's union-find holds the separate groups.
    return parents[0] == -n;
}

void hkpSimulationIsland::addConstraintInfo(hkpSimulationIsland* island, hkpConstraintInternal* internal,
                                            const hkpConstraintOwnerInfo& info) {
    // Without a record the island's totals stay untouched too, matching subtractConstraintInfo, so
    // the two sides stay in step.
    if (!internal)
        return;
    hkpConstraintOwnerInfo& sums = island->constraintInfo;
    sums.maxSizeOfSchema = std::max({sums.maxSizeOfSchema, info.maxSizeOfSchema, info.sizeOfSchemas});
    sums.sizeOfSchemas += info.sizeOfSchemas;
    sums.numSolverResults += info.numSolverResults;
    sums.numSolverElemTemps += info.numSolverElemTemps;
    // The record accumulates over calls in 16-bit fields, so its totals must stay within 65,535.
    internal->sizeOfSchemas = static_cast<hkUint16>(internal->sizeOfSchemas + info.sizeOfSchemas);
    internal->numSolverResults = static_cast<hkUint16>(internal->numSolverResults + info.numSolverResults);
    internal->numSolverElemTemps = static_cast<hkUint16>(internal->numSolverElemTemps + info.numSolverElemTemps);
    // Checked again with the record's new total, which may exceed what this call added: a record
    // at 48 that gains 32 needs a largest schema of at least 80.
    sums.maxSizeOfSchema = std::max<int>(sums.maxSizeOfSchema, internal->sizeOfSchemas);
}

// Expects the same figures that were added earlier, and must be called on the island whose totals
// include them; otherwise the totals drift from the records.
void hkpSimulationIsland::subtractConstraintInfo(hkpConstraintInstance* constraint, const hkpConstraintInfo& info) {
    hkpConstraintInternal* internal = constraint->internal;
    if (!internal)
        return;
    constraintInfo.sizeOfSchemas -= info.sizeOfSchemas;
    constraintInfo.numSolverResults -= info.numSolverResults;
    constraintInfo.numSolverElemTemps -= info.numSolverElemTemps;
    internal->sizeOfSchemas = static_cast<hkUint16>(internal->sizeOfSchemas - info.sizeOfSchemas);
    internal->numSolverResults = static_cast<hkUint16>(internal->numSolverResults - info.numSolverResults);
    internal->numSolverElemTemps = static_cast<hkUint16>(internal->numSolverElemTemps - info.numSolverElemTemps);
}

void hkpSimulationIsland::addConstraintToLockedIsland(hkpConstraintInstance* constraint) {
    // The world is taken from entity A, which therefore has to be in one.
    hkpWorld* w = constraint->getEntityA()->world;
    hkpAddConstraintToWalkedIsland(w, constraint);
    // A refused constraint stays without an owner and is not announced.
    if (constraint->owner)
        hkpFireConstraintAddedOnWorld(w, constraint);
}

void hkpSimulationIsland::removeConstraintFromLockedIsland(hkpConstraintInstance* constraint) {
    // Announced before the removal, so listeners see the constraint while it still belongs to the
    // island.
    if (!world->constraintListeners.isEmpty())
        hkpFireConstraintRemovedOnWorld(world, constraint);
    hkpRemoveConstraintFromIsland(constraint);
}

void hkpSimulationIsland::addCallbackRequest(hkpConstraintInstance* constraint, int request) {
    // A constraint the island refused has no record to ask on.
    if (!constraint->internal)
        return;
    // Requests already recorded stay set: 0x01 with 0x04 gives 0x05. The record keeps 8 bits, so
    // higher bits of the request are dropped.
    constraint->internal->callbackRequest = static_cast<hkUint8>(constraint->internal->callbackRequest | request);
}

void hkpSimulationIsland::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    const int pointerBytes = static_cast<int>(sizeof(void*));
    // Reported only when the array has storage of its own, since the in-place slot is part of the
    // island object. Both used and reserved bytes are given: 3 entities in room for 4, with 8-byte
    // pointers, make 24 of 32.
    if (entities.ownsStorage())
        collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "EntityPtrs", entities.begin(),
                            entities.getSize() * pointerBytes, entities.getCapacity() * pointerBytes);
    for (const hkpEntity* entity : entities) {
        collector->addReferencedObject("Entity", entity, false);
        // Opened for each entity and closed at the end of the same pass; an early exit between the
        // two would nest later entries in the wrong directory.
        collector->pushDir("Constraints");
        const int masterBytes = static_cast<int>(sizeof(hkpConstraintInternal));
        const hkSmallArray<hkpConstraintInternal>& masters = entity->getConstraintMasters();
        if (masters.getCapacity() != 0)
            collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "ConMstPtr", masters.begin(),
                                masters.getSize() * masterBytes, masters.getCapacity() * masterBytes);
        const hkArray<hkpConstraintInstance*>& slaves = entity->getConstraintSlaves();
        if (slaves.ownsStorage())
            collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "ConSlvPtr", slaves.begin(),
                                slaves.getSize() * pointerBytes, slaves.getCapacity() * pointerBytes);
        // Instances and data built outside the heap (embedded or on a stack) are not the island's to report.
        for (const hkpConstraintInternal& master : masters) {
            const hkpConstraintInstance* instance = master.constraint;
            if (instance->memSizeAndFlags != 0)
                collector->addReferencedObject("ConInstance", instance, false);
            if (instance->data && instance->data->memSizeAndFlags != 0)
                collector->addReferencedObject("ConData", instance->data, false);
        }
        const hkArray<hkUint8>& runtime = entity->constraintRuntime;
        // The runtime block is an array of bytes, so its size and capacity need no scaling.
        if (runtime.ownsStorage())
            collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "Runtime", runtime.begin(), runtime.getSize(),
                                runtime.getCapacity());
        collector->popDir();
    }
    collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "ActionPtrs", actions.begin(),
                        actions.getSize() * pointerBytes, actions.getCapacity() * pointerBytes);
    for (const hkpAction* action : actions)
        if (action)
            collector->addReferencedObject("Actions", action, false);
    hkpAgentNnMachineCalcTrackStatistics(agentTrack, collector);
    // The sector figures need the world's collision input; without it only the track's own figures
    // are reported.
    if (world && world->collisionInput) {
        collector->pushDir("CollAgents");
        hkpAgentNnMachineCalcSectorStatistics(agentTrack, *world->collisionInput, collector);
        collector->popDir();
    }
}
