// The agents of shapes that are no geometry themselves: the phantom agent's enter and leave events, the transform
// agent's moved child, and the shape-collection agent's child records under a filter.
#include "support/BaseTestContext.h"
#include "support/IslandDouble.h"
#include "support/MotionBody.h"
#include "support/RecordingContactMgr.h"
#include "support/RecordingStatisticsCollector.h"

#include "Collide/Agent/hkpCollisionAgent.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Filter/Null/hkpNullCollisionFilter.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Misc/PhantomCallback/hkpPhantomCallbackShape.h"
#include "Collide/Shape/Misc/Transform/hkpTransformShape.h"
#include "agents/Compound/Collection/hkpShapeCollectionAgent.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// The event keeps which collidable was passed as the phantom's own and which as the other, so a
// swapped pair is noticed. The defaulted comparison lets whole event lists be compared, order
// included.
struct WrapperEvent {
    std::string kind;
    const void* shape;
    const hkpCollidable* own;
    const hkpCollidable* other;
    bool operator==(const WrapperEvent&) const = default;
};
// The phantom callbacks write here because they have no access to the test object. The list
// outlives each test, so it must be cleared before use.
std::vector<WrapperEvent> wrapperEvents;

class WrapperPhantomShape : public hkpPhantomCallbackShape {
public:
    void phantomEnterEvent(const hkpCollidable* own, const hkpCollidable* other, const hkpCollisionInput&) override {
        wrapperEvents.push_back({"enter", this, own, other});
    }
    void phantomLeaveEvent(const hkpCollidable* own, const hkpCollidable* other) override {
        wrapperEvents.push_back({"leave", this, own, other});
    }
    // The box is fixed and ignores the transform, which is enough because these tests make their
    // agents directly and never pair bodies by their bounds.
    void getAabb(const hkTransform&, hkReal, hkAabb& out) const override {
        out.min.set(-1.0f, -1.0f, -1.0f);
        out.max.set(1.0f, 1.0f, 1.0f);
    }
    hkBool castRay(const hkpShapeRayInput&, hkpRayHit&) const override { return false; }
    void castRayWithCollector(const hkpShapeRayInput&, const hkpCdBody&, hkpRayHitCollector&) const override {}
};

class WrapperTransformShape : public hkpTransformShape {
public:
    using hkpTransformShape::hkpTransformShape;
    void getAabb(const hkTransform&, hkReal, hkAabb& out) const override {
        out.min.set(-2.0f, -2.0f, -2.0f);
        out.max.set(2.0f, 2.0f, 2.0f);
    }
    hkBool castRay(const hkpShapeRayInput&, hkpRayHit&) const override { return false; }
    void castRayWithCollector(const hkpShapeRayInput&, const hkpCdBody&, hkpRayHitCollector&) const override {}
};

// The child agent of (sphere, sphere) pairs in these tests: records the child body each call sees.
struct WrapperCall {
    // Only "process" calls fill localCentre with a real value. A "cleanup" call receives no
    // bodies, so its key and translation say nothing.
    std::string op;
    hkpShapeKey key;
    hkVector4 translation;
    hkVector4 localCentre;
};
// This record is shared by the agent's methods and the static functions, which have no test object
// to write to. SetUp clears it.
std::vector<WrapperCall> wrapperCalls;

class WrapperChildAgent : public hkpCollisionAgent {
public:
    using hkpCollisionAgent::hkpCollisionAgent;
    static hkpCollisionAgent* create(const hkpCdBody& a, const hkpCdBody&, const hkpCollisionInput&,
                                     hkpContactMgr* mgr) {
        // The body is noted as the wrapper agent presents it, with the child's key and the child's
        // world position, and so the wrapper's own work can be checked.
        wrapperCalls.push_back({"create", a.shapeKey, a.getTransform().getTranslation(), hkVector4()});
        return new WrapperChildAgent(mgr);
    }
    void getPenetrations(const hkpCdBody& a, const hkpCdBody& b, const hkpCollisionInput&,
                         hkpCdBodyPairCollector& collector) override {
        wrapperCalls.push_back({"penetrations", a.shapeKey, a.getTransform().getTranslation(), hkVector4()});
        // The pair is passed on so that the collector can raise its early-out flag, which the
        // calling agent then has to respect.
        collector.addCdBodyPair(a, b);
    }
    void getClosestPoints(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&, hkpCdPointCollector&) override {
    }
    void linearCast(const hkpCdBody&, const hkpCdBody&, const hkpLinearCastAgentInput&, hkpCdPointCollector&,
                    hkpCdPointCollector*) override {}
    void processCollision(const hkpCdBody& a, const hkpCdBody&, const hkpProcessCollisionInput&,
                          hkpProcessCollisionOutput&) override {
        // The centre of mass is read from the motion state given with the child body. It shows
        // whether the wrapper also re-expressed it in the child's frame and did not only move the
        // transform.
        wrapperCalls.push_back({"process", a.shapeKey, a.getTransform().getTranslation(),
                                a.getMotionState()->sweptTransform.centerOfMassLocal});
    }
    void cleanup(hkpConstraintOwner&) override {
        wrapperCalls.push_back({"cleanup", 0, hkVector4(), hkVector4()});
        // The agent ends itself here, so whoever calls cleanup must drop its pointer at once.
        delete this;
    }
    void updateShapeCollectionFilter(const hkpCdBody& a, const hkpCdBody&, const hkpCollisionInput&,
                                     hkpConstraintOwner&) override {
        wrapperCalls.push_back({"update", a.shapeKey, a.getTransform().getTranslation(), hkVector4()});
    }
};

// Refuses one child key of a collection.
class WrapperKeyFilter : public hkpNullCollisionFilter {
public:
    // Only the overload for a container's child is replaced. That declaration would hide the
    // base's other overloads of the same name, so the using-declaration brings them back.
    hkBool isCollisionEnabled(const hkpCollisionInput&, const hkpCdBody&, const hkpCdBody&, const hkpShapeContainer&,
                              hkpShapeKey key) const override {
        return key != refusedKey;
    }
    using hkpNullCollisionFilter::isCollisionEnabled;
    // The invalid key matches no child, so the default refuses nothing.
    hkpShapeKey refusedKey = HK_INVALID_SHAPE_KEY;
};

struct WrapperEarlyOutCollector : hkpCdBodyPairCollector {
    void addCdBodyPair(const hkpCdBody&, const hkpCdBody&) override {
        // The count goes on if a caller ignores the flag, so a value of 1 proves that the search
        // stopped after the first pair.
        ++pairs;
        earlyOut = true;
    }
    int pairs = 0;
};

class WrapperAgentsTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        // Both records are globals and would otherwise still hold the previous test's entries.
        wrapperEvents.clear();
        wrapperCalls.clear();
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpRegisterAllCollisionAgents(dispatcher);
        // This entry is registered after the library's own agents so that it is the one in force
        // for sphere against sphere. Any wrapper around a sphere then gets the recording child
        // when it meets a sphere.
        hkpCollisionAgentFuncs child;
        child.createFunc = WrapperChildAgent::create;
        // The static query records under a name of its own, so it can be counted apart from the
        // agent's method. The lambda captures nothing, which is what lets it convert to a plain
        // function pointer.
        child.getPenetrationsFunc = [](const hkpCdBody& a, const hkpCdBody& b, const hkpCollisionInput&,
                                       hkpCdBodyPairCollector& collector) {
            wrapperCalls.push_back({"static penetrations", a.shapeKey, a.getTransform().getTranslation(), hkVector4()});
            collector.addCdBodyPair(a, b);
        };
        child.isPredictive = 1;
        dispatcher->registerCollisionAgent(&child, HK_SHAPE_SPHERE, HK_SHAPE_SPHERE);
        input.dispatcher = dispatcher;
        // The input points at the fixture's filter, so a test can change refusedKey and the next
        // call sees it with no other update.
        input.filter = &filter;
        sphere = new hkpSphereShape(0.5f);
    }
    void TearDown() override {
        sphere->removeReference();
        dispatcher->removeReference();
        BaseTestContext::TearDown();
    }

    int count(const std::string& op) const {
        int n = 0;
        for (const WrapperCall& c : wrapperCalls)
            n += c.op == op;
        return n;
    }

    hkpCollisionDispatcher* dispatcher = nullptr;
    WrapperKeyFilter filter;
    hkpProcessCollisionInput input;
    hkpSphereShape* sphere = nullptr;
    IslandDouble island;
    RecordingContactMgr contactMgr;
};

TEST_F(WrapperAgentsTest, PhantomShapesHearEnterOnceAtCreationAndLeaveOnceAtCleanup) {
    WrapperPhantomShape* phantomA = new WrapperPhantomShape;
    WrapperPhantomShape* phantomB = new WrapperPhantomShape;
    hkpBoxShape* box = new hkpBoxShape(hkVector4(1.0f, 1.0f, 1.0f), 0.0f);
    {
        MotionBody pa(phantomA), pb(phantomB), bx(box);
        const hkpCollidable *a = &pa.collidable, *b = &pb.collidable, *x = &bx.collidable;
        struct Case {
            const hkpCollidable* first;
            const hkpCollidable* second;
            std::vector<WrapperEvent> onCreate;
            std::vector<WrapperEvent> onCleanup;
        };
        // The phantom is always the own side of its event, even when it is the second body of the
        // pair. When both bodies are phantoms each hears of the other, body A's event first, on
        // leaving as well as on entering.
        const Case cases[] = {
            {a, x, {{"enter", phantomA, a, x}}, {{"leave", phantomA, a, x}}},
            {x, a, {{"enter", phantomA, a, x}}, {{"leave", phantomA, a, x}}},
            {a,
             b,
             {{"enter", phantomA, a, b}, {"enter", phantomB, b, a}},
             {{"leave", phantomA, a, b}, {"leave", phantomB, b, a}}},
        };
        for (const Case& c : cases) {
            wrapperEvents.clear();
            // No step is ever run in this test: creating the agent is what sends the enter event,
            // without any test for overlap.
            hkpCollisionAgent* agent = dispatcher->createCollisionAgent(*c.first, *c.second, input, &contactMgr);
            EXPECT_EQ(wrapperEvents, c.onCreate);
            WrapperEarlyOutCollector pairs;
            agent->getPenetrations(*c.first, *c.second, input, pairs);
            EXPECT_EQ(pairs.pairs, 1);
            // The list is emptied again so that the comparison after cleanup sees the leave events
            // alone.
            wrapperEvents.clear();
            agent->cleanup(island);
            EXPECT_EQ(wrapperEvents, c.onCleanup);
        }
    }
    // The shapes are released only after the inner scope has destroyed the bodies that use them.
    phantomA->removeReference();
    phantomB->removeReference();
    box->removeReference();
}

TEST_F(WrapperAgentsTest, TheTransformAgentsChildSitsAtTheShapesTranslationInAsFrame) {
    hkTransform shift;
    shift.setIdentity();
    shift.getTranslation().set(1.0f, 0.0f, 0.0f);
    WrapperTransformShape* shape = new WrapperTransformShape(sphere, shift);
    {
        // A turned a quarter about y and lifted: the child is at A.R (1, 0, 0) + A.t = (0, 2, -1).
        hkQuaternion q;
        q.setAxisAngle(hkVector4(0.0f, 1.0f, 0.0f), 1.57079632679f);
        // The shape's child is a sphere and so is B, so the inner pair reaches the recording child
        // agent.
        MotionBody a(shape), b(sphere);
        // A quarter turn about y takes the x axis to -z, which sends the shift (1, 0, 0) to (0, 0,
        // -1). Adding the lift of 2 gives the position checked below.
        a.motion.init(hkVector4(0.0f, 2.0f, 0.0f), q);
        hkpCollisionAgent* agent = dispatcher->createCollisionAgent(a.collidable, b.collidable, input, &contactMgr);
        auto output = std::make_unique<hkpProcessCollisionOutput>(&island);
        agent->processCollision(a.collidable, b.collidable, input, *output);
        WrapperEarlyOutCollector pairs;
        agent->getPenetrations(a.collidable, b.collidable, input, pairs);
        // The calls are expected in the order create, process, penetrations, so index 1 below is
        // the process call, the one that records the centre of mass.
        ASSERT_EQ(wrapperCalls.size(), 3u);
        for (const WrapperCall& c : wrapperCalls) {
            EXPECT_NEAR(c.translation(0), 0.0f, 1e-6f) << c.op;
            EXPECT_NEAR(c.translation(1), 2.0f, 1e-6f) << c.op;
            EXPECT_NEAR(c.translation(2), -1.0f, 1e-6f) << c.op;
        }
        // A's centre of mass (its origin) seen from the child: (-1, 0, 0).
        EXPECT_NEAR(wrapperCalls[1].localCentre(0), -1.0f, 1e-6f);
        RecordingStatisticsCollector statistics;
        agent->calcContentStatistics(&statistics, nullptr);
        EXPECT_EQ(statistics.m_lines, std::vector<std::string>{"ref ChildAgent"});
        agent->cleanup(island);
        EXPECT_EQ(count("cleanup"), 1);
    }
    shape->removeReference();
}

TEST_F(WrapperAgentsTest, TheCollectionAgentKeepsARecordPerAllowedChildAndAppendsOneAllowedLater) {
    // One sphere serves as all five children, so the key, which is the index in the list, is the
    // only thing that tells them apart.
    const hkpShape* children[5] = {sphere, sphere, sphere, sphere, sphere};
    hkpListShape* list = new hkpListShape(children, 5);
    {
        MotionBody a(list), b(sphere);
        // The key is refused before the agent is made, so that child gets neither a record nor a
        // child agent.
        filter.refusedKey = 2;
        // The agent is made through its own class and not the dispatcher, and the cast gives
        // access to its array of records.
        hkpShapeCollectionAgent* agent = static_cast<hkpShapeCollectionAgent*>(
            hkpShapeCollectionAgent::createAgent(a.collidable, b.collidable, input, &contactMgr));
        std::vector<hkpShapeKey> keys;
        for (int i = 0; i < agent->agents.getSize(); i++)
            keys.push_back(agent->agents[i].key);
        EXPECT_EQ(keys, (std::vector<hkpShapeKey>{0, 1, 3, 4}));

        filter.refusedKey = HK_INVALID_SHAPE_KEY;
        agent->updateShapeCollectionFilter(a.collidable, b.collidable, input, island);
        keys.clear();
        for (int i = 0; i < agent->agents.getSize(); i++)
            keys.push_back(agent->agents[i].key);
        // The newly allowed child goes to the end and the kept records do not move, so the array
        // is not sorted by key and its index must not be taken for one.
        EXPECT_EQ(keys, (std::vector<hkpShapeKey>{0, 1, 3, 4, 2}));
        // Only the four kept children are asked to update. The new one is created under the
        // current filter and needs no update, which brings the creations to 4 + 1 = 5.
        EXPECT_EQ(count("update"), 4);
        EXPECT_EQ(count("create"), 5);

        // Refusing a child again loses its agent; the last record takes its place.
        filter.refusedKey = 1;
        agent->updateShapeCollectionFilter(a.collidable, b.collidable, input, island);
        keys.clear();
        for (int i = 0; i < agent->agents.getSize(); i++)
            keys.push_back(agent->agents[i].key);
        // Key 1 stood at index 1 and the last record, key 2, moves into that gap. The others stay
        // put, and only the refused child's agent is cleaned up.
        EXPECT_EQ(keys, (std::vector<hkpShapeKey>{0, 2, 3, 4}));
        EXPECT_EQ(count("cleanup"), 1);

        // An early-out after the first pair: only the first child is asked, by the agent and by the static query.
        WrapperEarlyOutCollector first;
        agent->getPenetrations(a.collidable, b.collidable, input, first);
        EXPECT_EQ(first.pairs, 1);
        EXPECT_EQ(count("penetrations"), 1);
        WrapperEarlyOutCollector firstStatic;
        // The static query uses no agent: it walks the collection itself and calls the function
        // registered for sphere against sphere.
        hkpShapeCollectionAgent::getPenetrationsFunc(a.collidable, b.collidable, input, firstStatic);
        EXPECT_EQ(firstStatic.pairs, 1);
        EXPECT_EQ(count("static penetrations"), 1);

        agent->cleanup(island);
        // The four remaining children are cleaned up here. With the one refused earlier that makes
        // 5, which matches the 5 creations, so no child agent is left over or ended twice.
        EXPECT_EQ(count("cleanup"), 5);
    }
    list->removeReference();
}

} // namespace
