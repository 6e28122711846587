// The island track's statistics: its sectors at their used sizes, each agent's own report and each pair's contact
// manager, and the sector pointers only while the track owns them.
#include "support/BaseTestContext.h"
#include "support/IslandDouble.h"
#include "support/MotionBody.h"
#include "support/RecordingContactMgr.h"
#include "support/RecordingStatisticsCollector.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "agents/Machine/Nn/hkpAgentNnMachineStatistics.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Reports a fixed 32 of 32 bytes whatever the entry really holds, so each pair yields the same
// "chunk 1 Agent 32 32" line and the expected list does not depend on agent data. The data pointer
// serves as the chunk's address.
void nnStatisticsAgentReport(hkpAgentEntry*, hkpAgentData* data, const hkpCollisionInput&,
                             hkStatisticsCollector* collector) {
    collector->addChunk("Agent", data, 32, 32);
}

class AgentNnStatisticsTest : public BaseTestContext {};

TEST_F(AgentNnStatisticsTest, ReportsSectorsAgentsAndContactManagers) {
    {
        hkpCollisionDispatcher* dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpAgent3Funcs funcs;
        // The statistics callback is enough here, because the test creates and destroys entries
        // but never steps the track.
        funcs.calcStatisticsFunc = nnStatisticsAgentReport;
        const int agentType = dispatcher->registerAgent3(&funcs, HK_SHAPE_SPHERE, HK_SHAPE_SPHERE);
        hkpProcessCollisionInput input;
        input.dispatcher = dispatcher;
        hkpSphereShape* sphere = new hkpSphereShape(0.5f);
        RecordingContactMgr contactMgr;
        IslandDouble* island = new IslandDouble;
        std::vector<std::unique_ptr<MotionBody>> bodies;
        for (int i = 0; i < 12; i++)
            bodies.push_back(std::make_unique<MotionBody>(sphere, hkVector4(0, 0, 0), hkUint32(i)));
        for (int i = 0; i < 6; i++) {
            hkpLinkedCollidable* a = &bodies[2 * i]->collidable;
            hkpLinkedCollidable* b = &bodies[2 * i + 1]->collidable;
            hkpAgentNnMachineCreateAgent(island->track, a, a, b, b, 0, agentType, input, &contactMgr);
        }

        RecordingStatisticsCollector sectors;
        hkpAgentNnMachineCalcSectorStatistics(island->track, input, &sectors);
        // Six entries of one type take 576 + 288 = 864 bytes, 144 each: four fill the first sector
        // and two use half of the second. A change of entry size changes both numbers.
        std::vector<std::string> expected = {"chunk 1 Sector 576 576", "chunk 1 Sector 288 576"};
        for (int i = 0; i < 6; i++) {
            expected.push_back("chunk 1 Agent 32 32");
            expected.push_back("ref ContactMgr");
        }
        EXPECT_EQ(sectors.m_lines, expected);

        RecordingStatisticsCollector whole;
        hkpAgentNnMachineCalcTrackStatistics(island->track, &whole);
        ASSERT_EQ(whole.m_lines.size(), 7u);
        // The used size is two sector pointers of 8 bytes each, 16 in all; the allocated size
        // follows the array's capacity, so it is computed rather than fixed.
        EXPECT_EQ(whole.m_lines[0], "chunk 1 Sectors 16 " + std::to_string(8 * island->track.sectors.getCapacity()));

        hkpAgentNnMachineDestroyAll(island->track, dispatcher, *island);
        RecordingStatisticsCollector empty;
        hkpAgentNnMachineCalcTrackStatistics(island->track, &empty);
        // An array that keeps its capacity after the track is emptied may still report itself, so
        // zero or one line is accepted. The rfind from position 0 is a prefix test: used size must
        // be 0, allocated size is left open.
        ASSERT_LE(empty.m_lines.size(), 1u);
        for (const std::string& line : empty.m_lines)
            EXPECT_EQ(line.rfind("chunk 1 Sectors 0 ", 0), 0u);
        island->removeReference();
        bodies.clear();
        sphere->removeReference();
        dispatcher->removeReference();
    }
}

} // namespace
