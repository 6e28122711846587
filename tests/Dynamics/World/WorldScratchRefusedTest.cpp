// The world takes its step's and its operations' scratch from the thread's stack area. With the stack area full
// and the heap refusing the frame behind it, adding and removing bodies still leaves exactly the pairs that overlap
// (the pair lists grow on the heap instead), and a step stops with a memory failure instead of writing through a
// null block; once memory is back the world steps on.
#include "support/PhysicsTestContext.h"
#include "support/RefusedScratchFrames.h"

#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Common/Base/Memory/Memory/hkMemory.h"

#include <set>
#include <vector>

namespace {

class WorldScratchRefusedTest : public PhysicsTestContext {
protected:
    static constexpr int ROW = 8;

    // The game's settings in a broad phase 100 m wide, whose quantum is far below the gaps between the boxes.
    void makeSmallWorld() {
        hkpWorldCinfo info;
        setGameSettings(info);
        info.setBroadPhaseWorldSize(100.0f);
        makeWorld(info);
    }

    // A row of unit boxes 0.9 m apart along x above a ground slab: each box overlaps its neighbours by 0.1 m and
    // stands 0.8 m clear of the next but one, far past the collision tolerance.
    void addRow() {
        m_ground = addBox(hkVector4(20.0f, 0.5f, 20.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED);
        for (int i = 0; i < ROW; ++i)
            m_row.push_back(addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(0.9f * hkReal(i), 0.52f, 0.0f)));
    }

    // The row's indices of the bodies that `body` has an agent with (the ground is -1).
    std::set<int> partnersOf(const hkpRigidBody* body) const {
        hkArray<hkpCollisionEntry> entries;
        body->getCollidable()->getCollisionEntriesSorted(entries);
        std::set<int> partners;
        for (const hkpCollisionEntry& e : entries) {
            int index = -2;
            for (int i = 0; i < ROW; ++i)
                if (e.partner == m_row[i]->getCollidable())
                    index = i;
            if (e.partner == m_ground->getCollidable())
                index = -1;
            partners.insert(index);
        }
        return partners;
    }

    // Each box in the world meets the ground and its neighbours that are in the world.
    void expectNeighbourPairs(const std::set<int>& removed) const {
        for (int i = 0; i < ROW; ++i) {
            if (removed.count(i))
                continue;
            SCOPED_TRACE(i);
            std::set<int> expected{-1};
            for (int n : {i - 1, i + 1})
                if (n >= 0 && n < ROW && !removed.count(n))
                    expected.insert(n);
            EXPECT_EQ(expected, partnersOf(m_row[i]));
        }
    }

    hkpRigidBody* m_ground = nullptr;
    std::vector<hkpRigidBody*> m_row;
};

TEST_F(WorldScratchRefusedTest, AddingAndRemovingBodiesKeepsExactlyTheOverlappingPairs) {
    makeSmallWorld();
    {
        RefusedScratchFrames refused;
        addRow();
    }
    expectNeighbourPairs({});
    {
        RefusedScratchFrames refused;
        world->removeEntity(m_row[3]);
        world->removeEntity(m_row[4]);
    }
    expectNeighbourPairs({3, 4});
    for (int i : {3, 4})
        EXPECT_TRUE(partnersOf(m_row[i]).empty());
}

TEST_F(WorldScratchRefusedTest, StepWithoutScratchStopsAndTheWorldStepsOnAfter) {
    makeSmallWorld();
    addRow();
    {
        RefusedScratchFrames refused;
        EXPECT_NE(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP));
    }
    EXPECT_EQ(hkMemory::MEMORY_STATE_OUT_OF_MEMORY, hkMemory::getInstance().memoryState);
    hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OK;
    ASSERT_TRUE(frames(60));
    // The boxes settled on the ground, pushed apart to touching or just clear of each other.
    for (int i = 0; i < ROW; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(0.5f, m_row[i]->getTransform().getTranslation()(1), 0.05f);
    }
}

} // namespace
