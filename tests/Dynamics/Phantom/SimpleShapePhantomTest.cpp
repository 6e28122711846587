// The checkpoint phantom: a box shape phantom in a world whose bodies enter and leave its overlap list through
// the broad phase, and its queries against exactly those bodies.
#include "support/PhantomWorldTestContext.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpAllCdBodyPairCollector.h"
#include "Dynamics/Phantom/hkpPhantomListener.h"
#include "Dynamics/Phantom/hkpPhantomOverlapListener.h"
#include "Dynamics/Phantom/hkpSimpleShapePhantom.h"
#include "Dynamics/World/Util/hkpWorldOperationQueue.h"
#include "Dynamics/World/hkpWorldOperation.h"

#include <vector>

namespace {

// Writes down each overlap event in the order it arrives. A refused overlap still lands in added,
// since the push comes before the answer is given, so added counts the questions asked, not the
// bodies listed.
struct CheckpointOverlapRecorder : hkpPhantomOverlapListener {
    void collidableAddedCallback(hkpPhantomOverlapAddedEvent& event) override {
        added.push_back(event.collidable);
        // The event carries the listener's answer back to the phantom. The flag is read at each
        // callback, so a test can change its mind between two overlaps.
        if (rejectAll)
            event.reject = 1;
    }
    void collidableRemovedCallback(const hkpPhantomOverlapRemovedEvent& event) override {
        // The collidable and the flag are copied out because the event is only lent for the length
        // of the callback.
        removed.push_back({event.collidable, bool(event.wasAdded)});
    }
    struct Removal {
        const hkpCollidable* collidable;
        // What became of the overlap when it began: false if a listener refused it then, whatever
        // rejectAll says by the time it ends.
        bool wasAdded;
    };
    bool rejectAll = false;
    std::vector<const hkpCollidable*> added;
    std::vector<Removal> removed;
};

// Asks to stop at the first pair.
struct CheckpointFirstPairCollector : hkpCdBodyPairCollector {
    void addCdBodyPair(const hkpCdBody&, const hkpCdBody&) override {
        ++count;
        // The collector can only ask; the query has to look at this flag between pairs. If it did
        // not, count would go on past 1.
        earlyOut = true;
    }
    int count = 0;
};

class SimpleShapePhantomTest : public PhantomWorldTestContext {
protected:
    void SetUp() override {
        PhantomWorldTestContext::SetUp();
        // The creation reference stays with the fixture, apart from the one the world holds while
        // the phantom is added, so the pointer remains good in every test.
        checkpoint = new hkpSimpleShapePhantom(box, hkTransform::getIdentity(), 0x5);
        world->addPhantom(checkpoint);
    }
    void TearDown() override {
        // The phantom is still in the world here. This gives back only the fixture's reference,
        // and the world's own goes later.
        checkpoint->removeReference();
        PhantomWorldTestContext::TearDown();
    }
    // Asks the shapes themselves, where listed() asks only the list fed by the broad phase. The
    // collector is new on each call, so pairs from an earlier query never add to the count.
    int penetratingPairs() {
        hkpAllCdBodyPairCollector collector;
        checkpoint->getPenetrations(collector);
        return collector.getPairs().getSize();
    }
    bool listed(const hkpRigidBody* body) { return checkpoint->isOverlappingCollidableAdded(body->getCollidable()); }

    hkpSimpleShapePhantom* checkpoint = nullptr;
};

TEST_F(SimpleShapePhantomTest, ABodyInsideIsListedAndReportedOnlyWhileTheShapesMeet) {
    hkpRigidBody* car = addBody(hkVector4(10.0f, 0.0f, 0.0f));
    EXPECT_FALSE(listed(car));
    EXPECT_EQ(penetratingPairs(), 0);

    moveBody(car, hkVector4(0.5f, 0.0f, 0.0f));
    EXPECT_TRUE(listed(car));
    EXPECT_EQ(penetratingPairs(), 1);

    // Beside the box's corner: the broad-phase boxes meet, the shapes do not.
    moveBody(car, hkVector4(1.4f, 1.4f, 1.4f));
    // The centres are 1.4 apart on each axis but about 2.42 along the diagonal (1.4 times the root
    // of 3). The broad phase compares axis by axis, the shapes by their true distance, hence the
    // two different answers.
    EXPECT_TRUE(listed(car));
    EXPECT_EQ(penetratingPairs(), 0);

    moveBody(car, hkVector4(10.0f, 0.0f, 0.0f));
    EXPECT_FALSE(listed(car));
    // The whole list must be empty, not just free of the car, so no stale entry is left by the
    // moves.
    EXPECT_EQ(checkpoint->overlappingCollidables.getSize(), 0);
}

TEST_F(SimpleShapePhantomTest, ARefusedOverlapStaysOutAndItsEndIsToldAsNeverAdded) {
    CheckpointOverlapRecorder recorder;
    recorder.rejectAll = true;
    // The recorder must be in place before the body is added, as the overlap begins inside
    // addBody.
    checkpoint->addOverlapListener(&recorder);
    hkpRigidBody* car = addBody(hkVector4(0.0f, 0.0f, 0.0f));
    ASSERT_EQ(recorder.added.size(), 1u);
    EXPECT_FALSE(listed(car));
    EXPECT_EQ(penetratingPairs(), 0);

    // Accepting from now on must not rewrite the past: the overlap that ends with the next move
    // was refused, so its removal still says false.
    recorder.rejectAll = false;
    moveBody(car, hkVector4(10.0f, 0.0f, 0.0f));
    ASSERT_EQ(recorder.removed.size(), 1u);
    EXPECT_EQ(recorder.removed[0].collidable, car->getCollidable());
    EXPECT_FALSE(recorder.removed[0].wasAdded);

    // A second round trip with the recorder accepting. The same body now ends its overlap with
    // wasAdded true, which shows the answer is kept per overlap and not per body.
    moveBody(car, hkVector4(0.0f, 0.0f, 0.0f));
    moveBody(car, hkVector4(10.0f, 0.0f, 0.0f));
    ASSERT_EQ(recorder.removed.size(), 2u);
    EXPECT_TRUE(recorder.removed[1].wasAdded);
    // The recorder lives on this test's stack while the phantom lives until TearDown, so it has to
    // be taken off before the test returns.
    checkpoint->removeOverlapListener(&recorder);
}

TEST_F(SimpleShapePhantomTest, PenetrationsStopAtTheCollectorsEarlyOut) {
    for (int i = 0; i < 3; ++i)
        addBody(hkVector4(0.3f * hkReal(i), 0.0f, 0.0f));
    // Bodies at x = 0, 0.3 and 0.6 all reach the phantom. Without three candidates, a count of 1
    // below would say nothing about stopping early.
    ASSERT_EQ(checkpoint->overlappingCollidables.getSize(), 3);
    EXPECT_EQ(penetratingPairs(), 3);
    CheckpointFirstPairCollector first;
    checkpoint->getPenetrations(first);
    EXPECT_EQ(first.count, 1);
}

TEST_F(SimpleShapePhantomTest, AMoveWhileTheWorldIsLockedIsQueuedWithItsOwnCopyOfTheBox) {
    hkpRigidBody* car = addBody(hkVector4(20.0f, 0.0f, 0.0f));
    world->lockCriticalOperations();
    // Read after the lock, so that the comparison below sees only what setPosition adds to the
    // queue.
    const int pending = world->pendingOperationsCount;
    checkpoint->setPosition(hkVector4(20.0f, 0.0f, 0.0f));
    EXPECT_EQ(world->pendingOperationsCount, pending + 1);
    // The car waits where the phantom is going. It must not be listed yet, because the broad phase
    // has not been told of the move.
    EXPECT_FALSE(listed(car));
    // The box the move was queued with lived on setPosition's stack; the queue ran on its own copy.
    world->unlockAndAttemptToExecutePendingOperations();
    EXPECT_TRUE(listed(car));
    hkAabb inBroadPhase;
    world->broadPhase->getAabb(&checkpoint->getCollidableRw()->broadPhaseHandle, inBroadPhase);
    // The bounds leave room for the box's extent around the target x = 20. A box left at the
    // origin fails the first check, one spoilt in the queue most likely either.
    EXPECT_GT(inBroadPhase.min(0), 18.0f);
    EXPECT_LT(inBroadPhase.max(0), 22.0f);
}

// A new shape in a world: the phantom leaves the broad phase, its listeners hear of the change, and it comes back
// with the new shape's box.
TEST_F(SimpleShapePhantomTest, AShapeChangeInAWorldRenewsTheOverlapsWithTheNewBox) {
    struct ShapeSetRecorder : hkpPhantomListener {
        void phantomShapeSetCallback(hkpPhantom* p) override { phantoms.push_back(p); }
        std::vector<hkpPhantom*> phantoms;
    } recorder;
    checkpoint->addPhantomListener(&recorder);
    // At y = 1.3 the car is within reach of the box but not of the sphere, so swapping the shape
    // alone, with nothing moved, decides whether it is listed.
    hkpRigidBody* car = addBody(hkVector4(0.0f, 1.3f, 0.0f));
    ASSERT_TRUE(listed(car));
    EXPECT_TRUE(checkpoint->setShape(sphere));
    EXPECT_FALSE(listed(car));
    EXPECT_EQ(checkpoint->getShape(), sphere);
    ASSERT_EQ(recorder.phantoms.size(), 1u);
    EXPECT_EQ(recorder.phantoms[0], checkpoint);

    world->lockCriticalOperations();
    // False means put off, not failed: the sphere stays until the unlock runs the queued change,
    // and only then is the car listed again.
    EXPECT_FALSE(checkpoint->setShape(box));
    EXPECT_EQ(checkpoint->getShape(), sphere);
    world->unlockAndAttemptToExecutePendingOperations();
    EXPECT_EQ(checkpoint->getShape(), box);
    EXPECT_TRUE(listed(car));
    checkpoint->removePhantomListener(&recorder);
}

TEST_F(SimpleShapePhantomTest, APhantomWithoutAShapeStaysOutOfTheBroadPhaseAsAShapelessBodyDoes) {
    hkpRigidBody* car = addBody(hkVector4(0.0f, 0.0f, 0.0f));
    // Both phantoms serve both passes of the loop, so each pass must leave them without a shape
    // and out of the world for the next.
    auto* empty = new hkpSimpleShapePhantom(nullptr, hkTransform::getIdentity());
    auto* second = new hkpSimpleShapePhantom(nullptr, hkTransform::getIdentity());
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "batch" : "one by one");
        if (batch) {
            hkpPhantom* both[2] = {empty, second};
            world->addPhantomBatch(both, 2);
        } else {
            EXPECT_EQ(empty, world->addPhantom(empty));
        }
        EXPECT_EQ(world, empty->getWorld());
        EXPECT_TRUE(empty->getOverlappingCollidables().isEmpty());
        EXPECT_FALSE(checkpoint->isOverlappingCollidableAdded(empty->getCollidable()));
        // Moving and querying must cope with the missing shape. The move also counts later: at x =
        // 0.5 the phantom meets the car as soon as it gets the box.
        empty->setPosition(hkVector4(0.5f, 0.0f, 0.0f));
        hkpAllCdBodyPairCollector pairs;
        empty->getPenetrations(pairs);
        EXPECT_EQ(0, pairs.getPairs().getSize());

        // A shape brings it into the broad phase, and taking it away (now or queued) out again.
        EXPECT_TRUE(empty->setShape(box));
        EXPECT_TRUE(empty->isOverlappingCollidableAdded(car->getCollidable()));
        EXPECT_TRUE(empty->setShape(nullptr));
        EXPECT_TRUE(empty->getOverlappingCollidables().isEmpty());
        // Given the box once more, so that the queued removal below has a shape to take away.
        EXPECT_TRUE(empty->setShape(box));
        world->lockCriticalOperations();
        EXPECT_FALSE(empty->setShape(nullptr));
        world->unlockAndAttemptToExecutePendingOperations();
        EXPECT_EQ(nullptr, empty->getShape());
        EXPECT_TRUE(empty->getOverlappingCollidables().isEmpty());
        // The box has been set twice and taken away twice in this pass, once at once and once
        // through the queue. A reference lost on either path would raise the count above 2.
        EXPECT_EQ(2, box->getReferenceCount()) << "the fixture's and the checkpoint's";

        if (batch) {
            hkpPhantom* both[2] = {empty, second};
            world->removePhantomBatch(both, 2);
        } else {
            world->removePhantom(empty);
        }
        EXPECT_EQ(nullptr, empty->getWorld());
    }
    empty->removeReference();
    second->removeReference();
}

TEST_F(SimpleShapePhantomTest, TwoOverlappingPhantomsListEachOther) {
    hkpSimpleShapePhantom* other = new hkpSimpleShapePhantom(sphere, hkTransform::getIdentity());
    world->addPhantom(other);
    EXPECT_TRUE(checkpoint->isOverlappingCollidableAdded(other->getCollidable()));
    EXPECT_TRUE(other->isOverlappingCollidableAdded(checkpoint->getCollidable()));
    world->removePhantom(other);
    // Safe to ask after the removal, since the test's own reference keeps the other phantom and
    // its collidable alive.
    EXPECT_FALSE(checkpoint->isOverlappingCollidableAdded(other->getCollidable()));
    EXPECT_EQ(other->getReferenceCount(), 1);
    other->removeReference();
}

TEST_F(SimpleShapePhantomTest, ABoxBeyondTheBroadPhaseClampsToItsIntegerRange) {
    checkpoint->setShape(new hkpBoxShape(hkVector4(1.0e7f, 1.0e7f, 1.0e7f), 0.0f));
    // The phantom took a reference of its own in setShape. This gives back the one from new,
    // leaving the phantom as the sole owner.
    checkpoint->getShape()->removeReference();
    const hkpCollidableBoundingVolumeData& bv = checkpoint->getCollidable()->boundingVolumeData;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bv.min[i], 0u);
        // This is 2^31 - 2^17, the upper end of the clamp. A half extent of 1.0e7 passes both ends
        // on each axis, so min stops at 0 and max here instead of wrapping round.
        EXPECT_EQ(bv.max[i], 2147352576u);
        EXPECT_EQ(bv.expansionMin[i], 0);
        EXPECT_EQ(bv.expansionMax[i], 0);
    }
    EXPECT_EQ(bv.expansionShift, 0);
}

} // namespace
