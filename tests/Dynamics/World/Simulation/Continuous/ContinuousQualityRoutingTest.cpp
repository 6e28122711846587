// Which collision-quality record a pair of quality types uses in a continuous world, and what that makes of a
// fast sphere meeting a fixed wall within a step: no event, an event for the simple path, or one for the full
// path.
#include "agents/Machine/Nn/hkpAgentNnTrack.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include <string>

struct ContinuousRoutingCase {
    int quality; // the sphere's; the wall's is 0
    int record;  // the pair's collision-quality record
    bool queuesEvent;
    hkUint8 simple; // the event's simple-handling byte
};

class ContinuousQualityRoutingTest : public ContinuousSimulationTestContext,
                                     public ::testing::WithParamInterface<ContinuousRoutingCase> {};

TEST_P(ContinuousQualityRoutingTest, PairUsesItsRecordAndPath) {
    const ContinuousRoutingCase& c = GetParam();
    makeWorld();
    addFixedBox(hkVector4(5.0f, 5.0f, 0.01f), hkVector4(0.0f, 0.0f, 0.0f));
    hkpRigidBody* sphere = addSphere(0.05f, hkVector4(0.0f, 0.0f, 2.5f), hkVector4(0.0f, 0.0f, -200.0f), c.quality);
    integrateAndCollide();
    const hkArray<hkpCollisionEntry>& entries = sphere->getCollidableRw()->getCollisionEntries();
    ASSERT_EQ(1, entries.getSize()) << "the swept box meets the wall";
    EXPECT_EQ(c.record, entries[0].agentEntry->qualityIndex);
    hkpContinuousSimulation* sim = simulation();
    ASSERT_EQ(c.queuesEvent ? 1 : 0, sim->toiEvents.getSize());
    if (c.queuesEvent) {
        EXPECT_EQ(c.simple, sim->toiEvents[0].simpleHandling);
    }
}

INSTANTIATE_TEST_SUITE_P(Qualities, ContinuousQualityRoutingTest,
                         ::testing::Values(ContinuousRoutingCase{2, 1, false, 0}, // a default dynamic body
                                           ContinuousRoutingCase{3, 2, true, 1},  // simple path
                                           ContinuousRoutingCase{6, 4, true, 0}), // full path
                         [](const ::testing::TestParamInfo<ContinuousRoutingCase>& info) {
                             return "Quality" + std::to_string(info.param.quality);
                         });
