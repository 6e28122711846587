// Capsule and multi-sphere pairs: several points per pair, each slot keeping its id while it stays in contact.
#include "support/MathTestUtil.h"
#include "support/PrimitiveAgentFixture.h"
#include "support/TestMultiSphereShape.h"

#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Collide/Shape/Misc/MultiSphere/hkpMultiSphereShape.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "agents/Convex/Geometry/hkCapsuleContactPoints.h"
#include "agents/Primitive/hkpCapsuleAgents.h"

#include <limits>

namespace {

// Runs capsule-capsule, capsule-triangle and sphere-set-triangle pairs through the agents that the
// fixture's dispatcher picks, and checks the points, ids and query results that come back. A test
// puts two shapes on bodies through Pair, moves them with place, and calls step, which returns the
// contact points of that pose. Those points are compared with hand-worked tables or with a
// distance computed separately from the bare cores and radii. The fixture's contactMgr records the
// adds and removes, so slot ids can be followed from step to step. The tests that step an agent
// then call cleanup on it and expect the manager to hold no points.
class CountingPairCollector : public hkpCdBodyPairCollector {
public:
    void addCdBodyPair(const hkpCdBody&, const hkpCdBody&) override { count++; }
    int count = 0;
};

class CapsuleAgentsTest : public PrimitiveAgentFixture {
protected:
    // Two bodies and the agent between them. The bodies are built in the initializer list, before
    // the agent is created from their collidables. Nothing here releases the agent, so a test has
    // to call cleanup(island) itself while the Pair is in scope.
    struct Pair {
        MotionBody a, b;
        hkpCollisionAgent* agent;
        Pair(CapsuleAgentsTest& f, const hkpShape* sa, const hkpShape* sb) : a(sa), b(sb) {
            agent = f.dispatcher->createCollisionAgent(a.collidable, b.collidable, f.input, &f.contactMgr);
        }
    };
    // Slot k's id of the agent (capsule agents only).
    static hkContactPointId slotId(hkpCollisionAgent* agent, int k) {
        // The pointer cast gives null for another agent type and falls through to the triangle
        // agent. The reference cast below throws std::bad_cast if the agent is neither, so a
        // multi-sphere agent must not be passed in.
        if (auto* capsules = dynamic_cast<hkpCapsuleCapsuleAgent*>(agent))
            return capsules->contactPointIds[k];
        return dynamic_cast<hkpCapsuleTriangleAgent&>(*agent).contactPointIds[k];
    }
};

// Triangle (0,0,0) (4,0,0) (0,4,0), radius 0.05; capsules of radius 0.2.
const hkVector4 capsuleAgentTriangle[3] = {hkVector4(0, 0, 0), hkVector4(4, 0, 0), hkVector4(0, 4, 0)};

// One fixed pose and its expected result. With a count of 0 the distance and normal are not read,
// which is why those rows leave the normal empty.
struct CapsulePoseCase {
    const char* name;
    // 0 capsule-capsule (radii 0.25, B from (0,0,0) to (2,0,0)), 1 capsule-triangle (radii 0.2, 0.05), 2 two spheres
    // of radius 0.2 at a0 and a1 against the triangle
    int pair;
    hkVector4 a0, a1;
    int count;
    hkReal distance; // of every point
    hkVector4 normal;
};

const CapsulePoseCase capsulePoseCases[] = {
    {"CapsulesSeparated", 0, hkVector4(0, 0.75f, 0), hkVector4(2, 0.75f, 0), 0, 0, {}},
    // A slot exactly at the tolerance is not in contact.
    {"CapsulesAtTolerance", 0, hkVector4(0, 0.625f, 0), hkVector4(2, 0.625f, 0), 0, 0, {}},
    {"CapsulesSideBySide", 0, hkVector4(0, 0.5625f, 0), hkVector4(2, 0.5625f, 0), 2, 0.0625f, hkVector4(0, 1, 0)},
    {"CapsulesCrossed", 0, hkVector4(1, 0.375f, -1), hkVector4(1, 0.375f, 1), 1, -0.125f, hkVector4(0, 1, 0)},
    {"CapsulesDeep", 0, hkVector4(1, 0.125f, -1), hkVector4(1, 0.125f, 1), 1, -0.375f, hkVector4(0, 1, 0)},
    {"CapsuleFlatOnFace", 1, hkVector4(0.5f, 1, 0.3f), hkVector4(2, 1, 0.3f), 2, 0.05f, hkVector4(0, 0, 1)},
    {"CapsuleStandingThrough", 1, hkVector4(1, 1, -0.1f), hkVector4(1, 1, 2), 1, -0.35f, hkVector4(0, 0, 1)},
    // Exactly in the plane, crossing two edges: both edge points are pushed out on the same side, the normal's.
    {"CapsuleInThePlaneAcrossTwoEdges", 1, hkVector4(-1, 1, 0), hkVector4(5, 1, 0), 2, -0.25f, hkVector4(0, 0, 1)},
    {"CapsuleBesideAnEdge", 1, hkVector4(1, -0.3f, 0), hkVector4(3, -0.3f, 0), 2, 0.05f, hkVector4(0, -1, 0)},
    {"CapsuleOutOfReach", 1, hkVector4(1, -0.45f, 0), hkVector4(3, -0.45f, 0), 0, 0, {}},
    {"ZeroLengthCapsuleOnAFace", 1, hkVector4(1, 1, 0.2f), hkVector4(1, 1, 0.2f), 2, -0.05f, hkVector4(0, 0, 1)},
    {"SpheresOnAFace", 2, hkVector4(1, 1, 0.3f), hkVector4(2, 1, 0.3f), 2, 0.05f, hkVector4(0, 0, 1)},
    {"SpheresOneThrough", 2, hkVector4(1, 1, 0.1f), hkVector4(1, 1, 2), 1, -0.15f, hkVector4(0, 0, 1)},
    {"SpheresBesideAnEdge", 2, hkVector4(1, -0.3f, 0), hkVector4(2, -0.3f, 0), 2, 0.05f, hkVector4(0, -1, 0)},
    {"SpheresOutOfReach", 2, hkVector4(1, 1, 0.4f), hkVector4(2, 1, 0.4f), 0, 0, {}},
};

class CapsulePoseTest : public CapsuleAgentsTest, public ::testing::WithParamInterface<CapsulePoseCase> {};

// Builds the row's pair, steps it once from the identity pose, and checks every returned point
// against the row and against the surfaces of the cores.
TEST_P(CapsulePoseTest, CountDistanceNormalOnBsSurface) {
    const CapsulePoseCase& c = GetParam();
    // The rows are worked out for this tolerance. CapsuleOutOfReach, for instance, has a gap of
    // 0.45 - 0.25 = 0.2 and so gives no point.
    input.tolerance = 0.125f;
    const hkReal radiusA = c.pair == 0 ? 0.25f : 0.2f;
    hkpCapsuleShape capsule(c.a0, c.a1, radiusA);
    // All four shapes are built for every row and two of them are picked below. They are declared
    // before the Pair, so they outlive the bodies that point at them.
    hkpCapsuleShape other(hkVector4(0, 0, 0), hkVector4(2, 0, 0), 0.25f);
    hkpTriangleShape triangle(capsuleAgentTriangle[0], capsuleAgentTriangle[1], capsuleAgentTriangle[2], 0.05f);
    // A sphere is packed in one vector, with the centre in x, y, z and the radius in w.
    TestMultiSphereShape spheres(
        {hkVector4(c.a0(0), c.a0(1), c.a0(2), radiusA), hkVector4(c.a1(0), c.a1(1), c.a1(2), radiusA)});
    const hkpShape* shapeA = c.pair == 2 ? static_cast<const hkpShape*>(&spheres) : &capsule;
    const hkpShape* shapeB = c.pair == 0 ? static_cast<const hkpShape*>(&other) : &triangle;
    Pair p(*this, shapeA, shapeB);
    const std::vector<hkContactPoint> points = step(p.agent, p.a, p.b);
    ASSERT_EQ(int(points.size()), c.count);
    // Cores are the bare points plus a radius, built from the row and not from the shapes, so the
    // check does not lean on the code under test.
    const PrimitiveCore coreA = PrimitiveCore::of({c.a0, c.a1}, radiusA);
    const PrimitiveCore coreB =
        c.pair == 0
            ? PrimitiveCore::of({hkVector4(0, 0, 0), hkVector4(2, 0, 0)}, 0.25f)
            : PrimitiveCore::of({capsuleAgentTriangle[0], capsuleAgentTriangle[1], capsuleAgentTriangle[2]}, 0.05f);
    for (const hkContactPoint& point : points) {
        EXPECT_NEAR(point.getDistance(), c.distance, 1e-5f);
        // The w component of a contact normal carries the distance, so the expected vector gets
        // c.distance there and one comparison covers both.
        expectVectorNear(point.getNormal(), hkVector4(c.normal(0), c.normal(1), c.normal(2), c.distance), 1e-5f);
        // coreA spans a0 to a1 like a capsule and would also accept a point between the two
        // spheres. Each sphere is therefore tried as a core of one point.
        if (c.pair == 2) {
            // A point of either sphere.
            const std::string first = primitiveContactFault(point, PrimitiveCore::of({c.a0}, radiusA), coreB);
            EXPECT_TRUE(first.empty() || primitiveContactFault(point, PrimitiveCore::of({c.a1}, radiusA), coreB) == "")
                << first;
        } else {
            EXPECT_EQ(primitiveContactFault(point, coreA, coreB), "");
        }
    }
    // Gives back the ids that the agent still holds, so a count other than zero afterwards means
    // an add without its remove.
    p.agent->cleanup(island);
    EXPECT_EQ(contactMgr.numPoints, 0);
}

// The row's name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, CapsulePoseTest, ::testing::ValuesIn(capsulePoseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Side by side the capsules hold two end pairs (three while the closest points are interior); turned across, the end
// slots leave contact and are removed while slot 0 keeps its id.
TEST_F(CapsuleAgentsTest, TurningACapsuleAcrossDropsTheEndSlotsOnly) {
    hkpCapsuleShape capsule(hkVector4(-1, 0, 0), hkVector4(1, 0, 0), 0.2f);
    hkpCapsuleShape other(hkVector4(0, 0, 0), hkVector4(2, 0, 0), 0.25f);
    Pair p(*this, &capsule, &other);
    // The local segment from x = -1 to 1 lands on x = 0 to 2, right above the other capsule. The
    // gap is 0.5 - 0.2 - 0.25 = 0.05.
    place(p.a, hkVector4(1, 0.5f, 0));
    ASSERT_EQ(step(p.agent, p.a, p.b).size(), 2u);
    const hkContactPointId slot0 = slotId(p.agent, 0);
    hkQuaternion across;
    // A quarter turn about y lays the segment along z at x = 1. The middles stay 0.05 apart, while
    // each end is now sqrt(0.25 + 1) = 1.118 from the other core, a gap of about 0.67.
    across.setAxisAngle(hkVector4(0, 1, 0), 1.5707964f);
    place(p.a, hkVector4(1, 0.5f, 0), &across);
    ASSERT_EQ(step(p.agent, p.a, p.b).size(), 1u);
    EXPECT_EQ(slotId(p.agent, 0), slot0);
    EXPECT_EQ(slotId(p.agent, 1), HK_INVALID_CONTACT_POINT);
    // The counts cover both steps: two adds from the first and none from the second. Slot 0 was
    // therefore updated in place, not removed and added again under the same id.
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 2);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 1);
    p.agent->cleanup(island);
    EXPECT_EQ(contactMgr.numPoints, 0);
}

// A capsule rolled across a triangle in small steps: every slot visit is one add and one remove, and ids stay put
// while a slot stays in contact; refused points come back the next step.
TEST_F(CapsuleAgentsTest, RollingAcrossATriangleAddsAndRemovesOncePerVisit) {
    // The segment lies along y, so the two ends cross the triangle's slanted edge at different
    // steps and the slots come and go separately.
    hkpCapsuleShape capsule(hkVector4(0, -0.5f, 0), hkVector4(0, 0.5f, 0), 0.2f);
    hkpTriangleShape triangle(capsuleAgentTriangle[0], capsuleAgentTriangle[1], capsuleAgentTriangle[2], 0.05f);
    Pair p(*this, &capsule, &triangle);
    hkContactPointId held[3] = {HK_INVALID_CONTACT_POINT, HK_INVALID_CONTACT_POINT, HK_INVALID_CONTACT_POINT};
    int visits = 0;
    for (int s = 0; s <= 120; s++) {
        // A capacity equal to the current number of points leaves no room for another. This
        // happens at steps 5, 22, 39 and so on, and -1 lifts the limit again.
        contactMgr.capacity = s % 17 == 5 ? contactMgr.numPoints : -1; // now and then the manager takes no more
        // x runs from -1 to 5 in steps of 0.05, so the capsule starts and ends beside the
        // triangle. Over the face the distance is 0.24 - 0.25 = -0.01.
        place(p.a, hkVector4(-1.0f + 0.05f * s, 1.0f, 0.24f));
        step(p.agent, p.a, p.b);
        for (int k = 0; k < 3; k++) {
            const hkContactPointId id = slotId(p.agent, k);
            // Ids are compared only if the slot had one both before and after the step. A slot
            // that was just gained or lost has nothing to match.
            if (held[k] != HK_INVALID_CONTACT_POINT && id != HK_INVALID_CONTACT_POINT) {
                EXPECT_EQ(id, held[k]) << "step " << s << " slot " << k;
            }
            // Counts a change from no id to an id. A refused slot still has no id, so its visit
            // starts at the later step in which the manager accepts it.
            visits += held[k] == HK_INVALID_CONTACT_POINT && id != HK_INVALID_CONTACT_POINT;
            held[k] = id;
        }
    }
    // Guards against an empty pass: without any visit the two equalities below would hold as 0 ==
    // 0.
    EXPECT_GE(visits, 2);
    // Far away every slot leaves contact, which closes the visits still open. Only then can the
    // removes equal the visits.
    place(p.a, hkVector4(10, 10, 10));
    step(p.agent, p.a, p.b);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), visits);
    // Every accepted add was a new visit.
    int accepted = 0;
    // Refused adds are recorded too, with the invalid id as their value, so they have to be left
    // out of the sum.
    for (const RecordingContactMgr::Call& call : contactMgr.calls)
        accepted += call.kind == RecordingContactMgr::ADD_POINT && call.value != HK_INVALID_CONTACT_POINT;
    EXPECT_EQ(accepted, visits);
    p.agent->cleanup(island);
    EXPECT_EQ(contactMgr.numPoints, 0);
}

// The queries work from the same slots as processing but reduce them: the closest-point query to
// one point, the penetration query to one report for the pair.
TEST_F(CapsuleAgentsTest, CapsuleTriangleQueries) {
    hkpTriangleShape triangle(capsuleAgentTriangle[0], capsuleAgentTriangle[1], capsuleAgentTriangle[2], 0.05f);
    // Both ends equally close to the face: the closest-point query gives slot 1, the second vertex's.
    hkpCapsuleShape flat(hkVector4(0.5f, 1, 0.3f), hkVector4(2, 1, 0.3f), 0.2f);
    Pair p(*this, &flat, &triangle);
    PrimitiveAllPointsCollector points;
    p.agent->getClosestPoints(p.a.collidable, p.b.collidable, input, points);
    ASSERT_EQ(points.points.size(), 1u);
    // The position lies on the triangle's surface, its radius of 0.05 above the plane, below the
    // end at x = 2. An answer from slot 0 would have x = 0.5.
    expectVectorNear(points.points[0].getPosition(), hkVector4(2, 1, 0.05f), 1e-6f);
    CountingPairCollector pairs;
    p.agent->getPenetrations(p.a.collidable, p.b.collidable, input, pairs);
    // The gap is 0.3 - 0.25 = 0.05, which is within reach but no overlap. The collector is used
    // again below, so this zero is also the starting count there.
    EXPECT_EQ(pairs.count, 0);
    p.agent->cleanup(island);

    // Piercing the face: a penetration, found through slot 1 alone.
    hkpCapsuleShape through(hkVector4(1, 1, -0.1f), hkVector4(1, 1, 2), 0.2f);
    Pair q(*this, &through, &triangle);
    q.agent->getPenetrations(q.a.collidable, q.b.collidable, input, pairs);
    EXPECT_EQ(pairs.count, 1);
    hkContactPoint slots[3];
    hkCapsuleTriangleCache cache;
    // The manifold function takes the triangle's derived data from a cache, which must be filled
    // from the vertices before the call.
    hkSetupCapsuleTriangleCache(triangle.vertices, cache);
    hkpCapsuleTriangleAgent::getContactManifold(q.a.collidable, q.b.collidable, input, cache, 0, slots);
    // Slot 0 holds the marker for no distance while slot 1 is negative, so a penetration test that
    // looked at slot 0 alone would miss this overlap.
    EXPECT_EQ(slots[0].getDistance(), HK_CAPSULE_NO_DISTANCE);
    EXPECT_LT(slots[1].getDistance(), 0.0f);
    q.agent->cleanup(island);
}

// Slots are numbered backwards from the end of the sphere list, so with three spheres the last one
// uses slot 0.
TEST_F(CapsuleAgentsTest, MultiSphereSlotsCountFromTheLastSphere) {
    hkpTriangleShape triangle(capsuleAgentTriangle[0], capsuleAgentTriangle[1], capsuleAgentTriangle[2], 0.05f);
    // Only the last of three spheres touches: one point, held in slot 0.
    TestMultiSphereShape three({hkVector4(1, 1, 2, 0.2f), hkVector4(1, 1, 1, 0.2f), hkVector4(1, 1, 0.3f, 0.2f)});
    Pair p(*this, &three, &triangle);
    const std::vector<hkContactPoint> points = step(p.agent, p.a, p.b);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_NEAR(points[0].getDistance(), 0.05f, 1e-6f);
    // An unchecked cast: it relies on the dispatcher having this agent registered for a
    // multi-sphere against a triangle.
    auto* agent = static_cast<hkpMultiSphereTriangleAgent*>(p.agent);
    EXPECT_NE(agent->contactPointIds[0], HK_INVALID_CONTACT_POINT);
    for (int k = 1; k < 8; k++)
        EXPECT_EQ(agent->contactPointIds[k], HK_INVALID_CONTACT_POINT);
    p.agent->cleanup(island);
    EXPECT_EQ(contactMgr.numPoints, 0);

    // Two overlapping spheres report the pair once.
    TestMultiSphereShape overlapping({hkVector4(1, 1, 0.1f, 0.2f), hkVector4(2, 1, 0.1f, 0.2f)});
    // The functions are taken straight from the dispatcher's table and called without an agent, so
    // nothing here needs a cleanup.
    MotionBody a(&overlapping), b(&triangle);
    CountingPairCollector pairs;
    dispatcher->getCollisionAgentFuncs(HK_SHAPE_MULTI_SPHERE, HK_SHAPE_TRIANGLE)
        .getPenetrationsFunc(a.collidable, b.collidable, input, pairs);
    // Both spheres overlap the face by 0.15, yet the pair is reported once. The closest-point
    // query below gives a point for each sphere instead.
    EXPECT_EQ(pairs.count, 1);
    PrimitiveAllPointsCollector closest;
    dispatcher->getCollisionAgentFuncs(HK_SHAPE_MULTI_SPHERE, HK_SHAPE_TRIANGLE)
        .getClosestPointsFunc(a.collidable, b.collidable, input, closest);
    EXPECT_EQ(closest.points.size(), 2u);
}

// A user's shape with more spheres than the agent has slots: a warning, and the first eight spheres only.
TEST_F(CapsuleAgentsTest, NineSpheresUseEightSlots) {
    hkpTriangleShape triangle(capsuleAgentTriangle[0], capsuleAgentTriangle[1], capsuleAgentTriangle[2], 0.05f);
    std::vector<hkVector4> spheres;
    for (int k = 0; k < 9; k++)
        spheres.push_back(hkVector4(0.3f * k + 0.2f, 0.5f, 0.2f, 0.2f));
    TestMultiSphereShape nine(spheres);
    Pair p(*this, &nine, &triangle);
    // The warning is already there before the first step, so it comes from creating the agent. The
    // assert also protects the read of reports()[0].
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].id, hkUint32(HK_MULTI_SPHERE_TOO_MANY_SPHERES_ID));
    EXPECT_EQ(step(p.agent, p.a, p.b).size(), 8u);
    p.agent->cleanup(island);
    EXPECT_EQ(contactMgr.numPoints, 0);
}

// A capsule whose pose is not a number is out of reach: processing and the closest-point query give no point. The
// capsule pair's query once reported a point whose distance was NaN.
TEST_F(CapsuleAgentsTest, NonFinitePoseGivesNoPoint) {
    hkpTriangleShape triangle(capsuleAgentTriangle[0], capsuleAgentTriangle[1], capsuleAgentTriangle[2], 0.05f);
    hkpCapsuleShape capsule(hkVector4(0, 0, 0), hkVector4(2, 0, 0), 0.25f);
    // Both ends coincide, so the segment has no length or direction. This covers the degenerate
    // case together with the NaN.
    hkpCapsuleShape dot(hkVector4(1, 1, 0), hkVector4(1, 1, 0), 0.25f);
    const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN();
    hkQuaternion turned(nan, 0, 0, 1);
    // Two shapes for B, two for A and two poses give eight runs, each with a new agent.
    for (const hkpShape* shapeB : {static_cast<const hkpShape*>(&capsule), static_cast<const hkpShape*>(&triangle)}) {
        for (const hkpShape* shapeA : {static_cast<const hkpShape*>(&capsule), static_cast<const hkpShape*>(&dot)}) {
            for (int pose = 0; pose < 2; pose++) {
                Pair p(*this, shapeA, shapeB);
                // Pose 0 has NaN in the translation only, pose 1 a finite position with NaN in the
                // rotation, so each way into the transform is tried alone. Comparisons with NaN
                // are false, so a test that only rejects distance >= tolerance would let such a
                // slot through.
                place(p.a, pose == 0 ? hkVector4(nan, 0, 0) : hkVector4(1, 1, 0.2f), pose == 0 ? nullptr : &turned);
                EXPECT_TRUE(step(p.agent, p.a, p.b).empty()) << shapeB->getType() << " pose " << pose;
                PrimitiveAllPointsCollector query;
                p.agent->getClosestPoints(p.a.collidable, p.b.collidable, input, query);
                EXPECT_TRUE(query.points.empty()) << shapeB->getType() << " pose " << pose;
                p.agent->cleanup(island);
            }
        }
    }
    // Stronger than a count of zero points: the manager was not even asked to add one.
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 0);
}

// Random poses through the registered agents' processing against the cores' distance in double.
TEST_F(CapsuleAgentsTest, RandomPosesThroughTheAgents) {
    // A fixed seed makes the poses repeat, so the pair and pose numbers in a failure message lead
    // back to the same case.
    MathRandom random(99);
    for (int pair = 0; pair < 3; pair++) {
        for (int i = 0; i < 10000; i++) {
            const hkReal rA = random.real(0.01f, 0.3f);
            // B's radius may be as small as zero, which includes bare segments and triangles.
            const hkReal rB = random.real(0.0f, 0.3f);
            hkpCapsuleShape capsule(random.vector(1.0f), random.vector(1.0f), rA);
            hkpCapsuleShape other(random.vector(1.0f), random.vector(1.0f), rB);
            hkpTriangleShape triangle(random.vector(1.0f), random.vector(1.0f), random.vector(1.0f), rB);
            TestMultiSphereShape spheres({hkVector4(random.real(-1, 1), random.real(-1, 1), random.real(-1, 1), rA),
                                          hkVector4(random.real(-1, 1), random.real(-1, 1), random.real(-1, 1), rA)});
            const hkpShape* shapeA = pair == 2 ? static_cast<const hkpShape*>(&spheres) : &capsule;
            const hkpShape* shapeB = pair == 0 ? static_cast<const hkpShape*>(&other) : &triangle;
            MotionBody a(shapeA), b(shapeB);
            const hkQuaternion ra = random.rotation(), rb = random.rotation();
            place(a, random.vector(0.5f), &ra);
            place(b, random.vector(0.5f), &rb);
            // Moves the local vertices into world space for the reference, apart from the agents'
            // own transforms.
            auto core = [](const hkTransform& t, std::initializer_list<hkVector4> vs, double radius) {
                PrimitiveCore c;
                for (const hkVector4& v : vs)
                    c.points.push_back(ConvexDistanceReference::transformed(t, v));
                c.radius = radius;
                return c;
            };
            const PrimitiveCore coreB =
                pair == 0
                    ? core(b.motion.transform, {other.vertices[0], other.vertices[1]}, rB)
                    : core(b.motion.transform, {triangle.vertices[0], triangle.vertices[1], triangle.vertices[2]}, rB);
            // A capsule is one core of two points, while the spheres become two cores of one point
            // each. Treating them as one core would add the space between them.
            std::vector<PrimitiveCore> coresA;
            if (pair == 2) {
                for (const hkVector4& s : spheres.spheres)
                    coresA.push_back(core(a.motion.transform, {s}, rA));
            } else {
                coresA.push_back(core(a.motion.transform, {capsule.vertices[0], capsule.vertices[1]}, rA));
            }
            hkpCollisionAgent* agent = dispatcher->createCollisionAgent(a.collidable, b.collidable, input, &contactMgr);
            const std::vector<hkContactPoint> points = step(agent, a, b);
            // Cleanup comes before the checks, since a failing ASSERT leaves the test at once. The
            // points were returned by value and stay usable.
            agent->cleanup(island);
            double reference = HUGE_VAL;
            for (const PrimitiveCore& c : coresA)
                reference = std::min(reference, primitiveReferenceDistance(c, coreB));
            // Through the triangle: the way out is the answer, at least as deep as the radii.
            const bool pierces = pair == 1 && primitiveSegmentPiercesTriangle(coresA[0], coreB);
            // The cores intersect here, so their distance gives no depth to compare with. Minus
            // infinity switches off the lower bound in the loop, and the depth is checked
            // separately below.
            if (pierces)
                reference = -HUGE_VAL;
            // The point-triangle routine takes centres a little beyond an edge (0.001 in barycentric terms) as
            // over the face, so a sphere's point can lie that much off the triangle's rim.
            const double surfaceSlack = pair == 2 ? 2e-3 : 1e-4;
            double best = HUGE_VAL;
            for (const hkContactPoint& p : points) {
                bool fits = false;
                for (const PrimitiveCore& c : coresA)
                    fits = fits || primitiveContactFault(p, c, coreB, surfaceSlack, pair < 2) == "";
                ASSERT_TRUE(fits) << "pair " << pair << " pose " << i;
                // No point may claim to be nearer than the cores really are. Together with the
                // check on best below, this bounds the result from both sides.
                ASSERT_GE(p.getDistance(), reference - 1e-4) << "pair " << pair << " pose " << i;
                best = std::min(best, double(p.getDistance()));
            }
            if (pierces) {
                // The way out covers at least both radii. With rA = 0.2 and rB = 0.1, the deepest
                // point must be below -0.2999.
                ASSERT_LT(best, -rA - rB + 1e-4) << "pose " << i;
            } else if (reference < input.tolerance - 1e-4) {
                ASSERT_NEAR(best, reference, 1e-4) << "pair " << pair << " pose " << i;
            }
        }
    }
    EXPECT_EQ(contactMgr.numPoints, 0);
}

} // namespace
