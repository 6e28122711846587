/*
 * Stores changes to a world as records and runs them later, when they may be applied. Queueing
 * takes references to the objects a record names, and copies its pointer array if it is a batch;
 * running or destroying the queue gives them back. Ordinary operations run in order, island merges
 * wait in a list of their own and run ahead of them, and body operations have a third list with
 * its own sorted run. Because the world can change between queueing and running, many records
 * check their objects again before acting. Lists and reference counts are handled under the lock
 * on all reference counts, which nested calls here take again.
 */
#include "Dynamics/World/Util/hkpWorldOperationQueue.h"

#include "Collide/Filter/Constraint/hkpConstraintCollisionFilter.h"
#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Phantom/hkpPhantom.h"
#include "Dynamics/World/Simulation/hkpSimulation.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "constraints/Instance/hkpConstraintInstance.h"

#include <algorithm>
#include <cstring>

using namespace hkpWorldOperation;

// Starts with all bytes zero, so a caller sets just the fields its type reads: an untouched second
// object or block is null and is skipped on release.
hkpWorldOperation::BaseOperation hkpWorldOperation::makeOperation(Type type) {
    BaseOperation op;
    std::memset(static_cast<void*>(&op), 0, sizeof(op));
    op.type = type;
    return op;
}

namespace {

// A type that uses op.batch must be listed here, because taking and releasing references treats
// the rest as records with a single object. The phantom batches must also be in the next function,
// which decides the element type.
bool worldOperationQueueIsBatch(int type) {
    return type == WORLD_OP_ADD_ENTITY_BATCH || type == WORLD_OP_REMOVE_ENTITY_BATCH ||
           type == WORLD_OP_ADD_PHANTOM_BATCH || type == WORLD_OP_REMOVE_PHANTOM_BATCH ||
           type == WORLD_OP_REINTEGRATE_AND_RECOLLIDE;
}

bool worldOperationQueueIsPhantomBatch(int type) {
    return type == WORLD_OP_ADD_PHANTOM_BATCH || type == WORLD_OP_REMOVE_PHANTOM_BATCH;
}

// Types whose record may hold a counted object in second. Leaving one out would let that object be
// deleted while the record waits.
bool worldOperationQueueHasTwoObjects(int type) {
    return type == WORLD_OP_SET_SHAPE || type == WORLD_OP_UPDATE_FILTER_ON_ENTITY_PAIR ||
           type == WORLD_OP_MERGE_ISLANDS || type == WORLD_OP_CONSTRAINT_FILTER_CALLBACK;
}

// The types whose record names a thread-memory block that the run (or the queue's end) gives back.
int worldOperationQueueBlockBytes(int type) {
    // These sizes must equal the sizes the blocks were allocated with, as the thread memory is
    // told the size again when a block is freed.
    switch (type) {
    case WORLD_OP_UPDATE_PHANTOM_BROAD_PHASE:
    case WORLD_OP_ACTIVATE_REGION:
        return AABB_BLOCK_BYTES;
    case WORLD_OP_SET_POSITION_AND_ROTATION:
    case WORLD_OP_APPLY_POINT_IMPULSE:
        return VECTOR_BLOCK_BYTES;
    default:
        return 0;
    }
}

// A region record has no object and keeps its box in op.block; the other types with a block keep
// it beside the object, in op.objects.
void* worldOperationQueueBlock(const BaseOperation& op) {
    return op.type == WORLD_OP_ACTIVATE_REGION ? op.block : op.objects.block;
}

void worldOperationQueueFreeBlock(void* block, int nbytes) {
    if (block)
        hkThreadMemory::getInstance().deallocateChunk(block, nbytes, HK_MEMORY_CLASS_BASE);
}

// The size of the batch's pointer array: three members take 24 bytes with 8-byte pointers.
// Allocation and release both compute it from count, so count must not change in between.
int worldOperationQueueBatchBytes(const BaseOperation& op) {
    return static_cast<int>(op.batch.count * sizeof(void*));
}

// Takes the record's references (and copies) as it enters the list; the caller's lock on the counts is held.
void worldOperationQueueTakeReferences(BaseOperation& op) {
    const int type = op.type;
    // Leaves early for types outside the range and for the two that name no object. A region
    // record's block needs no work here: the record takes over the caller's block.
    if (type < WORLD_OP_ADD_ENTITY || type > WORLD_OP_OBJECT_CALL || type == WORLD_OP_UPDATE_FILTER_ON_WORLD ||
        type == WORLD_OP_ACTIVATE_REGION)
        return;
    if (worldOperationQueueIsBatch(type)) {
        const hkUint32 n = op.batch.count;
        // The caller's array may be gone by the time the record runs, so the record gets its own
        // copy, and the pointer in the record is redirected to it below.
        void* copy =
            hkThreadMemory::getInstance().allocateChunk(worldOperationQueueBatchBytes(op), HK_MEMORY_CLASS_BASE);
        if (worldOperationQueueIsPhantomBatch(type)) {
            hkpPhantom** phantoms = static_cast<hkpPhantom**>(copy);
            for (hkUint32 i = 0; i < n; ++i) {
                phantoms[i] = op.batch.phantoms[i];
                phantoms[i]->addReferenceUnlocked();
            }
            op.batch.phantoms = phantoms;
        } else {
            hkpEntity** entities = static_cast<hkpEntity**>(copy);
            for (hkUint32 i = 0; i < n; ++i) {
                entities[i] = op.batch.entities[i];
                entities[i]->addReferenceUnlocked();
            }
            op.batch.entities = entities;
        }
        return;
    }
    // The first object may not be null for these types; it is used without a check here, and again
    // on release.
    op.objects.object->addReferenceUnlocked();
    // The second object may be null: a shape set to none.
    if (worldOperationQueueHasTwoObjects(type) && op.objects.second)
        op.objects.second->addReferenceUnlocked();
    if (type == WORLD_OP_UPDATE_PHANTOM_BROAD_PHASE) {
        // The box is copied because the caller keeps its own. The other block types are not
        // copied: their blocks must come from thread memory in the matching size, and the record
        // frees them.
        void* box = hkThreadMemory::getInstance().allocateChunk(AABB_BLOCK_BYTES, HK_MEMORY_CLASS_BASE);
        std::memcpy(box, op.objects.block, AABB_BLOCK_BYTES);
        op.objects.block = box;
    }
}

// Gives back everything the record holds: references, the batch copy and its block. Under the count lock.
void worldOperationQueueReleaseRecord(const BaseOperation& op) {
    // Mirrors worldOperationQueueTakeReferences, so a new type must be handled the same way in
    // both. It fits a record that has run as well as one dropped unrun.
    const int type = op.type;
    if (type < WORLD_OP_ADD_ENTITY || type > WORLD_OP_OBJECT_CALL)
        return;
    // This comes before the test for types without objects, because a region record has no object
    // but does own a block.
    if (const int blockBytes = worldOperationQueueBlockBytes(type))
        worldOperationQueueFreeBlock(worldOperationQueueBlock(op), blockBytes);
    if (type == WORLD_OP_UPDATE_FILTER_ON_WORLD || type == WORLD_OP_ACTIVATE_REGION)
        return;
    if (worldOperationQueueIsBatch(type)) {
        // Runs over the full count, including members that the run moved to the back and left out;
        // each of them got a reference when queued.
        for (hkUint32 i = 0; i < op.batch.count; ++i) {
            if (worldOperationQueueIsPhantomBatch(type))
                op.batch.phantoms[i]->removeReferenceUnlocked();
            else
                op.batch.entities[i]->removeReferenceUnlocked();
        }
        worldOperationQueueFreeBlock(op.batch.entities, worldOperationQueueBatchBytes(op));
        return;
    }
    if (worldOperationQueueHasTwoObjects(type) && op.objects.second)
        op.objects.second->removeReferenceUnlocked();
    op.objects.object->removeReferenceUnlocked();
}

hkpEntity* worldOperationQueueEntity(const BaseOperation& op) {
    // The cast goes down through hkpWorldObject without a check at run time, so the record's type
    // must guarantee that the object is an entity. The phantom and body helpers rest on the same
    // rule.
    return static_cast<hkpEntity*>(static_cast<hkpWorldObject*>(op.objects.object));
}

hkpPhantom* worldOperationQueuePhantom(const BaseOperation& op) {
    return static_cast<hkpPhantom*>(static_cast<hkpWorldObject*>(op.objects.object));
}

hkpRigidBody* worldOperationQueueBody(const BaseOperation& op) {
    return static_cast<hkpRigidBody*>(worldOperationQueueEntity(op));
}

// The velocity and impulse records wake the body first.
hkpMotion* worldOperationQueueWokenMotion(const BaseOperation& op) {
    // Waking comes before the motion is fetched, so the change is applied to a body that is
    // already active.
    hkpRigidBody* body = worldOperationQueueBody(op);
    body->activate();
    return body->getMotion();
}

hkVector4 worldOperationQueueVector(const BaseOperation& op) {
    return hkVector4(op.vector.vector[0], op.vector.vector[1], op.vector.vector[2], 0.0f);
}

hkVector4 worldOperationQueueBlockVector(const BaseOperation& op, int index) {
    // A block holds vectors of four reals one after another, so index 1 starts at real 4.
    const hkReal* b = static_cast<const hkReal*>(op.objects.block) + 4 * index;
    return hkVector4(b[0], b[1], b[2], b[3]);
}

// A merge key: the storage index of the entity's island (an entity that lost its island sorts first).
hkUint32 worldOperationQueueIslandIndex(const hkReferencedObject* object) {
    const hkpEntity* e = static_cast<const hkpEntity*>(static_cast<const hkpWorldObject*>(object));
    // The value 0 is shared with the island stored at index 0. That affects the order alone, as
    // the merge itself checks world and islands again.
    return e->simulationIsland ? e->simulationIsland->storageIndex : 0;
}

// Compares the first entity's island, then the second's. Pairs with keys (4,3), (2,5) and (4,1)
// sort to (2,5), (4,1), (4,3).
bool worldOperationQueueMergeLess(const BaseOperation& a, const BaseOperation& b) {
    const hkUint32 a0 = worldOperationQueueIslandIndex(a.objects.object);
    const hkUint32 b0 = worldOperationQueueIslandIndex(b.objects.object);
    if (a0 != b0)
        return a0 < b0;
    return worldOperationQueueIslandIndex(a.objects.second) < worldOperationQueueIslandIndex(b.objects.second);
}

// A batch member that a record before this one already put into a world (adds) or took out of this one (removes)
// moves behind the kept front part, order kept, so the batch does only the rest; the record still releases all.
template <typename T, typename Keep> int worldOperationQueueKeepMembers(T** members, hkUint32 count, Keep keep) {
    // For an add of A, B, C where A is already in a world, the array becomes B, C, A and the
    // result is 2. The array is only reordered, so every reference can still be released.
    return static_cast<int>(std::stable_partition(members, members + count, keep) - members);
}

// Groups the operations by entity in uid order, which does not depend on addresses, and puts the
// higher priority first within one entity: uid 7 with priorities 1 and 5 runs 5, then 1.
bool worldOperationQueueBodyLess(const hkpBodyOperationEntry& a, const hkpBodyOperationEntry& b) {
    if (a.entity == b.entity)
        return a.priority > b.priority;
    return a.entity->uid < b.entity->uid;
}

} // namespace

hkpWorldOperationQueue::hkpWorldOperationQueue(hkpWorld* w) : world(w) {}

hkpWorldOperationQueue::~hkpWorldOperationQueue() {
    // Whatever is still waiting is released without being run. Body operations hold two references
    // each, on the operation and on the entity.
    hkReferencedObject::lockAll();
    for (const BaseOperation& op : operations)
        worldOperationQueueReleaseRecord(op);
    for (const BaseOperation& op : islandMerges)
        worldOperationQueueReleaseRecord(op);
    for (const hkpBodyOperationEntry& entry : bodyOperations) {
        entry.operation->removeReferenceUnlocked();
        entry.entity->removeReferenceUnlocked();
    }
    hkReferencedObject::unlockAll();
}

void hkpWorldOperationQueue::queueOperation(const BaseOperation& operation) {
    hkReferencedObject::lockAll();
    const int type = operation.type;
    if (type == WORLD_OP_ADD_REFERENCE || type == WORLD_OP_REMOVE_REFERENCE) {
        // Done at once, even while the world is locked: nothing waits in the list and nothing is counted.
        if (type == WORLD_OP_ADD_REFERENCE)
            operation.objects.object->addReferenceUnlocked();
        else
            operation.objects.object->removeReferenceUnlocked();
        hkReferencedObject::unlockAll();
        return;
    }
    // Merges and ordinary operations raise the same count, so the world knows there is work
    // whichever list it sits in.
    ++world->pendingOperationsCount;
    // A local copy, because taking references may redirect the array or block pointer; the
    // caller's record stays as it was.
    BaseOperation record = operation;
    worldOperationQueueTakeReferences(record);
    // The world's count stays raised for a merge, so the unlock that follows runs it.
    if (type == WORLD_OP_MERGE_ISLANDS)
        islandMerges.pushBack(record);
    else
        operations.pushBack(record);
    hkReferencedObject::unlockAll();
}

void hkpWorldOperationQueue::executeIslandMerges() {
    hkReferencedObject::lockAll();
    executeMergesOf(islandMerges);
    hkReferencedObject::unlockAll();
}

void hkpWorldOperationQueue::executeMergesOf(hkArray<BaseOperation>& merges) {
    // Sorting brings merges of the same islands together. The keys are read from the islands as
    // they are now and go out of date as merging proceeds.
    if (merges.getSize() > 1)
        std::sort(merges.begin(), merges.end(), worldOperationQueueMergeLess);
    // Highest key first; a merge may queue further merges, so the size is read again each time.
    while (!merges.isEmpty()) {
        // Copied and popped before the merge runs: a merge that queues another one may move the
        // list's storage, and a reference into it would then dangle.
        const BaseOperation op = merges.back();
        merges.popBack();
        hkpEntity* a = worldOperationQueueEntity(op);
        hkpEntity* b = static_cast<hkpEntity*>(static_cast<hkpWorldObject*>(op.objects.second));
        // An earlier merge or removal may have settled this pair already. Both entities must still
        // be in this world, neither may be fixed, and their islands must still differ.
        if (a->world == world && b->world == world && a->getMotion()->type != hkpMotion::MOTION_FIXED &&
            b->getMotion()->type != hkpMotion::MOTION_FIXED && a->simulationIsland != b->simulationIsland)
            hkpMergeIslandsOrPart(world, a, b);
        // Released whether or not the merge was carried out. The references had to last until here
        // because the checks above read both entities.
        worldOperationQueueReleaseRecord(op);
    }
}

// Runs just the merges queued for contacts and leaves the others waiting in their original order.
void hkpWorldOperationQueue::executeContactMerges() {
    hkReferencedObject::lockAll();
    hkArray<BaseOperation> contactMerges;
    int kept = 0;
    for (const BaseOperation& op : islandMerges) {
        if (op.bytes[0] == hkpWorldOperation::MERGE_FOR_CONTACT)
            contactMerges.pushBack(op);
        else
            islandMerges[kept++] = op;
    }
    // The list is cut to its new length before merging starts, since a merge may queue others into
    // islandMerges and a later cut would lose them.
    islandMerges.setSize(kept);
    executeMergesOf(contactMerges);
    hkReferencedObject::unlockAll();
}

// Applies one record but releases nothing; the caller does that afterwards. Where a case tests the
// world, a record that no longer applies is dropped silently, for instance the second of two
// queued removals of one entity.
void hkpWorldOperationQueue::executeOperation(BaseOperation& op) {
    switch (op.type) {
    case WORLD_OP_ADD_ENTITY: {
        hkpEntity* e = worldOperationQueueEntity(op);
        // Adds need an entity that is in no world at all, whereas removals need one that is in
        // this world.
        if (!e->world)
            world->addEntity(e, static_cast<hkpEntityActivation>(op.objects.value));
        break;
    }
    case WORLD_OP_REMOVE_ENTITY: {
        hkpEntity* e = worldOperationQueueEntity(op);
        if (e->world == world)
            world->removeEntity(e);
        break;
    }
    case WORLD_OP_UPDATE_ENTITY_BROAD_PHASE: {
        hkpEntity* e = worldOperationQueueEntity(op);
        if (e->world == world)
            hkpWorldOperationUtil::updateEntityBP(world, e);
        break;
    }
    case WORLD_OP_SET_MOTION_TYPE:
        worldOperationQueueBody(op)->setMotionType(op.bytes[0], op.bytes[1], op.bytes[2]);
        break;
    case WORLD_OP_SET_SHAPE:
        // A null second object is passed on as a null shape.
        static_cast<hkpWorldObject*>(op.objects.object)->setShape(static_cast<const hkpShape*>(op.objects.second));
        break;
    case WORLD_OP_ADD_ENTITY_BATCH: {
        // Only the first n members are handed to the world. The record's count stays as it is,
        // since the release needs it for the references and the size of the array.
        const int n = worldOperationQueueKeepMembers(op.batch.entities, op.batch.count,
                                                     [](const hkpEntity* e) { return !e->world; });
        world->addEntityBatch(op.batch.entities, n, static_cast<hkpEntityActivation>(op.batch.mode));
        break;
    }
    case WORLD_OP_REMOVE_ENTITY_BATCH: {
        const int n = worldOperationQueueKeepMembers(op.batch.entities, op.batch.count,
                                                     [this](const hkpEntity* e) { return e->world == world; });
        world->removeEntityBatch(op.batch.entities, n);
        break;
    }
    case WORLD_OP_ADD_PHANTOM: {
        hkpPhantom* p = worldOperationQueuePhantom(op);
        if (!p->world)
            world->addPhantom(p);
        break;
    }
    case WORLD_OP_REMOVE_PHANTOM: {
        hkpPhantom* p = worldOperationQueuePhantom(op);
        if (p->world == world)
            world->removePhantom(p);
        break;
    }
    case WORLD_OP_ADD_PHANTOM_BATCH: {
        const int n = worldOperationQueueKeepMembers(op.batch.phantoms, op.batch.count,
                                                     [](const hkpPhantom* p) { return !p->world; });
        world->addPhantomBatch(op.batch.phantoms, n);
        break;
    }
    case WORLD_OP_REMOVE_PHANTOM_BATCH: {
        const int n = worldOperationQueueKeepMembers(op.batch.phantoms, op.batch.count,
                                                     [this](const hkpPhantom* p) { return p->world == world; });
        world->removePhantomBatch(op.batch.phantoms, n);
        break;
    }
    case WORLD_OP_UPDATE_PHANTOM_BROAD_PHASE: {
        hkpPhantom* p = worldOperationQueuePhantom(op);
        // The box used here is the record's own copy, made at queueing.
        if (p->world == world)
            p->updateBroadPhase(*static_cast<const hkAabb*>(op.objects.block));
        break;
    }
    case WORLD_OP_UPDATE_FILTER_ON_ENTITY:
        world->updateCollisionFilterOnEntity(worldOperationQueueEntity(op),
                                             static_cast<hkpUpdateCollisionFilterOnEntityMode>(op.bytes[0]),
                                             static_cast<hkpUpdateCollectionFilterMode>(op.bytes[1]));
        break;
    case WORLD_OP_UPDATE_FILTER_ON_ENTITY_PAIR:
        world->updateCollisionFilterOnEntityPair(
            worldOperationQueueEntity(op), static_cast<hkpEntity*>(static_cast<hkpWorldObject*>(op.objects.second)));
        break;
    case WORLD_OP_UPDATE_FILTER_ON_PHANTOM:
        world->updateCollisionFilterOnPhantom(worldOperationQueuePhantom(op),
                                              static_cast<hkpUpdateCollectionFilterMode>(op.bytes[0]));
        break;
    case WORLD_OP_UPDATE_FILTER_ON_WORLD:
        world->updateCollisionFilterOnWorld(static_cast<hkpUpdateCollisionFilterOnWorldMode>(op.bytes[0]),
                                            static_cast<hkpUpdateCollectionFilterMode>(op.bytes[1]));
        break;
    case WORLD_OP_BODY_MOVED:
        worldOperationQueueBody(op)->updateAfterMove();
        break;
    case WORLD_OP_REINTEGRATE_AND_RECOLLIDE: {
        // Entities that left the world are swapped behind the kept front part, which alone is recollided.
        hkpEntity** entities = op.batch.entities;
        int kept = static_cast<int>(op.batch.count);
        // Walking backwards means the member swapped into place i was already checked. With A, X,
        // B, Y where X and Y have left, Y stays last, X changes places with B, and A, B remain
        // with kept at 2. Order is not preserved in general.
        for (int i = kept - 1; i >= 0; --i) {
            if (entities[i]->world != world)
                std::swap(entities[i], entities[--kept]);
        }
        if (kept != 0)
            world->simulation->reintegrateAndRecollideEntities(entities, kept, world, op.batch.mode);
        break;
    }
    case WORLD_OP_SET_POSITION_AND_ROTATION: {
        // The block's first vector is the position, and its second holds the four components of
        // the rotation.
        const hkVector4 r = worldOperationQueueBlockVector(op, 1);
        worldOperationQueueBody(op)->setPositionAndRotationNow(worldOperationQueueBlockVector(op, 0),
                                                               hkQuaternion(r(0), r(1), r(2), r(3)));
        break;
    }
    case WORLD_OP_SET_LINEAR_VELOCITY:
        worldOperationQueueWokenMotion(op)->setLinearVelocity(worldOperationQueueVector(op));
        break;
    case WORLD_OP_SET_ANGULAR_VELOCITY:
        worldOperationQueueWokenMotion(op)->setAngularVelocity(worldOperationQueueVector(op));
        break;
    case WORLD_OP_APPLY_LINEAR_IMPULSE:
        worldOperationQueueWokenMotion(op)->applyLinearImpulse(worldOperationQueueVector(op));
        break;
    case WORLD_OP_APPLY_POINT_IMPULSE:
        // The block stores these two in the opposite order to the call's parameters: vector 1 is
        // the first argument and vector 0 the second.
        worldOperationQueueWokenMotion(op)->applyPointImpulse(worldOperationQueueBlockVector(op, 1),
                                                              worldOperationQueueBlockVector(op, 0));
        break;
    case WORLD_OP_APPLY_ANGULAR_IMPULSE:
        worldOperationQueueWokenMotion(op)->applyAngularImpulse(worldOperationQueueVector(op));
        break;
    case WORLD_OP_ACTIVATE_ENTITY:
        worldOperationQueueEntity(op)->activate();
        break;
    case WORLD_OP_DEACTIVATE_ENTITY: {
        hkpEntity* e = worldOperationQueueEntity(op);
        if (e->world == world)
            e->deactivate();
        break;
    }
    case WORLD_OP_ACTIVATE_REGION:
        world->activateRegion(*static_cast<const hkAabb*>(op.block));
        break;
    case WORLD_OP_OBJECT_CALL:
        // The value stored at queueing is handed back to the object, so one object can tell
        // several deferred calls apart.
        static_cast<hkpDeferredObject*>(op.objects.object)->invoke(static_cast<int>(op.objects.value));
        break;
    case WORLD_OP_ADD_CONSTRAINT: {
        auto* c = static_cast<hkpConstraintInstance*>(op.objects.object);
        hkpEntity* b = c->getEntityB();
        // The constraint must have no owner yet and its first entity must be in this world. A
        // second entity is optional, but if there is one it must be in this world too.
        if (!c->owner && c->getEntityA()->world == world && (!b || b->world == world))
            world->addConstraint(c);
        break;
    }
    case WORLD_OP_REMOVE_CONSTRAINT: {
        auto* c = static_cast<hkpConstraintInstance*>(op.objects.object);
        if (c->owner)
            world->removeConstraint(c);
        break;
    }
    case WORLD_OP_ADD_ACTION: {
        auto* a = static_cast<hkpAction*>(op.objects.object);
        if (a->world)
            break;
        hkArray<hkpEntity*> entities;
        a->getEntities(entities);
        // One entity outside this world is enough to drop the whole add. An action that lists no
        // entities passes the test and is added.
        bool allHere = true;
        for (const hkpEntity* e : entities)
            allHere = allHere && e->world == world;
        if (allHere)
            world->addAction(a);
        break;
    }
    case WORLD_OP_REMOVE_ACTION: {
        auto* a = static_cast<hkpAction*>(op.objects.object);
        if (a->island)
            world->removeAction(a);
        break;
    }
    case WORLD_OP_CONSTRAINT_FILTER_CALLBACK:
        // The first byte serves as a flag for the filter: any value but zero counts as true.
        static_cast<hkpConstraintCollisionFilter*>(op.objects.object)
            ->runConstraintCallback(static_cast<hkpConstraintInstance*>(op.objects.second), op.bytes[0] != 0);
        break;
    default:
        // References and island merges never reach this switch.
        break;
    }
}

void hkpWorldOperationQueue::executeAllPending() {
    hkReferencedObject::lockAll();
    // The waiting records move to a local list, so whatever they queue lands in an empty one and
    // can be told apart from the rest of this run.
    hkArray<BaseOperation> running;
    running.swap(operations);
    ++world->pendingOperationQueueCount;

    // Merges go first, so the records below find the islands already joined.
    executeIslandMerges();

    // If the list is A, B and A queues C, the order is A, C, B: C runs in a nested call, during
    // which pendingOperationQueueCount is one higher, and B follows when that returns.
    for (int i = 0; i < running.getSize(); ++i) {
        executeOperation(running[i]);
        // Released after it has run, because the record's references keep its objects alive during
        // the operation.
        worldOperationQueueReleaseRecord(running[i]);
        // Consequences of this record run before the next one.
        if (!operations.isEmpty())
            executeAllPending();
    }

    // Keep the larger storage for the next run.
    if (operations.isEmpty() && running.getCapacity() > operations.getCapacity())
        running.swap(operations);
    // After the swap this list holds records that have been run and released; left in place, they
    // would run and be released a second time.
    operations.clear();
    --world->pendingOperationQueueCount;
    hkReferencedObject::unlockAll();
}

void hkpWorldOperationQueue::queueBodyOperation(hkpEntity* entity, hkpBodyOperation* operation, hkUint32 priority,
                                                hkUint32 hint) {
    hkReferencedObject::lockAll();
    ++world->pendingBodyOperationsCount;
    // The entry names both objects by plain pointer, and the two references taken next keep them
    // alive until the batch that runs them is done.
    bodyOperations.pushBack(hkpBodyOperationEntry{entity, operation, priority, hint});
    entity->addReferenceUnlocked();
    operation->addReferenceUnlocked();
    hkReferencedObject::unlockAll();
}

void hkpWorldOperationQueue::executeAllPendingBodyOperations() {
    // An operation may queue more body operations while it runs; those form a new batch, sorted by
    // itself, and the loop goes on until a pass leaves none behind.
    while (!bodyOperations.isEmpty()) {
        hkArray<hkpBodyOperationEntry> running;
        running.swap(bodyOperations);
        // The count covers waiting entries, so it starts again at zero now that they have been
        // taken out, and rises with those queued during the run.
        world->pendingBodyOperationsCount = 0;
        // Makes room in the emptied list for entries queued during the run: a capacity of 0
        // becomes 16, and 10 would become 20.
        if (bodyOperations.getCapacity() < 16)
            bodyOperations.reserveExactly(std::max(2 * bodyOperations.getCapacity(), 16));
        // The stable sort keeps entries with the same entity and priority in the order they were
        // queued.
        if (running.getSize() > 1)
            std::stable_sort(running.begin(), running.end(), worldOperationQueueBodyLess);
        for (const hkpBodyOperationEntry& entry : running) {
            hkBool result = false;
            entry.operation->execute(entry.entity, &result);
        }
        // References are dropped after the whole batch, not entry by entry, so an entity stays
        // alive for its later entries. This function takes the lock for the release alone, not
        // while the operations execute.
        hkReferencedObject::lockAll();
        for (const hkpBodyOperationEntry& entry : running) {
            entry.operation->removeReferenceUnlocked();
            entry.entity->removeReferenceUnlocked();
        }
        hkReferencedObject::unlockAll();
    }
}
