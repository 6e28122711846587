#pragma once
// What the pair and constraint filters read of entities, constraints and the world. Those classes belong to the
// dynamics library, which sits above the collision library and so cannot be included here: it installs these
// functions when it starts (tests install doubles). Filters that meet no entity need none of them.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Types/hkBaseTypes.h"

class hkpConstraintCollisionFilter;
class hkpConstraintInstance;
class hkpEntity;
class hkpLinkedCollidable;
class hkpWorld;
struct hkpAgentNnEntry;

struct hkpFilterWorldAccess {
    // The root collidable of the entity (its broad-phase handle carries the serial the pair keys are made of).
    const hkpLinkedCollidable* (*getCollidable)(const hkpEntity* entity) = nullptr;
    // Null while the entity is in no world.
    hkpWorld* (*getWorld)(const hkpEntity* entity) = nullptr;
    // The entity's constraints, master entries first, then slave entries.
    int (*getNumConstraints)(const hkpEntity* entity) = nullptr;
    hkpConstraintInstance* (*getConstraint)(const hkpEntity* entity, int index) = nullptr;
    // The type of the constraint's data (11 is a contact constraint) and its two entities (index 0 or 1).
    int (*getConstraintType)(const hkpConstraintInstance* constraint) = nullptr;
    hkpEntity* (*getConstraintEntity)(const hkpConstraintInstance* constraint, int index) = nullptr;
    // The entities of every active island, then of every inactive one, in island order.
    void (*getIslandEntities)(const hkpWorld* world, hkArray<hkpEntity*>& entitiesOut) = nullptr;
    int (*getCriticalOperationsLockCount)(const hkpWorld* world) = nullptr;
    // Raise and lower the world's critical-operations lock; lowering it to 0 runs the operations queued meanwhile
    // unless the world blocks them.
    void (*lockCriticalOperations)(hkpWorld* world) = nullptr;
    void (*unlockCriticalOperations)(hkpWorld* world) = nullptr;
    // Queues the constraint filter's deferred step (runConstraintCallback with the flag) until the lock is gone.
    void (*queueConstraintFilterOperation)(hkpWorld* world, hkpConstraintCollisionFilter* filter,
                                           hkpConstraintInstance* constraint, hkBool flag) = nullptr;
    // Removes the agent of a track entry from its island, with the entry's time-of-impact events.
    void (*removeCollisionAgentAndToiEvents)(hkpAgentNnEntry* entry) = nullptr;
    // Creates the pair's agent when the boxes overlap, the filter allows the pair and none joins them yet.
    void (*updateCollisionFilterOnEntityPair)(hkpWorld* world, hkpEntity* a, hkpEntity* b) = nullptr;

    // Whether the way from an entity to its collidable is installed (all the pair filter needs), and whether
    // everything is (what the constraint filter needs). Filters called without it report an Error and change
    // nothing.
    bool canReachEntities() const { return getCollidable != nullptr; }
    bool canReachWorlds() const;

    static hkpFilterWorldAccess& get();
};
