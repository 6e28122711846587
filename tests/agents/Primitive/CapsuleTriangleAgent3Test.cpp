// The capsule-triangle stream agent against the object agent it stands in for inside tracks, and its handling of
// ids, potential contacts and the separating normal.
#include "support/MathTestUtil.h"
#include "support/PrimitiveAgentFixture.h"

#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "agents/Convex/Agent3/hkPredGskfAgent3.h"
#include "agents/Convex/Geometry/hkCapsuleContactPoints.h"
#include "agents/Primitive/hkCapsuleTriangleAgent3.h"
#include "agents/Primitive/hkpCapsuleAgents.h"

#include <cstring>

namespace {

// Drives the capsule-triangle stream agent by hand through its static functions and compares it
// with the object agent for the same pair. The agent's state lives in the fixture's entry and in a
// raw byte buffer, which create must fill before process, sepNormal or commitPotential use it.
// Each test places the capsule, builds the process input from the current transforms, runs the
// agent and reads the points from output. Ids come either straight from contactMgr or, with
// potential contacts, later through commitPotential. The removal counts at the end show that they
// are given back.
class CapsuleTriangleAgent3Test : public PrimitiveAgentFixture {
protected:
    void SetUp() override {
        PrimitiveAgentFixture::SetUp();
        // Each shape starts with one reference, owned by the test and dropped in TearDown.
        capsuleShape = new hkpCapsuleShape(hkVector4(0, -0.5f, 0), hkVector4(0, 0.5f, 0), 0.2f);
        triangleShape = new hkpTriangleShape(hkVector4(0, 0, 0), hkVector4(4, 0, 0), hkVector4(0, 4, 0), 0.05f);
        capsule = std::make_unique<MotionBody>(capsuleShape);
        triangle = std::make_unique<MotionBody>(triangleShape);
    }
    void TearDown() override {
        // The bodies use the shapes, so they go first. The test's own references are dropped after
        // that, and the base fixture is torn down last.
        capsule.reset();
        triangle.reset();
        capsuleShape->removeReference();
        triangleShape->removeReference();
        PrimitiveAgentFixture::TearDown();
    }

    hkpAgent3ProcessInput streamInput(hkpContactMgr* mgr) {
        hkpAgent3ProcessInput in{};
        in.bodyA = &capsule->collidable;
        in.bodyB = &triangle->collidable;
        in.overrideBodyA = nullptr;
        in.input = &input;
        in.contactMgr = mgr;
        // A snapshot of B's transform seen from A. It does not follow later moves, so the input
        // has to be built again after each place.
        in.aTb.setMulInverseMul(capsule->motion.transform, triangle->motion.transform);
        in.predictedDistance = -HK_CAPSULE_NO_DISTANCE;
        in.timFlags = 0;
        in.timInfo.setZero4();
        return in;
    }
    hkpAgentData* data() { return reinterpret_cast<hkpAgentData*>(dataBytes); }

    hkpCapsuleShape* capsuleShape = nullptr;
    hkpTriangleShape* triangleShape = nullptr;
    std::unique_ptr<MotionBody> capsule, triangle;
    hkpAgentEntry entry{};
    // Aligned to 16 for the casts to agent data, with 16 spare bytes so that the end address
    // returned by create still lies within the buffer.
    alignas(16) unsigned char dataBytes[hkCapsuleTriangleAgent3::DATA_SIZE + 16];
};

// The same points, slot by slot, as the object agent over a capsule rolling and tumbling across the triangle.
TEST_F(CapsuleTriangleAgent3Test, SamePointsAsTheObjectAgent) {
    // The object agent gets its own manager, so the adds and removes of the two agents can be
    // compared at the end.
    RecordingContactMgr objectMgr;
    hkpCollisionAgent* object =
        dispatcher->createCollisionAgent(capsule->collidable, triangle->collidable, input, &objectMgr);
    // A known fill pattern shows afterwards which bytes create left alone.
    std::memset(dataBytes, 0xCD, sizeof(dataBytes));
    hkpAgent3ProcessInput in = streamInput(&contactMgr);
    // Create returns the address just past its own data, DATA_SIZE bytes from the start.
    EXPECT_EQ(hkCapsuleTriangleAgent3::create(in, &entry, data()),
              reinterpret_cast<hkpAgentData*>(dataBytes + hkCapsuleTriangleAgent3::DATA_SIZE));
    // Create writes neither bytes 6-7 nor 28-31.
    EXPECT_EQ(dataBytes[6], 0xCD);
    EXPECT_EQ(dataBytes[31], 0xCD);
    MathRandom random(7);
    for (int s = 0; s < 500; s++) {
        hkQuaternion q;
        q.setAxisAngle(hkVector4(0.6f, 0, 0.8f), 0.02f * s);
        // The centre moves from x = -0.5 to 4.49 while its height swings between -0.05 and 0.35.
        // With up to 9.98 radians of turning, the slots gain and lose contact many ways.
        place(*capsule, hkVector4(-0.5f + 0.01f * s, 1.0f, 0.15f + 0.2f * std::sin(0.05f * s)), &q);
        const std::vector<hkContactPoint> expected = step(object, *capsule, *triangle);
        // The expected points are already held in their own vector, so output can be cleared for
        // the stream agent.
        output->reset();
        in = streamInput(&contactMgr);
        hkVector4 sep;
        hkCapsuleTriangleAgent3::process(in, &entry, data(), &sep, *output);
        ASSERT_EQ(output->getNumContactPoints(), int(expected.size())) << "pose " << s;
        EXPECT_EQ(entry.numContactPoints, expected.size());
        for (size_t i = 0; i < expected.size(); i++) {
            // A tolerance of zero asks for equal values, not just close ones, and comparing by
            // index also fixes the order of the points.
            expectVectorNear(output->contactPoints[i].contact.getPosition(), expected[i].getPosition(), 0.0f);
            expectVectorNear(output->contactPoints[i].contact.getNormal(), expected[i].getNormal(), 0.0f);
        }
    }
    // Equal points alone would not reveal an id that was dropped and added again. Equal counts of
    // adds and removes do.
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), objectMgr.count(RecordingContactMgr::ADD_POINT));
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), objectMgr.count(RecordingContactMgr::REMOVE_POINT));
    // Makes sure the path really took slots out of contact, so the comparison above covers
    // removal.
    EXPECT_GT(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 0);
    hkCapsuleTriangleAgent3::cleanup(&entry, data(), &contactMgr, island);
    object->cleanup(island);
    EXPECT_EQ(contactMgr.numPoints, 0);
    EXPECT_EQ(objectMgr.numPoints, 0);
}

TEST_F(CapsuleTriangleAgent3Test, SlotAtToleranceLosesItsId) {
    hkQuaternion flat;
    // A quarter turn about z lays the capsule along x, with its ends at x = 1.5 and 2.5 and both
    // over the face.
    flat.setAxisAngle(hkVector4(0, 0, 1), 1.5707964f);
    place(*capsule, hkVector4(2, 1, 0.3125f), &flat); // lying on the face: distance 0.0625
    hkpAgent3ProcessInput in = streamInput(&contactMgr);
    hkCapsuleTriangleAgent3::create(in, &entry, data());
    // The process input keeps a pointer to input, so a tolerance changed after streamInput still
    // takes effect.
    input.tolerance = 0.125f;
    hkCapsuleTriangleAgent3::process(in, &entry, data(), nullptr, *output);
    EXPECT_EQ(entry.numContactPoints, 2);
    // Raised so that both slots sit exactly at the tolerance: not in contact, both ids given back.
    place(*capsule, hkVector4(2, 1, 0.375f), &flat);
    output->reset();
    in = streamInput(&contactMgr);
    // The separating normal is optional in process: a null pointer skips it.
    hkCapsuleTriangleAgent3::process(in, &entry, data(), nullptr, *output);
    EXPECT_EQ(entry.numContactPoints, 0);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 2);
    for (hkContactPointId id : reinterpret_cast<hkCapsuleTriangleAgent3Data*>(data())->contactPointIds)
        EXPECT_EQ(id, HK_INVALID_CONTACT_POINT);
}

// Both ends equally far from the face: the separating normal is slot 1's.
TEST_F(CapsuleTriangleAgent3Test, SepNormalTakesSlotOneOnATie) {
    hkQuaternion flat;
    flat.setAxisAngle(hkVector4(0, 0, 1), 1.5707964f);
    // Both ends are 0.5 above the plane, so each slot has a distance of 0.5 - 0.25 = 0.25. That
    // value is expected in the w component of sep.
    place(*capsule, hkVector4(2, 1, 0.5f), &flat);
    hkpAgent3ProcessInput in = streamInput(&contactMgr);
    hkCapsuleTriangleAgent3::create(in, &entry, data());
    hkVector4 sep;
    hkCapsuleTriangleAgent3::sepNormal(in, &entry, data(), sep);
    expectVectorNear(sep, hkVector4(0, 0, 1, 0.25f), 1e-6f);
    hkContactPoint slots[3];
    hkCapsuleTriangleCache cache;
    hkSetupCapsuleTriangleCache(triangleShape->vertices, cache);
    hkpCapsuleTriangleAgent::getContactManifold(capsule->collidable, triangle->collidable, input, cache, 0, slots);
    // Checks that the distances are exactly equal. With the smallest difference, the test would no
    // longer show how a tie is settled.
    ASSERT_EQ(slots[0].getDistance(), slots[1].getDistance());
}

// Inside a container the points come as potential contacts: a reservation each, the chosen slot representative,
// ids given later by commitPotential; a refused reservation leaves the slot out this step.
TEST_F(CapsuleTriangleAgent3Test, PotentialContactsAndIdHandling) {
    hkQuaternion flat;
    flat.setAxisAngle(hkVector4(0, 0, 1), 1.5707964f);
    // The distance is 0.28 - 0.25 = 0.03 at both ends, so two slots are in reach.
    place(*capsule, hkVector4(2, 1, 0.28f), &flat);
    hkpAgent3ProcessInput in = streamInput(&contactMgr);
    hkCapsuleTriangleAgent3::create(in, &entry, data());
    hkpPotentialContacts potentials;
    output->potentialContacts = &potentials;

    contactMgr.refuseReservations = true;
    hkCapsuleTriangleAgent3::process(in, &entry, data(), nullptr, *output);
    EXPECT_EQ(output->getNumContactPoints(), 0);
    EXPECT_EQ(potentials.getNumPotentialContacts(), 0);

    contactMgr.refuseReservations = false;
    output->reset();
    // Set again after the reset, so that process still offers its points as potential contacts.
    output->potentialContacts = &potentials;
    potentials.reset();
    hkCapsuleTriangleAgent3::process(in, &entry, data(), nullptr, *output);
    ASSERT_EQ(output->getNumContactPoints(), 2);
    EXPECT_EQ(potentials.getNumPotentialContacts(), 2);
    ASSERT_EQ(potentials.getNumRepresentativeContacts(), 1);
    // Both ends are equally near, and the tie goes to slot 1 as it does for the separating normal.
    EXPECT_EQ(potentials.representativeContacts[0], &output->contactPoints[1]);
    EXPECT_EQ(output->contactPoints[0].contactPointId, HK_INVALID_CONTACT_POINT);
    // Only reservations were made so far. The points carry no id, and the manager has been asked
    // for none.
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 0);

    // A reference into the raw data, so the checks below see each change made by the agent's
    // functions.
    auto& ids = reinterpret_cast<hkCapsuleTriangleAgent3Data*>(data())->contactPointIds;
    // An id goes to the first waiting slot: 40 to slot 0 and then 41 to slot 1.
    hkCapsuleTriangleAgent3::commitPotential(&entry, data(), 40);
    hkCapsuleTriangleAgent3::commitPotential(&entry, data(), 41);
    EXPECT_EQ(ids[0], 40);
    EXPECT_EQ(ids[1], 41);
    hkCapsuleTriangleAgent3::removePoint(&entry, data(), 41);
    hkCapsuleTriangleAgent3::removePoint(&entry, data(), 77); // not held: nothing changes
    EXPECT_EQ(ids[0], 40);
    EXPECT_EQ(ids[1], HK_INVALID_CONTACT_POINT);
    // Id 40 was made up by the test and not added through the manager, so its count is set by hand
    // to match the one removal that destroy makes.
    contactMgr.numPoints = 1;
    hkCapsuleTriangleAgent3::destroy(&entry, data(), &contactMgr, island, dispatcher);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 1);
    EXPECT_EQ(ids[0], HK_INVALID_CONTACT_POINT);
}


// Inside a container a new point waits as a potential contact and the container commits its id later. A capsule
// standing on its lower end touches through slot 1 alone; the committed id must go to that slot, not to slot 0
// (out of contact, so also without an id), or the point is dropped and offered again at every step.
TEST_F(CapsuleTriangleAgent3Test, CommittedIdGoesToTheSlotThatOfferedThePoint) {
    hkQuaternion stand;
    stand.setAxisAngle(hkVector4(1, 0, 0), -1.5707964f);
    // The turn points local +y down, so the second vertex is the lower end at z = 0.74 - 0.5 =
    // 0.24, a distance of -0.01. The other end is at 1.24, far out of reach.
    place(*capsule, hkVector4(1, 1, 0.74f), &stand);
    hkpAgent3ProcessInput in = streamInput(&contactMgr);
    hkCapsuleTriangleAgent3::create(in, &entry, data());
    const auto& ids = reinterpret_cast<hkCapsuleTriangleAgent3Data*>(data())->contactPointIds;
    hkpPotentialContacts potentials;
    // The first step offers the point and gets its id. The next two must find that id in slot 1
    // and offer nothing new.
    for (int s = 0; s < 3; s++) {
        output->reset();
        potentials.reset();
        output->potentialContacts = &potentials;
        hkCapsuleTriangleAgent3::process(in, &entry, data(), nullptr, *output);
        ASSERT_EQ(output->getNumContactPoints(), 1) << "step " << s;
        EXPECT_EQ(potentials.getNumPotentialContacts(), s == 0 ? 1 : 0) << "step " << s;
        if (s == 0)
            hkCapsuleTriangleAgent3::commitPotential(&entry, data(), 40);
        EXPECT_EQ(ids[0], HK_INVALID_CONTACT_POINT);
        EXPECT_EQ(ids[1], 40);
        // In the first step the point was written before the commit, so output still shows no id.
        // Later steps carry 40.
        EXPECT_EQ(output->contactPoints[0].contactPointId, s == 0 ? HK_INVALID_CONTACT_POINT : 40u);
    }
    // The id lived through all the steps. In slot 0, which is out of contact, it would have been
    // given back.
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 0);
    contactMgr.numPoints = 1;
    hkCapsuleTriangleAgent3::cleanup(&entry, data(), &contactMgr, island);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 1);
}

TEST_F(CapsuleTriangleAgent3Test, TracksRunTheStreamAgentAndPredictiveTracksTheGskOne) {
    // Looks up the agent index for a pair of shape types, in the predictive or the normal table,
    // and returns the create function registered there.
    const auto create = [&](hkpShapeType a, hkpShapeType b, bool predictive) {
        const int index = predictive ? dispatcher->agent3TypesPredictive[a][b] : dispatcher->agent3Types[a][b];
        return dispatcher->agent3Funcs[index].createFunc;
    };
    EXPECT_EQ(create(HK_SHAPE_CAPSULE, HK_SHAPE_TRIANGLE, false), hkCapsuleTriangleAgent3::create);
    // With the types swapped, the normal table must not fall back to the GSK agent. The test does
    // not say which agent is used instead.
    EXPECT_NE(create(HK_SHAPE_TRIANGLE, HK_SHAPE_CAPSULE, false), hkPredGskfAgent3::create);
    EXPECT_EQ(create(HK_SHAPE_CAPSULE, HK_SHAPE_TRIANGLE, true), hkPredGskfAgent3::create);
    EXPECT_EQ(create(HK_SHAPE_TRIANGLE, HK_SHAPE_CAPSULE, true), hkPredGskfAgent3::create);
    // The object agents have a table of their own, which still gives the capsule-triangle agent
    // for this pair.
    EXPECT_EQ(dispatcher->getCollisionAgentFuncs(HK_SHAPE_CAPSULE, HK_SHAPE_TRIANGLE).createFunc,
              hkpCapsuleTriangleAgent::createAgent);
}

} // namespace
