#pragma once
// A group of entities that may act on each other through contacts, constraints and actions: integrated, solved,
// collided and deactivated as one. The world files each island in its active or inactive list (storageIndex is
// the position there) and, while its states disagree or its actions need compaction, on its dirty list.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Thread/MultiThreadCheck/hkMultiThreadCheck.h"
#include "Dynamics/Constraint/hkpConstraintOwner.h"
#include "agents/Machine/Nn/hkpAgentNnTrack.h"

class hkUnionFind;
class hkpAction;
class hkpConstraintInstance;
struct hkpConstraintInfo;
struct hkpConstraintInternal;
class hkpEntity;
class hkpWorld;

// An island's storageIndex or dirtyListIndex when it is in no such list.
inline constexpr hkUint32 HK_ISLAND_NOT_LISTED = 0xFFFFFFFFu;

// The most entities a moving island holds. An entity keeps its place in its island in 16 bits, and the solver numbers
// an island's body records from 1 in 16 bits: place 65,534 is the last that both can name. (The fixed island is never
// solved; its entities are found by search once their stored place no longer names them.)
inline constexpr int HK_ISLAND_MAX_ENTITIES = 65535;
// Reported when an add or a merge would put more than HK_ISLAND_MAX_ENTITIES entities into one moving island: the
// entity is not added, the two islands stay apart (and an agent, constraint or action that needed them joined is not
// made, nor a fixed body made moving whose actions and constraints would join them).
inline constexpr int HK_ISLAND_FULL_ERROR = 0x7A0D3E5B;

class hkpSimulationIsland : public hkpConstraintOwner {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    // Active and wanting to stay so, on no list, no constraints, no entities.
    explicit hkpSimulationIsland(hkpWorld* world);
    ~hkpSimulationIsland() override;
    hkpSimulationIsland(const hkpSimulationIsland&) = delete;
    hkpSimulationIsland& operator=(const hkpSimulationIsland&) = delete;

    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    // Constraint changes made while the world is locked, with the world's constraint listeners told.
    void addConstraintToLockedIsland(hkpConstraintInstance* constraint) override;
    void removeConstraintFromLockedIsland(hkpConstraintInstance* constraint) override;
    // ORs the bits into the constraint record's callback requests.
    void addCallbackRequest(hkpConstraintInstance* constraint, int request) override;

    // The entity's storageIndex becomes its place in entities.
    void addEntity(hkpEntity* entity);
    // The last entity fills the gap; the island may have fallen apart, so it asks for a split check.
    void removeEntity(hkpEntity* entity);
    void addAction(hkpAction* action);
    // The slot keeps a null until the dirty-list pass compacts the array. The action must be in the island.
    void removeAction(hkpAction* action);
    // Folds the other island's constraint figures into this one's.
    void mergeConstraintInfo(const hkpSimulationIsland& other);

    // Unites, in the caller's union-find over the entity indices (parents is its array), every two non-fixed entities
    // joined by an agent, a master constraint or an action; true as soon as one group holds every entity, and true
    // too when the union-find covers fewer than every entity (its array could not grow): no split on a partial answer.
    bool isFullyConnected(hkUnionFind& checkConnectivityOut, const hkArray<int>& parents);
    // Adds a constraint's solver figures to the island and to its internal record (when it has one).
    static void addConstraintInfo(hkpSimulationIsland* island, hkpConstraintInternal* internal,
                                  const hkpConstraintOwnerInfo& info);
    // Takes a constraint's solver figures out of the island and out of its internal record (nothing without one).
    // The largest schema stays: it only bounds the solver buffer's split, and another constraint may still hold it.
    void subtractConstraintInfo(hkpConstraintInstance* constraint, const hkpConstraintInfo& info);

    bool isInActiveListFlag() const { return isInActiveList != 0; }

    hkpWorld* world;
    hkInt32 numConstraints;
    // Full width, unlike the entity's stored 16-bit index: a world may hold more than 65,535 islands.
    hkUint32 storageIndex;   // HK_ISLAND_NOT_LISTED: in no list (the fixed island, or one leaving)
    hkUint32 dirtyListIndex; // HK_ISLAND_NOT_LISTED: not on the dirty list
    hkUint8 splitCheckCounter;
    // Flag byte 1: the island may have fallen apart / holds entities only to reach the world's desired size /
    // holds null action slots. Each a 2-bit field holding 0 or 1.
    hkUint8 splitRequested : 2;
    hkUint8 sparse : 2;
    hkUint8 actionsNeedCompaction : 2;
    hkUint8 unusedFlags1 : 2; // kept 0, so the flag bytes read the same everywhere
    // Flag byte 2: which list the island is in, and which it should be in.
    hkUint8 isInActiveList : 2;
    hkUint8 wantsActive : 2;
    hkUint8 unusedFlags2 : 4; // kept 0
    hkMultiThreadCheck multiThreadCheck;
    // Cleared at construction and on activation; nothing reads them.
    hkReal timeSinceLastHighFrequencyCheck;
    hkReal timeSinceLastLowFrequencyCheck;
    hkArray<hkpAction*> actions;
    hkReal deactivationTime; // the step start time at which the island went to sleep (s)
    hkArray<hkpEntity*> entities;
    hkpAgentNnTrack agentTrack;

private:
    hkpEntity* m_inPlaceEntities[1];
};
