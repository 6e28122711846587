// The world's island bookkeeping: placing entities, merging, the dirty list with activation and deactivation, and
// splitting islands that have fallen apart.
#include "Common/Base/Algorithm/UnionFind/hkUnionFind.h"
#include "Common/Base/Math/SweptTransform/hkMotionState.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Common/Base/Thread/CriticalSection/hkCriticalSection.h"
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Constraint/hkpConstraintIslandUtil.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationQueue.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "constraints/Instance/hkpConstraintInstance.h"

#include <algorithm>
#include <atomic>

namespace {

// A body whose inactive-frame count is at most this still counts as moving.
constexpr int ISLANDS_MOVING_FRAMES = 5;
// Islands looked at, from the end of a list, for one with room.
constexpr int ISLANDS_SPARSE_SEARCH = 20;
constexpr int ISLANDS_MEMORY_ERROR = 0x7A0D3E5C;

hkArray<hkpSimulationIsland*>& islandsListOf(hkpWorld* world, const hkpSimulationIsland* island) {
    return island->isInActiveList ? world->activeSimulationIslands : world->inactiveSimulationIslands;
}

void islandsListAsDirty(hkpWorld* world, hkpSimulationIsland* island) {
    hkArray<hkpSimulationIsland*>& dirty = world->dirtySimulationIslands;
    // A list that cannot grow (the array reports it) leaves the island unlisted rather than holding a stale index.
    if (island->dirtyListIndex == HK_ISLAND_NOT_LISTED && dirty.reserve(dirty.getSize() + 1) == HK_SUCCESS) {
        island->dirtyListIndex = hkUint32(dirty.getSize());
        dirty.pushBack(island);
    }
}

// Swap-removes the island from the list it is in; the island's own indices are left to the caller.
void islandsSwapRemove(hkArray<hkpSimulationIsland*>& list, hkpSimulationIsland* island) {
    const int index = island->storageIndex;
    list.removeAt(index);
    if (index < list.getSize())
        list[index]->storageIndex = hkUint32(index);
}

// Lists again, at index `at`, an island just popped off the end of the dirty list; the islands from `at` on move up
// one, keeping the order the cleanup takes them in. The pop left room for it, so this asks for no memory.
void islandsHoldDirty(hkArray<hkpSimulationIsland*>& dirty, hkpSimulationIsland* island, int at) {
    dirty.pushBack(island);
    for (int i = dirty.getSize() - 1; i > at; --i) {
        dirty[i] = dirty[i - 1];
        if (dirty[i])
            dirty[i]->dirtyListIndex = hkUint32(i);
    }
    dirty[at] = island;
    island->dirtyListIndex = hkUint32(at);
}

// Keeps the largest active island at index 0.
void islandsPromoteActive(hkpWorld* world, hkpSimulationIsland* island) {
    hkArray<hkpSimulationIsland*>& active = world->activeSimulationIslands;
    const int index = island->storageIndex;
    if (!island->isInActiveList || index == 0 || active[0]->entities.getSize() >= island->entities.getSize())
        return;
    hkpSimulationIsland* first = active[0];
    active[0] = island;
    active[index] = first;
    island->storageIndex = 0;
    first->storageIndex = hkUint32(index);
}

// The count of an inactive-frame word that belongs to the current select window: the count before the last check
// when the word was already written in this window, else the running count.
int islandsInactiveFrames(hkUint16 word, hkUint8 selectFlag) {
    if ((word >> 14) == (selectFlag & 3u))
        return (word >> 7) & 0x7F;
    return word & 0x7F;
}

// A split job reads the words while other jobs integrate the island's bodies and rewrite them: it gets this
// step's value or the last one's, but the load must be atomic.
hkUint16 islandsInactiveFramesWord(const hkpMotion* m, int slot) {
    return std::atomic_ref<hkUint16>(const_cast<hkUint16&>(m->deactivationNumInactiveFrames[slot]))
        .load(std::memory_order_relaxed);
}

bool islandsEntityIsMoving(const hkpWorld* world, const hkpEntity* entity) {
    const hkpMotion* m = entity->getMotion();
    const int f0 = islandsInactiveFrames(islandsInactiveFramesWord(m, 0), world->solverInfo.deactivationSelectFlags[0]);
    const int f1 = islandsInactiveFrames(islandsInactiveFramesWord(m, 1), world->solverInfo.deactivationSelectFlags[1]);
    return std::max(f0, f1) <= ISLANDS_MOVING_FRAMES;
}

// The single island of a world without islands may be empty and still be listed.
hkUint32 islandsFirstUid(const hkpSimulationIsland* island) {
    return island->entities.isEmpty() ? 0 : island->entities[0]->uid;
}

bool islandsIsFixed(const hkpEntity* entity) {
    return entity->getMotion()->type == hkpMotion::MOTION_FIXED;
}

// The island an agent belongs in: its first body's, unless that one is fixed.
hkpSimulationIsland* islandsOfAgent(const hkpWorld* world, const hkpAgentNnEntry* entry) {
    hkpSimulationIsland* island = hkpWorldAgentUtil::getOwnerEntity(entry->collidableA)->simulationIsland;
    if (island == world->fixedIsland)
        island = hkpWorldAgentUtil::getOwnerEntity(entry->collidableB)->simulationIsland;
    return island;
}

// Scratch arrays from the thread's stack area, freed in reverse order of their making. A refused block leaves the
// array empty, to grow into the thread memory instead.
template <typename T> class IslandsScratch {
public:
    explicit IslandsScratch(int capacity)
        : m_memory(hkThreadMemory::getInstance()), m_capacity(std::max(capacity, 1)),
          m_buffer(static_cast<T*>(m_memory.allocateStack(m_capacity * static_cast<int>(sizeof(T))))),
          array(m_buffer, 0, m_buffer ? m_capacity : 0) {}
    // The array frees only storage it grew onto the heap; the stack block goes back here.
    ~IslandsScratch() {
        if (m_buffer)
            m_memory.deallocateStack(m_buffer);
    }
    IslandsScratch(const IslandsScratch&) = delete;
    IslandsScratch& operator=(const IslandsScratch&) = delete;

private:
    hkThreadMemory& m_memory;
    int m_capacity;
    T* m_buffer;

public:
    hkArray<T> array;
};

int islandsMasterWeight(const hkpEntity* entity) {
    return std::max(entity->getConstraintMasters().getSize(), 1);
}

// Hands an entity's master constraints, with their counts and solver figures, from one island to another.
void islandsMoveConstraints(hkpEntity* entity, hkpSimulationIsland* from, hkpSimulationIsland* to) {
    for (hkpConstraintInternal& c : entity->constraintsMaster) {
        from->numConstraints--;
        from->constraintInfo.sizeOfSchemas -= c.sizeOfSchemas;
        from->constraintInfo.numSolverResults -= c.numSolverResults;
        from->constraintInfo.numSolverElemTemps -= c.numSolverElemTemps;
        c.constraint->owner = to;
        to->numConstraints++;
        const hkpConstraintOwnerInfo figures = {from->constraintInfo.maxSizeOfSchema, c.sizeOfSchemas,
                                                c.numSolverResults, c.numSolverElemTemps};
        // The record keeps its own figures: they are taken out here so that adding them to the new island does
        // not count them twice in the record.
        c.sizeOfSchemas = 0;
        c.numSolverResults = 0;
        c.numSolverElemTemps = 0;
        hkpSimulationIsland::addConstraintInfo(to, &c, figures);
    }
}

// Few leave: moves the leavers' entries one by one; a removal refills the slot, which is looked at again.
void moveAgentsOneByOne(hkpWorld* world, hkpSimulationIsland* island, hkpAgentNnSpareSectors& spares) {
    hkpAgentNnTrack& track = island->agentTrack;
    for (int s = 0; s < track.sectors.getSize(); ++s) {
        int offset = 0;
        while (s < track.sectors.getSize() && offset < track.getSectorSize(s)) {
            hkpAgentNnEntry* entry = track.sectors[s]->getEntryAt(offset);
            hkpSimulationIsland* target = islandsOfAgent(world, entry);
            if (target == island) {
                offset += hkpAgentNnEntry::ENTRY_SIZE;
                continue;
            }
            // The plan's spares make a refusal impossible here; should one come, the agent stays where it is.
            if (!hkpAgentNnMachineCopyEntryToTrack(target->agentTrack, entry, &spares)) {
                offset += hkpAgentNnEntry::ENTRY_SIZE;
                continue;
            }
            hkpAgentNnMachineRemoveEntryFromTrack(track, entry);
        }
    }
}

// Many leave: takes every sector out and deals each entry to its island, this one included. A sector whose entries
// are all dealt serves the copies that follow.
void moveAgentsByRebuild(hkpWorld* world, hkpSimulationIsland* island, hkArray<hkpAgentNnSector*>& sectors,
                         hkpAgentNnSpareSectors& spares) {
    hkpAgentNnTrack& track = island->agentTrack;
    const int numSectors = track.sectors.getSize();
    for (hkpAgentNnSector* sector : track.sectors)
        sectors.pushBack(sector);
    const int lastUsed = track.bytesUsedInLastSector;
    track.sectors.clear();
    track.bytesUsedInLastSector = hkpAgentNnSector::SECTOR_SIZE;
    for (int s = 0; s < numSectors; ++s) {
        const int used = s == numSectors - 1 ? lastUsed : hkpAgentNnSector::SECTOR_SIZE;
        for (int offset = 0; offset < used; offset += hkpAgentNnEntry::ENTRY_SIZE) {
            hkpAgentNnEntry* entry = sectors[s]->getEntryAt(offset);
            hkpAgentNnMachineCopyEntryToTrack(islandsOfAgent(world, entry)->agentTrack, entry, &spares);
        }
        spares.keep(sectors[s]);
    }
}

// What moving the agents of a split takes, had before anything moves: a copy refused halfway would leave an agent
// behind in an island its bodies have left.
class IslandsAgentMovePlan {
public:
    IslandsAgentMovePlan(int numGroups, int numSectors)
        : m_entriesPerGroup(numGroups), m_sectors(numSectors) {}

    // Counts the entries each group receives, takes the sectors and the sector-list room they need; false when
    // memory runs out, with nothing changed. groupOf gives the group of each of the island's entities.
    bool prepare(hkpWorld* world, hkpSimulationIsland* island, const hkArray<int>& groupOf, int numGroups,
                 int leavers, const hkArray<hkpSimulationIsland*>& islands) {
        hkpAgentNnTrack& track = island->agentTrack;
        hkArray<int>& counts = m_entriesPerGroup.array;
        if (counts.setSize(numGroups) != HK_SUCCESS)
            return false;
        for (int g = 0; g < numGroups; ++g)
            counts[g] = 0;
        // The owner the agent follows, as islandsOfAgent will find it once the entities have moved.
        hkpAgentNnMachineForEachEntry(track, [&](const hkpAgentNnEntry* entry) {
            hkpEntity* owner = hkpWorldAgentUtil::getOwnerEntity(entry->collidableA);
            if (owner->simulationIsland == world->fixedIsland)
                owner = hkpWorldAgentUtil::getOwnerEntity(entry->collidableB);
            if (owner->simulationIsland == island)
                counts[groupOf[owner->storageIndex]]++;
        });
        const int n = island->entities.getSize();
        const int numSectors = track.sectors.getSize();
        m_rebuild = 8 * leavers >= n && m_sectors.array.reserve(numSectors) == HK_SUCCESS;
        int needed = 0;
        for (int g = m_rebuild ? 0 : 1; g < numGroups; ++g) {
            hkpAgentNnTrack& target = islands[g]->agentTrack;
            // A rebuild refills this island's track from empty, within the sector list it already has.
            const int sectors = g == 0 ? (counts[0] + hkpAgentNnSector::ENTRIES_PER_SECTOR - 1) /
                                             hkpAgentNnSector::ENTRIES_PER_SECTOR
                                       : hkpAgentNnMachineSectorsNeeded(target, counts[g]);
            if (g != 0 && hkpAgentNnMachineReserveSectorList(target, counts[g]) != HK_SUCCESS)
                return false;
            needed += sectors;
        }
        // A rebuild gives each dealt sector back for the copies that follow: with one spare more than the groups,
        // the copies never outrun the sectors dealt so far.
        const int taken = m_rebuild ? std::min(needed, numGroups + 1) : needed;
        return m_spares.take(taken, m_rebuild ? numSectors : 0) == HK_SUCCESS;
    }

    void moveAgents(hkpWorld* world, hkpSimulationIsland* island) {
        if (m_rebuild)
            moveAgentsByRebuild(world, island, m_sectors.array, m_spares);
        else
            moveAgentsOneByOne(world, island, m_spares);
    }

private:
    IslandsScratch<int> m_entriesPerGroup;
    IslandsScratch<hkpAgentNnSector*> m_sectors;
    hkpAgentNnSpareSectors m_spares;
    bool m_rebuild = false;
};

// Room in the survivor of a merge for the other's entities, actions and agent sectors, and in the active list for an
// inactive one that wakes with it; false, with nothing else changed, when memory runs out.
bool islandsReserveMerge(hkpWorld* world, hkpSimulationIsland* survivor, hkpSimulationIsland* other) {
    auto room = [](auto& array, int needed) {
        return array.getCapacity() >= needed ||
               array.reserveExactly(std::max(2 * array.getCapacity(), needed)) == HK_SUCCESS;
    };
    const bool wakes = survivor->isInActiveList != other->isInActiveList;
    hkArray<hkpSimulationIsland*>& active = world->activeSimulationIslands;
    return room(survivor->entities, survivor->entities.getSize() + other->entities.getSize()) &&
           room(survivor->actions, survivor->actions.getSize() + other->actions.getSize()) &&
           survivor->agentTrack.sectors.reserve(survivor->agentTrack.sectors.getSize() +
                                                other->agentTrack.sectors.getSize()) == HK_SUCCESS &&
           (!wakes || active.reserve(active.getSize() + 1) == HK_SUCCESS);
}

// The island each of the island's actions goes to in a split, the island of its first entity filed by actions (as
// it will be once the entities have moved), with room made there for all that arrive; false when memory runs out.
bool islandsPlanActions(hkpWorld* world, hkpSimulationIsland* island, const hkArray<int>& groupOf,
                        const hkArray<hkpSimulationIsland*>& islands, hkArray<hkpSimulationIsland*>& targets) {
    const int numActions = island->actions.getSize();
    if (targets.setSize(numActions) != HK_SUCCESS)
        return false;
    hkArray<hkpEntity*> entities;
    for (int i = 0; i < numActions; ++i) {
        hkpAction* action = island->actions[i];
        targets[i] = nullptr;
        if (!action)
            continue;
        entities.clear();
        action->getEntities(entities);
        // An action naming no entity stays where it was.
        hkpSimulationIsland* target = entities.isEmpty() ? island : world->fixedIsland;
        for (hkpEntity* e : entities) {
            if (hkpWorldOperationUtil::filesActionBy(world, e)) {
                target = e->simulationIsland == island ? islands[groupOf[e->storageIndex]] : e->simulationIsland;
                break;
            }
        }
        targets[i] = target;
    }
    // This island's list is emptied first and keeps its room; every other target grows once by all it receives.
    for (int i = 0; i < numActions; ++i) {
        hkpSimulationIsland* target = targets[i];
        if (!target || target == island || std::find(targets.begin(), targets.begin() + i, target) != targets.begin() + i)
            continue;
        const int arriving = static_cast<int>(std::count(targets.begin() + i, targets.end(), target));
        if (target->actions.reserve(target->actions.getSize() + arriving) != HK_SUCCESS)
            return false;
    }
    return true;
}

} // namespace

bool hkpIslandEntitiesCanDeactivate(const hkpEntity* const* entities, int count) {
    for (int i = 0; i < count; ++i) {
        const hkpMotion* m = entities[i]->getMotion();
        const hkReal r = std::min(m->motionState.objectRadius, 1.0f);
        const hkReal threshold =
            (m->getLinearVelocity().lengthSquared3() + r * r * m->getAngularVelocity().lengthSquared3()) * 0.25f -
            0.01f;
        const bool firstWordHigher =
            (m->deactivationNumInactiveFrames[0] & 0x7F) > (m->deactivationNumInactiveFrames[1] & 0x7F);
        const hkReal reference = m->deactivationRefPosition[firstWordHigher ? 0 : 1](3);
        if (reference < threshold)
            return false;
    }
    return true;
}

hkpSimulationIsland* hkpWorldOperationUtil::findSparseIsland(const hkArray<hkpSimulationIsland*>& list, hkpWorld* world,
                                                             int extraSize, const hkpSimulationIsland* skip) {
    if (!world->wantSimulationIslands)
        return nullptr;
    const int last = list.getSize() - 1;
    const int first = std::max(list.getSize() - ISLANDS_SPARSE_SEARCH, 0);
    for (int i = last; i >= first; --i) {
        hkpSimulationIsland* island = list[i];
        // A sparse island only saves islands: one that could not take the newcomers is passed over, never refused.
        if (island == skip || !island->wantsActive ||
            hkInt64(island->entities.getSize()) + extraSize > HK_ISLAND_MAX_ENTITIES)
            continue;
        const hkInt64 size = std::max<hkInt64>(island->entities.getSize(), island->numConstraints) + extraSize;
        if (size < static_cast<hkInt64>(world->minDesiredIslandSize)) {
            island->sparse = 1;
            return island;
        }
    }
    return nullptr;
}

bool hkpWorldOperationUtil::addEntityToIsland(hkpWorld* world, hkpEntity* entity, int activation) {
    auto hasRoom = [](hkpSimulationIsland* island) {
        return island->entities.reserve(island->entities.getSize() + 1) == HK_SUCCESS;
    };
    hkpSimulationIsland* island;
    if (islandsIsFixed(entity)) {
        if (!hasRoom(world->fixedIsland))
            return false;
        entity->world = world;
        world->fixedIsland->addEntity(entity);
        return true;
    }
    if (!world->wantSimulationIslands) {
        island = world->activeSimulationIslands[0];
        if (!hasRoom(island))
            return false;
    } else {
        const bool active = activation == 1;
        if (active) {
            hkpSimulationIsland* sparse = findSparseIsland(world->activeSimulationIslands, world, 4, nullptr);
            if (sparse && hasRoom(sparse)) {
                entity->world = world;
                sparse->addEntity(entity);
                return true;
            }
        }
        hkArray<hkpSimulationIsland*>& list =
            active ? world->activeSimulationIslands : world->inactiveSimulationIslands;
        if (list.reserve(list.getSize() + 1) != HK_SUCCESS)
            return false;
        island = new hkpSimulationIsland(world);
        if (!island)
            return false;
        island->isInActiveList = active ? 1 : 0;
        island->wantsActive = active ? 1 : 0;
        island->storageIndex = hkUint32(list.getSize());
        list.pushBack(island);
    }
    entity->world = world;
    island->addEntity(entity);
    island->splitCheckCounter = static_cast<hkUint8>(entity->uid);
    return true;
}

void hkpWorldOperationUtil::removeEntityFromIsland(hkpWorld* world, hkpEntity* entity) {
    entity->world = nullptr;
    hkpSimulationIsland* island = entity->simulationIsland;
    island->removeEntity(entity);
    if (island->storageIndex != HK_ISLAND_NOT_LISTED && island->entities.isEmpty() && world->wantSimulationIslands) {
        // An action left here names no moving entity (a split keeps such an action where it was, beside entities
        // it need not name): it goes where those live rather than with the island.
        for (hkpAction* action : island->actions) {
            if (action)
                world->fixedIsland->addAction(action);
        }
        island->actions.clear();
        removeIslandFromLists(world, island);
        delete island;
    }
}

void hkpWorldOperationUtil::removeIslandFromLists(hkpWorld* world, hkpSimulationIsland* island) {
    islandsSwapRemove(islandsListOf(world, island), island);
    island->storageIndex = HK_ISLAND_NOT_LISTED;
    removeIslandFromDirtyList(world, island);
}

void hkpWorldOperationUtil::removeIslandFromDirtyList(hkpWorld* world, hkpSimulationIsland* island) {
    if (island->dirtyListIndex == HK_ISLAND_NOT_LISTED)
        return;
    world->dirtySimulationIslands[island->dirtyListIndex] = nullptr;
    island->dirtyListIndex = HK_ISLAND_NOT_LISTED;
}

bool hkpWorldOperationUtil::mergeIslands(hkpWorld* world, hkpSimulationIsland* a, hkpSimulationIsland* b) {
    const int na = a->entities.getSize();
    const int nb = b->entities.getSize();
    if (na + nb > HK_ISLAND_MAX_ENTITIES) {
        HK_ERROR(HK_ISLAND_FULL_ERROR, "Islands of " << na << " and " << nb
                                                     << " entities not merged: an island holds at most "
                                                     << HK_ISLAND_MAX_ENTITIES << " entities");
        return false;
    }
    const bool aSurvives = na > nb || (na == nb && a->storageIndex <= b->storageIndex);
    hkpSimulationIsland* survivor = aSurvives ? a : b;
    hkpSimulationIsland* other = aSurvives ? b : a;
    const bool wantedActive = survivor->wantsActive || other->wantsActive;
    // Room for all the survivor takes over, before anything moves: a merge stopped halfway would lose entities,
    // actions or agents.
    if (!islandsReserveMerge(world, survivor, other)) {
        HK_ERROR(ISLANDS_MEMORY_ERROR, "mergeIslands: islands of " << na << " and " << nb
                                                                     << " entities not merged: memory ran out");
        // The pair that asked for the merge goes without its agent: recorded, the shortage has the next collide
        // give it one.
        if (hkMemory* memory = hkMemory::getInstancePtr())
            memory->memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
        return false;
    }

    world->lockCriticalOperations();
    // An island that joins an active one becomes active with it.
    if (survivor->isInActiveList != other->isInActiveList) {
        hkpSimulationIsland* inactive = survivor->isInActiveList ? other : survivor;
        inactive->wantsActive = 1;
        // Cannot be refused: islandsReserveMerge took the active list's room.
        activateIsland(world, inactive, false);
    }
    survivor->sparse = survivor->sparse || other->sparse;

    hkpAgentNnMachineAppendTrack(survivor->agentTrack, other->agentTrack);

    for (hkpEntity* e : other->entities) {
        survivor->addEntity(e);
        for (hkpConstraintInternal& c : e->constraintsMaster)
            c.constraint->owner = survivor;
    }
    other->entities.clear();

    for (hkpAction* action : other->actions) {
        if (action)
            survivor->addAction(action);
    }
    other->actions.clear();

    survivor->mergeConstraintInfo(*other);
    survivor->numConstraints += other->numConstraints;
    other->numConstraints = 0;

    islandsSwapRemove(islandsListOf(world, other), other);
    other->storageIndex = HK_ISLAND_NOT_LISTED;
    survivor->splitRequested = survivor->splitRequested || other->splitRequested;
    survivor->actionsNeedCompaction = survivor->actionsNeedCompaction || other->actionsNeedCompaction;
    survivor->wantsActive = wantedActive ? 1 : 0;
    if (other->dirtyListIndex != HK_ISLAND_NOT_LISTED)
        islandsListAsDirty(world, survivor);
    // The survivor may now want another list than it is in, or hold null action slots; either needs a pass.
    if (survivor->wantsActive != survivor->isInActiveList || survivor->actionsNeedCompaction)
        islandsListAsDirty(world, survivor);
    removeIslandFromDirtyList(world, other);
    world->islandMergedHook(survivor);
    delete other;
    islandsPromoteActive(world, survivor);
    world->unlockAndAttemptToExecutePendingOperations();
    return true;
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
    hkpMergeIslandsOrPart(world, a, b);
}

void hkpMergeIslandsOrPart(hkpWorld* world, hkpEntity* a, hkpEntity* b) {
    if (hkpWorldOperationUtil::mergeIslands(world, a->simulationIsland, b->simulationIsland))
        return;
    // The merge waited in the queue while an agent was made for the two: it would tie bodies of two islands.
    if (hkpAgentNnEntry* entry = hkpAgentNnMachineFindAgent(a->getCollidable(), b->getCollidable()))
        hkpRemoveCollisionAgentAndToiEvents(entry);
}

void hkpQueueMergeForContact(hkpWorld* world, hkpEntity* a, hkpEntity* b) {
    hkpWorldOperation::BaseOperation op = hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_MERGE_ISLANDS);
    op.bytes[0] = hkpWorldOperation::MERGE_FOR_CONTACT;
    op.objects.object = a;
    op.objects.second = b;
    world->queueOperation(op);
}

void hkpRunMergesHeldAtWalkEnd(hkpWorld* world) {
    if (world->blockExecutingPendingOperations && world->criticalOperationsLockCount == 1)
        world->pendingOperations->executeContactMerges();
}

void hkpRunHeldIslandMerges(hkpWorld* world) {
    if (world->blockExecutingPendingOperations && world->criticalOperationsLockCount == 1)
        world->pendingOperations->executeIslandMerges();
}

void hkpWorldOperationUtil::putIslandOnDirtyList(hkpWorld* world, hkpSimulationIsland* island) {
    islandsListAsDirty(world, island);
}

void hkpWorldOperationUtil::markIslandActive(hkpWorld* world, hkpSimulationIsland* island) {
    island->wantsActive = 1;
    islandsListAsDirty(world, island);
}

int hkpWorldOperationUtil::markIslandInactive(hkpWorld* world, hkpSimulationIsland* island) {
    // A world without islands has no deactivation: its single island stays in the active list, where every use of
    // it (adding, emptying, destroying) looks for it.
    if (!world->wantSimulationIslands)
        return island->dirtyListIndex;
    island->wantsActive = 0;
    islandsListAsDirty(world, island);
    return island->dirtyListIndex;
}

int hkpWorldOperationUtil::markIslandInactiveLocked(hkpWorld* world, hkpSimulationIsland* island) {
    hkCriticalSection* section = world->islandDirtyListCriticalSection;
    if (section)
        section->enter();
    const int index = markIslandInactive(world, island);
    if (section)
        section->leave();
    return index;
}

void hkpWorldOperationUtil::cleanupDirtyIslands(hkpWorld* world) {
    hkArray<hkpSimulationIsland*>& dirty = world->dirtySimulationIslands;
    if (dirty.getSize() > 1) {
        // Processing order must not depend on the order of the marks.
        std::stable_sort(dirty.begin(), dirty.end(), [](const hkpSimulationIsland* x, const hkpSimulationIsland* y) {
            if (!x || !y)
                return !x && y;
            return islandsFirstUid(x) < islandsFirstUid(y);
        });
        for (int i = 0; i < dirty.getSize(); ++i) {
            if (dirty[i])
                dirty[i]->dirtyListIndex = hkUint32(i);
        }
    }
    // Islands whose move was refused for memory are kept at the front, below `held`, for the next cleanup; they
    // are not taken again in this one, which would loop as long as memory stays short.
    int held = 0;
    while (dirty.getSize() > held) {
        hkpSimulationIsland* island = dirty.back();
        dirty.popBack();
        if (!island)
            continue;
        island->dirtyListIndex = HK_ISLAND_NOT_LISTED;
        if (island->actionsNeedCompaction) {
            int kept = 0;
            for (int i = 0; i < island->actions.getSize(); ++i) {
                if (island->actions[i])
                    island->actions[kept++] = island->actions[i];
            }
            island->actions.setSize(kept);
            island->actionsNeedCompaction = 0;
        }
        if (island->wantsActive != island->isInActiveList) {
            const bool moved =
                island->wantsActive ? activateIsland(world, island, true) : deactivateIsland(world, island);
            if (!moved)
                islandsHoldDirty(dirty, island, held++);
        }
    }
}

bool hkpWorldOperationUtil::activateIsland(hkpWorld* world, hkpSimulationIsland* island, bool allowMerge) {
    hkArray<hkpSimulationIsland*>& active = world->activeSimulationIslands;
    if (active.reserve(active.getSize() + 1) != HK_SUCCESS) {
        HK_ERROR(ISLANDS_MEMORY_ERROR, "activateIsland: island of " << island->entities.getSize()
                                                                      << " entities left asleep: memory ran out");
        return false;
    }
    islandsSwapRemove(world->inactiveSimulationIslands, island);
    island->storageIndex = hkUint32(world->activeSimulationIslands.getSize());
    world->activeSimulationIslands.pushBack(island);
    island->timeSinceLastHighFrequencyCheck = 0.0f;
    island->timeSinceLastLowFrequencyCheck = 0.0f;
    island->isInActiveList = 1;

    const hkpSolverInfo& solver = world->solverInfo;
    for (hkpEntity* entity : island->entities) {
        hkpMotion* m = entity->getMotion();
        hkMotionStateSetTimeInfo(0.0f, 0.0f, m->motionState);
        m->deactivationNumInactiveFrames[0] = 0;
        m->deactivationNumInactiveFrames[1] = 0;
        m->setDeactivationSelectBits(solver.deactivationSelectFlags[0], solver.deactivationSelectFlags[1],
                                     solver.deactivationFrameCounter);
    }
    hkpWorldAgentUtil::warpTime(island, island->deactivationTime, world->stepInfo.startTime, *world->collisionInput);

    // A listener may move the island's entities elsewhere; then this island is no longer ours to touch.
    hkpEntity* first = island->entities.isEmpty() ? nullptr : island->entities[0];
    if (first)
        first->addReference();
    hkpFireIslandActivated(world, island);
    if (first) {
        const bool left = first->simulationIsland != island;
        first->removeReference();
        if (left)
            return true;
    }

    if (allowMerge) {
        const int extra = std::max(island->numConstraints + 3, island->entities.getSize() + 1);
        if (hkpSimulationIsland* sparse = findSparseIsland(world->activeSimulationIslands, world, extra, island)) {
            mergeIslands(world, sparse, island);
            return true;
        }
    }
    islandsPromoteActive(world, island);
    return true;
}

bool hkpWorldOperationUtil::deactivateIsland(hkpWorld* world, hkpSimulationIsland* island) {
    if (!hkpIslandEntitiesCanDeactivate(island->entities.begin(), island->entities.getSize())) {
        island->wantsActive = 1;
        return true;
    }
    hkArray<hkpSimulationIsland*>& inactive = world->inactiveSimulationIslands;
    if (inactive.reserve(inactive.getSize() + 1) != HK_SUCCESS) {
        HK_ERROR(ISLANDS_MEMORY_ERROR, "deactivateIsland: island of " << island->entities.getSize()
                                                                        << " entities left awake: memory ran out");
        return false;
    }
    const int index = world->inactiveSimulationIslands.getSize();
    world->inactiveSimulationIslands.pushBack(island);
    islandsSwapRemove(world->activeSimulationIslands, island);
    island->isInActiveList = 0;
    island->storageIndex = hkUint32(index);

    const hkReal time = world->stepInfo.startTime;
    island->deactivationTime = time;
    for (hkpEntity* entity : island->entities) {
        hkpMotion* m = entity->getMotion();
        hkMotionStateCollapseToTime(time, m->motionState);
        m->setLinearVelocity(hkVector4::getZero());
        m->setAngularVelocity(hkVector4::getZero());
    }
    hkpFireIslandDeactivated(world, island);
    return true;
}

void hkpWorldOperationUtil::splitIsland(hkpSimulationIsland* island, hkpWorld* world,
                                        hkArray<hkpSimulationIsland*>& list, hkArray<hkpEntity*>* oldEntities) {
    const int n = island->entities.getSize();
    IslandsScratch<int> parents(n);
    hkUnionFind unionFind(parents.array, n);
    // Scratch that cannot be had (the array reports it) leaves the island whole and asks again for the next step.
    auto postpone = [island] { island->splitRequested = 1; };
    if (unionFind.getNumElements() < n)
        return postpone();
    if (island->isFullyConnected(unionFind, parents.array)) {
        island->sparse = 0;
        return;
    }
    IslandsScratch<int> sizes(n);
    if (unionFind.assignGroups(sizes.array) != HK_SUCCESS)
        return postpone();
    const hkArray<int>& groupOf = parents.array;
    int numGroups = sizes.array.getSize();

    IslandsScratch<int> moving(numGroups);
    IslandsScratch<int> groupSparse(numGroups);
    IslandsScratch<int> map(numGroups);
    if (moving.array.setSize(numGroups) != HK_SUCCESS || groupSparse.array.setSize(numGroups) != HK_SUCCESS ||
        map.array.setSize(numGroups) != HK_SUCCESS)
        return postpone();
    for (int g = 0; g < numGroups; ++g)
        moving.array[g] = 0;
    for (int i = 0; i < n; ++i) {
        if (islandsEntityIsMoving(world, island->entities[i]))
            moving.array[groupOf[i]] = 1;
    }

    for (int g = 0; g < numGroups; ++g)
        groupSparse.array[g] = 0;

    if (island->sparse) {
        if (!world->wantDeactivation)
            return;
        bool anyMoving = false;
        for (int g = 0; g < numGroups; ++g)
            anyMoving = anyMoving || moving.array[g];
        if (anyMoving) {
            // The moving groups stay together as the sparse rest; each sleeping group becomes its own island.
            int next = 1;
            for (int g = 0; g < numGroups; ++g)
                map.array[g] = moving.array[g] ? 0 : next++;
            if (unionFind.reindex(map.array, next, sizes.array) != HK_SUCCESS)
                return postpone();
            numGroups = next;
            for (int g = 0; g < numGroups; ++g)
                groupSparse.array[g] = g == 0 ? 1 : 0;
            if (numGroups == 1)
                return;
        }
    } else if (world->minDesiredIslandSize != 0) {
        const hkInt64 minSize = world->minDesiredIslandSize;
        IslandsScratch<int> weight(numGroups);
        if (weight.array.setSize(numGroups) != HK_SUCCESS)
            return postpone();
        for (int g = 0; g < numGroups; ++g)
            weight.array[g] = 0;
        for (int i = 0; i < n; ++i)
            weight.array[groupOf[i]] += islandsMasterWeight(island->entities[i]);
        for (int g = 0; g < numGroups; ++g) {
            if (world->wantDeactivation && !moving.array[g])
                weight.array[g] = -1;
            map.array[g] = -1;
        }
        // Small moving groups are gathered until they come near the desired size, so that islands stay few.
        int next = 0;
        for (int g = 0; g < numGroups; ++g) {
            if (map.array[g] != -1)
                continue;
            const int id = next++;
            map.array[g] = id;
            hkInt64 w = weight.array[g];
            if (w < 0)
                continue;
            bool took = false;
            for (int h = g + 1; h < numGroups && w + 10 < minSize; ++h) {
                const int v = weight.array[h];
                if (map.array[h] != -1 || v < 0 || w + v >= minSize)
                    continue;
                map.array[h] = id;
                w += v;
                took = true;
            }
            groupSparse.array[id] = took ? 1 : 0;
        }
        if (unionFind.reindex(map.array, next, sizes.array) != HK_SUCCESS)
            return postpone();
        numGroups = next;
    }

    const int biggest = unionFind.moveBiggestGroupToIndexZero(sizes.array);
    std::swap(groupSparse.array[0], groupSparse.array[biggest]);
    if (numGroups == 1) {
        island->sparse = groupSparse.array[0] ? 1 : 0;
        return;
    }

    // Everything the move needs is had before the first entity moves: a move stopped halfway would lose entities.
    IslandsScratch<hkpSimulationIsland*> islands(numGroups);
    IslandsScratch<hkpEntity*> oldList(n);
    IslandsScratch<hkpAction*> oldActions(island->actions.getSize());
    if (islands.array.reserve(numGroups) != HK_SUCCESS || oldList.array.reserve(n) != HK_SUCCESS ||
        oldActions.array.reserve(island->actions.getSize()) != HK_SUCCESS ||
        list.reserve(list.getSize() + numGroups - 1) != HK_SUCCESS)
        return postpone();
    islands.array.pushBack(island);
    for (int g = 1; g < numGroups; ++g) {
        hkpSimulationIsland* created = new hkpSimulationIsland(world);
        if (created && created->entities.reserveExactly(sizes.array[g]) != HK_SUCCESS) {
            delete created;
            created = nullptr;
        }
        if (!created) {
            for (int made = 1; made < islands.array.getSize(); ++made)
                delete islands.array[made];
            return postpone();
        }
        created->sparse = groupSparse.array[g] ? 1 : 0;
        islands.array.pushBack(created);
    }
    IslandsAgentMovePlan agentMove(numGroups, island->agentTrack.sectors.getSize());
    IslandsScratch<hkpSimulationIsland*> actionTargets(island->actions.getSize());
    if (!agentMove.prepare(world, island, groupOf, numGroups, n - sizes.array[0], islands.array) ||
        !islandsPlanActions(world, island, groupOf, islands.array, actionTargets.array)) {
        for (int made = 1; made < numGroups; ++made)
            delete islands.array[made];
        return postpone();
    }
    island->sparse = groupSparse.array[0] ? 1 : 0;
    for (int g = 1; g < numGroups; ++g) {
        islands.array[g]->storageIndex = hkUint32(list.getSize());
        list.pushBack(islands.array[g]);
    }

    // The island's list is refilled from the start, in the old order.
    for (hkpEntity* e : island->entities)
        oldList.array.pushBack(e);
    if (oldEntities) {
        oldEntities->clear();
        for (hkpEntity* e : island->entities)
            oldEntities->pushBack(e);
    }
    island->entities.clear();
    for (int i = 0; i < n; ++i) {
        hkpEntity* e = oldList.array[i];
        hkpSimulationIsland* target = islands.array[groupOf[i]];
        target->addEntity(e);
        if (target != island)
            islandsMoveConstraints(e, island, target);
    }

    for (hkpAction* action : island->actions)
        oldActions.array.pushBack(action);
    island->actions.clear();
    for (int i = 0; i < oldActions.array.getSize(); ++i) {
        if (oldActions.array[i])
            actionTargets.array[i]->addAction(oldActions.array[i]);
    }

    world->enterModifyConstraintSection();
    agentMove.moveAgents(world, island);
    world->leaveModifyConstraintSection();

    hkArray<hkpAgentNnSector*>& sectorList = island->agentTrack.sectors;
    if (sectorList.ownsStorage()) {
        int bound = 1;
        while (bound <= sectorList.getSize() + 3)
            bound <<= 1;
        if (sectorList.getCapacity() > bound)
            sectorList.reserveExactly(bound);
    }

    for (int g = 1; g < numGroups; ++g)
        islands.array[g]->splitCheckCounter = static_cast<hkUint8>(island->splitCheckCounter + g);
}

void hkpWorldOperationUtil::splitSimulationIsland(hkpWorld* world, hkpSimulationIsland* island) {
    // The single island of a world without islands holds every moving entity, connected or not.
    if (!world->wantSimulationIslands)
        return;
    const bool wasActive = island->isInActiveList != 0;
    island->splitRequested = 0;
    hkArray<hkpSimulationIsland*>& list = islandsListOf(world, island);
    const int firstNew = list.getSize();
    splitIsland(island, world, list);
    for (int i = firstNew; i < list.getSize(); ++i) {
        hkpSimulationIsland* created = list[i];
        created->isInActiveList = wasActive ? 1 : 0;
        created->wantsActive = wasActive ? 1 : 0;
        if (wasActive && !island->wantsActive)
            markIslandInactive(world, created);
        created->splitCheckCounter = static_cast<hkUint8>(island->splitCheckCounter + (i - firstNew));
    }
}

void hkpWorldOperationUtil::splitSimulationIslands(hkpWorld* world) {
    if (!world->wantSimulationIslands)
        return;
    hkArray<hkpSimulationIsland*>& active = world->activeSimulationIslands;
    for (int i = active.getSize() - 1; i >= 0; --i) {
        if (active[i]->splitRequested)
            splitSimulationIsland(world, active[i]);
    }
}

void hkpWorldOperationUtil::addConstraintToIslandAndFire(hkpWorld* world, hkpConstraintInstance* constraint) {
    hkpAddConstraintToIsland(world, constraint);
    if (constraint->owner)
        hkpFireConstraintAddedOnWorld(world, constraint);
}

void hkpWorldOperationUtil::removeConstraintAndFire(hkpWorld* world, hkpConstraintInstance* constraint) {
    if (!world->constraintListeners.isEmpty())
        hkpFireConstraintRemovedOnWorld(world, constraint);
    hkpRemoveConstraintFromIsland(constraint);
}

hkpConstraintInstance* hkpWorldOperationUtil::addConstraintImmediately(hkpWorld* world,
                                                                       hkpConstraintInstance* constraint,
                                                                       bool fireCallbacks) {
    world->lockCriticalOperations();
    hkpAddConstraintToIsland(world, constraint);
    // A refused constraint has no owner: nobody is told and the caller gets null.
    const bool added = constraint->owner != nullptr;
    if (added && fireCallbacks)
        hkpFireConstraintAddedOnWorld(world, constraint);
    world->unlockAndAttemptToExecutePendingOperations();
    return added ? constraint : nullptr;
}

void hkpRemoveConstraintImmediately(hkpWorld* world, hkpConstraintInstance* constraint, bool fireCallbacks) {
    const bool wasLocked = world->areCriticalOperationsLocked();
    if (!wasLocked)
        world->lockCriticalOperations();
    static_cast<hkpSimulationIsland*>(constraint->owner)->splitRequested = 1;
    if (fireCallbacks && !world->constraintListeners.isEmpty())
        hkpFireConstraintRemovedOnWorld(world, constraint);
    hkpRemoveConstraintFromIsland(constraint);
    if (!wasLocked)
        world->unlockAndAttemptToExecutePendingOperations();
}
