// A body cast against a MOPP tree sweeps its box through the tree's code; a box dropped onto a flat strip must first
// touch it when its lowest corner reaches the road. The registrations route convex bodies against MOPP trees to
// that cast, and convex lists against trees to the agent the convex-list filter names.
#include "scenes/MoppTestMeshes.h"
#include "support/IslandDouble.h"
#include "support/MoppTestContext.h"
#include "support/MotionBody.h"
#include "support/RecordingContactMgr.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Filter/Null/hkpNullCollisionFilter.h"
#include "Collide/Filter/hkpConvexListFilter.h"
#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"
#include "Collide/Query/Collector/PointCollector/hkpClosestCdPointCollector.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "agents/Agent/hkpSymmetricAgent.h"
#include "agents/Collections/hkpBvTreeStreamAgent.h"
#include "agents/Collections/hkpMoppAgent.h"
#include "agents/Compound/Collection/hkpShapeCollectionAgent.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"

#include <cmath>
#include <memory>

namespace {

// Builds one road scene for both tests: mesh, MOPP code made from it, tree over the two, and a
// body holding the tree. The cast input points at members of the fixture, so these must stay alive
// while an agent uses it.
class MoppAgentTest : public MoppTestContext {
protected:
    void SetUp() override {
        MoppTestContext::SetUp();
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpRegisterAllCollisionAgents(dispatcher);
        // A flat road at y = 0: 50 quads of 1 m along x, 6 m wide, two triangles each.
        for (int i = 0; i <= 50; i++)
            strip.vertices.insert(strip.vertices.end(), {hkReal(i), 0.0f, -3.0f, hkReal(i), 0.0f, 3.0f});
        // Vertices come in pairs, 2i at z = -3 and 2i + 1 at z = 3. Quad 1 has a = 2, b = 3, c =
        // 4, d = 5 and gives triangles (2, 4, 3) and (3, 4, 5), both wound the same way. The 51
        // pairs make 100 triangles.
        for (hkUint32 i = 0; i < 50; i++) {
            const hkUint32 a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
            strip.indices.insert(strip.indices.end(), {a, c, b, b, c, d});
        }
        meshShape = strip.makeShape(0.0f);
        hkpMoppBuildSettings settings;
        hkpInitMoppBuildSettings(settings);
        code = hkpBuildMoppCode(meshShape->getContainer(), settings);
        tree = new hkpMoppBvTreeShape(meshShape, code);
        treeBody = std::make_unique<MotionBody>(tree);

        input.dispatcher = dispatcher;
        input.filter = &filter;
        input.tolerance = 0.1f;
        input.agentConfig = &config;
    }
    // Takes things down from the user to the used: the body before its tree, the tree before the
    // code and mesh it was made from, and the base context last, as it was set up first.
    void TearDown() override {
        treeBody.reset();
        tree->removeReference();
        code->removeReference();
        meshShape->removeReference();
        dispatcher->removeReference();
        MoppTestContext::TearDown();
    }

    // The type table gives an index into the function table. The order of the two types matters,
    // since (box, MOPP) and (MOPP, box) have separate entries. The result refers to the
    // dispatcher's own table and ends with it.
    const hkpCollisionAgentFuncs& objectAgent(hkpShapeType a, hkpShapeType b) const {
        return dispatcher->agentFuncs[dispatcher->agentTypesPredictive[a][b]];
    }

    hkpCollisionDispatcher* dispatcher = nullptr;
    MoppTestMesh strip;
    hkpExtendedMeshShape* meshShape = nullptr;
    hkpMoppCode* code = nullptr;
    hkpMoppBvTreeShape* tree = nullptr;
    std::unique_ptr<MotionBody> treeBody;
    hkpNullCollisionFilter filter;
    hkpCollisionAgentConfig config;
    hkpLinearCastAgentInput input;
};

TEST_F(MoppAgentTest, ABoxDroppedOntoTheStripFirstHitsWhenItsLowestCornerReachesTheRoad) {
    const hkpCollisionAgentFuncs& plain = objectAgent(HK_SHAPE_BOX, HK_SHAPE_MOPP);
    const hkpCollisionAgentFuncs& flipped = objectAgent(HK_SHAPE_MOPP, HK_SHAPE_BOX);
    // Makes sure the casts below really run through the MOPP agent; another agent could find the
    // same hits and hide a wrong registration.
    ASSERT_EQ(plain.linearCastFunc, &hkpMoppAgent::linearCastFunc);
    ASSERT_EQ(flipped.linearCastFunc, &hkpMoppAgent::linearCastFlippedFunc);

    const hkVector4 halfExtents(0.8f, 0.3f, 1.5f);
    // The convex radius is 0 because the expected fraction counts only the half extents; a radius
    // would let the box meet the road earlier.
    auto* box = new hkpBoxShape(halfExtents, 0.0f);
    struct Case {
        const char* name;
        hkReal x;       // over the strip (m)
        hkVector4 axis; // of the box's tilt
        hkReal angle;   // (rad)
        hkReal drop;    // path length (m)
        bool hits;
    };
    // The level box has its underside 1.2 m above the road, so a drop of 2 m hits and one of 1 m
    // stops short. The road ends at x = 50, well before the box at 70.
    const Case cases[] = {
        {"level", 25.3f, hkVector4(0, 1, 0), 0.0f, 2.0f, true},
        {"tilted about z", 12.7f, hkVector4(0, 0, 1), 0.4f, 2.0f, true},
        {"tilted about x and z", 31.1f, hkVector4(0.6f, 0, 0.8f), 0.7f, 3.0f, true},
        {"stopping short", 25.3f, hkVector4(0, 1, 0), 0.0f, 1.0f, false},
        {"beside the road", 70.0f, hkVector4(0, 1, 0), 0.0f, 2.0f, false},
    };
    // The whole scene also turned and moved: the path must reach the tree's space.
    hkTransform scene;
    scene.setIdentity();
    hkTransform turned;
    hkVector4 sceneAxis(0.9f, 0.3f, 0.3f);
    // The axis is about 0.995 long as written, and setAxisAngle needs a unit axis to give a pure
    // rotation.
    sceneAxis.normalize3();
    turned.getRotation().setAxisAngle(sceneAxis, 1.5f);
    turned.getTranslation().set(3.0f, -2.0f, 5.0f, 0.0f);
    for (const hkTransform* pose : {&scene, &turned}) {
        treeBody->motion.transform = *pose;
        for (const Case& c : cases) {
            auto body = std::make_unique<MotionBody>(box);
            hkRotation tilt;
            tilt.setAxisAngle(c.axis, c.angle);
            // The lowest corner lies sum |tilt(1, k)| h(k) below the centre.
            hkReal depth = 0.0f;
            for (int k = 0; k < 3; k++)
                depth += std::fabs(tilt(1, k)) * halfExtents(k);
            // A fraction of the path, not metres. Level: depth 0.3 gives (1.5 - 0.3) / 2 = 0.6.
            // Tilted 0.4 rad about z: depth is 0.8 sin 0.4 + 0.3 cos 0.4, about 0.588, which gives
            // about 0.456.
            const hkReal expected = (1.5f - depth) / c.drop;
            // The tilt applies first, in the road's space, and the scene's pose after it, so the
            // box stands to the road the same way in both scenes.
            body->motion.transform.getRotation().setMul(pose->getRotation(), tilt);
            body->motion.transform.getTranslation().setTransformedPos(*pose, hkVector4(c.x, 1.5f, 0.4f));

            // The path is a direction, so it is turned with the scene but not moved; its length
            // stays c.drop.
            input.path.setRotatedDir(pose->getRotation(), hkVector4(0.0f, -c.drop, 0.0f));
            input.pathLength = c.drop;
            // A new collector for each cast, because it keeps the closest hit it has seen and an
            // earlier case's hit would carry over.
            hkpClosestCdPointCollector hit;
            plain.linearCastFunc(body->collidable, treeBody->collidable, input, hit, nullptr);
            ASSERT_EQ(hit.hasHit(), c.hits) << c.name;

            // The road moving up onto the box meets it at the same fraction.
            hkpLinearCastAgentInput reversed = input;
            // With the bodies swapped the road is the one that moves, so the path is negated to
            // keep the relative motion; the path length stays the same.
            reversed.path.setNeg4(input.path);
            hkpClosestCdPointCollector flippedHit;
            flipped.linearCastFunc(treeBody->collidable, body->collidable, reversed, flippedHit, nullptr);
            ASSERT_EQ(flippedHit.hasHit(), c.hits) << c.name;
            // Without a hit there is no hit point to compare, and the expected fraction means
            // nothing for the box beside the road.
            if (!c.hits)
                continue;
            EXPECT_NEAR(hit.hitPoint.getDistance(), expected, 1e-4f) << c.name;
            EXPECT_NEAR(flippedHit.hitPoint.getDistance(), expected, 1e-4f) << c.name;
        }
    }
    box->removeReference();
}

// Convex lists against trees: the filter's answer picks the agent, an unknown answer none, and a pair without a
// contact manager always gets the stream agent.
class MoppAgentConvexListFilter : public hkpConvexListFilter {
public:
    ConvexListCollisionType classifyConvexList(const hkpCdBody&, const hkpCdBody&,
                                               const hkpCollisionInput&) const override {
        // The bodies are ignored. The cast from int lets a test hand out a value such as 3 as well
        // as the named answers.
        return ConvexListCollisionType(answer);
    }
    int answer = USE_CONVEX_LIST_AGENT;
};

TEST_F(MoppAgentTest, AConvexListAgainstATreeGetsTheAgentTheFilterNames) {
    // A list stands in for the convex list: both agents only ask the body for its container.
    auto* ball = new hkpSphereShape(0.5f);
    const hkpShape* children[] = {ball};
    auto* pieces = new hkpListShape(children, 1);
    auto listBody = std::make_unique<MotionBody>(pieces, hkVector4(10.0f, 0.4f, 0.0f));
    MoppAgentConvexListFilter convexListFilter;
    input.convexListFilter = &convexListFilter;
    input.createPredictiveAgents = 1;
    IslandDouble island;
    RecordingContactMgr contactMgr;

    enum Kind { STREAM, COLLECTION, NONE };
    struct Case {
        int answer;
        bool withManager;
        Kind kind;
    };
    // With a contact manager the answer decides, and USE_CONVEX_AGENT also ends in the stream
    // agent. The last two rows repeat answers that gave a collection agent and none, now without a
    // manager, and both give the stream agent.
    const Case cases[] = {
        {hkpConvexListFilter::USE_CONVEX_LIST_AGENT, true, STREAM},
        {hkpConvexListFilter::USE_COLLECTION_AGENT, true, COLLECTION},
        {hkpConvexListFilter::USE_CONVEX_AGENT, true, STREAM},
        {3, true, NONE},
        {hkpConvexListFilter::USE_COLLECTION_AGENT, false, STREAM},
        {3, false, STREAM},
    };
    for (const Case& c : cases) {
        convexListFilter.answer = c.answer;
        hkpContactMgr* manager = c.withManager ? &contactMgr : nullptr;
        // The same pair is created in both orders; the second function takes the tree first.
        hkpCollisionAgent* agents[] = {
            hkpBvTreeStreamAgent::createConvexListAgent(listBody->collidable, treeBody->collidable, input, manager),
            hkpBvTreeStreamAgent::createSymmetricConvexListAgent(treeBody->collidable, listBody->collidable, input,
                                                                 manager)};
        // The agent for the list-first order must not be a symmetric one. A cast of a null agent
        // gives null, so this also holds where no agent is expected.
        EXPECT_EQ(dynamic_cast<hkpSymmetricAgent<hkpBvTreeStreamAgent>*>(agents[0]), nullptr);
        EXPECT_EQ(dynamic_cast<hkpSymmetricAgent<hkpShapeCollectionAgent>*>(agents[0]), nullptr);
        for (int flip = 0; flip < 2; flip++) {
            hkpCollisionAgent* agent = agents[flip];
            // The symmetric agents pass these casts too, so one check serves both orders; the test
            // for flip 1 below tells the swapped form apart.
            const bool stream = agent && dynamic_cast<hkpBvTreeStreamAgent*>(agent);
            const bool collection = agent && dynamic_cast<hkpShapeCollectionAgent*>(agent);
            EXPECT_EQ(stream, c.kind == STREAM) << c.answer << " flipped " << flip;
            EXPECT_EQ(collection, c.kind == COLLECTION) << c.answer << " flipped " << flip;
            EXPECT_EQ(agent == nullptr, c.kind == NONE) << c.answer << " flipped " << flip;
            if (agent && flip == 1) {
                EXPECT_TRUE(dynamic_cast<hkpSymmetricAgent<hkpBvTreeStreamAgent>*>(agent) ||
                            dynamic_cast<hkpSymmetricAgent<hkpShapeCollectionAgent>*>(agent))
                    << c.answer;
            }
            // Cleanup hands the agent back, so each case must do it before its pointers go out of
            // scope; a case that expects none has nothing to clean.
            if (agent)
                agent->cleanup(island);
        }
    }

    // Registered on its own (the engine's list never calls it): both orders of the pair.
    hkpBvTreeStreamAgent::registerForConvexListBvTree(dispatcher);
    EXPECT_EQ(objectAgent(HK_SHAPE_CONVEX_LIST, HK_SHAPE_MOPP).createFunc,
              &hkpBvTreeStreamAgent::createConvexListAgent);
    EXPECT_EQ(objectAgent(HK_SHAPE_MOPP, HK_SHAPE_CONVEX_LIST).createFunc,
              &hkpBvTreeStreamAgent::createSymmetricConvexListAgent);
    // The body goes before the list it holds, and the list before its ball.
    listBody.reset();
    pieces->removeReference();
    ball->removeReference();
}

} // namespace
