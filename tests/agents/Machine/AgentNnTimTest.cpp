// The track's step: which entries reach their agent, with what prediction, and how pairs and transform shapes are
// prepared before an agent sees them.
#include "support/BaseTestContext.h"
#include "support/IslandDouble.h"
#include "support/MotionBody.h"
#include "support/RecordingContactMgr.h"

#include "Collide/Agent/hkpCollisionAgent.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpAgent3Bridge.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Misc/Transform/hkpTransformShape.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "agents/Machine/hkpAgentMachineUtil.h"

#include <bit>
#include <cstring>
#include <vector>

namespace {

// What the stand-in stream agent saw.
struct TimAgentLog {
    int processCalls = 0;
    int cleanupCalls = 0;
    int sepNormalCalls = 0;
    hkReal predictedDistance = 0.0f;
    hkVector4 timInfo;
    // The address is kept rather than a copy, so a test can check that the agent was handed the
    // entry's own normal.
    const hkVector4* separatingNormal = nullptr;
    // The process, normal and filter callbacks all write these two pointers, so they show the
    // latest call of the three. A test that wants to prove one particular call must clear them
    // first.
    const hkpCdBody* bodyA = nullptr;
    const hkpCdBody* bodyB = nullptr;
    hkTransform sepNormalTransformA;
    // What sepNormal reports.
    hkVector4 measuredNormal;
};
// The agent callbacks are plain functions with no place for test state, so they share this global.
// Assigning a fresh TimAgentLog clears the scripted measuredNormal along with the counts, so the
// normal has to be set after the reset.
TimAgentLog timLog;

// Returns a pointer 16 bytes past the start, which marks the end of the agent's data; the bytes in
// between are left unwritten because no callback here reads them.
hkpAgentData* timAgentCreate(const hkpAgent3Input&, hkpAgentEntry*, hkpAgentData* data) {
    return reinterpret_cast<hkpAgentData*>(reinterpret_cast<char*>(data) + 16);
}
// Hands back the scripted normal instead of measuring, so the test decides which distance (the
// fourth component) the prediction starts from.
void timAgentSepNormal(const hkpAgent3Input& input, hkpAgentEntry*, hkpAgentData*, hkVector4& normalOut) {
    timLog.sepNormalCalls++;
    timLog.bodyA = input.bodyA;
    timLog.bodyB = input.bodyB;
    timLog.sepNormalTransformA = input.bodyA->getTransform();
    normalOut = timLog.measuredNormal;
}
// Records its input and adds no contact point, so pairs run by this agent give the contact manager
// nothing to update.
hkpAgentData* timAgentProcess(const hkpAgent3ProcessInput& input, hkpAgentEntry*, hkpAgentData* data,
                              hkVector4* separatingNormal, hkpProcessCollisionOutput&) {
    timLog.processCalls++;
    timLog.predictedDistance = input.predictedDistance;
    timLog.timInfo = input.timInfo;
    timLog.separatingNormal = separatingNormal;
    timLog.bodyA = input.bodyA;
    timLog.bodyB = input.bodyB;
    return data;
}
void timAgentCleanup(hkpAgentEntry*, hkpAgentData*, hkpContactMgr*, hkpConstraintOwner&) {
    timLog.cleanupCalls++;
}
void timAgentUpdateFilter(hkpAgentEntry*, hkpAgentData*, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                          const hkpCollisionInput&, hkpContactMgr*, hkpConstraintOwner&) {
    timLog.bodyA = &bodyA;
    timLog.bodyB = &bodyB;
}

// Reads the value entries the walk wrote to this thread's monitor stream.
class TimMonitorCapture {
public:
    // The stream belongs to the thread, so the capture must exist before the walk it observes. A
    // new capture starts with an empty buffer, which keeps the values of one walk apart from those
    // of the next.
    TimMonitorCapture() {
        hkMonitorStream::init();
        hkMonitorStream::getInstance().setStaticBuffer(m_buffer, sizeof(m_buffer));
    }
    // The stream is shut down in the destructor's body, while m_buffer still exists; members go
    // away only afterwards.
    ~TimMonitorCapture() { hkMonitorStream::quit(); }
    std::vector<float> values(const char* name) const {
        std::vector<float> out;
        const hkMonitorStream& s = hkMonitorStream::getInstance();
        // Steps by the size of one value command, so the result is right only while the buffer
        // holds value commands and nothing else. Another kind of command in between would shift
        // each later read.
        for (const char* p = s.m_start; p < s.m_current; p += sizeof(hkMonitorStream::AddValueCommand)) {
            hkMonitorStream::AddValueCommand c;
            // Copied out rather than cast in place, so the read makes no demand on the alignment
            // of the position in the buffer.
            std::memcpy(&c, p, sizeof(c));
            if (std::strcmp(c.m_commandAndMonitor, name) == 0)
                out.push_back(c.m_value);
        }
        return out;
    }

private:
    alignas(16) char m_buffer[1024];
};

class AgentNnTimTest : public BaseTestContext {
protected:
    void SetUp() override {
        // The base set-up runs before this fixture allocates anything, and TearDown mirrors it by
        // calling the base last, after the fixture's own objects are released.
        BaseTestContext::SetUp();
        timLog = TimAgentLog();
        timLog.measuredNormal.set(0.0f, 1.0f, 0.0f, 0.0f);
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpAgent3Funcs funcs;
        funcs.createFunc = timAgentCreate;
        funcs.sepNormalFunc = timAgentSepNormal;
        funcs.processFunc = timAgentProcess;
        funcs.cleanupFunc = timAgentCleanup;
        funcs.updateFilterFunc = timAgentUpdateFilter;
        timAgentType = dispatcher->registerAgent3(&funcs, HK_SHAPE_SPHERE, HK_SHAPE_SPHERE);
        // Pairs of quality type 0 are sent to quality 1, whose continuous flag is then cleared.
        // With the flag off a stale normal leads straight to processing; a test that wants it
        // measured again sets the flag.
        dispatcher->collisionQualityIndex[0][0] = 1;
        dispatcher->collisionQualities[1].continuousEnabled = 0;

        input.dispatcher = dispatcher;
        input.tolerance = 0.1f;
        // Start 1.0, end 1.1, length 0.1 and inverse length 10. Entry times are compared with
        // these values, so the tests read startTime and endTime from here instead of repeating the
        // numbers.
        input.stepInfo = {1.0f, 1.1f, 0.1f, 10.0f};
        island = new IslandDouble;
        sphere = new hkpSphereShape(0.5f);

        // A still, B moving 0.1 towards A during the step and turning by a bound of 0.05: timInfo (0, -0.1, 0, 0.05).
        a = new MotionBody(sphere, hkVector4(0.0f, 0.0f, 0.0f));
        b = new MotionBody(sphere, hkVector4(0.0f, 2.0f, 0.0f));
        for (MotionBody* body : {a, b}) {
            // The fourth components carry the sweep's base time and inverse length. They match the
            // step's 1.0 and 10, so the sweep covers exactly this step.
            body->motion.sweptTransform.centerOfMass0(3) = 1.0f;
            body->motion.sweptTransform.centerOfMass1(3) = 10.0f;
        }
        // The sweep starts at y = 2.1 and ends at the body's position 2.0, which gives the -0.1 in
        // timInfo.
        b->motion.sweptTransform.centerOfMass0(1) = 2.1f;
        b->motion.deltaAngle(3) = 0.05f;
        b->motion.objectRadius = 1.0f;
        // A turns further than B but has radius 0, so the turning bound is 0.3 * 0 + 0.05 * 1 =
        // 0.05. A sum that left out the radius would give 0.35 and fail the checks on timInfo.
        a->motion.deltaAngle(3) = 0.3f;
        a->motion.objectRadius = 0.0f;
    }
    void TearDown() override {
        // The entries refer to the bodies, the island and the dispatcher's agent functions, so
        // they go before any of those. Tests that have already emptied the track reach this call
        // with nothing left in it.
        hkpAgentNnMachineDestroyAll(island->track, dispatcher, *island);
        island->removeReference();
        delete a;
        delete b;
        sphere->removeReference();
        dispatcher->removeReference();
        BaseTestContext::TearDown();
    }

    hkpAgentNnEntry* join(MotionBody& x, MotionBody& y, int type) {
        // Each collidable is passed twice, as the outer body the entry keeps and as the inner body
        // its agent is created for. They are the same here because no transform shape is wrapped
        // round them, which is also why the kind bits are 0.
        return hkpAgentNnMachineCreateAgent(island->track, &x.collidable, &x.collidable, &y.collidable, &y.collidable,
                                            0, type, input, &contactMgr);
    }

    hkpCollisionDispatcher* dispatcher = nullptr;
    int timAgentType = 0;
    hkpProcessCollisionInput input;
    IslandDouble* island = nullptr;
    hkpSphereShape* sphere = nullptr;
    MotionBody* a = nullptr;
    MotionBody* b = nullptr;
    // One recorder serves all pairs made through join, so its counts add up over pairs and over
    // the passes of a loop.
    RecordingContactMgr contactMgr;
};

TEST_F(AgentNnTimTest, APairThatCannotComeWithinTheToleranceIsSkipped) {
    struct Case {
        hkReal distance;
        int numContactPoints;
        bool processed;
        hkReal predicted;
        int cleanups;
    };
    // The prediction is distance - normal · timInfo - turning bound. For 0.5 that is 0.5 + 0.1 -
    // 0.05 = 0.55, and for 0.1 it is 0.15; both exceed the tolerance of 0.1 and are skipped. For 0
    // it is 0.05, so the agent runs. Cleanup is expected just where a skipped pair still had
    // contact points.
    const Case cases[] = {
        {0.5f, 2, false, 0.55f, 1},
        {0.5f, 0, false, 0.55f, 0},
        {0.1f, 0, false, 0.15f, 0},
        {0.0f, 1, true, 0.05f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        timLog = TimAgentLog();
        hkpAgentNnEntry* entry = join(*a, *b, timAgentType);
        ASSERT_EQ(entry->getBaseKind(), hkpAgentNnEntry::AGENTNN_TIM);
        // A time equal to the step's start marks the normal as current, so the walk predicts from
        // it. Any other value would send the pair down the stale path.
        entry->separatingNormalTime = input.stepInfo.startTime;
        entry->separatingNormal.set(0.0f, 1.0f, 0.0f, c.distance);
        // No point was really added; the count alone is what makes the skipped pair call its
        // agent's cleanup.
        entry->numContactPoints = static_cast<hkUint8>(c.numContactPoints);

        TimMonitorCapture monitor;
        hkpAgentNnMachineProcessTrack(*island, island->track, input);

        EXPECT_EQ(timLog.processCalls, c.processed ? 1 : 0);
        EXPECT_EQ(timLog.cleanupCalls, c.cleanups);
        // The time moves to the step's end for skipped and processed pairs alike, so the estimate
        // is current when the next step starts there.
        EXPECT_EQ(entry->separatingNormalTime, input.stepInfo.endTime);
        // The walk writes one value, 1 when the single pair was skipped and 0 when its agent ran.
        EXPECT_EQ(monitor.values("MinumTim"), std::vector<float>{c.processed ? 0.0f : 1.0f});
        if (c.processed) {
            EXPECT_NEAR(timLog.predictedDistance, c.predicted, 1e-6f);
            EXPECT_EQ(timLog.separatingNormal, &entry->separatingNormal);
            EXPECT_NEAR(timLog.timInfo(1), -0.1f, 1e-6f);
            EXPECT_NEAR(timLog.timInfo(3), 0.05f, 1e-6f);
            EXPECT_EQ(timLog.timInfo(0), 0.0f);
        } else {
            // The direction is kept; the distance becomes the prediction.
            EXPECT_NEAR(entry->separatingNormal(3), c.predicted, 1e-6f);
            EXPECT_EQ(entry->separatingNormal(1), 1.0f);
        }
        // Empties the track after the checks, so the next case steps one pair and its monitor
        // value again concerns that pair alone.
        hkpAgentNnMachineDestroyAll(island->track, dispatcher, *island);
    }
}

TEST_F(AgentNnTimTest, AStaleNormalIsProcessedWithoutPredictionOrMeasuredAtTheStepStart) {
    // Created this step, no continuous quality: processed with the no-prediction mark.
    hkpAgentNnEntry* entry = join(*a, *b, timAgentType);
    // A new entry holds -1, which differs from the step's start of 1.0, so its first step treats
    // the normal as stale.
    EXPECT_EQ(entry->separatingNormalTime, -1.0f);
    hkpAgentNnMachineProcessTrack(*island, island->track, input);
    ASSERT_EQ(timLog.processCalls, 1);
    // Comparing bits requires the exact mark. Read as a float it is a huge negative distance, far
    // below the tolerance, so it cannot cause a skip.
    EXPECT_EQ(std::bit_cast<hkUint32>(timLog.predictedDistance), 0xFF7FFFEEu);
    EXPECT_EQ(std::bit_cast<hkUint32>(entry->separatingNormal(3)), 0xFF7FFFEEu);
    EXPECT_EQ(entry->separatingNormalTime, input.stepInfo.endTime);
    EXPECT_EQ(timLog.sepNormalCalls, 0);

    // With continuous quality the normal is measured again, with the bodies where they were at the step's start,
    // and the prediction decides.
    dispatcher->collisionQualities[1].continuousEnabled = 1;
    input.collisionQualityInfo = &dispatcher->collisionQualities[1];
    // Only the current transform is moved; the sweep is left alone. Measuring at the step's start
    // must therefore ignore this 7 and use a transform worked out from the sweep.
    b->motion.transform.getTranslation()(0) = 7.0f;
    timLog = TimAgentLog();
    // Set after the reset above, which would wipe it. A measured distance of 0.5 predicts 0.5 +
    // 0.1 - 0.05 = 0.55, beyond the tolerance, so the normal is measured once and the agent is not
    // run.
    timLog.measuredNormal.set(0.0f, 1.0f, 0.0f, 0.5f);
    hkpAgentNnMachineInvalidateTim(entry, input);
    hkpAgentNnMachineProcessTrack(*island, island->track, input);
    EXPECT_EQ(timLog.sepNormalCalls, 1);
    EXPECT_EQ(timLog.processCalls, 0);
    EXPECT_EQ(timLog.bodyA->parent, &a->collidable);
    EXPECT_EQ(timLog.bodyB->parent, &b->collidable);
    EXPECT_NE(timLog.bodyB->motion, b->collidable.motion);
    EXPECT_NEAR(entry->separatingNormal(3), 0.55f, 1e-6f);
}

TEST_F(AgentNnTimTest, WarpingMovesOnlyAnEstimateMadeAtTheOldTime) {
    hkpAgentNnEntry* entry = join(*a, *b, timAgentType);
    // Each row holds the entry's time, the old time given to the warp and the expected result. 1.1
    // matches 1.1 and moves to the new 0.1; 1.0 does not match, so the entry falls back to -1, the
    // stale value of a new entry.
    const hkReal times[][3] = {{1.1f, 1.1f, 0.1f}, {1.0f, 1.1f, -1.0f}};
    for (const auto& t : times) {
        entry->separatingNormalTime = t[0];
        hkpAgentNnMachineWarpTime(entry, t[1], 0.1f, input);
        EXPECT_EQ(entry->separatingNormalTime, t[2]);
    }
}

TEST_F(AgentNnTimTest, TheWalkStopsWhenMemoryRunsOut) {
    join(*a, *b, timAgentType);
    join(*b, *a, timAgentType);
    // The state is set after both joins, so creating the entries is unaffected and just the walk
    // sees it.
    m_pool->memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
    TimMonitorCapture monitor;
    hkpAgentNnMachineProcessTrack(*island, island->track, input);
    m_pool->memoryState = hkMemory::MEMORY_STATE_OK;
    // One call rather than none: the walk looks at the memory state after running a pair, not
    // before the first one.
    EXPECT_EQ(timLog.processCalls, 1);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::PROCESS_CONTACT), 0);
    // The stopped walk leaves before it writes its monitor value, so a missing value is the sign
    // of an early exit.
    EXPECT_TRUE(monitor.values("MinumTim").empty());
}

// An object agent that writes one point each step, recording the bodies it got.
struct TimFlippedAgent : hkpCollisionAgent {
    using hkpCollisionAgent::hkpCollisionAgent;
    void getPenetrations(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                         hkpCdBodyPairCollector&) override {}
    void getClosestPoints(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&, hkpCdPointCollector&) override {
    }
    void linearCast(const hkpCdBody&, const hkpCdBody&, const hkpLinearCastAgentInput&, hkpCdPointCollector&,
                    hkpCdPointCollector*) override {}
    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override {
        // Kept in a static member because the agent is created through the dispatcher's function
        // and the test never holds a pointer to it.
        processedA = &bodyA;
        hkContactPoint point;
        point.position.setZero4();
        point.separatingNormal.set(0.0f, 1.0f, 0.0f, 0.0f);
        output.addContactPoint(*contactMgr, bodyA, bodyB, input, nullptr, point);
    }
    // The agent is created with new and nobody else releases it here, so cleanup drops that first
    // reference and the agent deletes itself.
    void cleanup(hkpConstraintOwner&) override { removeReference(); }
    void updateShapeCollectionFilter(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                                     hkpConstraintOwner&) override {}
    static inline const hkpCdBody* processedA = nullptr;
};
hkpCollisionAgent* timFlippedAgentCreate(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                                         hkpContactMgr* mgr) {
    return new TimFlippedAgent(mgr);
}

TEST_F(AgentNnTimTest, APairWithAFlippedOrTwinAgentIsStoredExchanged) {
    hkpBoxShape* box = new hkpBoxShape(hkVector4(1.0f, 1.0f, 1.0f), 0.05f);
    MotionBody boxBody(box);
    enum Registration { FLIPPED_OBJECT_AGENT, STREAM_AGENT_TWIN };
    for (Registration registration : {FLIPPED_OBJECT_AGENT, STREAM_AGENT_TWIN}) {
        SCOPED_TRACE(registration);
        // Clears the previous pass's registrations, so the stream agent is not found beside the
        // object agent registered before it.
        dispatcher->resetCreateFunctions();
        // Object agents are all run through the bridge, so their pairs get the bridge's type
        // instead of one of their own.
        int expectedType = hkpCollisionDispatcher::AGENT3_BRIDGE;
        if (registration == FLIPPED_OBJECT_AGENT) {
            // A (box, sphere) agent, whose (sphere, box) order is registered only through its flipped functions;
            // the track must never run those.
            hkpCollisionAgentFuncs funcs;
            funcs.createFunc = timFlippedAgentCreate;
            dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_BOX, HK_SHAPE_SPHERE);
            // With a null create function, any attempt to create the agent through the flipped
            // entry would fail at once instead of passing unnoticed.
            funcs.createFunc = nullptr;
            funcs.isFlipped = 1;
            dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_SPHERE, HK_SHAPE_BOX);
        } else {
            hkpAgent3Funcs funcs;
            funcs.createFunc = timAgentCreate;
            funcs.processFunc = timAgentProcess;
            expectedType = dispatcher->registerAgent3(&funcs, HK_SHAPE_BOX, HK_SHAPE_SPHERE);
        }
        // Both results start at values the test does not expect, so a lookup that left them
        // untouched would be caught.
        int type = -1;
        bool swap = false;
        // Asked in (sphere, box) order although the usable agent is (box, sphere), so the answer
        // has to request the swap.
        hkpAgentNnMachineGetAgentType(a->collidable, boxBody.collidable, input, type, swap);
        ASSERT_TRUE(swap);
        EXPECT_EQ(type, expectedType);

        // As the world's agent utility does: exchanged before the entry is made.
        hkpAgentNnEntry* entry = join(boxBody, *a, type);
        EXPECT_EQ(entry->collidableA, &boxBody.collidable);
        if (registration == FLIPPED_OBJECT_AGENT) {
            EXPECT_EQ(entry->kind, hkpAgent3Bridge::BRIDGE_KIND);
            EXPECT_EQ(entry->numContactPoints, 255);
            hkpAgentNnMachineProcessTrack(*island, island->track, input);
            EXPECT_EQ(TimFlippedAgent::processedA, &boxBody.collidable);
            // Exactly one contact update over the whole loop so far, since the stream agent of the
            // other pass adds no points.
            ASSERT_EQ(contactMgr.count(RecordingContactMgr::PROCESS_CONTACT), 1);
            EXPECT_EQ(contactMgr.calls.back().numPoints, 1);
            EXPECT_EQ(contactMgr.calls.back().owner, island);
        } else {
            hkpAgentNnMachineProcessTrack(*island, island->track, input);
            EXPECT_EQ(timLog.bodyA, &boxBody.collidable);
        }
        hkpAgentNnMachineDestroyAll(island->track, dispatcher, *island);
    }
    box->removeReference();
}

// Memory runs out during the first pair's step (every request is refused): its agent has already added its point,
// so the pair's contact update still runs before the walk stops; the second pair is not reached.
TEST_F(AgentNnTimTest, TheWalkStopsOnlyAfterThePairThatRanOutHasItsContactUpdate) {
    hkpBoxShape* box = new hkpBoxShape(hkVector4(1.0f, 1.0f, 1.0f), 0.05f);
    MotionBody boxBody(box);
    hkpCollisionAgentFuncs funcs;
    funcs.createFunc = timFlippedAgentCreate;
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_BOX, HK_SHAPE_SPHERE);
    int type = -1;
    // Starts as true because false is expected here: the pair is asked for in the order it was
    // registered.
    bool swap = true;
    hkpAgentNnMachineGetAgentType(boxBody.collidable, a->collidable, input, type, swap);
    ASSERT_FALSE(swap);
    join(boxBody, *a, type);
    join(boxBody, *b, type);

    // Set after the joins, since those need memory themselves. With a limit of 1 the first request
    // during the walk is refused, which puts the pool in the out-of-memory state.
    m_pool->setSoftLimit(1);
    TimFlippedAgent::processedA = nullptr;
    hkpAgentNnMachineProcessTrack(*island, island->track, input);
    m_pool->setSoftLimit(0);
    EXPECT_EQ(m_pool->memoryState, hkMemory::MEMORY_STATE_OUT_OF_MEMORY);
    // Lifting the limit does not clear the state, as the check above shows, so it is reset by hand
    // before anything else runs.
    m_pool->memoryState = hkMemory::MEMORY_STATE_OK;
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 1);
    ASSERT_EQ(contactMgr.count(RecordingContactMgr::PROCESS_CONTACT), 1);
    EXPECT_EQ(contactMgr.calls.back().numPoints, 1);
    // Done here rather than left to TearDown, because boxBody is a local and would be gone by then
    // while the entries still referred to it.
    hkpAgentNnMachineDestroyAll(island->track, dispatcher, *island);
    box->removeReference();
}

// A transform shape with the queries the tracks never ask of it.
class TimTestTransformShape : public hkpTransformShape {
public:
    using hkpTransformShape::hkpTransformShape;
    void getAabb(const hkTransform&, hkReal, hkAabb& out) const override { out.setEmpty(); }
    hkBool castRay(const hkpShapeRayInput&, hkpRayHit&) const override { return false; }
    void castRayWithCollector(const hkpShapeRayInput&, const hkpCdBody&, hkpRayHitCollector&) const override {}
};

TEST_F(AgentNnTimTest, TransformShapesUnwrapToFourLevelsAndTheFifthStaysWrapped) {
    // Each level shifts its child by 1 along x and turns it a quarter round y.
    hkQuaternion quarter;
    quarter.setAxisAngle(hkVector4(0.0f, 1.0f, 0.0f), 1.5707964f);
    hkTransform step;
    step.getRotation().set(quarter);
    step.getTranslation().set(1.0f, 0.0f, 0.0f);

    for (int depth : {4, 5}) {
        SCOPED_TRACE(depth);
        std::vector<hkpShape*> shapes{sphere};
        // The list owns one reference per shape. This extra one covers the sphere's place in it,
        // so the release loop below leaves the fixture's own reference intact.
        sphere->addReference();
        for (int i = 0; i < depth; i++)
            shapes.push_back(new TimTestTransformShape(shapes.back(), step));
        MotionBody body(shapes.back(), hkVector4(0.0f, 0.0f, 5.0f));
        // The centre of mass lies off the origin, so forgetting to carry it into the child's space
        // would show up in the checks below.
        body.motion.sweptTransform.centerOfMassLocal.set(1.0f, 0.0f, 0.0f);

        hkpAgentMachineUnwrapStorage storage;
        hkUint8 kind = 0;
        // The reports may hold messages from the earlier pass, so the warning is counted as a
        // difference.
        const size_t reportsBefore = reports().size();
        const hkpCdBody* inner = hkpAgentMachineUnwrapTransformShapes(&body.collidable, storage, kind);
        // The same bit is set for four levels and for five: it says that something was unwrapped,
        // not how much.
        EXPECT_EQ(kind, 8);
        // The storage has one body per level, so the fourth level sits at index 3. For depth 4 its
        // shape is shapes[0], the sphere; for depth 5 it is shapes[1], which is still a transform
        // shape.
        EXPECT_EQ(inner, &storage.getBodies()[3]);
        EXPECT_EQ(inner->shape, shapes[depth - 4]);
        ASSERT_EQ(reports().size(), reportsBefore + (depth == 5 ? 1 : 0));
        if (depth == 5) {
            EXPECT_EQ(reports().back().kind, hkError::MESSAGE_WARNING);
        }

        // Four quarter turns bring the rotation back; the offsets walk round a unit square to (0, 0, 5).
        const hkTransform& t = inner->getTransform();
        EXPECT_NEAR(t.getTranslation()(0), 0.0f, 1e-5f);
        EXPECT_NEAR(t.getTranslation()(2), 5.0f, 1e-5f);
        EXPECT_NEAR(t.getRotation().getColumn(0)(0), 1.0f, 1e-5f);
        const hkMotionState& inner0 = *inner->getMotionState();
        EXPECT_EQ(inner0.objectRadius, body.motion.objectRadius);
        // The centre of mass stays the same point of the world.
        hkVector4 centre;
        centre.setTransformedPos(t, inner0.sweptTransform.centerOfMassLocal);
        EXPECT_NEAR(centre(0), 1.0f, 1e-5f);
        EXPECT_NEAR(centre(2), 5.0f, 1e-5f);
        // Each unwrapped body names the one before it as parent, so the outer collidable can be
        // reached by following the chain.
        EXPECT_EQ(inner->parent, &storage.getBodies()[2]);

        // Released from the outermost inwards, one reference for each place in the list.
        for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
            (*it)->removeReference();
    }
}

TEST_F(AgentNnTimTest, AnEntryMadeFromTransformShapesUnwrapsThemAgainForItsAgent) {
    hkTransform shift;
    shift.setIdentity();
    shift.getTranslation().set(0.0f, 0.0f, 3.0f);
    // This reference is given up at the end of the test; the fixture's own one is left for
    // TearDown.
    sphere->addReference();
    TimTestTransformShape* wrapped = new TimTestTransformShape(sphere, shift);
    MotionBody outer(wrapped, hkVector4(0.0f, 2.0f, 0.0f));

    // As the world's agent utility does: unwrapped once to choose the agent and create it.
    hkpAgentMachineUnwrapStorage storage;
    hkUint8 kindBits = 0;
    const hkpCdBody* inner = hkpAgentMachineUnwrapTransformShapes(&outer.collidable, storage, kindBits);
    // The entry takes the outer collidable for later steps and the inner body for creating the
    // agent. The storage is the test's local, so each later step unwraps the shape anew.
    hkpAgentNnEntry* entry =
        hkpAgentNnMachineCreateAgent(island->track, &a->collidable, &a->collidable, &outer.collidable, inner, kindBits,
                                     timAgentType, input, &contactMgr);
    EXPECT_EQ(entry->kind, hkpAgentNnEntry::AGENTNN_TRANSFORM_BIT | hkpAgentNnEntry::AGENTNN_TIM);

    hkpAgentNnMachineProcessTrack(*island, island->track, input);
    ASSERT_EQ(timLog.processCalls, 1);
    EXPECT_EQ(timLog.bodyA, &a->collidable);
    EXPECT_EQ(timLog.bodyB->shape, sphere);
    // The single wrapper makes the unwrapped body a direct child of the outer collidable, with the
    // shift of 3 along z in its transform.
    EXPECT_EQ(timLog.bodyB->parent, &outer.collidable);
    EXPECT_EQ(timLog.bodyB->getTransform().getTranslation()(2), 3.0f);
    EXPECT_EQ(entry->kind, hkpAgentNnEntry::AGENTNN_TRANSFORM_BIT | hkpAgentNnEntry::AGENTNN_TIM);

    // Cleared so that the next checks prove the filter update itself unwrapped the shape, and do
    // not read what the step left behind.
    timLog.bodyB = nullptr;
    hkpAgentNnMachineUpdateShapeCollectionFilter(entry, input, *island);
    ASSERT_NE(timLog.bodyB, nullptr);
    EXPECT_EQ(timLog.bodyB->shape, sphere);

    // The entry refers to outer, a local of this test, so it is destroyed before the test returns
    // and TearDown runs.
    hkpAgentNnMachineDestroyAll(island->track, dispatcher, *island);
    wrapped->removeReference();
    sphere->removeReference();
}

// Entries are recorded by address, which lets the order be compared directly with the pointers
// returned at creation.
std::vector<const hkpAgentEntry*> walkOrder;
hkpAgentData* walkOrderProcess(const hkpAgent3ProcessInput&, hkpAgentEntry* entry, hkpAgentData* data, hkVector4*,
                               hkpProcessCollisionOutput&) {
    walkOrder.push_back(entry);
    return data;
}

// Tracks of every length about the sector and look-ahead edges, some pairs without a contact manager: each pair is
// reached once, in track order; under the sanitizers nothing is read past the last pair and no address is made from
// a missing manager.
TEST_F(AgentNnTimTest, TheWalkReachesEveryPairOnceInTrackOrder) {
    hkpAgent3Funcs funcs;
    funcs.processFunc = walkOrderProcess;
    // Registered for two boxes although the bodies are spheres. The type is passed to the creation
    // call directly, so the shapes are not consulted and the fixture's sphere agent stays
    // registered.
    const int type = dispatcher->registerAgent3(&funcs, HK_SHAPE_BOX, HK_SHAPE_BOX);
    for (int count : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13}) {
        SCOPED_TRACE(count);
        std::vector<const hkpAgentEntry*> expected;
        for (int i = 0; i < count; i++) {
            // Every third pair, starting with the second (i = 1, 4, 7, 10), gets no contact
            // manager, so pairs with and without one are neighbours in the track.
            expected.push_back(hkpAgentNnMachineCreateAgent(island->track, &a->collidable, &a->collidable,
                                                            &b->collidable, &b->collidable, 0, type, input,
                                                            i % 3 == 1 ? nullptr : &contactMgr));
        }
        // The list is global and outlives each pass, so it is emptied before the walk. For a count
        // of 0 both lists must then be empty.
        walkOrder.clear();
        hkpAgentNnMachineProcessTrack(*island, island->track, input);
        EXPECT_EQ(walkOrder, expected);
        hkpAgentNnMachineDestroyAll(island->track, dispatcher, *island);
    }
}

} // namespace
