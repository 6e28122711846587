// An agent removed while its pair has an event queued for a later frame takes the event with it, whichever way
// it goes; a queued event must never outlive the contact manager it names (the sanitizer build watches the steps
// after the removal).
#include "Collide/Filter/Pair/hkpPairCollisionFilter.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "agents/Machine/Nn/hkpAgentNnTrack.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include <string>

enum ContinuousRemovalRoute { REMOVAL_BY_FILTER_UPDATE, REMOVAL_BY_AGENT_UTIL, REMOVAL_OF_THE_BODY };

class ContinuousAgentRemovalTest : public ContinuousSimulationTestContext,
                                   public ::testing::WithParamInterface<ContinuousRemovalRoute> {};

TEST_P(ContinuousAgentRemovalTest, RemovedAgentTakesItsQueuedEvent) {
    makeWorld();
    auto* filter = new hkpPairCollisionFilter();
    world->setCollisionFilter(filter);
    filter->removeReference();
    hkpRigidBody* wall = addFixedBox(hkVector4(5.0f, 5.0f, 0.01f), hkVector4(0.0f, 0.0f, 0.0f));
    hkpRigidBody* sphere = addSphere(0.05f, hkVector4(0.0f, 0.0f, 2.5f), hkVector4(0.0f, 0.0f, -200.0f), 6);
    hkpContinuousSimulation* sim = simulation();
    integrateAndCollide();
    ASSERT_EQ(1, sim->toiEvents.getSize());
    // At the frame time the event stays queued into the next step.
    sim->toiEvents[0].time = sim->currentPsiTime;
    sim->advanceTime();
    ASSERT_EQ(1, sim->toiEvents.getSize());

    switch (GetParam()) {
    case REMOVAL_BY_FILTER_UPDATE:
        filter->disableCollisionsBetween(sphere, wall);
        world->updateCollisionFilterOnEntity(sphere, HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK,
                                             HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS);
        break;
    case REMOVAL_BY_AGENT_UTIL:
        hkpWorldAgentUtil::removeAgent(sphere->getCollidableRw()->getCollisionEntries()[0].agentEntry);
        break;
    case REMOVAL_OF_THE_BODY:
        world->removeEntity(sphere);
        break;
    }
    EXPECT_EQ(0, sphere->getCollidableRw()->getCollisionEntries().getSize());
    EXPECT_EQ(0, sim->toiEvents.getSize());
    // The next steps would hand a left-over event's freed manager the impact's removal.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP)) << i;
}

namespace {

std::string continuousRemovalRouteName(const ::testing::TestParamInfo<ContinuousRemovalRoute>& info) {
    const char* names[] = {"FilterUpdate", "AgentUtil", "BodyRemoval"};
    return names[info.param];
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Routes, ContinuousAgentRemovalTest,
                         ::testing::Values(REMOVAL_BY_FILTER_UPDATE, REMOVAL_BY_AGENT_UTIL, REMOVAL_OF_THE_BODY),
                         continuousRemovalRouteName);
