/*
 * Checks what happens to world operations that are asked for while the world is locked: they wait
 * as records in a queue and run once the lock is let go. The usual path is to lock, call
 * operations that change nothing yet, call unlockAndAttemptToExecutePendingOperations and then
 * look at the result. Reference counts matter throughout, because a waiting record holds the
 * objects it names and must release them whether it runs, finds nothing to do or is destroyed. A
 * body from makeBody has one reference of the test's, and being in a world adds one. Order is read
 * from logs and from uids, which follow the order of joining.
 */
#include "Dynamics/World/Util/hkpWorldOperationQueue.h"

#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Dynamics/Phantom/hkpAabbPhantom.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "support/WorldTestContext.h"

#include <functional>
#include <string>
#include <vector>

namespace {

class WorldOperationQueueTest : public WorldTestContext {};

// Adds one further body from the first entity-added call it sees.
struct QueueTestAddingListener : hkpEntityListener {
    hkpWorld* world = nullptr;
    hkpEntity* toAdd = nullptr;
    // A marker that is never dereferenced. It differs from null, so finding null later proves that
    // the callback ran and that addEntity returned null.
    hkpEntity* resultOfAdd = reinterpret_cast<hkpEntity*>(1);
    void entityAddedCallback(hkpEntity*) override {
        if (hkpEntity* e = toAdd) {
            // Cleared before the add, because this callback runs again when the added body joins
            // and must then do nothing.
            toAdd = nullptr;
            resultOfAdd = world->addEntity(e);
        }
    }
};

// A deferred call that writes its name into a log when it runs.
struct QueueTestCall : hkpDeferredObject {
    std::vector<std::string>* log = nullptr;
    std::string name;
    std::function<void()> then;
    // The entry is written before the follow-up runs, so whatever that logs comes after it. The
    // log pointer is not checked and must be set before the call can run.
    void invoke(int argument) override {
        log->push_back(name + ":" + std::to_string(argument));
        if (then)
            then();
    }
};

struct QueueTestBodyOperation : hkpBodyOperation {
    std::vector<std::string>* log = nullptr;
    std::string name;
    void execute(hkpEntity* entity, hkBool* result) override {
        // The flag has to arrive as false for each operation; it is left as it is, and the
        // operations queued after this one still run.
        EXPECT_FALSE(*result);
        log->push_back(name + "@" + std::to_string(entity->uid));
    }
};

// Counts the deletions of the entities it listens to.
struct QueueTestDeletionListener : hkpEntityListener {
    int deleted = 0;
    void entityDeletedCallback(hkpEntity*) override { ++deleted; }
};

// Adding a calls the listener while the world is locked, so the inner add of b is only recorded
// and returns null. The record runs before the outer call returns, which is why b is in the world
// and the queue is empty right after it.
TEST_F(WorldOperationQueueTest, AnEntityAddedFromAnAddedListenerJoinsWhenTheOuterAddReturns) {
    hkpWorld* world = makeWorld();
    hkpRigidBody* a = makeBody();
    hkpRigidBody* b = makeBody();
    QueueTestAddingListener listener;
    listener.world = world;
    listener.toAdd = b;
    world->addEntityListener(&listener);

    EXPECT_EQ(world->addEntity(a), a);
    EXPECT_EQ(listener.resultOfAdd, nullptr);
    EXPECT_EQ(b->world, world);
    // Consecutive uids show that b joined directly after a.
    EXPECT_EQ(b->uid, a->uid + 1);
    EXPECT_EQ(world->pendingOperations->operations.getSize(), 0);
    world->removeEntityListener(&listener);
}

// Both adds are accepted while locked, since the body is not in the world yet when either is
// queued. The first record to run puts it there; the second finds it there and only lets go.
TEST_F(WorldOperationQueueTest, ASecondQueuedAddOfTheSameEntityOnlyReleasesItsReference) {
    hkpWorld* world = makeWorld();
    hkpRigidBody* body = makeBody();
    world->lockCriticalOperations();
    EXPECT_EQ(world->addEntity(body), nullptr);
    EXPECT_EQ(world->addEntity(body), nullptr);
    // One reference of the test's and one for each of the two records.
    EXPECT_EQ(body->getReferenceCount(), 3);
    EXPECT_EQ(world->pendingOperationsCount, 2);
    EXPECT_EQ(body->world, nullptr);

    world->unlockAndAttemptToExecutePendingOperations();
    EXPECT_EQ(body->world, world);
    // The test's and the world's.
    EXPECT_EQ(body->getReferenceCount(), 2);
    // A second real add could have left the body in two islands.
    EXPECT_EQ(world->activeSimulationIslands.getSize(), 1);
}

// The records first and second are queued in that order, and first queues nested while it runs.
// Work started by a record has to finish before the next one, so nested overtakes second.
TEST_F(WorldOperationQueueTest, WorkQueuedByAQueuedOperationRunsBeforeTheNextRecord) {
    hkpWorld* world = makeWorld();
    std::vector<std::string> log;
    auto* first = new QueueTestCall;
    auto* nested = new QueueTestCall;
    auto* second = new QueueTestCall;
    first->log = nested->log = second->log = &log;
    first->name = "first";
    nested->name = "nested";
    second->name = "second";
    // Queued while the first record runs, under a lock that lets go without running the queue itself.
    first->then = [&] {
        // The lock makes the call below a record instead of running it on the spot.
        world->lockCriticalOperations();
        world->applyDeferredObjectOperation(nested, 3);
        world->unlockCriticalOperations();
    };

    world->lockCriticalOperations();
    EXPECT_EQ(world->applyDeferredObjectOperation(first, 1), first);
    world->applyDeferredObjectOperation(second, 2);
    // The records hold their own references, so the test can drop its own before anything has run.
    // From here the queue alone keeps these two objects alive.
    first->removeReference();
    second->removeReference();
    EXPECT_TRUE(log.empty());
    world->unlockAndAttemptToExecutePendingOperations();
    EXPECT_EQ(log, (std::vector<std::string>{"first:1", "nested:3", "second:2"}));
    // Kept until now because the hook uses the pointer while the queue runs.
    nested->removeReference();
}

// A reference record takes effect even under the lock and leaves no trace in the list or in the
// counter.
TEST_F(WorldOperationQueueTest, ReferenceRecordsActAtOnceAndAreNeverListed) {
    hkpWorld* world = makeWorld();
    hkpRigidBody* body = makeBody();
    world->lockCriticalOperations();
    const int pending = world->pendingOperationsCount;
    struct Case {
        hkpWorldOperation::Type type;
        int referencesAfter;
    };
    // The two cases share one body and build on each other: 1 goes to 2 and back to 1. In the
    // opposite order the removal would drop the test's only reference.
    for (const Case& c :
         {Case{hkpWorldOperation::WORLD_OP_ADD_REFERENCE, 2}, Case{hkpWorldOperation::WORLD_OP_REMOVE_REFERENCE, 1}}) {
        hkpWorldOperation::BaseOperation op = hkpWorldOperation::makeOperation(c.type);
        op.objects.object = body;
        world->queueOperation(op);
        EXPECT_EQ(body->getReferenceCount(), c.referencesAfter) << int(c.type);
        EXPECT_EQ(world->pendingOperations->operations.getSize(), 0) << int(c.type);
        EXPECT_EQ(world->pendingOperationsCount, pending) << int(c.type);
    }
    world->unlockAndAttemptToExecutePendingOperations();
}

// Merges wait in a list of their own that is worked off first. The call is queued before them and
// still finds both bodies in one island.
TEST_F(WorldOperationQueueTest, AMergeQueuedLastRunsBeforeEveryOtherRecord) {
    hkpWorld* world = makeWorld();
    hkpRigidBody* a = makeBody();
    hkpRigidBody* b = makeBody();
    world->addEntity(a);
    world->addEntity(b);
    // Without two islands to begin with, the merge would prove nothing.
    ASSERT_NE(a->simulationIsland, b->simulationIsland);

    std::vector<std::string> log;
    auto* call = new QueueTestCall;
    call->log = &log;
    // Reads the islands at the moment the record runs, which is what tells the order of the two
    // lists.
    call->then = [&] { log.push_back(a->simulationIsland == b->simulationIsland ? "merged" : "apart"); };
    world->lockCriticalOperations();
    world->applyDeferredObjectOperation(call, 0);
    call->removeReference();
    hkpMergeIslandsOfEntities(world, a, b);
    // The same pair again: the second finds one island and does nothing.
    hkpMergeIslandsOfEntities(world, b, a);
    // Both requests are kept: the repeated pair is not sorted out when it is queued but when it
    // runs.
    EXPECT_EQ(world->pendingOperations->islandMerges.getSize(), 2);
    world->unlockAndAttemptToExecutePendingOperations();

    EXPECT_EQ(log, (std::vector<std::string>{":0", "merged"}));
    EXPECT_EQ(world->activeSimulationIslands.getSize(), 1);
    // Back to the test's and the world's reference, so the merge that had nothing to do released
    // its bodies as well.
    EXPECT_EQ(a->getReferenceCount(), 2);
    EXPECT_EQ(b->getReferenceCount(), 2);
}

// Operations are grouped by entity in ascending uid, and priority only decides within one entity.
TEST_F(WorldOperationQueueTest, BodyOperationsRunByUidAndByDescendingPriorityOnOneEntity) {
    hkpWorld* world = makeWorld();
    hkpRigidBody* low = makeBody();
    hkpRigidBody* high = makeBody();
    world->addEntity(low);
    world->addEntity(high);

    std::vector<std::string> log;
    struct Entry {
        hkpEntity* entity;
        const char* name;
        hkUint32 priority;
    };
    // Mixed so that neither the queueing order nor priority alone gives the expected log. By
    // priority alone h9 would come first, but low joined earlier and has the smaller uid, so l5,
    // l2 and l0 run before h9 and h1.
    const Entry entries[] = {{high, "h1", 1}, {low, "l2", 2}, {high, "h9", 9}, {low, "l5", 5}, {low, "l0", 0}};
    world->lockCriticalOperations();
    for (const Entry& e : entries) {
        auto* op = new QueueTestBodyOperation;
        op->log = &log;
        op->name = e.name;
        world->queueBodyOperation(e.entity, op, e.priority, 0);
        // The queue holds the operation from here on.
        op->removeReference();
    }
    EXPECT_EQ(world->pendingBodyOperationsCount, 5);
    // The test's, the world's and one for each of the two operations queued on it.
    EXPECT_EQ(high->getReferenceCount(), 4);
    world->unlockAndAttemptToExecutePendingOperations();

    const std::string l = std::to_string(low->uid), h = std::to_string(high->uid);
    EXPECT_EQ(log, (std::vector<std::string>{"l5@" + l, "l2@" + l, "l0@" + l, "h9@" + h, "h1@" + h}));
    EXPECT_EQ(world->pendingBodyOperationsCount, 0);
    EXPECT_EQ(high->getReferenceCount(), 2);
}

TEST_F(WorldOperationQueueTest, GuardsTurnStaleRecordsIntoReleases) {
    hkpWorld* world = makeWorld();
    hkpRigidBody* inWorld = makeBody();
    hkpRigidBody* outside = makeBody();
    world->addEntity(inWorld);
    world->lockCriticalOperations();
    // This body was never in the world. The call answers false, and by the time the queue has run
    // the body must be unchanged.
    EXPECT_FALSE(world->removeEntity(outside));
    inWorld->requestDeactivation();
    world->removeEntity(inWorld);
    // Removed by the record before: the deactivation no longer finds it in the world.
    world->unlockAndAttemptToExecutePendingOperations();
    EXPECT_EQ(inWorld->world, nullptr);
    EXPECT_EQ(outside->world, nullptr);
    // Just the test's references remain. The world's hold on this body went with the removal, and
    // the records have let go of both bodies.
    EXPECT_EQ(inWorld->getReferenceCount(), 1);
    EXPECT_EQ(outside->getReferenceCount(), 1);
}

// A box phantom that also gives its collidable a motion, as a shape phantom would.
struct QueueTestPhantom : hkpAabbPhantom {
    QueueTestPhantom() : hkpAabbPhantom(hkAabb(hkVector4(-1.0f, -1.0f, -1.0f), hkVector4(1.0f, 1.0f, 1.0f))) {}
    hkMotionState* getMotionState() override { return &state; }
    hkMotionState state;
};

// A batch waits while single records before it move some of its members: when it runs, a member already in a
// world is not added again and one that left is not removed again; the others are, and every reference goes.
TEST_F(WorldOperationQueueTest, BatchRecordsSkipMembersThatAnEarlierRecordMoved) {
    struct Case {
        const char* name;
        bool phantoms;
        bool adds;
    };
    for (const Case c : {Case{"entities added", false, true}, Case{"entities removed", false, false},
                         Case{"phantoms added", true, true}, Case{"phantoms removed", true, false}}) {
        SCOPED_TRACE(c.name);
        hkpWorld* world = makeWorld();
        hkpWorldObject* objects[3];
        // Made with new and not through makeBody, so the test holds the one reference itself and
        // releases it at the end.
        for (hkpWorldObject*& o : objects)
            o = c.phantoms ? static_cast<hkpWorldObject*>(new QueueTestPhantom())
                           : new hkpRigidBody(hkpRigidBodyCinfo());
        // Both arms are cast to void because a conditional expression needs arms of matching type
        // and the two calls return different ones.
        auto add = [&](hkpWorldObject* o) {
            c.phantoms ? (void)world->addPhantom(static_cast<hkpPhantom*>(o))
                       : (void)world->addEntity(static_cast<hkpEntity*>(o));
        };
        auto remove = [&](hkpWorldObject* o) {
            c.phantoms ? world->removePhantom(static_cast<hkpPhantom*>(o))
                       : (void)world->removeEntity(static_cast<hkpEntity*>(o));
        };
        // Runs before the lock, so for the removing cases the three members are really in the
        // world when the batch is queued.
        if (!c.adds) {
            for (hkpWorldObject* o : objects)
                add(o);
        }
        world->lockCriticalOperations();
        // The middle member moves first, through a record of its own.
        c.adds ? add(objects[1]) : remove(objects[1]);
        if (c.phantoms) {
            // An array of base pointers cannot be passed as an array of derived ones, so each
            // member is cast. The array ends with this block, before the queue runs, so the record
            // has to keep its own copy of the pointers.
            hkpPhantom* batch[3] = {static_cast<hkpPhantom*>(objects[0]), static_cast<hkpPhantom*>(objects[1]),
                                    static_cast<hkpPhantom*>(objects[2])};
            c.adds ? world->addPhantomBatch(batch, 3) : world->removePhantomBatch(batch, 3);
        } else {
            hkpEntity* batch[3] = {static_cast<hkpEntity*>(objects[0]), static_cast<hkpEntity*>(objects[1]),
                                   static_cast<hkpEntity*>(objects[2])};
            c.adds ? world->addEntityBatch(batch, 3) : world->removeEntityBatch(batch, 3);
        }
        world->unlockAndAttemptToExecutePendingOperations();

        for (hkpWorldObject* o : objects) {
            EXPECT_EQ(o->getWorld(), c.adds ? world : nullptr);
            // In a world it is the test's and the world's reference, outside just the test's. A
            // record that skipped a member without releasing it would leave one more.
            EXPECT_EQ(o->getReferenceCount(), c.adds ? 2 : 1);
        }
        if (c.phantoms) {
            EXPECT_EQ(world->phantoms.getSize(), c.adds ? 3 : 0);
        } else if (c.adds) {
            // Each member once, and in the batch's order after the one added on its own.
            EXPECT_EQ(objects[0]->getWorld(), world);
            // The middle member joins first through its own record. If it gets uid 7, the batch
            // then gives 8 to the first member and 9 to the last.
            EXPECT_EQ(static_cast<hkpEntity*>(objects[2])->uid, static_cast<hkpEntity*>(objects[0])->uid + 1);
            EXPECT_GT(static_cast<hkpEntity*>(objects[0])->uid, static_cast<hkpEntity*>(objects[1])->uid);
            // Three bodies in two islands: not each member got an island of its own.
            EXPECT_EQ(world->activeSimulationIslands.getSize(), 2);
        }
        // Drops the world's references first, so that the releases below are the last ones.
        world->removeAll();
        for (hkpWorldObject* o : objects)
            o->removeReference();
    }
}

// A batch past the 16-bit range keeps its whole count while it waits. (With islands: one island would have room for
// 65,535 of them only.)
TEST_F(WorldOperationQueueTest, ABatchOfMoreThan65535BodiesQueuedWhileLockedIsAddedWhole) {
    hkpWorld* world = makeWorld(true);
    // One more than 65,536, so a count cut down to 16 bits would come out as 1.
    const int n = 65537;
    std::vector<hkpEntity*> bodies;
    bodies.reserve(n);
    for (int i = 0; i < n; ++i)
        bodies.push_back(makeBody());
    world->lockCriticalOperations();
    world->addEntityBatch(bodies.data(), n);
    // The last member stands for the batch: nothing has been added under the lock.
    EXPECT_EQ(bodies.back()->world, nullptr);
    world->unlockAndAttemptToExecutePendingOperations();

    int added = 0;
    // The bodies are spread over several islands, so the sizes have to be summed.
    for (const hkpSimulationIsland* island : world->activeSimulationIslands)
        added += island->entities.getSize();
    EXPECT_EQ(added, n);
    EXPECT_EQ(bodies.back()->world, world);
    // The uids run through without a gap in the order of the batch, so the last is the first plus
    // 65,536.
    EXPECT_EQ(bodies.back()->uid, bodies.front()->uid + n - 1);
    EXPECT_EQ(bodies.back()->getReferenceCount(), 2);
}

// A queue that ends with records still waiting lets go of everything they hold, and runs none of them.
TEST_F(WorldOperationQueueTest, AQueueDestroyedWithPendingRecordsReleasesEveryReference) {
    hkpWorld* world = makeWorld();
    QueueTestDeletionListener deletions;
    // The test holds the only reference to each body made here, so it can give it up later and
    // leave the queue as the sole owner. The listener then tells when a body is really deleted.
    auto make = [&] {
        auto* body = new hkpRigidBody(hkpRigidBodyCinfo());
        body->addEntityListener(&deletions);
        return body;
    };
    hkpRigidBody* single = make();
    hkpRigidBody* batch[3] = {make(), make(), make()};
    hkpRigidBody* mergeA = make();
    hkpRigidBody* mergeB = make();
    hkpRigidBody* moved = make();
    hkpShape* shape = new hkpSphereShape(1.0f);
    std::vector<std::string> log;
    auto* bodyOp = new QueueTestBodyOperation;
    bodyOp->log = &log;
    // The single body, three in the batch, two for the merge and the one whose shape is set.
    const int queuedBodies = 7;
    {
        // A queue of the test's own, apart from the one the world has, so that its destructor runs
        // at the end of this block with the records still waiting.
        hkpWorldOperationQueue queue(world);
        hkpWorldOperation::BaseOperation add = hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_ADD_ENTITY);
        add.objects.object = single;
        queue.queueOperation(add);
        hkpWorldOperation::BaseOperation many =
            hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_ADD_ENTITY_BATCH);
        many.batch.entities = reinterpret_cast<hkpEntity**>(batch);
        many.batch.count = 3;
        queue.queueOperation(many);
        hkpWorldOperation::BaseOperation merge =
            hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_MERGE_ISLANDS);
        merge.objects.object = mergeA;
        merge.objects.second = mergeB;
        queue.queueOperation(merge);
        hkpWorldOperation::BaseOperation setShape =
            hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_SET_SHAPE);
        setShape.objects.object = moved;
        setShape.objects.second = shape;
        queue.queueOperation(setShape);
        // A record with a thread-memory block, made by the queueing body: the queue gives it back too.
        hkpWorldOperation::BaseOperation impulse =
            hkpWorldOperation::makeOperation(hkpWorldOperation::WORLD_OP_APPLY_POINT_IMPULSE);
        impulse.objects.object = moved;
        impulse.objects.block =
            hkThreadMemory::getInstance().allocateChunk(hkpWorldOperation::VECTOR_BLOCK_BYTES, HK_MEMORY_CLASS_BASE);
        queue.queueOperation(impulse);
        // A second hold on the same body, of another kind: the destructor has to release both
        // before the body can go.
        queue.queueBodyOperation(single, bodyOp, 0, 0);

        // From here the records are all that keeps the bodies, the shape and the operation alive.
        for (hkpRigidBody* b : {single, batch[0], batch[1], batch[2], mergeA, mergeB, moved})
            b->removeReference();
        shape->removeReference();
        bodyOp->removeReference();
        // Shows that each body is held by its record. Had one not been, the releases above would
        // have deleted it.
        EXPECT_EQ(deletions.deleted, 0);
        // Add, batch, merge, shape and impulse. The body operation is not included in this
        // counter.
        EXPECT_EQ(world->pendingOperationsCount, 5);
        // The counter belongs to the world, but the records it counts end with the local queue
        // without running. Resetting it keeps the world from expecting them.
        world->pendingOperationsCount = 0;
    }
    // All seven are gone once the block has ended, so no reference was left over; the empty log
    // shows that the body operation was dropped and not run.
    EXPECT_EQ(deletions.deleted, queuedBodies);
    EXPECT_TRUE(log.empty());
}

// A shape set to none while the world is locked waits like any other and then runs: the record names no second
// object to hold.
TEST_F(WorldOperationQueueTest, AShapeTakenAwayWhileLockedWaitsAndThenRuns) {
    hkpWorld* world = makeWorld();
    auto* shape = new hkpSphereShape(0.5f);
    hkpRigidBodyCinfo info;
    info.shape = shape;
    info.motionType = hkpMotion::MOTION_SPHERE_INERTIA;
    auto* body = new hkpRigidBody(info);
    // Handed to the fixture's list, as this test does not release the body itself.
    m_bodies.push_back(body);
    world->addEntity(body);
    // The test's reference and the body's.
    EXPECT_EQ(2, shape->getReferenceCount());

    world->lockCriticalOperations();
    // The answer is false because the change has only been queued, and the body keeps its old
    // shape until the lock is let go.
    EXPECT_FALSE(body->setShape(nullptr));
    EXPECT_EQ(shape, body->getShape());
    world->unlockAndAttemptToExecutePendingOperations();
    EXPECT_EQ(nullptr, body->getShape());
    // The body has released the shape, so the test's reference is the last and keeps it alive for
    // the second half.
    EXPECT_EQ(1, shape->getReferenceCount());
    // The world must still be able to step with a body that has no shape.
    EXPECT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));

    // And back again from under the lock.
    world->lockCriticalOperations();
    EXPECT_FALSE(body->setShape(shape));
    world->unlockAndAttemptToExecutePendingOperations();
    EXPECT_EQ(shape, body->getShape());
    // The body holds the shape again, so the test can let go of its own reference.
    shape->removeReference();
}

// Operations that hold the queue back for their own work must hand back the caller's hold: a removal queued under
// that hold still waits after each of them, and runs once the caller lets go.
TEST_F(WorldOperationQueueTest, TheCallersHoldSurvivesOperationsThatHoldTheQueueThemselves) {
    struct Case {
        const char* name;
        // Gets the body that stays, so the operation under test has nothing to do with the removal
        // that is waiting.
        std::function<void(hkpWorld*, hkpRigidBody*)> run;
    };
    const Case cases[] = {
        {"addConstraint",
         [](hkpWorld* world, hkpRigidBody* body) {
             auto* data = new hkpBallAndSocketConstraintData;
             auto* joint = new hkpConstraintInstance(body, nullptr, data, hkpConstraintInstance::PRIORITY_PSI);
             // Added and taken out again at once, so the world is done with the joint before the
             // test releases it and its data.
             world->addConstraint(joint);
             world->removeConstraint(joint);
             joint->removeReference();
             data->removeReference();
         }},
        {"updateCollisionFilterOnWorld",
         [](hkpWorld* world, hkpRigidBody*) {
             world->updateCollisionFilterOnWorld(HK_UPDATE_FILTER_ON_WORLD_FULL_CHECK,
                                                 HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS);
         }},
        {"setMotionType",
         [](hkpWorld*, hkpRigidBody* body) { body->setMotionType(hkpMotion::MOTION_FIXED); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkpWorld* world = makeWorld();
        hkpRigidBody* kept = makeBody();
        hkpRigidBody* leaving = makeBody();
        world->addEntity(kept);
        world->addEntity(leaving);
        // The hold outlasts the lock: the unlock below lets go of the world but must leave the
        // queue alone.
        world->setBlockExecutingPendingOperations(true);
        // Needed to make the removal a record; without the lock it could take effect immediately.
        world->lockCriticalOperations();
        world->removeEntity(leaving);
        world->unlockAndAttemptToExecutePendingOperations();
        // The setup is only valid if the removal is still waiting, otherwise the checks after the
        // operation would mean nothing.
        ASSERT_EQ(leaving->world, world);

        c.run(world, kept);
        EXPECT_TRUE(world->blockExecutingPendingOperations);
        // The flag alone is not enough: an operation could run the queue and then restore it, and
        // the missing body would show that here.
        EXPECT_EQ(leaving->world, world);

        world->setBlockExecutingPendingOperations(false);
        // With the hold gone, the queued removal finally runs, which shows that it was kept
        // waiting and not lost.
        world->attemptToExecutePendingOperations();
        EXPECT_EQ(leaving->world, nullptr);
    }
}

} // namespace
