// The world's phantom operations: when they wait for the lock, and when the listeners hear of an addition
// relative to the phantom's broad-phase insertion.
#include "support/GrantedThenRefusedMemory.h"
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

// A batch whose own lists are refused memory, at each request in turn, one request alone or every one from there on:
// no phantom's box is read past the list's end or given to another phantom, and the broad phase holds exactly the
// phantoms that went in, each with its own box.
TEST_F(WorldPhantomsTest, ABatchRefusedMemoryPutsEachPhantomInWithItsOwnBox) {
    constexpr int NUM = 12;
    for (const int refusals : {1, RefusingMainMemory::everyLaterRequest}) {
        SCOPED_TRACE(refusals == 1 ? "one request refused" : "every request from there on refused");
        bool sawRefusal = false;
        for (int grants = 0;; ++grants) {
            SCOPED_TRACE(grants);
            ASSERT_LT(grants, 500);
            const int before = world->broadPhase->getNumObjects();
            // A row of boxes 3 apart along x, so that each phantom's stored box tells it from its neighbours'.
            hkpPhantom* batch[NUM];
            for (int i = 0; i < NUM; ++i) {
                const hkReal x = 3.0f * hkReal(i);
                m_phantoms.push_back(new hkpAabbPhantom(hkAabb(hkVector4(x, 0.0f, 0.0f), hkVector4(x + 1.0f, 1.0f, 1.0f))));
                batch[i] = m_phantoms.back();
            }
            bool refused;
            {
                GrantedThenRefusedMemory memory(grants, refusals);
                world->addPhantomBatch(batch, NUM);
                refused = memory.refused();
            }
            sawRefusal = sawRefusal || refused;
            int inBroadPhase = 0;
            for (int i = 0; i < NUM; ++i) {
                const hkpBroadPhaseHandle& handle = batch[i]->getCollidableRw()->broadPhaseHandle;
                if (handle.id == 0)
                    continue;
                ++inBroadPhase;
                hkAabb stored;
                world->broadPhase->getAabb(&handle, stored);
                const hkReal centre = 0.5f * (stored.min(0) + stored.max(0));
                EXPECT_NEAR(centre, 3.0f * hkReal(i) + 0.5f, 0.5f) << "phantom " << i;
            }
            EXPECT_EQ(world->broadPhase->getNumObjects(), before + inBroadPhase);
            for (hkpPhantom* p : batch)
                if (p->getWorld())
                    world->removePhantom(p);
            EXPECT_EQ(world->broadPhase->getNumObjects(), before);
            if (!refused || HasFailure())
                break;
        }
        EXPECT_TRUE(sawRefusal);
    }
}

} // namespace
