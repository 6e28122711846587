#pragma once
// The world's queue of operations asked for while its critical operations were locked. Records run in queueing
// order when the last lock goes (island merges first); per-body operations wait in a list of their own that only
// the outermost unlock runs. While a record waits the queue holds references on the objects it names, and the
// batch arrays and boxes it names are the queue's own copies.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Object/hkReferencedObject.h"
#include "Dynamics/World/hkpWorldOperation.h"

class hkpEntity;
class hkpWorld;

// An operation on one body, run after the world's queue has drained.
class hkpBodyOperation : public hkReferencedObject {
public:
    virtual void execute(hkpEntity* entity, hkBool* result) = 0;
};

// An object whose call is deferred until the world is unlocked.
class hkpDeferredObject : public hkReferencedObject {
public:
    virtual void invoke(int argument) = 0;
};

// 64-bit: two pointers and two 32-bit words.
struct hkpBodyOperationEntry {
    hkpEntity* entity;
    hkpBodyOperation* operation;
    hkUint32 priority; // higher runs first among one entity's entries
    hkUint32 hint;     // kept for the caller, never read
};
static_assert(sizeof(hkpBodyOperationEntry) == 24, "a body operation entry is two pointers and two words");

class hkpWorldOperationQueue {
public:
    HK_DECLARE_PLAIN_CLASS_ALLOCATOR(HK_MEMORY_CLASS_WORLD)

    explicit hkpWorldOperationQueue(hkpWorld* world);
    // Records still waiting are dropped without running: their references are released and their copies and
    // blocks freed, so the objects they name do not leak.
    ~hkpWorldOperationQueue();

    hkpWorldOperationQueue(const hkpWorldOperationQueue&) = delete;
    hkpWorldOperationQueue& operator=(const hkpWorldOperationQueue&) = delete;

    void queueOperation(const hkpWorldOperation::BaseOperation& operation);
    // Merges first, then every record in order; work a record queues runs before the next record.
    void executeAllPending();
    void queueBodyOperation(hkpEntity* entity, hkpBodyOperation* operation, hkUint32 priority, hkUint32 hint);
    // By entity uid, and by descending priority on one entity; entries queued meanwhile run in a further pass.
    void executeAllPendingBodyOperations();
    // Only the island merges that first contacts asked for, leaving every other record waiting.
    void executeContactMerges();
    // Every island merge, leaving every other record waiting.
    void executeIslandMerges();

    hkArray<hkpWorldOperation::BaseOperation> operations;
    hkpWorld* world;
    hkArray<hkpWorldOperation::BaseOperation> islandMerges;
    hkArray<hkpBodyOperationEntry> bodyOperations;

private:
    void executeMergesOf(hkArray<hkpWorldOperation::BaseOperation>& merges);
    void executeOperation(hkpWorldOperation::BaseOperation& operation);
};
