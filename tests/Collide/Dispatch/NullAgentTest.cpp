// The pieces that make the dispatcher's tables total: the shared null agent, the bridge that runs an object agent
// inside a track entry, and the null contact manager.
#include "support/BaseTestContext.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpAgent3Bridge.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Dispatch/hkpNullContactMgrFactory.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"

#include <vector>

namespace {

// An object agent that records which of its operations the bridge forwarded.
struct BridgeRecordingAgent : hkpCollisionAgent {
    explicit BridgeRecordingAgent(hkpContactMgr* mgr) : hkpCollisionAgent(mgr) {}
    void getPenetrations(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                         hkpCdBodyPairCollector&) override {}
    void getClosestPoints(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&, hkpCdPointCollector&) override {
    }
    void linearCast(const hkpCdBody&, const hkpCdBody&, const hkpLinearCastAgentInput&, hkpCdPointCollector&,
                    hkpCdPointCollector*) override {}
    void processCollision(const hkpCdBody& a, const hkpCdBody&, const hkpProcessCollisionInput&,
                          hkpProcessCollisionOutput&) override {
        // A wrong body is recorded as a different text, so the one comparison of the call list at
        // the end of the test catches it.
        calls.push_back(&a == expectedBodyA ? "process" : "process with wrong body");
    }
    void cleanup(hkpConstraintOwner&) override { calls.push_back("cleanup"); }
    void updateShapeCollectionFilter(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                                     hkpConstraintOwner&) override {}
    void removePoint(hkContactPointId id) override { calls.push_back("remove " + std::to_string(id)); }
    void warpTime(hkReal, hkReal newTime, const hkpCollisionInput&) override {
        // Records the new time only, so a bridge that passed the two times in the wrong order
        // would give 1 instead of 2.
        calls.push_back("warp " + std::to_string(int(newTime)));
    }

    // Static, because the agent is created inside the bridge and the test has no instance to ask
    // beforehand. It outlives a test, so SetUp clears it.
    static inline std::vector<std::string> calls;
    static inline const hkpCdBody* expectedBodyA = nullptr;
};

// The recording agent made last, without a reference of its own. Null means its create function
// has not run since the last reset.
BridgeRecordingAgent* bridgeTestAgent = nullptr;

hkpCollisionAgent* createBridgeRecordingAgent(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                                              hkpContactMgr* mgr) {
    bridgeTestAgent = new BridgeRecordingAgent(mgr);
    return bridgeTestAgent;
}

struct NullAgentTestPointCollector : hkpCdPointCollector {
    void addCdPoint(const hkpCdPoint&) override { ++points; }
    int points = 0;
};

struct NullAgentTestPairCollector : hkpCdBodyPairCollector {
    void addCdBodyPair(const hkpCdBody&, const hkpCdBody&) override { ++pairs; }
    int pairs = 0;
};

// A track entry: the header, then room for agent data.
struct alignas(16) BridgeTestEntry {
    hkpAgentEntry header;
    hkUint8 rest[12];
    alignas(16) hkUint8 data[96];
};

class NullAgentTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        transform.setIdentity();
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        // The bridge finds the object agent's record through the input's dispatcher, so this must
        // be set before an entry is created.
        input.dispatcher = dispatcher;
        BridgeRecordingAgent::calls.clear();
        bridgeTestAgent = nullptr;
    }
    void TearDown() override {
        dispatcher->removeReference();
        BaseTestContext::TearDown();
    }

    hkpAgentData* createThroughBridge(hkUint8 previousKind, hkpAgentData* data) {
        // Starts with agent type 1 and no contact points, so the test can see which fields
        // createFunc changes.
        entry.header = {previousKind, 1, 0, 128};
        hkpAgent3Input in{};
        in.bodyA = &bodyA;
        in.bodyB = &bodyB;
        in.input = &input;
        in.contactMgr = &contactMgr;
        // The stream table still leads to the bridge for sphere against box, since
        // registerCollisionAgent fills only the object agents' tables.
        return dispatcher->agent3Funcs[dispatcher->agent3Types[HK_SHAPE_SPHERE][HK_SHAPE_BOX]].createFunc(
            in, &entry.header, data);
    }

    hkTransform transform;
    hkpSphereShape sphere{0.5f};
    hkpBoxShape box{hkVector4(1.0f, 1.0f, 1.0f), 0.05f};
    hkpCollidable bodyA{&sphere, &transform};
    hkpCollidable bodyB{&box, &transform};
    hkpProcessCollisionInput input;
    hkpNullContactMgr contactMgr;
    BridgeTestEntry entry{};
    hkpCollisionDispatcher* dispatcher = nullptr;
};

TEST_F(NullAgentTest, AnUnregisteredPairGetsTheSharedNullAgentThatFindsNothing) {
    // 1 and 4 are the sphere and box types. Nothing is registered for them, so the entry is 0, the
    // null agent's record.
    const hkpCollisionAgentFuncs& funcs = dispatcher->agentFuncs[dispatcher->agentTypes[1][4]];
    hkpCollisionAgent* agent = funcs.createFunc(bodyA, bodyB, input, &contactMgr);
    EXPECT_EQ(agent, hkpNullAgent::getNullAgent());
    EXPECT_EQ(agent, funcs.createFunc(bodyB, bodyA, input, nullptr));
    // Two creations gave the same object and its count is still 1: handing it out adds no
    // reference. It keeps no contact manager either, although the first call passed one.
    EXPECT_EQ(agent->getReferenceCount(), 1);
    EXPECT_EQ(agent->contactMgr, nullptr);

    NullAgentTestPointCollector points;
    NullAgentTestPairCollector pairs;
    agent->getClosestPoints(bodyA, bodyB, input, points);
    agent->getPenetrations(bodyA, bodyB, input, pairs);
    // The record's own query functions, which are called without an agent, have to find nothing as
    // well.
    funcs.getClosestPointsFunc(bodyA, bodyB, input, points);
    funcs.getPenetrationsFunc(bodyA, bodyB, input, pairs);
    EXPECT_EQ(points.points, 0);
    EXPECT_EQ(pairs.pairs, 0);
}

TEST_F(NullAgentTest, TheBridgeHoldsOneAgentPointerAndForwardsToIt) {
    hkpCollisionAgentFuncs funcs;
    funcs.createFunc = createBridgeRecordingAgent;
    funcs.isPredictive = 0;
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_SPHERE, HK_SHAPE_BOX);

    struct Case {
        hkUint8 previousKind;
        hkUint8 kind;
    };
    // The bit of value 8 in the old kind survives and the rest is replaced by 6: 3 gives 6, 11
    // gives 14, and 0xFF gives 8 + 6 = 14.
    const Case cases[] = {{3, 6}, {8 | 3, 8 | 6}, {0xFF, 8 | 6}};
    for (const Case& c : cases) {
        hkpAgentData* data = reinterpret_cast<hkpAgentData*>(entry.data);
        hkpAgentData* end = createThroughBridge(c.previousKind, data);
        ASSERT_NE(bridgeTestAgent, nullptr);
        // The data is a single pointer, yet the end returned lies 16 bytes on, which keeps what
        // follows aligned to 16.
        EXPECT_EQ(reinterpret_cast<hkUint8*>(end), entry.data + 16);
        EXPECT_EQ(entry.header.kind, c.kind);
        EXPECT_EQ(entry.header.agentType, 1) << "the track's field";
        EXPECT_EQ(entry.header.numContactPoints, 255);
        EXPECT_EQ(*reinterpret_cast<hkpCollisionAgent**>(entry.data), bridgeTestAgent);
        EXPECT_EQ(bridgeTestAgent->contactMgr, &contactMgr);
        // The next round overwrites the entry's pointer, so the agent is released here, and the
        // variable is nulled to show that the next creation ran.
        bridgeTestAgent->removeReference();
        bridgeTestAgent = nullptr;
    }

    // The predictive input reads the predictive table, where this agent was not entered.
    input.createPredictiveAgents = 1;
    createThroughBridge(0, reinterpret_cast<hkpAgentData*>(entry.data));
    EXPECT_EQ(bridgeTestAgent, nullptr);
    EXPECT_EQ(*reinterpret_cast<hkpCollisionAgent**>(entry.data), hkpNullAgent::getNullAgent());

    input.createPredictiveAgents = 0;
    hkpAgentData* data = reinterpret_cast<hkpAgentData*>(entry.data);
    createThroughBridge(0, data);
    const hkpAgent3Funcs& bridge = dispatcher->agent3Funcs[1];
    hkpAgent3ProcessInput processInput{};
    processInput.bodyA = &bodyA;
    processInput.bodyB = &bodyB;
    processInput.input = &input;
    BridgeRecordingAgent::expectedBodyA = &bodyA;
    // Raw bytes stand for the output, which works only because the recording agent never touches
    // it.
    alignas(16) hkUint8 output[16] = {};
    // processFunc returns the end of the entry's data, as createFunc does, 16 bytes on.
    EXPECT_EQ(reinterpret_cast<hkUint8*>(bridge.processFunc(processInput, &entry.header, data, nullptr,
                                                            *reinterpret_cast<hkpProcessCollisionOutput*>(output))),
              entry.data + 16);
    bridge.removePointFunc(&entry.header, data, 7);
    bridge.warpTimeFunc(&entry.header, data, 1.0f, 2.0f, input);
    // The agents here never look at the owner.
    alignas(16) hkUint8 ownerBytes[16] = {};
    // Calls cleanup on the agent and leaves its reference alone: the recording cleanup frees
    // nothing, so the test still releases the agent at the end.
    bridge.destroyFunc(&entry.header, data, &contactMgr, *reinterpret_cast<hkpConstraintOwner*>(ownerBytes),
                       dispatcher);
    const std::vector<std::string> expected = {"process", "remove 7", "warp 2", "cleanup"};
    EXPECT_EQ(BridgeRecordingAgent::calls, expected);
    // Not every slot of a record is filled, so callers have to test these for null before calling.
    EXPECT_EQ(bridge.cleanupFunc, nullptr);
    EXPECT_EQ(bridge.sepNormalFunc, nullptr);
    bridgeTestAgent->removeReference();
}

TEST_F(NullAgentTest, TheNullStreamAgentKeepsNoData) {
    const hkpAgent3Funcs& null3 = dispatcher->agent3Funcs[dispatcher->agent3Types[0][HK_SHAPE_BOX]];
    // Starts with kind 14 so that the reset to 0 can be seen.
    entry.header = {8 | 6, 0, 3, 128};
    hkpAgentData* data = reinterpret_cast<hkpAgentData*>(entry.data);
    // Returning data itself means that no bytes were used, unlike the bridge's 16. An empty input
    // with no bodies is enough for this agent.
    EXPECT_EQ(null3.createFunc(hkpAgent3Input{}, &entry.header, data), data);
    EXPECT_EQ(entry.header.kind, 0);
    alignas(16) hkUint8 output[16] = {};
    EXPECT_EQ(null3.processFunc(hkpAgent3ProcessInput{}, &entry.header, data, nullptr,
                                *reinterpret_cast<hkpProcessCollisionOutput*>(output)),
              data);
    EXPECT_EQ(null3.removePointFunc, nullptr);
    EXPECT_EQ(dispatcher->agent3Funcs[0].symmetric, hkpCollisionDispatcher::AGENT3_NOT_SYMMETRIC);
}

TEST_F(NullAgentTest, TheNullFactoryGivesEveryPairOneManager) {
    hkpNullContactMgrFactory* factory = new hkpNullContactMgrFactory;
    hkpContactMgr* first = factory->createContactMgr(bodyA, bodyB, input);
    // The manager is a member of the factory, so the pointer is good only while the factory lives.
    EXPECT_EQ(first, &factory->nullContactMgr);
    // Swapped bodies, or the same body twice, change nothing: the pair plays no part in the
    // choice.
    EXPECT_EQ(factory->createContactMgr(bodyB, bodyA, input), first);
    EXPECT_EQ(factory->createContactMgr(bodyA, bodyA, input), first);
    EXPECT_EQ(first->reserveContactPoints(1000), 0);
    factory->removeReference();
}

} // namespace
