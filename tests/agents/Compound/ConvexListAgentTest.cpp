// The convex-list agents against a list of three unit boxes side by side along x (the hull spans x from -3 to 3):
// hull mode while every point can be tied to one child, stream mode when a point spans children or the first step
// finds the hull deep in the other body, and back to the hull at the 27th step once the hull is clear.
#include "support/PrimitiveAgentFixture.h"
#include "support/StarvedScratchMemory.h"
#include "support/TestConvexListShape.h"

#include "Collide/Agent/hkpAgentNnEntry.h"
#include "Collide/Filter/hkpConvexListFilter.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "agents/Agent/hkpSymmetricAgent.h"
#include "agents/Compound/Collection/hkpShapeCollectionAgent.h"
#include "agents/Compound/ConvexList/hkConvexListAgent3.h"
#include "agents/Compound/ConvexList/hkpConvexListAgent.h"
#include "agents/Compound/ConvexList/hkpMapPointsToSubShapeContactMgr.h"
#include "agents/Convex/Agent3/hkPredGskfAgent3.h"
#include "agents/Convex/Gsk/hkpGskManifold.h"

#include <cstring>

namespace {

// Records the body B each point reached the manager with.
class ConvexListChildMgr : public RecordingContactMgr {
public:
    hkContactPointId addContactPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                     const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output,
                                     const hkpGskCache* cache, hkpProcessCdPoint& point) override {
        keysB.push_back(bodyB.shapeKey);
        shapesB.push_back(bodyB.shape);
        return RecordingContactMgr::addContactPoint(bodyA, bodyB, input, output, cache, point);
    }
    std::vector<hkpShapeKey> keysB;
    std::vector<const hkpShape*> shapesB;
};

class ConvexListFixedFilter : public hkpConvexListFilter {
public:
    ConvexListCollisionType classifyConvexList(const hkpCdBody&, const hkpCdBody&,
                                               const hkpCollisionInput&) const override {
        return static_cast<ConvexListCollisionType>(answer);
    }
    int answer = USE_CONVEX_LIST_AGENT;
};

class ConvexListAgentTest : public PrimitiveAgentFixture {
protected:
    void SetUp() override {
        PrimitiveAgentFixture::SetUp();
        for (int i = 0; i < 3; i++)
            pieces.push_back(std::make_unique<hkpConvexTranslateShape>(&unitBox, hkVector4(2.0f * hkReal(i - 1), 0, 0),
                                                                       hkpShapeContainer::REFERENCE_POLICY_IGNORE));
        list = std::make_unique<TestConvexListShape>(
            std::vector<const hkpConvexShape*>{pieces[0].get(), pieces[1].get(), pieces[2].get()}, 0.0f);
        for (hkReal& distance : quality.distances)
            distance = input.tolerance;
        input.collisionQualityInfo = &quality;
        input.convexListFilter = &filter;
        input.stepInfo = {0.0f, 1.0f / 60.0f, 1.0f / 60.0f, 60.0f};
    }

    void TearDown() override {
        // The shapes go back to the thread memory the base tears down.
        list.reset();
        pieces.clear();
        PrimitiveAgentFixture::TearDown();
    }

    hkpConvexListAgent* createListAgent(MotionBody& a, MotionBody& b) {
        auto* agent = dynamic_cast<hkpConvexListAgent*>(
            dispatcher->createCollisionAgent(a.collidable, b.collidable, input, &mgr));
        EXPECT_NE(agent, nullptr);
        return agent;
    }
    void stepAgent(hkpCollisionAgent* agent, MotionBody& a, MotionBody& b) {
        output->reset();
        agent->processCollision(a.collidable, b.collidable, input, *output);
    }

    hkpBoxShape unitBox{hkVector4(1.0f, 1.0f, 1.0f), 0.0f};
    hkpBoxShape smallBox{hkVector4(0.5f, 0.5f, 0.5f), 0.0f};
    std::vector<std::unique_ptr<hkpConvexTranslateShape>> pieces;
    std::unique_ptr<TestConvexListShape> list;
    hkpCollisionQualityRecord quality{};
    ConvexListFixedFilter filter;
    ConvexListChildMgr mgr;
};

struct ConvexListModeCase {
    const char* name;
    hkVector4 position; // of the small box A (m)
    int misnamedChild;
    bool hullMode; // after the first step
};

// Allowed penetration 0.25 on both bodies: the side of child 2 is at x = 3, so A at x = 3 penetrates 0.5.
const ConvexListModeCase convexListModeCases[] = {
    {"beside child 2", hkVector4(3.55f, 0, 0), 0, true},
    {"over the seam of children 1 and 2", hkVector4(1.0f, 1.55f, 0), 0, false},
    {"hull twice the allowed depth in", hkVector4(3.0f, 0, 0), 0, true},
    {"hull deeper than twice the allowed depth", hkVector4(2.95f, 0, 0), 0, false},
    {"vertices naming child 9 of 3", hkVector4(-3.55f, 0, 0), 9, false},
};

class ConvexListModeTest : public ConvexListAgentTest, public ::testing::WithParamInterface<ConvexListModeCase> {};

TEST_P(ConvexListModeTest, FirstStepModeAndWherePointsArrive) {
    const ConvexListModeCase& c = GetParam();
    list->misnamedChild = c.misnamedChild;
    MotionBody a(&smallBox, c.position), b(list.get());
    a.collidable.allowedPenetrationDepth = 0.25f;
    b.collidable.allowedPenetrationDepth = 0.25f;
    hkpConvexListAgent* agent = createListAgent(a, b);
    stepAgent(agent, a, b);
    EXPECT_EQ(agent->inGskMode, c.hullMode ? 1 : 0);
    ASSERT_GT(output->getNumContactPoints(), 0);
    // What the step left in the output is exactly what the manager holds: an abandoned hull attempt leaves
    // neither records nor points.
    EXPECT_EQ(output->getNumContactPoints(), mgr.numPoints);
    for (size_t i = 0; i < mgr.keysB.size(); i++) {
        if (c.hullMode) {
            // Every point on the child that produced it.
            ASSERT_LT(mgr.keysB[i], 3u);
            EXPECT_EQ(mgr.shapesB[i], pieces[mgr.keysB[i]].get());
        }
    }
    if (!c.hullMode) {
        // The step ran its children: the last points came from child agents, on children.
        ASSERT_FALSE(mgr.keysB.empty());
        EXPECT_LT(mgr.keysB.back(), 3u);
    }
    agent->cleanup(island);
    EXPECT_EQ(mgr.numPoints, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvexListModeTest, ::testing::ValuesIn(convexListModeCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// Switched to stream mode in the first step, then clear of the hull: hull mode comes back at the 27th step, not
// before; the stream agent runs the same count and hands the track the stream distance meanwhile.
TEST_F(ConvexListAgentTest, AClearHullReturnsAtThe27thStep) {
    MotionBody a(&smallBox, hkVector4(2.95f, 0, 0)), b(list.get());
    a.collidable.allowedPenetrationDepth = 0.25f;
    b.collidable.allowedPenetrationDepth = 0.25f;
    hkpConvexListAgent* agent = createListAgent(a, b);
    stepAgent(agent, a, b);
    ASSERT_EQ(agent->inGskMode, 0);
    a.motion.transform.getTranslation().set(10.0f, 0, 0);
    for (int call = 2; call <= 27; call++) {
        stepAgent(agent, a, b);
        EXPECT_EQ(agent->inGskMode, call == 27 ? 1 : 0) << "call " << call;
        EXPECT_EQ(output->getNumContactPoints(), 0);
    }
    EXPECT_EQ(mgr.numPoints, 0);
    agent->cleanup(island);

    // The stream agent on its own data.
    const hkpAgent3Funcs& funcs =
        dispatcher->agent3Funcs[dispatcher->agent3TypesPredictive[HK_SHAPE_BOX][HK_SHAPE_CONVEX_LIST]];
    ASSERT_EQ(funcs.processFunc, &hkConvexListAgent3::process);
    a.motion.transform.getTranslation().set(2.95f, 0, 0);
    hkpAgent3ProcessInput in;
    in.bodyA = &a.collidable;
    in.bodyB = &b.collidable;
    in.overrideBodyA = nullptr;
    in.input = &input;
    in.contactMgr = &mgr;
    in.aTb.setMulInverseMul(a.motion.transform, b.motion.transform);
    in.predictedDistance = -HK_AABB_EMPTY_BOUND;
    in.timFlags = 0;
    in.timInfo.setZero4();
    hkpAgentEntry entry{};
    alignas(16) char data[96] = {};
    auto* d = reinterpret_cast<hkpAgentData*>(data);
    auto at = [&](int offset) { return reinterpret_cast<hkpAgentData*>(data + offset); };
    EXPECT_EQ(funcs.createFunc(in, &entry, d), at(16));
    EXPECT_TRUE(hkConvexListAgent3::isHullMode(d));
    hkVector4 normal;
    output->reset();
    EXPECT_EQ(funcs.processFunc(in, &entry, d, &normal, *output), at(32));
    ASSERT_FALSE(hkConvexListAgent3::isHullMode(d));
    EXPECT_EQ(normal(3), -1.70141e38f);
    hkVector4 sep;
    funcs.sepNormalFunc(in, &entry, d, sep);
    EXPECT_EQ(sep(3), -1.70141e38f);
    // Point operations touch nothing in stream mode.
    char before[32];
    std::memcpy(before, data, 32);
    funcs.removePointFunc(&entry, d, 0);
    funcs.commitPotentialFunc(&entry, d, 3);
    funcs.createZombieFunc(&entry, d, 1);
    EXPECT_EQ(std::memcmp(before, data, 32), 0);

    a.motion.transform.getTranslation().set(10.0f, 0, 0);
    in.aTb.setMulInverseMul(a.motion.transform, b.motion.transform);
    for (int call = 2; call <= 27; call++) {
        output->reset();
        hkpAgentData* end = funcs.processFunc(in, &entry, d, &normal, *output);
        if (call < 27) {
            EXPECT_EQ(end, at(32)) << call;
            EXPECT_EQ(normal(3), -1.70141e38f) << call;
        } else {
            // Back in hull mode with an empty manifold: the cache and the manifold header.
            EXPECT_TRUE(hkConvexListAgent3::isHullMode(d));
            EXPECT_EQ(end, at(hkPredGskfAgent3::getManifold(d).getStreamAgentDataSize()));
            EXPECT_EQ(end, at(16));
            EXPECT_GT(normal(3), input.tolerance);
        }
    }
    funcs.destroyFunc(&entry, d, &mgr, island, dispatcher);
    EXPECT_EQ(mgr.numPoints, 0);
}

// The closest-point query answers with the hull while it is farther than the list's hullQueryDistance, and asks
// the children at or within it.
TEST_F(ConvexListAgentTest, ClosestPointsAskTheChildrenAtTheHullQueryDistance) {
    class BodyCollector : public hkpCdPointCollector {
    public:
        void addCdPoint(const hkpCdPoint& p) override { bodies.push_back(p.cdBodyB); }
        std::vector<const hkpCdBody*> bodies;
    };
    struct Case {
        hkReal hullQueryDistance;
        bool children;
    };
    MotionBody a(&smallBox, hkVector4(3.75f, 0, 0)), b(list.get());
    input.tolerance = 1.0f;
    for (const Case& c : {Case{0.25f, true}, Case{0.2f, false}}) {
        list->hullQueryDistance = c.hullQueryDistance;
        BodyCollector collector;
        hkpConvexListAgent::getClosestPointsFunc(a.collidable, b.collidable, input, collector);
        ASSERT_FALSE(collector.bodies.empty());
        for (const hkpCdBody* body : collector.bodies) {
            if (c.children) {
                EXPECT_NE(body->shape, list.get());
            } else {
                EXPECT_EQ(body, &b.collidable);
            }
        }
    }
}

// The filter's answer picks the agent; one outside the three known answers gives the shared null agent, whose
// steps give no contacts. Without a contact manager the filter is not asked.
TEST_F(ConvexListAgentTest, TheFilterPicksTheAgent) {
    MotionBody a(&smallBox, hkVector4(3.55f, 0, 0)), b(list.get());
    struct Case {
        int answer;
        bool withManager;
        const char* expected;
    };
    const Case cases[] = {
        {0, true, "list"},  {1, true, "collection"},  {2, true, "convex"},      {7, true, "null"},
        {-1, true, "null"}, {7, false, "collection"}, {0, false, "collection"},
    };
    for (const Case& c : cases) {
        filter.answer = c.answer;
        hkpCollisionAgent* agent =
            hkpConvexListAgent::createAgent(a.collidable, b.collidable, input, c.withManager ? &mgr : nullptr);
        ASSERT_NE(agent, nullptr) << c.answer;
        const std::string kind = dynamic_cast<hkpConvexListAgent*>(agent)                           ? "list"
                                 : dynamic_cast<hkpSymmetricAgent<hkpShapeCollectionAgent>*>(agent) ? "collection"
                                 : agent == hkpNullAgent::getNullAgent()                            ? "null"
                                 : dynamic_cast<hkpPredGskfAgent*>(agent)                           ? "convex"
                                                                                                    : "other";
        EXPECT_EQ(kind, c.expected) << c.answer << " " << c.withManager;
        stepAgent(agent, a, b);
        if (kind == "null") {
            EXPECT_EQ(output->getNumContactPoints(), 0);
        }
        agent->cleanup(island);
    }
    EXPECT_EQ(mgr.numPoints, 0);
}

// A rolled-back attempt takes back its records and withdraws the impact it reported; an attempt that changed
// neither leaves the manager alone.
TEST_F(ConvexListAgentTest, RollingBackTakesBackRecordsAndTheImpact) {
    MotionBody a(&smallBox), b(list.get());
    for (const bool impact : {true, false}) {
        output->reset();
        output->addContactPoint(mgr, a.collidable, b.collidable, input, nullptr, hkContactPoint());
        const hkpProcessCollisionOutputBackup backup(*output);
        output->addContactPoint(mgr, a.collidable, b.collidable, input, nullptr, hkContactPoint());
        if (impact)
            output->toi.time = 0.5f;
        const int removed = mgr.count(RecordingContactMgr::REMOVE_TOI);
        backup.rollbackOutput(*output, &mgr);
        EXPECT_EQ(output->getNumContactPoints(), 1);
        EXPECT_EQ(output->toi.time, HK_AABB_EMPTY_BOUND);
        EXPECT_EQ(mgr.count(RecordingContactMgr::REMOVE_TOI) - removed, impact ? 1 : 0);
    }
}

} // namespace

namespace {

// In stream mode, a step whose scratch neither a stack area nor the heap can give runs no child: nothing is written,
// every held point stays and the memory manager is marked out of memory. With memory back the children run again.
TEST_F(ConvexListAgentTest, WithoutScratchMemoryTheStreamStepKeepsItsPoints) {
    MotionBody a(&smallBox, hkVector4(1.0f, 1.55f, 0)), b(list.get());
    a.collidable.allowedPenetrationDepth = 0.25f;
    b.collidable.allowedPenetrationDepth = 0.25f;
    hkpConvexListAgent* agent = createListAgent(a, b);
    stepAgent(agent, a, b);
    ASSERT_EQ(agent->inGskMode, 0);
    const int held = mgr.numPoints;
    ASSERT_GT(held, 0);
    const size_t calls = mgr.calls.size();
    {
        StarvedScratchMemory starved;
        stepAgent(agent, a, b);
    }
    EXPECT_TRUE(output->isEmpty());
    EXPECT_EQ(mgr.calls.size(), calls);
    EXPECT_EQ(hkMemory::getInstance().memoryState, hkMemory::MEMORY_STATE_OUT_OF_MEMORY);

    hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OK;
    stepAgent(agent, a, b);
    EXPECT_EQ(output->getNumContactPoints(), held);
    EXPECT_EQ(mgr.numPoints, held);
    agent->cleanup(island);
}

} // namespace
