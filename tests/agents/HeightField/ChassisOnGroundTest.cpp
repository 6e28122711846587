// The car's chassis (a list of three convex boxes) over the ground plane, through the real registrations: the list
// agent pairs each piece with the plane through the height-field agent, which keeps one point per bottom vertex
// within the tolerance.
#include "support/BaseTestContext.h"
#include "support/IslandDouble.h"
#include "support/MotionBody.h"
#include "support/RecordingContactMgr.h"
#include "support/StarvedScratchMemory.h"

#include "Collide/Agent/hkpCollisionAgent.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Filter/Null/hkpNullCollisionFilter.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/HeightField/Plane/hkpPlaneShape.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "agents/HeightField/hkpHeightFieldAgent.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"

#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace {

constexpr hkReal CHASSIS_TOLERANCE = 0.1f;
constexpr hkReal CHASSIS_HEIGHT = 0.05f;

struct ChassisPairCounter : hkpCdBodyPairCollector {
    void addCdBodyPair(const hkpCdBody&, const hkpCdBody&) override { ++pairs; }
    int pairs = 0;
};

class ChassisOnGroundTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpRegisterAllCollisionAgents(dispatcher);
        input.dispatcher = dispatcher;
        input.tolerance = CHASSIS_TOLERANCE;
        input.filter = &filter;
        input.collisionQualityInfo = &dispatcher->collisionQualities[1];
        input.stepInfo.deltaTime = 1.0f / 60.0f;
        input.stepInfo.invDeltaTime = 60.0f;

        const hkpShape* pieces[3];
        for (int i = 0; i < 3; i++) {
            std::vector<hkVector4> corners;
            for (int k = 0; k < 8; k++)
                corners.emplace_back(hkReal(2 * i + (k & 1)), 0.5f * hkReal((k >> 1) & 1), hkReal((k >> 2) & 1));
            const hkpConvexVerticesShape::StridedVertices vertices{reinterpret_cast<const hkReal*>(corners.data()), 8,
                                                                   int(sizeof(hkVector4))};
            pieces[i] = new hkpConvexVerticesShape(vertices, hkArray<hkVector4>(), 0.0f);
        }
        list = new hkpListShape(pieces, 3);
        for (const hkpShape* piece : pieces)
            piece->removeReference();
        plane = new hkpPlaneShape(hkVector4(0.0f, 1.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f),
                                  hkVector4(100.0f, 10.0f, 100.0f));
        chassis = std::make_unique<MotionBody>(list, hkVector4(0.0f, CHASSIS_HEIGHT, 0.0f), 1);
        ground = std::make_unique<MotionBody>(plane, hkVector4(0.0f, 0.0f, 0.0f), 2);
        output = std::make_unique<hkpProcessCollisionOutput>(&island);
    }
    void TearDown() override {
        hkpAgentNnMachineDestroyAll(island.track, dispatcher, island);
        chassis.reset();
        ground.reset();
        list->removeReference();
        plane->removeReference();
        dispatcher->removeReference();
        BaseTestContext::TearDown();
    }

    void moveChassisTo(hkReal height) {
        hkQuaternion q;
        q.setIdentity();
        chassis->motion.init(hkVector4(0.0f, height, 0.0f), q);
    }
    // One step of the agent for (a, b), made through the registrations on first use.
    void step(const hkpCdBody& a, const hkpCdBody& b) {
        if (!agent)
            agent = dispatcher->createCollisionAgent(a, b, input, &contactMgr);
        output->reset();
        agent->processCollision(a, b, input, *output);
    }
    void releaseAgent() {
        if (agent)
            agent->cleanup(island);
        agent = nullptr;
    }
    // The 12 bottom vertices of the pieces, in world space at the chassis's height.
    static std::vector<hkVector4> bottomVertices(hkReal height) {
        std::vector<hkVector4> v;
        for (int i = 0; i < 3; i++)
            for (int k = 0; k < 4; k++)
                v.emplace_back(hkReal(2 * i + (k & 1)), height, hkReal(k >> 1));
        return v;
    }
    // Every record matches one vertex of `expected` (each used once) with the normal and distance given.
    void expectPoints(const std::vector<hkVector4>& expected, hkReal normalY, hkReal distance) {
        ASSERT_EQ(output->getNumContactPoints(), int(expected.size()));
        std::vector<bool> used(expected.size(), false);
        for (int r = 0; r < output->getNumContactPoints(); r++) {
            const hkContactPoint& p = output->contactPoints[r].contact;
            EXPECT_NEAR(p.getNormal()(1), normalY, 1e-6f);
            EXPECT_NEAR(p.getDistance(), distance, 1e-6f);
            EXPECT_NE(output->contactPoints[r].contactPointId & 0xFFFF, HK_INVALID_CONTACT_POINT);
            bool found = false;
            for (size_t e = 0; e < expected.size() && !found; e++) {
                hkVector4 d;
                d.setSub4(p.getPosition(), expected[e]);
                if (!used[e] && d.length3() < 1e-5f)
                    used[e] = found = true;
            }
            EXPECT_TRUE(found) << "point " << r << " at " << p.getPosition()(0) << ", " << p.getPosition()(1) << ", "
                               << p.getPosition()(2);
        }
    }

    hkpCollisionDispatcher* dispatcher = nullptr;
    hkpNullCollisionFilter filter;
    hkpProcessCollisionInput input;
    hkpListShape* list = nullptr;
    hkpPlaneShape* plane = nullptr;
    std::unique_ptr<MotionBody> chassis, ground;
    IslandDouble island;
    RecordingContactMgr contactMgr;
    std::unique_ptr<hkpProcessCollisionOutput> output;
    hkpCollisionAgent* agent = nullptr;
};

// Points lie on body B, as every other agent puts them: on the ground below each bottom vertex here.
TEST_F(ChassisOnGroundTest, WithTheChassisAsBodyAEveryBottomVertexHasItsPointOnTheGround) {
    step(chassis->collidable, ground->collidable);
    expectPoints(bottomVertices(0.0f), 1.0f, CHASSIS_HEIGHT);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 12);
    releaseAgent();
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 12);
}

TEST_F(ChassisOnGroundTest, WithTheGroundAsBodyAThePointsLieOnTheChassis) {
    const int agentType = dispatcher->agent3TypesPredictive[HK_SHAPE_PLANE][HK_SHAPE_LIST];
    hkpAgentNnEntry* entry =
        hkpAgentNnMachineCreateAgent(island.track, &ground->collidable, &ground->collidable, &chassis->collidable,
                                     &chassis->collidable, 0, agentType, input, &contactMgr);
    ASSERT_NE(entry, nullptr);
    output->reset();
    hkpAgentNnMachineProcessAgent(entry, input, *output);
    // Flipped once by the height field's symmetric variant: from the ground onto the chassis (body B), facing down.
    expectPoints(bottomVertices(CHASSIS_HEIGHT), -1.0f, CHASSIS_HEIGHT);

    // Raised beyond the tolerance: each id goes exactly once, and a further step removes nothing more.
    moveChassisTo(0.2f);
    std::set<int> held;
    for (int r = 0; r < 12; r++)
        held.insert(output->contactPoints[r].contactPointId & 0xFFFF);
    for (int s = 0; s < 2; s++) {
        output->reset();
        hkpAgentNnMachineProcessAgent(entry, input, *output);
        EXPECT_TRUE(output->isEmpty());
    }
    std::multiset<int> removed;
    for (const RecordingContactMgr::Call& c : contactMgr.calls)
        if (c.kind == RecordingContactMgr::REMOVE_POINT)
            removed.insert(c.value);
    EXPECT_EQ(removed, std::multiset<int>(held.begin(), held.end()));
}

TEST_F(ChassisOnGroundTest, APointAtTheToleranceIsKeptAndOneJustBeyondIsDropped) {
    struct Case {
        hkReal height;
        int points;
    };
    const Case cases[] = {{CHASSIS_TOLERANCE, 12}, {std::nextafter(CHASSIS_TOLERANCE, 1.0f), 0}};
    for (const Case& c : cases) {
        moveChassisTo(c.height);
        step(chassis->collidable, ground->collidable);
        EXPECT_EQ(output->getNumContactPoints(), c.points) << c.height;
        releaseAgent();
    }
}

TEST_F(ChassisOnGroundTest, PenetrationsNeedADistanceBelowZero) {
    const hkpCdBody& piece = chassis->collidable;
    struct Case {
        hkReal height;
        int pairs;
    };
    const Case cases[] = {{0.0f, 0}, {-0.01f, 1}, {0.05f, 0}};
    for (const Case& c : cases) {
        moveChassisTo(c.height);
        hkpShapeBuffer buffer;
        const hkpCdBody child(list->getChildShape(0, buffer), piece.motion, &piece, 0);
        ChassisPairCounter counter;
        hkpHeightFieldAgent::getPenetrationsFunc(child, ground->collidable, input, counter);
        // Reported once, at the first sphere inside, however many are.
        EXPECT_EQ(counter.pairs, c.pairs) << c.height;
    }
}

TEST_F(ChassisOnGroundTest, ARefusedPointIsOfferedAgainAtTheNextStep) {
    contactMgr.capacity = 0;
    step(chassis->collidable, ground->collidable);
    EXPECT_TRUE(output->isEmpty());
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 12);
    contactMgr.capacity = -1;
    step(chassis->collidable, ground->collidable);
    expectPoints(bottomVertices(0.0f), 1.0f, CHASSIS_HEIGHT);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 24);
    releaseAgent();
}

} // namespace

namespace {

struct ChassisCastCollector : hkpCdPointCollector {
    void addCdPoint(const hkpCdPoint& point) override { points.push_back(point); }
    std::vector<hkpCdPoint> points;
};

// A ball dropped onto the ground through the sphere sweep: the hit is the ball's touching point at the fraction of
// the path where it lands; points at the start go only to a start collector.
TEST_F(ChassisOnGroundTest, ALinearCastForwardsTheSphereSweepsHitAsTheTouchingPoint) {
    hkpSphereShape* ball = new hkpSphereShape(0.5f);
    {
        struct Case {
            hkReal height;
            bool withStart;
            size_t startPoints;
        };
        const Case cases[] = {{1.5f, true, 0}, {0.55f, true, 1}, {0.55f, false, 0}};
        for (const Case& c : cases) {
            MotionBody body(ball, hkVector4(0.0f, c.height, 0.0f));
            hkpLinearCastAgentInput cast;
            cast.dispatcher = dispatcher;
            cast.tolerance = CHASSIS_TOLERANCE;
            cast.path.set(0.0f, -2.0f, 0.0f, 0.0f);
            cast.pathLength = 2.0f;
            ChassisCastCollector hits, start;
            hkpHeightFieldAgent::linearCastFunc(body.collidable, ground->collidable, cast, hits,
                                                c.withStart ? &start : nullptr);
            ASSERT_EQ(hits.points.size(), 1u) << c.height;
            const hkContactPoint& p = hits.points[0].contact;
            // Lands when the centre is at the radius.
            const hkReal fraction = (c.height - 0.5f) / 2.0f;
            EXPECT_NEAR(p.getDistance(), fraction, 1e-5f) << c.height;
            EXPECT_NEAR(p.getPosition()(1), 0.0f, 1e-5f) << c.height;
            EXPECT_NEAR(p.getNormal()(1), 1.0f, 1e-6f);
            EXPECT_EQ(hits.points[0].cdBodyA, &body.collidable);
            EXPECT_EQ(start.points.size(), c.startPoints) << c.height;
        }
    }
    ball->removeReference();
}

} // namespace

namespace {

// Refuses one child key of the chassis.
class ChassisKeyFilter : public hkpNullCollisionFilter {
public:
    hkBool isCollisionEnabled(const hkpCollisionInput&, const hkpCdBody&, const hkpCdBody&, const hkpShapeContainer&,
                              hkpShapeKey key) const override {
        return key != refusedKey;
    }
    using hkpNullCollisionFilter::isCollisionEnabled;
    hkpShapeKey refusedKey = HK_INVALID_SHAPE_KEY;
};

// A piece the filter refuses loses its points at the filter update and gets none while refused; once the filter
// lets it through again, the next update brings its points back. Both ways round the pair.
TEST_F(ChassisOnGroundTest, APieceTheFilterRefusesAndThenAllowsAgainGetsItsPointsBack) {
    ChassisKeyFilter keyFilter;
    input.filter = &keyFilter;
    for (const bool chassisIsA : {true, false}) {
        const hkpCdBody& a = chassisIsA ? chassis->collidable : ground->collidable;
        const hkpCdBody& b = chassisIsA ? ground->collidable : chassis->collidable;
        keyFilter.refusedKey = HK_INVALID_SHAPE_KEY;
        step(a, b);
        EXPECT_EQ(output->getNumContactPoints(), 12);
        keyFilter.refusedKey = 1;
        agent->updateShapeCollectionFilter(a, b, input, island);
        for (int s = 0; s < 2; s++) {
            step(a, b);
            EXPECT_EQ(output->getNumContactPoints(), 8) << chassisIsA << " step " << s;
        }
        keyFilter.refusedKey = HK_INVALID_SHAPE_KEY;
        agent->updateShapeCollectionFilter(a, b, input, island);
        step(a, b);
        EXPECT_EQ(output->getNumContactPoints(), 12) << chassisIsA;
        releaseAgent();
        EXPECT_EQ(contactMgr.numPoints, 0);
    }
    input.filter = &filter;
}

} // namespace

namespace {

// Scratch that neither a stack area nor the heap can give. The height-field agent and the list
// agent above it write nothing, keep every held point and mark the memory manager out of memory; the queries report
// nothing. With memory back, the next step refreshes the same points.
TEST_F(ChassisOnGroundTest, WithoutScratchMemoryTheAgentsWriteNothingAndKeepTheirPoints) {
    hkpShapeBuffer buffer;
    const hkpCdBody piece(list->getChildShape(0, buffer), chassis->collidable.motion, &chassis->collidable, 0);
    struct Case {
        const char* name;
        const hkpCdBody& bodyA;
        int points;
    };
    const Case cases[] = {{"height-field agent", piece, 4}, {"list agent", chassis->collidable, 12}};
    for (const Case& c : cases) {
        step(c.bodyA, ground->collidable);
        ASSERT_EQ(output->getNumContactPoints(), c.points) << c.name;
        const size_t calls = contactMgr.calls.size();

        {
            StarvedScratchMemory starved;
            step(c.bodyA, ground->collidable);
        }
        EXPECT_TRUE(output->isEmpty()) << c.name;
        EXPECT_EQ(contactMgr.calls.size(), calls) << c.name;
        EXPECT_EQ(contactMgr.numPoints, c.points) << c.name;
        EXPECT_EQ(hkMemory::getInstance().memoryState, hkMemory::MEMORY_STATE_OUT_OF_MEMORY) << c.name;
        hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OK;

        step(c.bodyA, ground->collidable);
        EXPECT_EQ(output->getNumContactPoints(), c.points) << c.name;
        EXPECT_EQ(contactMgr.calls.size(), calls) << c.name << ": no point added or removed";
        releaseAgent();
    }

    ChassisPairCounter pairs;
    ChassisCastCollector points, hits, start;
    hkpLinearCastAgentInput cast;
    cast.dispatcher = dispatcher;
    cast.tolerance = CHASSIS_TOLERANCE;
    cast.path.set(0.0f, -2.0f, 0.0f, 0.0f);
    cast.pathLength = 2.0f;
    moveChassisTo(-0.01f);
    {
        StarvedScratchMemory starved;
        hkpHeightFieldAgent::getPenetrationsFunc(piece, ground->collidable, input, pairs);
        hkpHeightFieldAgent::getClosestPointsFunc(piece, ground->collidable, input, points);
        hkpHeightFieldAgent::linearCastFunc(piece, ground->collidable, cast, hits, &start);
    }
    EXPECT_EQ(pairs.pairs, 0);
    EXPECT_TRUE(points.points.empty());
    EXPECT_TRUE(hits.points.empty());
    EXPECT_TRUE(start.points.empty());
    hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OK;
}

} // namespace
