#pragma once
// Stand-ins for the world, its objects and their constraints, which the dynamics library will provide: enough for
// the collision filters and casters. An object double owns a linked collidable whose owner offset leads back to
// it and a motion state whose transform places it; a world double counts its critical-operations lock, queues the
// constraint filter's deferred steps and records what the filter asks of it.
#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Collide/Agent/hkpAgentNnEntry.h"
#include "Collide/Filter/Constraint/hkpConstraintCollisionFilter.h"
#include "Collide/Filter/hkpFilterWorldAccess.h"
#include "Common/Base/Math/SweptTransform/hkMotionState.h"

#include <utility>
#include <vector>

struct WorldDouble;
struct ConstraintDouble;

struct WorldObjectDouble {
    WorldObjectDouble(const hkpShape* shape, const hkTransform& transform,
                      int type = hkpTypedBroadPhaseHandle::BROAD_PHASE_ENTITY)
        : collidable(shape, &motionState.transform, type) {
        motionState.transform = transform;
        collidable.ownerOffset =
            static_cast<hkInt8>(reinterpret_cast<char*>(this) - reinterpret_cast<char*>(&collidable));
    }
    WorldObjectDouble(const WorldObjectDouble&) = delete;

    hkpEntity* asEntity() { return reinterpret_cast<hkpEntity*>(this); }
    static WorldObjectDouble* of(const hkpEntity* entity) {
        return const_cast<WorldObjectDouble*>(reinterpret_cast<const WorldObjectDouble*>(entity));
    }

    WorldDouble* world = nullptr;
    hkpLinkedCollidable collidable;
    // The constraints this object is the first entity of, then those it is the second of.
    std::vector<ConstraintDouble*> masterConstraints;
    std::vector<ConstraintDouble*> slaveConstraints;
    hkMotionState motionState;
};

struct ConstraintDouble {
    // Attached to both entities, as the world attaches a constraint it adds.
    ConstraintDouble(WorldObjectDouble& a, WorldObjectDouble& b, int dataType = 0) : type(dataType), entities{&a, &b} {
        a.masterConstraints.push_back(this);
        b.slaveConstraints.push_back(this);
    }
    hkpConstraintInstance* asInstance() { return reinterpret_cast<hkpConstraintInstance*>(this); }
    static ConstraintDouble* of(const hkpConstraintInstance* c) {
        return const_cast<ConstraintDouble*>(reinterpret_cast<const ConstraintDouble*>(c));
    }

    int type;
    WorldObjectDouble* entities[2];
};

struct WorldDouble {
    struct QueuedOperation {
        hkpConstraintCollisionFilter* filter;
        hkpConstraintInstance* constraint;
        hkBool flag;
    };

    hkpWorld* asWorld() { return reinterpret_cast<hkpWorld*>(this); }
    static WorldDouble* of(const hkpWorld* world) {
        return const_cast<WorldDouble*>(reinterpret_cast<const WorldDouble*>(world));
    }
    void add(WorldObjectDouble& object, bool active = true) {
        object.world = this;
        (active ? activeIslandEntities : inactiveIslandEntities).push_back(&object);
    }
    // Lowers the lock; at 0 the queued operations run unless blocked.
    void unlock() {
        if (--criticalOperationsLockCount != 0 || blockExecutingPendingOperations)
            return;
        std::vector<QueuedOperation> run;
        run.swap(pendingOperations);
        for (const QueuedOperation& op : run)
            op.filter->runConstraintCallback(op.constraint, op.flag);
    }

    int criticalOperationsLockCount = 0;
    bool blockExecutingPendingOperations = false;
    std::vector<QueuedOperation> pendingOperations;
    std::vector<WorldObjectDouble*> activeIslandEntities;
    std::vector<WorldObjectDouble*> inactiveIslandEntities;
    // What the filter asked for, with the lock count at the time.
    std::vector<std::pair<hkpAgentNnEntry*, int>> removedAgents;
    std::vector<std::pair<std::pair<hkpEntity*, hkpEntity*>, int>> pairUpdates;
};

// Links an agent entry into both objects' collision-entry lists, as the island track does for a new agent.
inline void linkAgentEntryDouble(hkpAgentNnEntry& entry, WorldObjectDouble& a, WorldObjectDouble& b) {
    entry.collidableA = &a.collidable;
    entry.collidableB = &b.collidable;
    entry.indexInA = static_cast<hkUint16>(a.collidable.collisionEntries.getSize());
    entry.indexInB = static_cast<hkUint16>(b.collidable.collisionEntries.getSize());
    a.collidable.collisionEntries.pushBack({&entry, &b.collidable});
    b.collidable.collisionEntries.pushBack({&entry, &a.collidable});
}

inline void unlinkAgentEntryDouble(hkpAgentNnEntry& entry) {
    for (hkpLinkedCollidable* c : {entry.collidableA, entry.collidableB}) {
        auto& list = c->collisionEntries;
        for (int i = 0; i < list.getSize(); ++i)
            if (list[i].agentEntry == &entry) {
                list.removeAt(i);
                break;
            }
    }
}

// Installs the doubles as what the filters read of the world, for the scope's life.
class FilterWorldAccessScope {
public:
    FilterWorldAccessScope() : m_previous(hkpFilterWorldAccess::get()) {
        hkpFilterWorldAccess& a = hkpFilterWorldAccess::get();
        a.getCollidable = [](const hkpEntity* e) -> const hkpLinkedCollidable* {
            return &WorldObjectDouble::of(e)->collidable;
        };
        a.getWorld = [](const hkpEntity* e) -> hkpWorld* {
            WorldDouble* w = WorldObjectDouble::of(e)->world;
            return w ? w->asWorld() : nullptr;
        };
        a.getNumConstraints = [](const hkpEntity* e) {
            const WorldObjectDouble* o = WorldObjectDouble::of(e);
            return int(o->masterConstraints.size() + o->slaveConstraints.size());
        };
        a.getConstraint = [](const hkpEntity* e, int i) {
            WorldObjectDouble* o = WorldObjectDouble::of(e);
            const int masters = int(o->masterConstraints.size());
            return (i < masters ? o->masterConstraints[i] : o->slaveConstraints[i - masters])->asInstance();
        };
        a.getConstraintType = [](const hkpConstraintInstance* c) { return ConstraintDouble::of(c)->type; };
        a.getConstraintEntity = [](const hkpConstraintInstance* c, int i) {
            return ConstraintDouble::of(c)->entities[i]->asEntity();
        };
        a.getIslandEntities = [](const hkpWorld* w, hkArray<hkpEntity*>& out) {
            for (auto* list : {&WorldDouble::of(w)->activeIslandEntities, &WorldDouble::of(w)->inactiveIslandEntities})
                for (WorldObjectDouble* o : *list)
                    out.pushBack(o->asEntity());
        };
        a.getCriticalOperationsLockCount = [](const hkpWorld* w) {
            return WorldDouble::of(w)->criticalOperationsLockCount;
        };
        a.lockCriticalOperations = [](hkpWorld* w) { WorldDouble::of(w)->criticalOperationsLockCount++; };
        a.unlockCriticalOperations = [](hkpWorld* w) { WorldDouble::of(w)->unlock(); };
        a.queueConstraintFilterOperation = [](hkpWorld* w, hkpConstraintCollisionFilter* f, hkpConstraintInstance* c,
                                              hkBool flag) {
            WorldDouble::of(w)->pendingOperations.push_back({f, c, flag});
        };
        a.removeCollisionAgentAndToiEvents = [](hkpAgentNnEntry* entry) {
            WorldDouble* w =
                WorldObjectDouble::of(reinterpret_cast<const hkpEntity*>(reinterpret_cast<char*>(entry->collidableA) +
                                                                         entry->collidableA->ownerOffset))
                    ->world;
            w->removedAgents.push_back({entry, w->criticalOperationsLockCount});
            unlinkAgentEntryDouble(*entry);
        };
        a.updateCollisionFilterOnEntityPair = [](hkpWorld* w, hkpEntity* x, hkpEntity* y) {
            WorldDouble::of(w)->pairUpdates.push_back({{x, y}, WorldDouble::of(w)->criticalOperationsLockCount});
        };
    }
    ~FilterWorldAccessScope() { hkpFilterWorldAccess::get() = m_previous; }
    FilterWorldAccessScope(const FilterWorldAccessScope&) = delete;
    FilterWorldAccessScope& operator=(const FilterWorldAccessScope&) = delete;

private:
    hkpFilterWorldAccess m_previous;
};
