#pragma once
// What world objects read of their world: the critical-operations lock with its queue of deferred operations,
// the property lock, the deactivation select state and the collision dispatcher. The world's stepping, islands
// and broad phase build on this record.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"
#include "Dynamics/World/hkpSolverInfo.h"
#include "Dynamics/World/hkpWorldOperation.h"

class hkCriticalSection;
class hkpCollisionDispatcher;

class hkpWorld : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    hkpWorld();
    // Frees the blocks of operations still queued.
    ~hkpWorld() override;

    bool areCriticalOperationsLocked() const { return criticalOperationsLockCount != 0; }
    void lockCriticalOperations() { ++criticalOperationsLockCount; }
    // Lowers the lock; at 0 the queued operations run in queue order (an operation may queue more).
    void unlockAndAttemptToExecutePendingOperations();
    // Keeps the record until the lock is gone.
    void queueOperation(const hkpWorldOperation::BaseOperation& operation);
    int getNumPendingOperations() const { return pendingOperations.getSize(); }

    int criticalOperationsLockCount = 0;
    hkCriticalSection* propertyMasterLock = nullptr;
    hkpCollisionDispatcher* collisionDispatcher = nullptr;
    hkBool shouldActivateOnRigidBodyTransformChange = true;
    hkReal minDesiredIslandSize = 64.0f;
    hkpSolverInfo solverInfo;
    hkArray<hkpWorldOperation::BaseOperation> pendingOperations;
};
