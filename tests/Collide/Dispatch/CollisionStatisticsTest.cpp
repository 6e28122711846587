// The memory reports of the broad phase, the dispatcher, its null contact-manager factory and the agents behind
// stream bridge entries: what each names, and that the whole walk adds up to exactly the blocks the parts
// allocated besides their own objects.
#include "support/BroadPhaseTestUtil.h"
#include "support/DispatcherDebugTables.h"
#include "support/RecordingStatisticsCollector.h"
#include "support/TotallingStatisticsCollector.h"

#include "Collide/Agent/hkpCollisionAgent.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpAgent3Bridge.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Dispatch/hkpNullContactMgrFactory.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// Keeps every block it hands out until it is given back, with the size asked for.
class StatisticsLivePool : public hkPoolMemory {
public:
    StatisticsLivePool() : hkPoolMemory(0) {}
    void* allocateChunk(int nbytes, HK_MEMORY_CLASS memoryClass) override {
        void* p = hkPoolMemory::allocateChunk(nbytes, memoryClass);
        live[p] = nbytes;
        return p;
    }
    void deallocateChunk(void* p, int nbytes, HK_MEMORY_CLASS memoryClass) override {
        live.erase(p);
        hkPoolMemory::deallocateChunk(p, nbytes, memoryClass);
    }
    // What the live blocks really take, leaving out the given objects' own blocks.
    long long allocatedBytesBesides(const std::vector<const void*>& objects) {
        // Adds up rounded sizes, not the sizes asked for, because the collector's total it is
        // compared with counts allocated bytes.
        long long sum = 0;
        for (const auto& [p, nbytes] : live)
            if (std::find(objects.begin(), objects.end(), p) == objects.end())
                sum += getAllocatedSize(nbytes);
        return sum;
    }
    std::map<void*, int> live;
};

// An object agent that owns an array, so the walk shows whether it reaches the agent's content.
class StatisticsTestAgent : public hkpCollisionAgent {
public:
    StatisticsTestAgent() : hkpCollisionAgent(nullptr) {
        // Growing one element at a time can leave more capacity than the 100 elements need, so
        // used and allocated bytes can differ.
        for (int i = 0; i < 100; ++i)
            points.pushBack(i);
    }
    void getPenetrations(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                         hkpCdBodyPairCollector&) override {}
    void getClosestPoints(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&, hkpCdPointCollector&) override {
    }
    void linearCast(const hkpCdBody&, const hkpCdBody&, const hkpLinearCastAgentInput&, hkpCdPointCollector&,
                    hkpCdPointCollector*) override {}
    void processCollision(const hkpCdBody&, const hkpCdBody&, const hkpProcessCollisionInput&,
                          hkpProcessCollisionOutput&) override {}
    void cleanup(hkpConstraintOwner&) override {}
    void updateShapeCollectionFilter(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                                     hkpConstraintOwner&) override {}
    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const override {
        // Used bytes come from the size, 100 x 4 = 400 with a 4-byte int, and allocated bytes from
        // the capacity, rounded as the memory system rounds them.
        collector->addChunk(hkStatisticsCollector::MEMORY_ARRAY, "points", points.begin(),
                            points.getSize() * int(sizeof(int)),
                            hkMemoryGetAllocatedSize(points.getCapacity() * int(sizeof(int))));
    }
    hkArray<int> points;
};

// A bridge entry as an agent track holds it: the header, then the agent pointer in the entry's data.
struct StatisticsBridgeEntry {
    hkpAgentEntry header{};
    alignas(16) hkpCollisionAgent* agent = nullptr;
    // The bridge reads the pointer from the start of the entry's data, so data() hands out the
    // address of the agent field.
    hkpAgentData* data() { return reinterpret_cast<hkpAgentData*>(&agent); }
};

class CollisionStatisticsTest : public BaseTestContext {};

TEST_F(CollisionStatisticsTest, TheSweepReportsItsNodesAxesIndexAndMarkers) {
    for (const int requestedMarkers : {0, 4}) {
        SCOPED_TRACE(requestedMarkers);
        const auto sweep = makeTestSweep(requestedMarkers);
        hkArray<hkpBroadPhasePair> pairs;
        std::vector<hkpTypedBroadPhaseHandle> handles(20, hkpTypedBroadPhaseHandle(1));
        // The boxes are 15 wide and start 9 apart, so each overlaps the next by 6 along x: -95 to
        // -80, then -86 to -71.
        for (int i = 0; i < 20; ++i)
            sweep->addObject(&handles[size_t(i)], makeBox(-95.0f + 9.0f * i, 0, 0, -80.0f + 9.0f * i, 1, 1), pairs);
        TotallingStatisticsCollector collector;
        sweep->calcContentStatistics(&collector, nullptr);
        // Each string is the chunk's name and its memory kind; 3 is MEMORY_ARRAY. The comparison
        // is of whole lists, so order counts as well.
        std::vector<std::string> expected = {"Nodes 3", "Axis 3",  "Axis 3",  "Axis 3",
                                             "Index 3", "Index 3", "Index 3", "Index 3"};
        if (requestedMarkers > 0) {
            expected.push_back("Markers 1");
            // A marker that holds no overlap array must add no line, hence the test of its
            // capacity.
            for (int i = 0; i < sweep->numMarkers; ++i)
                if (sweep->markers[i].overlaps.getCapacity() > 0)
                    expected.push_back("Markers 3");
        }
        EXPECT_EQ(collector.m_chunks, expected);
        EXPECT_GT(expected.size(), requestedMarkers > 0 ? 5u : 3u) << "some marker holds overlaps";
        // The handles are destroyed before the sweep, which was declared earlier, so the objects
        // have to leave it first.
        for (auto& h : handles)
            sweep->removeObject(&h, pairs);
    }
}

TEST_F(CollisionStatisticsTest, TheDispatcherReportsItsTablesListAndEveryFactoryEntry) {
    auto* factory = new hkpNullContactMgrFactory;
    // Passing a factory here fills all 8 x 8 response-type cells with it, which gives the 64
    // references expected below, one per cell even though they are the same object.
    auto* dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, factory);
    hkpRegisterAllCollisionAgents(dispatcher);
    installDispatcherDebugTables(*dispatcher);
    RecordingStatisticsCollector collector;
    dispatcher->calcContentStatistics(&collector, nullptr);
    // An entry of the list takes 8 bytes. The used size counts the entries, the allocated one
    // below the capacity.
    const int listBytes = dispatcher->shapeInheritanceArray.getSize() * 8;
    const std::string table = "chunk 2 DebugTable " + std::to_string(hkpCollisionDispatcher::DEBUG_TABLE_BYTES) + " " +
                              std::to_string(hkMemoryGetAllocatedSize(hkpCollisionDispatcher::DEBUG_TABLE_BYTES));
    std::vector<std::string> expected(4, table);
    expected.push_back("chunk 3 shapeInheritanceArray " + std::to_string(listBytes) + " " +
                       std::to_string(hkMemoryGetAllocatedSize(dispatcher->shapeInheritanceArray.getCapacity() * 8)));
    expected.insert(expected.end(), 64, "ref contactMgrFactory");
    EXPECT_EQ(collector.m_lines, expected);

    // The null factory owns nothing beyond its embedded manager: an empty group.
    RecordingStatisticsCollector factoryCollector;
    factory->calcContentStatistics(&factoryCollector, nullptr);
    EXPECT_EQ(factoryCollector.m_lines, (std::vector<std::string>{"push hkpContactMgrFactory", "pop"}));
    dispatcher->removeReference();
    factory->removeReference();
}

TEST_F(CollisionStatisticsTest, TheBridgeReportsItsAgentAsAChild) {
    auto* dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
    const hkpAgent3Funcs& bridge = dispatcher->agent3Funcs[1];
    ASSERT_NE(bridge.calcStatisticsFunc, nullptr);
    auto* agent = new StatisticsTestAgent;
    StatisticsBridgeEntry entry;
    // Put straight into the entry instead of through the bridge's createFunc, since only the walk
    // over an existing entry matters here.
    entry.agent = agent;
    hkpCollisionInput input;
    TotallingStatisticsCollector collector;
    bridge.calcStatisticsFunc(&entry.header, entry.data(), input, &collector);
    EXPECT_EQ(collector.m_children, std::vector<std::string>{"ChildAgent2"});
    // The path shows that the walk went into the agent: without its calcContentStatistics call the
    // child would be listed but its array missing.
    EXPECT_EQ(collector.m_chunks, std::vector<std::string>{"ChildAgent2/points 3"});
    // The entry is a plain struct that releases nothing, so the test gives the agent's reference
    // back itself.
    agent->removeReference();
    dispatcher->removeReference();
}

// The broad phase with objects and markers, the dispatcher of every agent with its debug tables and factory, and
// an agent behind a bridge entry, all made in one memory: the report's total is every block they hold.
TEST_F(CollisionStatisticsTest, TheReportedTotalIsWhatThePartsAllocated) {
    // Made before the scope starts, so the pool's own block is not among those it counts.
    auto* pool = new StatisticsLivePool;
    {
        // Inside this block the engine's allocations on this thread go to the pool, so what is
        // made here also has to be released here for live to end up empty.
        ThreadMemoryScope scope(pool);
        auto* sweep = static_cast<hkp3AxisSweep*>(
            hkp3AxisSweep::create(hkVector4(-100, -100, -100), hkVector4(100, 100, 100), 8));
        std::vector<hkpTypedBroadPhaseHandle> handles(300, hkpTypedBroadPhaseHandle(1));
        {
            // The inner block frees the pair list before the totals are compared. A buffer still
            // held would count as allocated while no part reports it.
            hkArray<hkpBroadPhasePair> pairs;
            for (int i = 0; i < 300; ++i) {
                // A grid of 20 columns and 15 rows, 9 apart. Boxes 12 wide overlap their
                // neighbours in a row by 3, while a height of 3 keeps rows apart in y: i = 21
                // gives x = -86, y = -86.
                const hkReal x = hkReal(i % 20) * 9.0f - 95.0f, y = hkReal(i / 20) * 9.0f - 95.0f;
                sweep->addObject(&handles[size_t(i)], makeBox(x, y, 0, x + 12.0f, y + 3.0f, 1), pairs);
            }
        }
        auto* factory = new hkpNullContactMgrFactory;
        auto* dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, factory);
        hkpRegisterAllCollisionAgents(dispatcher);
        installDispatcherDebugTables(*dispatcher);
        auto* agent = new StatisticsTestAgent;
        StatisticsBridgeEntry entry;
        entry.agent = agent;

        TotallingStatisticsCollector collector;
        collector.addReferencedObject("Broadphase", sweep, false);
        collector.addReferencedObject("Dispatcher", dispatcher, false);
        hkpCollisionInput input;
        dispatcher->agent3Funcs[1].calcStatisticsFunc(&entry.header, entry.data(), input, &collector);
        // The four objects themselves are left out, since the report covers what they hold and not
        // their own blocks. The comparison is exact, so an array reported twice or not at all
        // shows up.
        EXPECT_EQ(collector.m_allocatedBytes, pool->allocatedBytesBesides({sweep, dispatcher, factory, agent}));
        EXPECT_GT(collector.m_allocatedBytes, 0);

        agent->removeReference();
        dispatcher->removeReference();
        factory->removeReference();
        {
            hkArray<hkpBroadPhasePair> pairs;
            for (auto& h : handles)
                sweep->removeObject(&h, pairs);
        }
        sweep->removeReference();
    }
    // By now the parts are gone, so a block still listed is one that was never given back.
    EXPECT_TRUE(pool->live.empty());
    pool->removeReference();
}

} // namespace
