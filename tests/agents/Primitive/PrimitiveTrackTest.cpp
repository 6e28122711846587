// Sphere, capsule and multi-sphere pairs inside an island's agent track, through the real registrations: each pair
// gives the points of its object agent (through the bridge, or the capsule-triangle stream agent), the reversed
// order gives them flipped, and the stream agent keeps one id per slot visit.
#include "scenes/RoadAgentScene.h"
#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"
#include "support/RecordingContactMgr.h"
#include "support/TestMultiSphereShape.h"

#include "Collide/Agent/hkpCollisionAgent.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "agents/Primitive/hkCapsuleTriangleAgent3.h"

#include <memory>
#include <vector>

namespace {

enum PrimitiveTrackShape {
    TRACK_SPHERE,
    TRACK_CAPSULE,
    TRACK_BOX,
    TRACK_TRIANGLE,
    TRACK_MULTI_SPHERE,
    TRACK_NUM_SHAPES
};

struct PrimitiveTrackCase {
    const char* name;
    PrimitiveTrackShape moving, fixed;
    // The moving body's centre goes from `from` to `to` while turning about (0.6, 0, 0.8); the fixed one is at
    // the origin.
    hkVector4 from, to;
};

const PrimitiveTrackCase primitiveTrackCases[] = {
    {"SphereSphere", TRACK_SPHERE, TRACK_SPHERE, hkVector4(-0.8f, 0.3f, 0), hkVector4(0.8f, 0.3f, 0)},
    {"SphereCapsule", TRACK_SPHERE, TRACK_CAPSULE, hkVector4(-0.8f, -1, 0.35f), hkVector4(0.8f, 1, 0.35f)},
    {"SphereBox", TRACK_SPHERE, TRACK_BOX, hkVector4(-1, 0.5f, 0.2f), hkVector4(1, 0.5f, 0.2f)},
    {"CapsuleCapsule", TRACK_CAPSULE, TRACK_CAPSULE, hkVector4(-1, 0.3f, 0.2f), hkVector4(1, 0.3f, 0.2f)},
    {"CapsuleTriangle", TRACK_CAPSULE, TRACK_TRIANGLE, hkVector4(-0.5f, 1, 0.2f), hkVector4(2.5f, 1, 0.2f)},
    {"MultiSphereTriangle", TRACK_MULTI_SPHERE, TRACK_TRIANGLE, hkVector4(-0.5f, 1, 0.3f), hkVector4(2.5f, 1, 0.3f)},
};

class PrimitiveTrackTest : public BaseTestContext, public ::testing::WithParamInterface<PrimitiveTrackCase> {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        scene = std::make_unique<RoadAgentScene>(MoppTestMesh::strip(2));
        shapes[TRACK_SPHERE] = new hkpSphereShape(0.25f);
        shapes[TRACK_CAPSULE] = new hkpCapsuleShape(hkVector4(0, -0.5f, 0), hkVector4(0, 0.5f, 0), 0.2f);
        shapes[TRACK_BOX] = new hkpBoxShape(hkVector4(0.5f, 0.3f, 0.5f), 0.05f);
        shapes[TRACK_TRIANGLE] =
            new hkpTriangleShape(hkVector4(0, 0, 0), hkVector4(4, 0, 0), hkVector4(0, 4, 0), 0.05f);
        shapes[TRACK_MULTI_SPHERE] = new TestMultiSphereShape(
            {hkVector4(0, -0.4f, 0, 0.2f), hkVector4(0, 0, 0, 0.2f), hkVector4(0, 0.4f, 0, 0.2f)});
    }
    void TearDown() override {
        scene.reset();
        for (hkpShape* shape : shapes)
            shape->removeReference();
        BaseTestContext::TearDown();
    }

    static void primitiveTrackPose(MotionBody& body, const PrimitiveTrackCase& c, int s, int numSteps) {
        hkVector4 p;
        p.setInterpolate4(c.from, c.to, hkReal(s) / hkReal(numSteps - 1));
        p(3) = 0.0f;
        hkQuaternion q;
        q.setAxisAngle(hkVector4(0.6f, 0, 0.8f), 0.03f * hkReal(s));
        body.motion.init(p, q);
    }
    // The pair in the island's track as the world adds it: the discrete table's agent, with the bodies swapped when
    // that agent serves the other order (a stream agent's twin, a flipped object agent).
    hkpAgentNnEntry* addDiscretePair(MotionBody& a, MotionBody& b, hkpContactMgr* mgr, bool* swapped = nullptr) {
        scene->input.createPredictiveAgents = 0;
        int type = 0;
        bool swap = false;
        hkpAgentNnMachineGetAgentType(a.collidable, b.collidable, scene->input, type, swap);
        if (swapped)
            *swapped = swap;
        MotionBody& first = swap ? b : a;
        MotionBody& second = swap ? a : b;
        return hkpAgentNnMachineCreateAgent(scene->island.track, &first.collidable, &first.collidable,
                                            &second.collidable, &second.collidable, 0, type, scene->input, mgr);
    }
    std::vector<hkContactPoint> trackPoints() const {
        std::vector<hkContactPoint> points;
        for (int i = 0; i < scene->output.getNumContactPoints(); i++)
            points.push_back(scene->output.contactPoints[i].contact);
        return points;
    }

    std::unique_ptr<RoadAgentScene> scene;
    hkpShape* shapes[TRACK_NUM_SHAPES] = {};
};

// Each pair in a discrete track against its object agent, pose by pose. The other order of a pair of two types is
// stored swapped and gives the same points; two spheres the other way round give them flipped (position moved along
// the normal by the distance, normal negated).
TEST_P(PrimitiveTrackTest, TrackGivesTheObjectAgentsPointsInEitherOrder) {
    const PrimitiveTrackCase& c = GetParam();
    constexpr int numSteps = 200;
    MotionBody& moving = scene->addBody(shapes[c.moving], c.from);
    MotionBody& fixed = scene->addBody(shapes[c.fixed], hkVector4(0, 0, 0));
    RecordingContactMgr forwardMgr, reversedMgr, objectMgr;
    hkpAgentNnEntry* forward = addDiscretePair(moving, fixed, &forwardMgr);
    bool swapped = false;
    hkpAgentNnEntry* reversed = addDiscretePair(fixed, moving, &reversedMgr, &swapped);
    // Pairs of two types are always stored in the order their agent serves.
    EXPECT_EQ(swapped, c.moving != c.fixed);
    ASSERT_NE(forward, nullptr);
    ASSERT_NE(reversed, nullptr);
    hkpCollisionAgent* object =
        scene->dispatcher->createCollisionAgent(moving.collidable, fixed.collidable, scene->input, &objectMgr);
    hkpProcessCollisionOutput objectOutput(&scene->island);
    int stepsInContact = 0;
    for (int s = 0; s < numSteps; s++) {
        primitiveTrackPose(moving, c, s, numSteps);
        objectOutput.reset();
        object->processCollision(moving.collidable, fixed.collidable, scene->input, objectOutput);
        scene->step(forward);
        const std::vector<hkContactPoint> points = trackPoints();
        stepsInContact += !points.empty();
        ASSERT_EQ(int(points.size()), objectOutput.getNumContactPoints()) << "step " << s;
        for (size_t i = 0; i < points.size(); i++) {
            const hkContactPoint& expected = objectOutput.contactPoints[i].contact;
            // The track reads B in A's space from the motion states, so the stream agent may differ in the last bits.
            expectVectorNear(points[i].getPosition(), expected.getPosition(), 1e-5f);
            expectVectorNear(points[i].getNormal(), expected.getNormal(), 1e-5f, 4);
        }
        scene->step(reversed);
        const std::vector<hkContactPoint> flipped = trackPoints();
        ASSERT_EQ(flipped.size(), points.size()) << "step " << s;
        for (size_t i = 0; i < points.size(); i++) {
            if (swapped) {
                expectVectorNear(flipped[i].getPosition(), points[i].getPosition(), 0.0f);
                expectVectorNear(flipped[i].getNormal(), points[i].getNormal(), 0.0f, 4);
                continue;
            }
            // Two capsules swapped are a different manifold (the slots follow the first capsule's ends).
            if (c.moving == TRACK_CAPSULE)
                break;
            hkVector4 position = points[i].getPosition();
            position.addMul4(points[i].getDistance(), points[i].getNormal());
            hkVector4 normal;
            normal.setNeg4(points[i].getNormal());
            expectVectorNear(flipped[i].getPosition(), position, 1e-5f);
            expectVectorNear(flipped[i].getNormal(), normal, 1e-6f);
            EXPECT_NEAR(flipped[i].getDistance(), points[i].getDistance(), 1e-5f);
        }
    }
    // The path goes in and out of contact.
    EXPECT_GT(stepsInContact, 0);
    EXPECT_LT(stepsInContact, numSteps);
    EXPECT_EQ(forwardMgr.count(RecordingContactMgr::ADD_POINT), objectMgr.count(RecordingContactMgr::ADD_POINT));
    EXPECT_EQ(forwardMgr.count(RecordingContactMgr::REMOVE_POINT), objectMgr.count(RecordingContactMgr::REMOVE_POINT));
    if (swapped) {
        EXPECT_EQ(reversedMgr.count(RecordingContactMgr::ADD_POINT), objectMgr.count(RecordingContactMgr::ADD_POINT));
    }
    object->cleanup(scene->island);
    // Destroying the entries gives every held id back.
    hkpAgentNnMachineDestroyAgent(scene->island.track, forward, scene->dispatcher, scene->island);
    hkpAgentNnMachineDestroyAgent(scene->island.track, reversed, scene->dispatcher, scene->island);
    EXPECT_EQ(forwardMgr.numPoints, 0);
    EXPECT_EQ(reversedMgr.numPoints, 0);
}

INSTANTIATE_TEST_SUITE_P(Pairs, PrimitiveTrackTest, ::testing::ValuesIn(primitiveTrackCases),
                         [](const ::testing::TestParamInfo<PrimitiveTrackCase>& info) { return info.param.name; });

// A capsule lying on a triangle, rolled across it in a discrete track: a slot keeps its id while it stays in
// contact, every slot visit is one add and one remove, a point the manager refuses is offered again the next step,
// and destroying the entry gives back every id it holds.
TEST_F(PrimitiveTrackTest, CapsuleRollingAcrossATriangleKeepsOneIdPerSlotVisit) {
    MotionBody& capsule = scene->addBody(shapes[TRACK_CAPSULE], hkVector4(-1, 1, 0.24f));
    MotionBody& triangle = scene->addBody(shapes[TRACK_TRIANGLE], hkVector4(0, 0, 0));
    RecordingContactMgr mgr;
    hkpAgentNnEntry* entry = addDiscretePair(capsule, triangle, &mgr);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(scene->dispatcher->agent3Funcs[entry->agentType].processFunc, &hkCapsuleTriangleAgent3::process);
    const auto& ids = reinterpret_cast<hkCapsuleTriangleAgent3Data*>(entry->getAgentData())->contactPointIds;
    hkQuaternion lying;
    lying.setAxisAngle(hkVector4(0, 0, 1), 1.5707964f);
    hkContactPointId held[3] = {HK_INVALID_CONTACT_POINT, HK_INVALID_CONTACT_POINT, HK_INVALID_CONTACT_POINT};
    int visits = 0, refusedSteps = 0;
    bool refusedLastStep = false;
    for (int s = 0; s <= 120; s++) {
        // Now and then the manager takes no more points.
        const bool refusing = s % 3 == 0;
        mgr.capacity = refusing ? mgr.numPoints : -1;
        hkQuaternion q;
        q.setAxisAngle(hkVector4(1, 0, 0), 0.05f * hkReal(s));
        q.setMul(lying, q);
        capsule.motion.init(hkVector4(-1.0f + 0.05f * hkReal(s), 1.0f, 0.24f), q);
        const size_t callsBefore = mgr.calls.size();
        scene->step(entry);
        for (int k = 0; k < 3; k++) {
            if (held[k] != HK_INVALID_CONTACT_POINT && ids[k] != HK_INVALID_CONTACT_POINT) {
                EXPECT_EQ(ids[k], held[k]) << "step " << s << " slot " << k;
            }
            visits += held[k] == HK_INVALID_CONTACT_POINT && ids[k] != HK_INVALID_CONTACT_POINT;
            held[k] = ids[k];
        }
        bool refusedAdd = false;
        for (size_t i = callsBefore; i < mgr.calls.size(); i++)
            refusedAdd |=
                mgr.calls[i].kind == RecordingContactMgr::ADD_POINT && mgr.calls[i].value == HK_INVALID_CONTACT_POINT;
        refusedSteps += refusedAdd;
        if (refusedLastStep) {
            // The refused slot is offered again.
            bool added = false;
            for (size_t i = callsBefore; i < mgr.calls.size(); i++)
                added |= mgr.calls[i].kind == RecordingContactMgr::ADD_POINT &&
                         mgr.calls[i].value != HK_INVALID_CONTACT_POINT;
            EXPECT_TRUE(added) << "step " << s;
        }
        refusedLastStep = refusedAdd;
        EXPECT_EQ(int(entry->numContactPoints), mgr.numPoints) << "step " << s;
    }
    EXPECT_GE(visits, 3);
    EXPECT_GT(refusedSteps, 0);
    int accepted = 0;
    for (const RecordingContactMgr::Call& call : mgr.calls)
        accepted += call.kind == RecordingContactMgr::ADD_POINT && call.value != HK_INVALID_CONTACT_POINT;
    EXPECT_EQ(accepted, visits);
    // Removals so far plus those the destruction makes: one per visit.
    hkpAgentNnMachineDestroyAgent(scene->island.track, entry, scene->dispatcher, scene->island);
    EXPECT_EQ(mgr.count(RecordingContactMgr::REMOVE_POINT), visits);
    EXPECT_EQ(mgr.numPoints, 0);
}

} // namespace
