// Memory reports of the continuous simulation and of its default resource manager.
#include "support/RecordingStatisticsCollector.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include <string>

class ContinuousSimulationStatisticsTest : public ContinuousSimulationTestContext {};

TEST_F(ContinuousSimulationStatisticsTest, ReportsQueueManagerAndMap) {
    hkpWorldCinfo info;
    setDefaults(info);
    // Room for 4 with 2 events queued, so that the used and the reserved size in the report
    // differ.
    info.sizeOfToiEventQueue = 4;
    makeWorld(info);
    hkpRigidBody* a = addMovingBox(hkVector4(0.0f, 0.0f, 0.0f), hkpMotion::MOTION_BOX_INERTIA);
    hkpRigidBody* b = addMovingBox(hkVector4(5.0f, 0.0f, 0.0f), hkpMotion::MOTION_BOX_INERTIA);
    std::vector<int> log;
    ContinuousLoggingContactMgr mgr(0, &log);
    hkpContinuousSimulation* sim = simulation();
    sim->toiEvents.pushBack(makeEvent(0.0f, a, b, &mgr));
    sim->toiEvents.pushBack(makeEvent(0.0f, b, a, &mgr));

    RecordingStatisticsCollector collector;
    sim->calcContentStatistics(&collector, nullptr);
    // Taken from sizeof and the map's own capacity, so the expected text follows the layouts.
    const int event = static_cast<int>(sizeof(hkpTimeOfImpactEvent));
    const int slot = static_cast<int>(sizeof(hkpPsiCollisionMap::Slot));
    const int slots = sim->entitiesNeedingPsiCollisionDetection.getCapacity();
    // A chunk line ends with the used and then the reserved bytes. The map is empty and shows 0
    // used beside its reserved slots; the manager is only a reference here and reports its own
    // size in the second collection.
    EXPECT_EQ((std::vector<std::string>{
                  "chunk 3 toiEvents " + std::to_string(2 * event) + " " + std::to_string(4 * event),
                  "ref toiResourceManager",
                  "chunk 3 entitiesNeedingPsiCollisionDetection 0 " + std::to_string(slots * slot),
              }),
              collector.m_lines);

    RecordingStatisticsCollector managerCollector;
    sim->toiResourceManager->calcContentStatistics(&managerCollector, nullptr);
    const std::string size = std::to_string(sizeof(hkpDefaultToiResourceMgr));
    EXPECT_EQ((std::vector<std::string>{"chunk 0 hkpDefaultToiResourceMgr " + size + " " + size}),
              managerCollector.m_lines);
    // mgr is a local that dies with this function, so no event may still point to it when the
    // world is torn down.
    sim->toiEvents.clear();
}
