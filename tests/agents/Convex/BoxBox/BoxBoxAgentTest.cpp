// The box pair agents over time: the manifold keeps the resting polygon with stable ids, searches again when the
// orientation turns away, offers refused points again, and the object and stream agents agree step by step.
#include "support/BaseTestContext.h"
#include "support/BoxPairReference.h"
#include "support/IslandDouble.h"
#include "support/RecordingContactMgr.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "agents/Convex/BoxBox/hkBoxBoxAgent3.h"
#include "agents/Convex/BoxBox/hkpBoxBoxAgent.h"
#include "agents/Convex/BoxBox/hkpBoxBoxCollisionDetection.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

class BoxBoxAgentTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpRegisterAllCollisionAgents(dispatcher);
        input.dispatcher = dispatcher;
        input.tolerance = 0.1f;
        output = std::make_unique<hkpProcessCollisionOutput>(&island);
        cube = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.0f);
        floor = new hkpBoxShape(hkVector4(2.0f, 0.5f, 2.0f), 0.0f);
        placeCube.setIdentity();
        placeFloor.setIdentity();
        // The cube rests on the floor's top face (y = 0.5).
        placeCube.getTranslation().set(0.0f, 1.0f, 0.0f);
    }
    void TearDown() override {
        cube->removeReference();
        floor->removeReference();
        dispatcher->removeReference();
        BaseTestContext::TearDown();
    }

    static void tilt(hkTransform& t, hkReal angle, const hkVector4& position) {
        t.getRotation().setAxisAngle(hkVector4(1.0f, 0.0f, 0.0f), angle);
        t.getTranslation() = position;
    }
    int step(hkpCollisionAgent* agent, const hkpCdBody& a, const hkpCdBody& b) {
        output->reset();
        agent->processCollision(a, b, input, *output);
        return output->getNumContactPoints();
    }

    hkpCollisionDispatcher* dispatcher = nullptr;
    hkpProcessCollisionInput input;
    IslandDouble island;
    RecordingContactMgr contactMgr;
    std::unique_ptr<hkpProcessCollisionOutput> output;
    hkpBoxShape* cube = nullptr;
    hkpBoxShape* floor = nullptr;
    hkTransform placeCube, placeFloor;
};

TEST_F(BoxBoxAgentTest, BoxesThinAgainstTheToleranceGetTheGskAgent) {
    struct Case {
        hkReal smallestA, smallestB, tolerance;
        bool boxAgent;
    };
    // 1.999 x 0.5 = 0.9995: within a tolerance of 1.0, not of 0.99.
    const Case cases[] = {{0.5f, 0.5f, 1.0f, false},
                          {0.5f, 0.5f, 0.99f, true},
                          {0.01f, 2.0f, 0.1f, false},
                          {2.0f, 0.01f, 0.1f, false},
                          {0.06f, 2.0f, 0.1f, true}};
    for (const Case& c : cases) {
        hkpBoxShape* a = new hkpBoxShape(hkVector4(1.0f, c.smallestA, 1.0f), 0.0f);
        hkpBoxShape* b = new hkpBoxShape(hkVector4(2.0f, 2.0f, c.smallestB), 0.0f);
        hkpCollidable bodyA(a, &placeCube), bodyB(b, &placeFloor);
        hkpProcessCollisionInput in = input;
        in.tolerance = c.tolerance;
        hkpCollisionAgent* agent = dispatcher->createCollisionAgent(bodyA, bodyB, in, &contactMgr);
        EXPECT_EQ(dynamic_cast<hkpBoxBoxAgent*>(agent) != nullptr, c.boxAgent)
            << c.smallestA << " " << c.smallestB << " " << c.tolerance;
        agent->cleanup(island);
        a->removeReference();
        b->removeReference();
    }
}

TEST_F(BoxBoxAgentTest, ARestingBoxKeepsItsFourPointsAndTheirIds) {
    hkpCollidable a(cube, &placeCube), b(floor, &placeFloor);
    hkpCollisionAgent* agent = dispatcher->createCollisionAgent(a, b, input, &contactMgr);
    auto* boxAgent = dynamic_cast<hkpBoxBoxAgent*>(agent);
    ASSERT_NE(boxAgent, nullptr);
    ASSERT_EQ(step(agent, a, b), 4);
    step(agent, a, b);
    EXPECT_EQ(boxAgent->manifold.numPoints, 4);
    EXPECT_EQ(boxAgent->manifold.isComplete, 1);
    std::vector<hkUint32> ids;
    for (int i = 0; i < 4; i++) {
        ids.push_back(output->contactPoints[i].contactPointId);
        // The cube's bottom corners on the floor's top face.
        const hkContactPoint& p = output->contactPoints[i].contact;
        EXPECT_NEAR(p.getDistance(), 0.0f, 1e-6f);
        EXPECT_NEAR(std::fabs(p.getPosition()(0)), 0.5f, 1e-6f);
        EXPECT_NEAR(p.getPosition()(1), 0.5f, 1e-6f);
        EXPECT_NEAR(p.getNormal()(1), 1.0f, 1e-6f);
    }
    const size_t calls = contactMgr.calls.size();
    for (int n = 0; n < 100; n++) {
        ASSERT_EQ(step(agent, a, b), 4);
        for (int i = 0; i < 4; i++)
            ASSERT_EQ(output->contactPoints[i].contactPointId, ids[i]) << n;
    }
    EXPECT_EQ(contactMgr.calls.size(), calls);
    // The complete manifold skipped the axis search: the separations were never written.
    agent->cleanup(island);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 4);
}

// Boxes whose bottom face is narrower than the tolerance, resting flat on the floor, as the world's tracks run them
// (the stream agent takes every box pair there, small or not): each rests on its four bottom corners. Taken for
// one point, two of them would leave a slab standing on two corners across a diagonal, free to roll about it.
TEST_F(BoxBoxAgentTest, SmallBoxesRestOnTheirFourBottomCorners) {
    const hkVector4 halves[] = {hkVector4(0.04f, 0.04f, 0.04f), hkVector4(0.05f, 0.0125f, 0.05f),
                                hkVector4(0.05f, 0.05f, 0.0125f), hkVector4(0.2f, 0.01f, 0.01f),
                                hkVector4(0.5f, 0.5f, 0.5f)};
    for (const hkVector4& half : halves) {
        SCOPED_TRACE(testing::Message() << "half extents " << half(0) << " " << half(1) << " " << half(2));
        hkpBoxShape* box = new hkpBoxShape(half, 0.0f);
        hkTransform place;
        place.setIdentity();
        place.getTranslation().set(0.3f, 0.5f + half(1), -0.2f);
        hkpCollidable a(box, &place), b(floor, &placeFloor);
        RecordingContactMgr streamMgr;
        hkpProcessCollisionOutput streamOutput(&island);
        alignas(16) hkUint8 data[hkBoxBoxAgent3::DATA_SIZE];
        auto* agentData = reinterpret_cast<hkpAgentData*>(data);
        hkpAgentEntry entry{};
        hkpAgent3ProcessInput in{};
        in.bodyA = &a;
        in.bodyB = &b;
        in.input = &input;
        in.contactMgr = &streamMgr;
        in.aTb.setMulInverseMul(place, placeFloor);
        hkBoxBoxAgent3::create(in, &entry, agentData);
        for (int n = 0; n < 3; n++) {
            streamOutput.reset();
            hkBoxBoxAgent3::process(in, &entry, agentData, nullptr, streamOutput);
        }
        ASSERT_EQ(streamOutput.getNumContactPoints(), 4);
        int corners = 0;
        for (int i = 0; i < 4; i++) {
            const hkContactPoint& p = streamOutput.contactPoints[i].contact;
            EXPECT_NEAR(p.getDistance(), 0.0f, 1e-6f);
            EXPECT_NEAR(p.getNormal()(1), 1.0f, 1e-6f);
            EXPECT_NEAR(p.getPosition()(1), 0.5f, 1e-6f);
            const hkReal dx = p.getPosition()(0) - place.getTranslation()(0);
            const hkReal dz = p.getPosition()(2) - place.getTranslation()(2);
            ASSERT_NEAR(std::fabs(dx), half(0), 1e-6f);
            ASSERT_NEAR(std::fabs(dz), half(2), 1e-6f);
            corners |= 1 << ((dx > 0.0f ? 1 : 0) + (dz > 0.0f ? 2 : 0));
        }
        EXPECT_EQ(corners, 15) << "a corner held twice, another not at all";
        hkBoxBoxAgent3::destroy(&entry, agentData, &streamMgr, island, dispatcher);
        box->removeReference();
    }
}

TEST_F(BoxBoxAgentTest, TiltingDropsTheLiftedCornersAndClearsCompleteness) {
    hkpCollidable a(cube, &placeCube), b(floor, &placeFloor);
    hkpCollisionAgent* agent = dispatcher->createCollisionAgent(a, b, input, &contactMgr);
    auto* boxAgent = static_cast<hkpBoxBoxAgent*>(agent);
    step(agent, a, b);
    step(agent, a, b);
    ASSERT_EQ(boxAgent->manifold.isComplete, 1);
    const int added = contactMgr.count(RecordingContactMgr::ADD_POINT);
    // 25 degrees about the cube's bottom front edge (z = 0.5): the back corners lift off the floor.
    const hkReal angle = 0.43633231f;
    tilt(placeCube, angle,
         hkVector4(0.0f, 0.5f + 0.5f * std::cos(angle) + 0.5f * std::sin(angle),
                   0.5f + 0.5f * std::sin(angle) - 0.5f * std::cos(angle)));
    const int n = step(agent, a, b);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 2);
    EXPECT_EQ(boxAgent->manifold.isComplete, 0);
    // The corners still down are the deepest contact, so no search adds anything and they keep their ids.
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), added);
    for (int i = 0; i < n; i++) {
        EXPECT_NEAR(output->contactPoints[i].contact.getDistance(), 0.0f, 1e-5f);
        EXPECT_NEAR(output->contactPoints[i].contact.getPosition()(2), 0.5f, 1e-5f);
    }
    agent->cleanup(island);
}

TEST_F(BoxBoxAgentTest, ACubeAcrossTheCornerOfAWiderSlabTouchesAtTheCornersOfTheirOverlap) {
    // The cube lies flat across one corner of a slab a little wider than itself: their faces overlap in a 0.2 square.
    // The cube's corner over the slab and the slab's corner under the cube are vertex contacts; the two corners where
    // the edges cross may come as edge pairs. Every corner of the slab, with the slab as either body.
    hkpBoxShape* slab = new hkpBoxShape(hkVector4(0.6f, 0.5f, 0.6f), 0.0f);
    for (int corner = 0; corner < 4; corner++) {
        const double sx = (corner & 1) ? -1.0 : 1.0;
        const double sz = (corner & 2) ? -1.0 : 1.0;
        for (const bool slabIsA : {false, true}) {
            hkTransform placeSlab, placeTop;
            placeSlab.setIdentity();
            placeTop.setIdentity();
            placeTop.getTranslation().set(hkReal(0.9 * sx), 0.998f, hkReal(0.9 * sz));
            hkpCollidable top(cube, &placeTop), bottom(slab, &placeSlab);
            const hkpCollidable& a = slabIsA ? bottom : top;
            const hkpCollidable& b = slabIsA ? top : bottom;
            hkpCollisionAgent* agent = dispatcher->createCollisionAgent(a, b, input, &contactMgr);
            ASSERT_NE(dynamic_cast<hkpBoxBoxAgent*>(agent), nullptr);
            const int n = step(agent, a, b);
            // Index 0: the overlap's corner nearer the slab's centre (0.4 out), 1: the slab's own corner (0.6 out).
            bool seen[2][2] = {};
            for (int i = 0; i < n; i++) {
                const hkVector4& p = output->contactPoints[i].contact.getPosition();
                int ix = -1, iz = -1;
                for (int k = 0; k < 2; k++) {
                    const double reach = k == 0 ? 0.4 : 0.6;
                    if (std::fabs(p(0) - reach * sx) < 1e-5)
                        ix = k;
                    if (std::fabs(p(2) - reach * sz) < 1e-5)
                        iz = k;
                }
                ASSERT_TRUE(ix >= 0 && iz >= 0) << "corner " << corner << " slab is A " << slabIsA << ": point " << p(0)
                                                << " " << p(1) << " " << p(2);
                EXPECT_NEAR(p(1), slabIsA ? 0.498 : 0.5, 1e-5) << corner << " " << slabIsA;
                seen[ix][iz] = true;
            }
            EXPECT_TRUE(seen[0][0]) << "the cube's corner over the slab, corner " << corner << " slab is A " << slabIsA;
            EXPECT_TRUE(seen[1][1]) << "the slab's corner under the cube, corner " << corner << " slab is A "
                                    << slabIsA;
            agent->cleanup(island);
        }
    }
    slab->removeReference();
}

TEST_F(BoxBoxAgentTest, ARefusedPointIsOfferedAgain) {
    hkpCollidable a(cube, &placeCube), b(floor, &placeFloor);
    contactMgr.capacity = 0;
    hkpCollisionAgent* agent = dispatcher->createCollisionAgent(a, b, input, &contactMgr);
    auto* boxAgent = static_cast<hkpBoxBoxAgent*>(agent);
    // The search's own point is refused, so nothing is held and the completion has no face to start from.
    EXPECT_EQ(step(agent, a, b), 0);
    EXPECT_EQ(boxAgent->manifold.numPoints, 0);
    EXPECT_EQ(boxAgent->manifold.numFaceVertexPoints, 0);
    const int offered = contactMgr.count(RecordingContactMgr::ADD_POINT);
    EXPECT_EQ(step(agent, a, b), 0);
    EXPECT_GT(contactMgr.count(RecordingContactMgr::ADD_POINT), offered);
    contactMgr.capacity = -1;
    EXPECT_EQ(step(agent, a, b), 4);
    EXPECT_EQ(boxAgent->manifold.numPoints, 4);
    EXPECT_EQ(boxAgent->manifold.numFaceVertexPoints, 4);
    agent->cleanup(island);
    EXPECT_EQ(contactMgr.numPoints, 0);
}

TEST_F(BoxBoxAgentTest, TheManifoldHoldsEightDistinctPoints) {
    hkpBoxBoxManifold m;
    m.clear();
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(m.addPoint({hkUint8(i < 4 ? 1 : 5), hkUint8((i & 3) << 5), hkUint16(i)}), i);
    EXPECT_EQ(m.addPoint({1, 0x80, 9}), -1);
    m.removePoint(7);
    EXPECT_EQ(m.addPoint({1, 0x00, 9}), -1) << "already held";
    m.isComplete = 1;
    m.removePoint(1);
    EXPECT_EQ(m.isComplete, 0);
    EXPECT_EQ(m.numPoints, 6);
    EXPECT_EQ(m.points[1].contactPointId, 6) << "the last point moves into the slot";
}

// Penetrating means overlapping: boxes a gap apart within the collision tolerance (0.1) do not count, whether a
// face axis separates them or only the cross of two edges (a cube turned 45 degrees about z, its lowest edge along
// z, over one turned about x, its top edge along x: the gap is along y, which no face normal of either box is).
TEST_F(BoxBoxAgentTest, PenetrationCountsOnlyOverlappingBoxes) {
    struct Case {
        bool crossedEdges;
        hkReal gap;
        bool reported;
    };
    const Case cases[] = {{false, -0.2f, true},  {false, -0.01f, true},  {false, 0.01f, false},
                          {false, 0.05f, false}, {false, 0.099f, false}, {false, 0.11f, false},
                          {true, -0.01f, true},  {true, 0.01f, false},   {true, 0.05f, false}};
    const hkReal halfDiagonal = 0.5f * std::sqrt(2.0f);
    for (const Case& c : cases) {
        hkTransform placeA, placeB;
        const hkpBoxShape* shapeB = floor;
        if (c.crossedEdges) {
            placeA.getRotation().setAxisAngle(hkVector4(0.0f, 0.0f, 1.0f), 0.7853982f);
            placeA.getTranslation().set(0.0f, 2.0f * halfDiagonal + c.gap, 0.0f);
            tilt(placeB, 0.7853982f, hkVector4(0.0f, 0.0f, 0.0f));
            shapeB = cube;
        } else {
            placeA = placeCube;
            placeA.getTranslation().set(0.0f, 1.0f + c.gap, 0.0f);
            placeB = placeFloor;
        }
        hkpCollidable a(cube, &placeA), b(shapeB, &placeB);
        struct Pairs : hkpCdBodyPairCollector {
            void addCdBodyPair(const hkpCdBody&, const hkpCdBody&) override { n++; }
            int n = 0;
        } pairs;
        hkpBoxBoxAgent::getPenetrationsFunc(a, b, input, pairs);
        EXPECT_EQ(pairs.n == 1, c.reported) << (c.crossedEdges ? "edges " : "faces ") << c.gap;
    }
}

// A list of boxes against one box runs every child into one output: a child's records start where the previous
// child's end, so a child must read and replace only its own records. Here the first child touches the floor's
// side (normal +x) and the second, new on the floor's top, completes its face polygon from its own first record.
TEST_F(BoxBoxAgentTest, ChildrenSharingAnOutputKeepTheirOwnRecords) {
    hkTransform placeSide;
    placeSide.setIdentity();
    placeSide.getTranslation().set(2.5f, 0.0f, 0.0f);
    hkpCollidable first(cube, &placeSide), second(cube, &placeCube), b(floor, &placeFloor);
    hkpCollisionAgent* agentFirst = dispatcher->createCollisionAgent(first, b, input, &contactMgr);
    hkpCollisionAgent* agentSecond = dispatcher->createCollisionAgent(second, b, input, &contactMgr);
    output->reset();
    agentFirst->processCollision(first, b, input, *output);
    const int n = output->getNumContactPoints();
    ASSERT_EQ(n, 4);
    std::vector<hkpProcessCdPoint> firstRecords(output->contactPoints, output->contactPoints + n);
    agentSecond->processCollision(second, b, input, *output);
    const auto& m2 = static_cast<hkpBoxBoxAgent*>(agentSecond)->manifold;
    EXPECT_EQ(m2.numPoints, 4);
    ASSERT_EQ(output->getNumContactPoints(), n + m2.numPoints);
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(output->contactPoints[i].contactPointId, firstRecords[i].contactPointId);
        EXPECT_EQ(output->contactPoints[i].contact.getNormal()(0), 1.0f) << "a record of the side cube";
    }
    for (int i = 0; i < m2.numPoints; i++) {
        EXPECT_EQ(output->contactPoints[n + i].contactPointId, m2.points[i].contactPointId);
        EXPECT_NEAR(output->contactPoints[n + i].contact.getNormal()(1), 1.0f, 1e-6f) << "a record of the top cube";
    }
    agentFirst->cleanup(island);
    agentSecond->cleanup(island);
    EXPECT_EQ(contactMgr.numPoints, 0);
}

// The stream agent keeps the same manifold in its 64 bytes: both agents give the same points, step by step.
TEST_F(BoxBoxAgentTest, TheStreamAgentGivesTheObjectAgentsPoints) {
    const int index = dispatcher->agent3Types[HK_SHAPE_BOX][HK_SHAPE_BOX];
    ASSERT_EQ(dispatcher->agent3Funcs[index].processFunc, &hkBoxBoxAgent3::process);
    EXPECT_EQ(dispatcher->agent3Funcs[index].isPredictive, 0);
    hkpCollidable a(cube, &placeCube), b(floor, &placeFloor);
    hkpCollisionAgent* agent = dispatcher->createCollisionAgent(a, b, input, &contactMgr);
    RecordingContactMgr streamMgr;
    hkpProcessCollisionOutput streamOutput(&island);
    alignas(16) hkUint8 data[hkBoxBoxAgent3::DATA_SIZE];
    auto* agentData = reinterpret_cast<hkpAgentData*>(data);
    hkpAgentEntry entry{};
    hkpAgent3ProcessInput in{};
    in.bodyA = &a;
    in.bodyB = &b;
    in.input = &input;
    in.contactMgr = &streamMgr;
    EXPECT_EQ(hkBoxBoxAgent3::create(in, &entry, agentData), reinterpret_cast<hkpAgentData*>(data + 64));
    for (int n = 0; n < 500; n++) {
        // Rocking about x and sliding along x.
        const hkReal angle = 0.3f * std::sin(0.05f * hkReal(n));
        tilt(placeCube, angle,
             hkVector4(0.01f * hkReal(n % 100),
                       0.5f + 0.5f * std::cos(angle) + 0.5f * std::fabs(std::sin(angle)) - 0.01f, 0.0f));
        in.aTb.setMulInverseMul(placeCube, placeFloor);
        const int objectPoints = step(agent, a, b);
        streamOutput.reset();
        ASSERT_EQ(hkBoxBoxAgent3::process(in, &entry, agentData, nullptr, streamOutput),
                  reinterpret_cast<hkpAgentData*>(data + 64));
        ASSERT_EQ(streamOutput.getNumContactPoints(), objectPoints) << n;
        ASSERT_EQ(entry.numContactPoints, objectPoints) << n;
        for (int i = 0; i < objectPoints; i++) {
            const hkContactPoint& p = output->contactPoints[i].contact;
            const hkContactPoint& q = streamOutput.contactPoints[i].contact;
            for (int k = 0; k < 4; k++) {
                ASSERT_EQ(p.getPosition()(k), q.getPosition()(k)) << n;
                ASSERT_EQ(p.getNormal()(k), q.getNormal()(k)) << n;
            }
            ASSERT_EQ(output->contactPoints[i].contactPointId, streamOutput.contactPoints[i].contactPointId) << n;
        }
    }
    // Removing a point moves the last one into its slot and lowers the entry's count.
    hkpBoxBoxManifold& m = hkBoxBoxAgent3::getManifold(agentData);
    if (m.numPoints >= 2) {
        const hkUint16 last = m.points[m.numPoints - 1].contactPointId;
        const int count = entry.numContactPoints;
        hkBoxBoxAgent3::removePoint(&entry, agentData, m.points[0].contactPointId);
        EXPECT_EQ(m.points[0].contactPointId, last);
        EXPECT_EQ(entry.numContactPoints, count - 1);
    }
    const int held = m.numPoints;
    const int removedBefore = streamMgr.count(RecordingContactMgr::REMOVE_POINT);
    hkBoxBoxAgent3::destroy(&entry, agentData, &streamMgr, island, dispatcher);
    EXPECT_EQ(streamMgr.count(RecordingContactMgr::REMOVE_POINT) - removedBefore, held);
    EXPECT_EQ(entry.numContactPoints, 0);
    agent->cleanup(island);
}

// The agent is registered as not reading the motion bound, so the track leaves timInfo unset for box pairs: whatever
// the stale stack holds, the points must be those of a pair given a zero bound, bit for bit, step by step. NaN alone
// would hide a skip on a predicted distance (every comparison with it is false), so finite extremes are in the
// table too: a rotation bound of -1e30 predicts the pair far apart whatever its normal, and each axis is pushed
// both ways.
TEST_F(BoxBoxAgentTest, TheStreamAgentsPointsDoNotDependOnTheMotionBound) {
    const int index = dispatcher->agent3Types[HK_SHAPE_BOX][HK_SHAPE_BOX];
    ASSERT_EQ(dispatcher->agent3Funcs[index].processFunc, &hkBoxBoxAgent3::process);
    EXPECT_EQ(dispatcher->agent3Funcs[index].ignoresTimInfo, 1);
    const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN();
    const hkReal big = 1e30f;
    // The first, a zero bound, is the reference.
    const std::vector<hkVector4> bounds = {
        hkVector4(0.0f, 0.0f, 0.0f, 0.0f), hkVector4(nan, 1e30f, -1e30f, nan), hkVector4(nan, nan, nan, nan),
        hkVector4(0.0f, 0.0f, 0.0f, -big), hkVector4(0.0f, 0.0f, 0.0f, big),   hkVector4(big, 0.0f, 0.0f, 0.0f),
        hkVector4(-big, 0.0f, 0.0f, 0.0f), hkVector4(0.0f, big, 0.0f, 0.0f),   hkVector4(0.0f, -big, 0.0f, 0.0f),
        hkVector4(0.0f, 0.0f, big, 0.0f),  hkVector4(0.0f, 0.0f, -big, 0.0f),
    };
    const int count = int(bounds.size());
    hkpCollidable a(cube, &placeCube), b(floor, &placeFloor);
    std::vector<RecordingContactMgr> managers(count);
    std::vector<std::unique_ptr<hkpProcessCollisionOutput>> outputs;
    struct alignas(16) AgentData {
        hkUint8 bytes[hkBoxBoxAgent3::DATA_SIZE];
    };
    std::vector<AgentData> data(count);
    std::vector<hkpAgentEntry> entries(count);
    std::vector<hkpAgent3ProcessInput> inputs(count);
    for (int k = 0; k < count; k++) {
        outputs.push_back(std::make_unique<hkpProcessCollisionOutput>(&island));
        inputs[k].bodyA = &a;
        inputs[k].bodyB = &b;
        inputs[k].input = &input;
        inputs[k].contactMgr = &managers[k];
        inputs[k].timInfo = bounds[k];
        hkBoxBoxAgent3::create(inputs[k], &entries[k], reinterpret_cast<hkpAgentData*>(data[k].bytes));
    }
    for (int n = 0; n < 300; n++) {
        const hkReal angle = 0.3f * std::sin(0.05f * hkReal(n));
        tilt(placeCube, angle,
             hkVector4(0.01f * hkReal(n % 100),
                       0.5f + 0.5f * std::cos(angle) + 0.5f * std::fabs(std::sin(angle)) - 0.01f, 0.0f));
        for (int k = 0; k < count; k++) {
            inputs[k].aTb.setMulInverseMul(placeCube, placeFloor);
            outputs[k]->reset();
            hkBoxBoxAgent3::process(inputs[k], &entries[k], reinterpret_cast<hkpAgentData*>(data[k].bytes), nullptr,
                                    *outputs[k]);
        }
        const hkpProcessCollisionOutput& reference = *outputs[0];
        ASSERT_GT(reference.getNumContactPoints(), 0) << n;
        for (int k = 1; k < count; k++) {
            ASSERT_EQ(outputs[k]->getNumContactPoints(), reference.getNumContactPoints()) << n << " bound " << k;
            for (int i = 0; i < reference.getNumContactPoints(); i++) {
                const hkContactPoint& p = reference.contactPoints[i].contact;
                const hkContactPoint& q = outputs[k]->contactPoints[i].contact;
                for (int c = 0; c < 4; c++) {
                    ASSERT_EQ(std::bit_cast<hkUint32>(p.getPosition()(c)), std::bit_cast<hkUint32>(q.getPosition()(c)))
                        << n << " bound " << k;
                    ASSERT_EQ(std::bit_cast<hkUint32>(p.getNormal()(c)), std::bit_cast<hkUint32>(q.getNormal()(c)))
                        << n << " bound " << k;
                }
            }
        }
    }
    for (int k = 0; k < count; k++)
        hkBoxBoxAgent3::destroy(&entries[k], reinterpret_cast<hkpAgentData*>(data[k].bytes), &managers[k], island,
                                dispatcher);
}

// A cube pushed slowly down through a slab thinner than itself, with the agent kept warm the whole way: at every step
// the pair gets points while it overlaps, none once it is apart by more than the tolerance, and no point lies deeper
// than the pair's least penetration (the double-precision axes of the same placements). A corner that has passed
// through the slab is no longer on the face it entered by.
TEST_F(BoxBoxAgentTest, ACubePushedThroughASlabKeepsNoPointDeeperThanTheOverlap) {
    struct Case {
        const char* name;
        hkReal slabHalfThickness, tiltRadians, sideways;
        bool cubeFirst;
    };
    const Case cases[] = {{"straight down", 0.1f, 0.0f, 0.0f, true},
                          {"straight down, slab first", 0.1f, 0.0f, 0.0f, false},
                          {"thicker slab", 0.3f, 0.0f, 0.0f, true},
                          {"tilted cube off centre", 0.1f, 0.05f, 0.7f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkpBoxShape* slab = new hkpBoxShape(hkVector4(2.0f, c.slabHalfThickness, 2.0f), 0.0f);
        const hkReal top = c.slabHalfThickness + 0.5f, bottom = -c.slabHalfThickness - 0.5f - 2.0f * input.tolerance;
        tilt(placeCube, c.tiltRadians, hkVector4(c.sideways, top, 0.0f));
        hkpCollidable cubeBody(cube, &placeCube), slabBody(slab, &placeFloor);
        const hkpCdBody& a = c.cubeFirst ? cubeBody : slabBody;
        const hkpCdBody& b = c.cubeFirst ? slabBody : cubeBody;
        hkpCollisionAgent* agent = dispatcher->createCollisionAgent(a, b, input, &contactMgr);
        ASSERT_NE(dynamic_cast<hkpBoxBoxAgent*>(agent), nullptr);
        const int steps = 1000;
        int faults = 0;
        for (int n = 0; n <= steps && faults < 5; n++) {
            tilt(placeCube, c.tiltRadians, hkVector4(c.sideways, top + (bottom - top) * hkReal(n) / steps, 0.0f));
            const int count = step(agent, a, b);
            const BoxPairReference reference(*static_cast<const hkpBoxShape*>(a.shape), a.getTransform(),
                                             *static_cast<const hkpBoxShape*>(b.shape), b.getTransform());
            const double least = reference.bestSeparation();
            const bool sound = (least < -1e-3 ? count > 0 : true) && (least > input.tolerance + 1e-3 ? count == 0 : true);
            EXPECT_TRUE(sound) << "step " << n << ": " << count << " points at a least separation of " << least;
            faults += sound ? 0 : 1;
            for (int i = 0; i < count; i++) {
                const hkContactPoint& p = output->contactPoints[i].contact;
                const bool shallowEnough = std::isfinite(p.getDistance()) && p.getDistance() >= least - 1e-3;
                EXPECT_TRUE(shallowEnough) << "step " << n << ", point " << i << " at " << p.getDistance()
                                           << ", the least penetration is " << least;
                faults += shallowEnough ? 0 : 1;
            }
        }
        agent->cleanup(island);
        slab->removeReference();
    }
}

// A bar that drops in one step from clear above two flush links to lie across both where they meet, as a chain's
// free end can. Pushed out along each pair's shallowest axis, it would be pressed sideways from both links in
// opposite directions (their joint pried open, the bar never freed); pushed back out the way it came, both pairs push
// it up the drop's line. Reference: the direction it came from. A bar found already there, with no step before,
// keeps the shallowest axis.
TEST_F(BoxBoxAgentTest, ABarDroppedAcrossTwoLinksInOneStepIsPushedBackTheWayItCame) {
    struct Case {
        const char* name;
        hkReal from;       // the bar's height the step before (the links lie at 0)
        hkReal off;        // the bar's offset along the links
        hkReal turn;       // the bar's turn about the drop's line (radians)
        bool barFirst;
    };
    const Case cases[] = {{"from above", 0.3f, 0.0f, 0.0f, true},   {"from below", -0.3f, 0.0f, 0.0f, true},
                          {"off centre", 0.3f, 0.01f, 0.0f, true},  {"bar second", 0.3f, 0.01f, 0.0f, false},
                          {"turned bar", -0.3f, 0.02f, 0.3f, false}};
    // Links thicker than the tolerance, so that the box agent takes them.
    input.tolerance = 0.04f;
    hkpBoxShape* link = new hkpBoxShape(hkVector4(0.5f, 0.05f, 0.05f), 0.0f);
    hkpBoxShape* bar = new hkpBoxShape(hkVector4(0.05f, 0.5f, 0.05f), 0.0f);
    hkTransform placeLeft, placeRight, placeBar;
    placeLeft.setIdentity();
    placeRight.setIdentity();
    placeLeft.getTranslation().set(-0.5f, 0.0f, 0.0f);
    placeRight.getTranslation().set(0.5f, 0.0f, 0.0f);
    const hkVector4 dropLine(0.0f, 0.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        placeBar.getRotation().setAxisAngle(dropLine, c.turn);
        const hkReal cameFrom = c.from > 0.0f ? 1.0f : -1.0f;
        hkpCollidable left(link, &placeLeft), right(link, &placeRight), barBody(bar, &placeBar);
        for (const hkpCollidable* other : {&left, &right}) {
            const hkpCdBody& a = c.barFirst ? static_cast<const hkpCdBody&>(barBody) : *other;
            const hkpCdBody& b = c.barFirst ? *other : static_cast<const hkpCdBody&>(barBody);
            placeBar.getTranslation().set(c.off, 0.0f, c.from);
            hkpCollisionAgent* agent = dispatcher->createCollisionAgent(a, b, input, &contactMgr);
            ASSERT_NE(dynamic_cast<hkpBoxBoxAgent*>(agent), nullptr);
            ASSERT_EQ(step(agent, a, b), 0);
            placeBar.getTranslation().set(c.off, 0.0f, 0.0f);
            const int count = step(agent, a, b);
            ASSERT_GT(count, 0);
            for (int i = 0; i < count; i++) {
                // The normal points from B to A: the push on the bar.
                const hkContactPoint& p = output->contactPoints[i].contact;
                const hkReal pushUp = (c.barFirst ? 1.0f : -1.0f) * cameFrom * p.getNormal()(2);
                EXPECT_GT(pushUp, 0.99f) << "point " << i << " pushes the bar along (" << p.getNormal()(0) << ", "
                                         << p.getNormal()(1) << ", " << p.getNormal()(2) << ")";
            }
            agent->cleanup(island);

            // Found there with no step before: the shallowest axis, along the links.
            hkpCollisionAgent* fresh = dispatcher->createCollisionAgent(a, b, input, &contactMgr);
            ASSERT_GT(step(fresh, a, b), 0);
            EXPECT_GT(std::fabs(output->contactPoints[0].contact.getNormal()(0)), 0.9f);
            fresh->cleanup(island);
        }
    }
    link->removeReference();
    bar->removeReference();
}

// A small box seen clear of a big one on one side, then put by the caller (a teleport, a reset) into the big box
// from another side, within one step and with the pair kept. Nothing crossed the face the box was last apart
// across: it is pushed out along the shallowest axis, never through the big box. Reference: the exact overlap.
TEST_F(BoxBoxAgentTest, ABoxPutIntoAnotherFromANewSideIsPushedOutTheShallowWay) {
    struct Case {
        const char* name;
        hkVector4 before;    // the small box, clear of the big one
        hkVector4 after;     // the small box, put into the big one
        hkReal turnBigBox;   // the big box's turn about y between the two steps (radians)
        hkVector4 pushOut;   // the shallowest way out for the small box
        bool smallFirst;
    };
    const Case cases[] = {
        {"to the far side", hkVector4(0.9f, 0.0f, 0.0f), hkVector4(-0.47f, 0.0f, 0.0f), 0.0f, hkVector4(-1.0f, 0.0f, 0.0f), false},
        {"to the far side, small first", hkVector4(0.9f, 0.0f, 0.0f), hkVector4(-0.47f, 0.0f, 0.0f), 0.0f,
         hkVector4(-1.0f, 0.0f, 0.0f), true},
        {"onto the top", hkVector4(0.9f, 0.0f, 0.0f), hkVector4(0.0f, 0.58f, 0.0f), 0.0f, hkVector4(0.0f, 1.0f, 0.0f), false},
        {"big box turned over", hkVector4(0.9f, 0.0f, 0.0f), hkVector4(0.47f, 0.0f, 0.0f), 3.14159265f,
         hkVector4(1.0f, 0.0f, 0.0f), false},
        {"from below to the far side", hkVector4(0.0f, -0.9f, 0.0f), hkVector4(0.0f, 0.47f, 0.0f), 0.0f,
         hkVector4(0.0f, 1.0f, 0.0f), true},
        {"onto the top, small first", hkVector4(-0.9f, 0.0f, 0.0f), hkVector4(0.0f, 0.58f, 0.0f), 0.0f,
         hkVector4(0.0f, 1.0f, 0.0f), true},
    };
    hkpBoxShape* small = new hkpBoxShape(hkVector4(0.1f, 0.1f, 0.1f), 0.0f);
    hkTransform placeSmall, placeBig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        placeSmall.setIdentity();
        placeBig.setIdentity();
        placeSmall.getTranslation() = c.before;
        hkpCollidable smallBody(small, &placeSmall), bigBody(cube, &placeBig);
        const hkpCdBody& a = c.smallFirst ? static_cast<const hkpCdBody&>(smallBody) : bigBody;
        const hkpCdBody& b = c.smallFirst ? static_cast<const hkpCdBody&>(bigBody) : smallBody;
        hkpCollisionAgent* agent = dispatcher->createCollisionAgent(a, b, input, &contactMgr);
        ASSERT_NE(dynamic_cast<hkpBoxBoxAgent*>(agent), nullptr);
        ASSERT_EQ(step(agent, a, b), 0);
        placeSmall.getTranslation() = c.after;
        placeBig.getRotation().setAxisAngle(hkVector4(0.0f, 1.0f, 0.0f), c.turnBigBox);
        const int count = step(agent, a, b);
        ASSERT_GT(count, 0);
        const BoxPairReference reference(*static_cast<const hkpBoxShape*>(a.shape), a.getTransform(),
                                         *static_cast<const hkpBoxShape*>(b.shape), b.getTransform());
        const double least = reference.bestSeparation();
        for (int i = 0; i < count; i++) {
            // The normal points from B to A: the push on A.
            const hkContactPoint& p = output->contactPoints[i].contact;
            const hkReal push = (c.smallFirst ? 1.0f : -1.0f) * p.getNormal().dot3(c.pushOut);
            EXPECT_GT(push, 0.99f) << "point " << i << " pushes the small box along (" << p.getNormal()(0) << ", "
                                   << p.getNormal()(1) << ", " << p.getNormal()(2) << ")";
            EXPECT_GE(p.getDistance(), least - 1e-3) << "point " << i << ", the least penetration is " << least;
        }
        agent->cleanup(island);
    }
    small->removeReference();
}

} // namespace
