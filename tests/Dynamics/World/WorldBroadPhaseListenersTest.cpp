// The entity-entity broad-phase listener: pairs become agents by the bodies' collision qualities, and an agent
// whose pair ends goes only after the simulation has dropped its time-of-impact events.
#include "support/PhantomWorldTestContext.h"

#include "agents/Machine/Nn/hkpAgentNnMachine.h"

#include <vector>

namespace {

// Records each agent it is told to forget, and whether the agent still joined its bodies at that moment.
class ToiRecordingSimulation : public hkpSimulation {
public:
    using hkpSimulation::hkpSimulation;
    void removeAgentToiEvents(hkpAgentNnEntry* entry) override {
        entries.push_back(entry);
        stillJoined.push_back(hkpAgentNnMachineFindAgent(entry->collidableA, entry->collidableB) == entry);
    }
    std::vector<hkpAgentNnEntry*> entries;
    std::vector<bool> stillJoined;
};

class WorldBroadPhaseListenersTest : public PhantomWorldTestContext {
protected:
    void SetUp() override {
        PhantomWorldTestContext::SetUp();
        recorder = new ToiRecordingSimulation(world);
        world->simulation->removeReference();
        world->simulation = recorder;
    }

    ToiRecordingSimulation* recorder = nullptr;
};

TEST_F(WorldBroadPhaseListenersTest, AnEndingPairDropsItsToiEventsOnceBeforeItsAgentGoes) {
    hkpRigidBody* a = addBody(hkVector4(0.0f, 0.0f, 0.0f));
    hkpRigidBody* b = addBody(hkVector4(0.6f, 0.0f, 0.0f));
    hkpAgentNnEntry* agent = hkpAgentNnMachineFindAgent(a->getCollidable(), b->getCollidable());
    ASSERT_NE(agent, nullptr);

    moveBody(b, hkVector4(10.0f, 0.0f, 0.0f));
    ASSERT_EQ(recorder->entries.size(), 1u);
    EXPECT_EQ(recorder->entries[0], agent);
    EXPECT_TRUE(recorder->stillJoined[0]);
    EXPECT_EQ(hkpAgentNnMachineFindAgent(a->getCollidable(), b->getCollidable()), nullptr);
}

// Quality type 0 is the fixed quality: two fixed-quality bodies never collide, whatever their boxes do.
TEST_F(WorldBroadPhaseListenersTest, APairWhoseQualitiesNeverCollideGetsNoAgent) {
    hkpRigidBody* a = addBody(hkVector4(0.0f, 0.0f, 0.0f), sphere, hkpMotion::MOTION_SPHERE_INERTIA, 0);
    hkpRigidBody* b = addBody(hkVector4(0.6f, 0.0f, 0.0f), sphere, hkpMotion::MOTION_SPHERE_INERTIA, 0);
    ASSERT_EQ(world->collisionDispatcher->collisionQualityIndex[0][0], 0);
    EXPECT_EQ(hkpAgentNnMachineFindAgent(a->getCollidable(), b->getCollidable()), nullptr);
}

} // namespace
