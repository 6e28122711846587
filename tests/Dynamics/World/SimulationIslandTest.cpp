/*
 * Calls the bookkeeping of a simulation island directly, on islands constructed with a null
 * pointer. Bodies and actions are added and removed by hand; the checks then read the island's
 * arrays, the index or island pointer kept in the member, and the flags that ask for later work.
 * Removal treats the two kinds differently: entities stay dense because the last one fills the
 * gap, while actions leave a hole to be compacted later.
 */
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "support/WorldTestContext.h"

#include <vector>

namespace {

class SimulationIslandTest : public WorldTestContext {};

// Both overrides do nothing, since the tests add and remove the action but never step it.
struct SimulationIslandTestAction : hkpAction {
    void applyAction(const hkpStepInfo&) override {}
    void getEntities(hkArray<hkpEntity*>&) override {}
};

TEST_F(SimulationIslandTest, ANewIslandIsActiveUnlistedAndOpensASectorOnItsFirstAgent) {
    hkpSimulationIsland* island = new hkpSimulationIsland(nullptr);
    EXPECT_EQ(island->dirtyListIndex, HK_ISLAND_NOT_LISTED);
    EXPECT_EQ(island->isInActiveList, 1);
    EXPECT_EQ(island->wantsActive, 1);
    EXPECT_EQ(island->splitRequested + island->sparse + island->actionsNeedCompaction, 0);
    EXPECT_EQ(island->deactivationTime, -10.0f);
    EXPECT_EQ(island->agentTrack.bytesUsedInLastSector, 576);
    EXPECT_FALSE(island->multiThreadCheck.isCheckingEnabled());
    island->removeReference();
}

TEST_F(SimulationIslandTest, RemovingAnEntityMovesTheLastIntoItsSlotAndAsksForASplit) {
    hkpSimulationIsland island(nullptr);
    hkpRigidBody* a = makeBody();
    hkpRigidBody* b = makeBody();
    hkpRigidBody* c = makeBody();
    for (hkpRigidBody* e : {a, b, c})
        island.addEntity(e);
    EXPECT_EQ(c->storageIndex, 2);
    EXPECT_EQ(c->getSimulationIsland(), &island);
    // Slot 0 becomes free, so c moves there from slot 2. Its stored index must follow, or its own
    // removal below would start from the wrong slot.
    island.removeEntity(a);
    ASSERT_EQ(island.entities.getSize(), 2);
    EXPECT_EQ(island.entities[0], c);
    EXPECT_EQ(c->storageIndex, 0);
    EXPECT_EQ(a->getSimulationIsland(), nullptr);
    EXPECT_EQ(a->storageIndex, 0xFFFF);
    EXPECT_EQ(island.splitRequested, 1);
    island.removeEntity(c);
    island.removeEntity(b);
    EXPECT_EQ(island.entities.getSize(), 0);
}

// An entity's stored index is 16 bits: past 65,536 entities it no longer names the slot, and removal must not
// take out the entity that the truncated index points at instead.
TEST_F(SimulationIslandTest, RemovalPastTheSixteenBitIndexTakesOutTheRightEntity) {
    hkpSimulationIsland island(nullptr);
    // 65,538 is 65,536 + 2, so slots 65,536 and 65,537 are stored as 0 and 1.
    const int n = 65538;
    std::vector<hkpRigidBody*> bodies;
    bodies.reserve(n);
    for (int i = 0; i < n; ++i) {
        bodies.push_back(makeBody());
        island.addEntity(bodies.back());
    }
    // The last two share their stored indices with the first two.
    island.removeEntity(bodies[n - 2]);
    // The first removal moved the last body from slot 65,537 to 65,536. Taking body 1 out of slot
    // 1 now moves that same body again, into slot 1, where its stored index is exact once more.
    island.removeEntity(bodies[1]);
    ASSERT_EQ(island.entities.getSize(), n - 2);
    EXPECT_EQ(bodies[n - 2]->getSimulationIsland(), nullptr);
    EXPECT_EQ(bodies[1]->getSimulationIsland(), nullptr);
    EXPECT_EQ(island.entities[0], bodies[0]);
    EXPECT_EQ(island.entities[1], bodies[n - 1]);
    EXPECT_EQ(bodies[n - 1]->storageIndex, 1);
    for (int i = n - 3; i >= 2; --i)
        EXPECT_EQ(island.entities[i], bodies[i]) << i;
}

TEST_F(SimulationIslandTest, RemovingAnActionLeavesANullSlotAndMarksCompaction) {
    hkpSimulationIsland island(nullptr);
    SimulationIslandTestAction first, second;
    island.addAction(&first);
    island.addAction(&second);
    EXPECT_EQ(second.island, &island);
    island.removeAction(&first);
    ASSERT_EQ(island.actions.getSize(), 2);
    EXPECT_EQ(island.actions[0], nullptr);
    EXPECT_EQ(island.actions[1], &second);
    EXPECT_EQ(first.island, nullptr);
    EXPECT_EQ(island.actionsNeedCompaction, 1);
    EXPECT_EQ(island.splitRequested, 1);
    // Flag byte 1 holds the split, sparse and compaction bits in that order.
    const hkUint8* bytes = reinterpret_cast<const hkUint8*>(&island.splitCheckCounter);
    // 0x11 has bits 0 and 4 set: split in bit 0 and compaction in bit 4, with the sparse flag
    // between them still clear.
    EXPECT_EQ(bytes[1], 0x11);
    EXPECT_EQ(bytes[2], 0x05);
}

// The schema size becomes max(100, 160) = 160; the others add up as 400 + 50 = 450, 3 + 2 = 5 and
// 10 + 7 = 17.
TEST_F(SimulationIslandTest, MergingConstraintFiguresKeepsTheLargestSchemaAndSumsTheRest) {
    hkpSimulationIsland a(nullptr), b(nullptr);
    a.constraintInfo = {100, 400, 3, 10};
    b.constraintInfo = {160, 50, 2, 7};
    a.mergeConstraintInfo(b);
    EXPECT_EQ(a.constraintInfo.maxSizeOfSchema, 160);
    EXPECT_EQ(a.constraintInfo.sizeOfSchemas, 450);
    EXPECT_EQ(a.constraintInfo.numSolverResults, 5);
    EXPECT_EQ(a.constraintInfo.numSolverElemTemps, 17);
}

} // namespace
