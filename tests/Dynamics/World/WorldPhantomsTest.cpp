// The world's phantom operations: when they wait for the lock, and when the listeners hear of an addition
// relative to the phantom's broad-phase insertion.
#include "support/PhantomWorldTestContext.h"

#include "Collide/BroadPhase/hkpBroadPhase.h"
#include "Dynamics/Phantom/hkpAabbPhantom.h"
#include "Dynamics/Phantom/hkpPhantomListener.h"

#include <vector>

namespace {

class WorldPhantomsTest : public PhantomWorldTestContext {
protected:
    hkpAabbPhantom* newPhantom() {
        m_phantoms.push_back(new hkpAabbPhantom(hkAabb(hkVector4(-1.0f, -1.0f, -1.0f), hkVector4(1.0f, 1.0f, 1.0f))));
        return m_phantoms.back();
    }
    void TearDown() override {
        for (hkpAabbPhantom* p : m_phantoms) {
            if (p->getWorld())
                p->getWorld()->removePhantom(p);
            p->removeReference();
        }
        PhantomWorldTestContext::TearDown();
    }
    std::vector<hkpAabbPhantom*> m_phantoms;
};

// While actions run the world holds its lock but lets phantoms through with a phantom count of -1.
TEST_F(WorldPhantomsTest, PhantomOperationsWaitOnlyForTheSumOfBothLockCounts) {
    struct Case {
        int lockCount;
        int phantomLockCount;
        bool runsAtOnce;
    };
    const Case cases[] = {{1, -1, true}, {1, 0, false}, {0, 1, false}, {0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lockCount << " " << c.phantomLockCount);
        hkpAabbPhantom* phantom = newPhantom();
        world->addPhantom(phantom);
        world->criticalOperationsLockCount = c.lockCount;
        world->criticalOperationsLockCountForPhantoms = c.phantomLockCount;
        world->removePhantom(phantom);
        EXPECT_EQ(phantom->getWorld() == nullptr, c.runsAtOnce);
        EXPECT_EQ(world->criticalOperationsLockCount, c.lockCount);
        world->criticalOperationsLockCount = 0;
        world->criticalOperationsLockCountForPhantoms = 0;
        world->attemptToExecutePendingOperations();
        EXPECT_EQ(phantom->getWorld(), nullptr);
        EXPECT_EQ(phantom->getReferenceCount(), 1);
    }
}

// A batch tells the listeners of each phantom before the batch reaches the broad phase; a single addition tells
// them after its insertion.
TEST_F(WorldPhantomsTest, ABatchFiresAddedBeforeTheBroadPhaseInsertionASingleAddAfter) {
    struct BroadPhaseCounter : hkpPhantomListener {
        void phantomAddedCallback(hkpPhantom*) override { seen.push_back(broadPhase->getNumObjects()); }
        void phantomRemovedCallback(hkpPhantom*) override { removedSeen.push_back(broadPhase->getNumObjects()); }
        hkpBroadPhase* broadPhase;
        std::vector<int> seen;
        std::vector<int> removedSeen;
    } counter;
    counter.broadPhase = world->broadPhase;
    world->addPhantomListener(&counter);
    const int before = world->broadPhase->getNumObjects();

    hkpPhantom* batch[2] = {newPhantom(), newPhantom()};
    world->addPhantomBatch(batch, 2);
    world->addPhantom(newPhantom());
    EXPECT_EQ(counter.seen, (std::vector<int>{before, before, before + 3}));
    EXPECT_EQ(world->broadPhase->getNumObjects(), before + 3);
    // Three box phantoms on one spot overlap each other.
    EXPECT_EQ(m_phantoms[2]->overlappingCollidables.getSize(), 2);

    // Removal tells the listeners while the phantoms are still in the broad phase.
    world->removePhantomBatch(batch, 2);
    world->removePhantom(m_phantoms[2]);
    EXPECT_EQ(counter.removedSeen, (std::vector<int>{before + 3, before + 3, before + 1}));
    EXPECT_EQ(world->broadPhase->getNumObjects(), before);
    EXPECT_EQ(world->phantoms.getSize(), 0);
    world->removePhantomListener(&counter);
}

TEST_F(WorldPhantomsTest, RemovingTheMiddlePhantomMovesTheLastIntoItsSlot) {
    hkpPhantom* p[3] = {newPhantom(), newPhantom(), newPhantom()};
    world->addPhantomBatch(p, 3);
    world->removePhantom(p[1]);
    ASSERT_EQ(world->phantoms.getSize(), 2);
    EXPECT_EQ(world->phantoms[0], p[0]);
    EXPECT_EQ(world->phantoms[1], p[2]);
}


// A phantom named twice, or already where the call would take it, is handled once: the world never drops a
// reference it does not hold nor puts one handle into the broad phase twice.
TEST_F(WorldPhantomsTest, APhantomGivenTwiceOrAlreadyInPlaceIsHandledOnce) {
    const int before = world->broadPhase->getNumObjects();
    hkpPhantom* a = newPhantom();
    hkpPhantom* b = newPhantom();
    hkpPhantom* twice[3] = {a, b, a};

    world->addPhantomBatch(twice, 3);
    world->addPhantom(b);
    EXPECT_EQ(world->phantoms.getSize(), 2);
    EXPECT_EQ(world->broadPhase->getNumObjects(), before + 2);
    EXPECT_EQ(a->getReferenceCount(), 2);
    EXPECT_EQ(b->getReferenceCount(), 2);

    world->removePhantomBatch(twice, 3);
    world->removePhantom(b);
    EXPECT_EQ(world->phantoms.getSize(), 0);
    EXPECT_EQ(world->broadPhase->getNumObjects(), before);
    EXPECT_EQ(a->getReferenceCount(), 1);
    EXPECT_EQ(b->getReferenceCount(), 1);
    EXPECT_EQ(a->getWorld(), nullptr);
}

} // namespace
