/*
 * Drives one contact manager through its add, remove, reserve, process and impact calls, and
 * checks what ends up in the atom, the id map, the island's sums and the collision listeners. The
 * fixture gives each test a new pair of bodies and a manager without points; addPoint feeds it a
 * hand-made record and hands back the id, or HK_INVALID_CONTACT_POINT on refusal. Body materials,
 * delays and user data counts are set before the call or constructor meant to pick them up.
 * Listeners live on the test's stack, so they are taken off again before they go out of scope.
 */
#include "ContactMgrTestContext.h"

#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "constraints/Contact/hkpReportContactMgr.h"

#include <initializer_list>

namespace {

using ContactMgrTest = ContactMgrTestContext;

// The island's figures follow the atom accounting for every point count, and the constraint is in the island exactly
// while it has points.
TEST_F(ContactMgrTest, FirstPointAddsTheConstraintAndTheLastRemovesIt) {
    EXPECT_EQ(mgr->constraint.owner, nullptr);
    std::vector<hkContactPointId> ids;
    // Five points outgrow the room for one and then for four, so the sums and the atom link are
    // checked across reallocations as well as plain adds.
    for (int n = 1; n <= 5; ++n) {
        ids.push_back(addPoint(0.1f * n));
        ASSERT_NE(ids.back(), HK_INVALID_CONTACT_POINT);
        ASSERT_EQ(mgr->constraint.owner, island);
        ASSERT_EQ(bodyA->getConstraintMasters().getSize(), 1);
        hkpConstraintInfo expected;
        hkpGetConstraintInfoFromAtoms(&atom(), atom().sizeOfAllAtoms, expected);
        EXPECT_EQ(island->constraintInfo.sizeOfSchemas, expected.sizeOfSchemas) << n;
        EXPECT_EQ(island->constraintInfo.numSolverResults, expected.numSolverResults) << n;
        EXPECT_EQ(island->constraintInfo.numSolverElemTemps, expected.numSolverElemTemps) << n;
        EXPECT_EQ(mgr->constraint.getInternal()->atoms, &atom()) << n; // relinked when the atom moved
    }
    while (!ids.empty()) {
        // Taking the oldest id first makes the remaining points move down in the atom, so the
        // later removals have to find theirs through the id map.
        mgr->removeContactPoint(ids.front(), *island);
        ids.erase(ids.begin());
        // After the last removal the constraint has left the island, so the checks in the loop no
        // longer apply; those after it expect no owner and zero sums.
        if (ids.empty())
            break;
        hkpConstraintInfo expected;
        hkpGetConstraintInfoFromAtoms(&atom(), atom().sizeOfAllAtoms, expected);
        EXPECT_EQ(island->constraintInfo.sizeOfSchemas, expected.sizeOfSchemas) << ids.size();
        EXPECT_EQ(island->constraintInfo.numSolverResults, expected.numSolverResults) << ids.size();
        EXPECT_EQ(mgr->constraint.owner, island);
    }
    EXPECT_EQ(mgr->constraint.owner, nullptr);
    EXPECT_EQ(bodyA->getConstraintMasters().getSize(), 0);
    EXPECT_EQ(island->constraintInfo.sizeOfSchemas, 0);
}

TEST_F(ContactMgrTest, RestingPointsAreSeededAtOnceOnlyWithoutListeners) {
    struct Case {
        hkUint8 flag;
        hkReal restitution;
        bool listener;
        bool seeded;
    };
    // The first row is the one that gets seeded. Each other row changes a single condition from
    // it: the option flag, the restitution or the presence of a listener.
    const Case cases[] = {{1, 0.0f, false, true}, {0, 0.0f, false, false}, {1, 0.5f, false, false},
                          {1, 0.0f, true, false}};
    for (const Case& c : cases) {
        world->collisionInput->contactMgrOption = c.flag;
        bodyA->material.restitution = c.restitution;
        ContactMgrTestListener listener;
        if (c.listener)
            bodyB->addCollisionListener(&listener);
        // The normal points up from B to A, so falling at 2 m/s gives a projected velocity of -2.
        // With no spin the point's lever arm adds nothing to it.
        bodyA->getMotion()->linearVelocity = hkVector4(0.0f, -2.0f, 0.0f, 0.0f);
        bodyA->getMotion()->angularVelocity = hkVector4::getZero();
        const hkContactPointId id = addPoint(0.0f);
        const hkpContactPointPropertiesEntry* properties = mgr->getContactPointProperties(id);
        ASSERT_NE(properties, nullptr);
        const int requests = mgr->constraint.getInternal()->callbackRequest;
        if (c.seeded) {
            // -0.2 x projected velocity (-2 m/s) x mass (2 kg), the fixed body's inverse mass 0.
            EXPECT_NEAR(properties->result.impulseApplied, 0.8f, 1e-6f);
            // The allowed penetration is the distance makePoint gives the point by default.
            EXPECT_EQ(properties->allowedPenetration, -0.01f);
            EXPECT_EQ(requests, 0);
        } else {
            EXPECT_EQ(properties->result.impulseApplied, 0.0f);
            // The request stays set for a point that was not seeded, so that
            // handleNewContactPoints still deals with it before the solver uses it.
            EXPECT_EQ(requests, hkpConstraintAtom::CALLBACK_REQUEST_NEW_CONTACT_POINT);
        }
        // The manager is shared by all the cases. Emptying it here gives the next case a first
        // point again, with no request left over from this one.
        mgr->removeContactPoint(id, *island);
        if (c.listener)
            bodyB->removeCollisionListener(&listener);
    }
}

TEST_F(ContactMgrTest, PointMaterialMixesBothBodies) {
    bodyA->material.friction = 0.8f;
    bodyB->material.friction = 0.2f;
    bodyA->material.restitution = 0.5f;
    bodyB->material.restitution = 0.3f;
    const hkpContactPointPropertiesEntry* properties = mgr->getContactPointProperties(addPoint(0.0f));
    // Friction mixes as a geometric mean: sqrt(0.8 x 0.2) = sqrt(0.16) = 0.4, compared in its
    // packed byte form.
    EXPECT_EQ(properties->material.friction, hkPackRealToUint8(0.4f));
    EXPECT_EQ(properties->material.restitution, 50); // round(sqrt(0.15) x 128) = round(49.57)
    // Neither body sets an impulse limit, and zero stands for none rather than for a limit of 0 N
    // s.
    EXPECT_EQ(properties->material.maxImpulse, 0);
}

// Without user datas an atom holds at most 255 points; it grows by doubling from room for one.
TEST_F(ContactMgrTest, AtomGrowsByDoublingUpToTheLimitWithoutUserDatas) {
    EXPECT_EQ(atom().maxNumContactPoints, 256);
    EXPECT_EQ(atom().contactPointPropertiesStriding, 20);
    // Starts with the empty atom's room for one; the loop then appends a value only when the
    // reservation changes, so the list is the growth sequence.
    std::vector<int> reservations = {atom().numReservedContactPoints};
    for (int i = 0; i < 255; ++i) {
        ASSERT_NE(addPoint(0.001f * i), HK_INVALID_CONTACT_POINT) << i;
        if (atom().numReservedContactPoints != reservations.back())
            reservations.push_back(atom().numReservedContactPoints);
    }
    // The first growth goes from 1 straight to 4; from there on the room doubles.
    EXPECT_EQ(reservations, (std::vector<int>{1, 4, 8, 16, 32, 64, 128, 256}));
    // There is still an unused slot among the 256. The 255 points take indices 0 to 254, which
    // keeps 255 free as the id map's mark for an id without a point.
    EXPECT_EQ(addPoint(1.0f), HK_INVALID_CONTACT_POINT);
    EXPECT_EQ(atom().numContactPoints, 255);
    // The size follows the room reserved, not the points in use: 52 bytes a point are 32 for its
    // position and normal plus the 20 of its properties, on top of a fixed 48.
    EXPECT_EQ(atom().sizeOfAllAtoms, 48 + 256 * 52);
}

// Every point keeps a properties record of its own with room for the user datas the atom names, up to the limit the
// counts allow, however many user datas the bodies ask for.
TEST_F(ContactMgrTest, UserDatasKeepEachPointsRecordApart) {
    const int counts[][2] = {{1, 2}, {29, 29}, {30, 30}, {255, 255}};
    for (const auto& c : counts) {
        SCOPED_TRACE(testing::Message() << c[0] << "+" << c[1]);
        // The atom's layout is settled when the manager is built, so the old one is released and a
        // new one made after the counts change. TearDown releases the last of them.
        mgr->removeReference();
        bodyA->numUserDatasInContactPointProperties = hkUint8(c[0]);
        bodyB->numUserDatasInContactPointProperties = hkUint8(c[1]);
        mgr = new hkpSimpleConstraintContactMgr(world, bodyA, bodyB);
        // Read back from the atom instead of taken from the case, because large requests may be
        // cut down. For 1+2 the stride is 4 x 3 + 20 = 32 bytes.
        const int userDatas = atom().numUserDatasForBodyA + atom().numUserDatasForBodyB;
        EXPECT_EQ(atom().contactPointPropertiesStriding, 4 * userDatas + 20);
        EXPECT_EQ(atom().maxNumContactPoints, hkpGetMaxNumContactPoints(atom().numUserDatasForBodyA,
                                                                        atom().numUserDatasForBodyB));
        int accepted = 0;
        while (addPoint(0.001f * accepted) != HK_INVALID_CONTACT_POINT)
            ++accepted;
        ASSERT_EQ(accepted, atom().maxNumContactPoints - 1);
        // Taken only after the fill, since the atom moves when it grows and an earlier reference
        // would dangle.
        auto& block = const_cast<hkpSimpleContactConstraintAtom&>(atom());
        const hkUint8 restitution = block.getContactPointProperties(0)->material.restitution;
        // All records are written before any is read, so a record overlapping its neighbour shows
        // up as a changed value. The values are distinct: point 2's second user data is 2001.
        for (int i = 0; i < accepted; ++i)
            for (int k = 0; k < userDatas; ++k)
                block.getContactPointProperties(i)->getUserData()[k] = hkUint32(i * 1000 + k);
        for (int i = 0; i < accepted; ++i) {
            // The pair's materials are the same for all points, so a different restitution means
            // that user datas ran into a record's fixed part.
            ASSERT_EQ(block.getContactPointProperties(i)->material.restitution, restitution) << i;
            for (int k = 0; k < userDatas; ++k)
                ASSERT_EQ(block.getContactPointProperties(i)->getUserData()[k], hkUint32(i * 1000 + k)) << i;
        }
    }
}

TEST_F(ContactMgrTest, ReservationsLowerTheLimit) {
    for (int i = 0; i < 250; ++i)
        addPoint(0.001f * i);
    EXPECT_EQ(mgr->reserveContactPoints(5), 1); // 250 + 5 > 254
    EXPECT_EQ(mgr->reservedContactPoints, 0);
    EXPECT_EQ(mgr->reserveContactPoints(4), 0);
    EXPECT_NE(addPoint(1.0f), HK_INVALID_CONTACT_POINT); // 250 + 4 before it
    EXPECT_EQ(addPoint(1.1f), HK_INVALID_CONTACT_POINT); // 251 + 4
    // A negative count gives reservations back. The add refused a moment ago then passes, with 251
    // points and nothing reserved.
    EXPECT_EQ(mgr->reserveContactPoints(-4), 0);
    EXPECT_EQ(mgr->reservedContactPoints, 0);
    EXPECT_NE(addPoint(1.1f), HK_INVALID_CONTACT_POINT);
}

TEST_F(ContactMgrTest, ReleasingMoreThanIsReservedLeavesThePairOpen) {
    EXPECT_EQ(mgr->reserveContactPoints(2), 0);
    // Giving back 3 of 2 stops at zero instead of going below it.
    EXPECT_EQ(mgr->reserveContactPoints(-3), 0);
    EXPECT_EQ(mgr->reservedContactPoints, 0);
    EXPECT_NE(addPoint(0.0f), HK_INVALID_CONTACT_POINT);
    EXPECT_EQ(mgr->reserveContactPoints(253), 0); // 1 + 253 = 254
    // Had the release left -1 behind, the total here would be 1 + 252 + 1 = 254 and this call
    // would succeed.
    EXPECT_EQ(mgr->reserveContactPoints(1), 1);
}

TEST_F(ContactMgrTest, ProcessDelayCallsTheListenersEveryThirdTimeAndPointsFollowTheOutput) {
    // A delay of 2 skips two process calls between those that reach the listeners. This manager
    // fires on its first call.
    bodyA->processContactCallbackDelay = 2;
    bodyB->processContactCallbackDelay = 2;
    ContactMgrTestListener listener;
    world->addCollisionListener(&listener);
    const hkContactPointId id = addPoint(0.0f);
    hkpProcessCdPoint* record = output->getFreeContactPoint();
    // Both values differ from those the point was added with (x = 0, distance -0.01), so finding
    // them later proves they came from this record.
    record->contact = makePoint(0.25f, -0.02f);
    record->contactPointId = id;
    output->commitContactPoint();
    EXPECT_EQ(processCallsThatFire(*mgr, listener, 9), (std::vector<int>{1, 4, 7}));
    EXPECT_EQ(mgr->getContactPoint(id)->position(0), 0.25f);
    EXPECT_EQ(mgr->getContactPoint(id)->getDistance(), -0.02f);
    world->removeCollisionListener(&listener);
}

TEST_F(ContactMgrTest, RemovingThePointBeforeAPairRemapsIdsAndEndsThePair) {
    const hkContactPointId ids[3] = {addPoint(0.1f), addPoint(0.2f), addPoint(0.3f)};
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], 2);
    const hkUint8 path2 = hkContactPointMaterial::CONTACT_USES_SOLVER_PATH2;
    // With three points the flag sits on index 1 and not on index 2.
    EXPECT_TRUE(atom().getContactPointProperties(1)->material.flags & path2);
    EXPECT_FALSE(atom().getContactPointProperties(2)->material.flags & path2);

    mgr->removeContactPoint(ids[0], *island);
    const hkArray<hkUint8>& map = mgr->contactConstraintData.contactPointIds;
    // 255 marks an id that names no point. The points behind the removed one move down by one
    // index, and their entries follow.
    EXPECT_EQ(map[0], 255);
    EXPECT_EQ(map[1], 0);
    EXPECT_EQ(map[2], 1);
    // The point that carried the flag is now at index 0 and must have lost it.
    EXPECT_FALSE(atom().getContactPointProperties(0)->material.flags & path2);
    // Ids stay valid for whoever holds them: id 1 still finds x = 0.2 although its point has
    // changed index.
    EXPECT_EQ(mgr->getContactPoint(ids[1])->position(0), 0.2f);
    EXPECT_EQ(mgr->getContactPoint(ids[2])->position(0), 0.3f);
    // The freed id is handed out again.
    EXPECT_EQ(addPoint(0.4f), 0);
    hkArray<hkContactPointId> used;
    mgr->getAllContactPointIds(used);
    EXPECT_EQ(used.getSize(), 3);
}

// An id that names no point must not take out the point that happens to sit at the index its entry holds.
class ContactMgrUnknownIdTest : public ContactMgrTestContext, public testing::WithParamInterface<hkContactPointId> {};

TEST_P(ContactMgrUnknownIdTest, RemovingAnIdThatNamesNoPointChangesNothing) {
    const hkContactPointId unknown = GetParam();
    ContactMgrTestListener listener;
    world->addCollisionListener(&listener);
    for (hkReal x : {0.1f, 0.2f, 0.3f, 0.4f})
        addPoint(x);
    mgr->removeContactPoint(3, *island); // id 3 is free from here on
    // The removal above was reported too; clearing the list leaves only the event of the call
    // under test.
    listener.removed.clear();

    mgr->removeContactPoint(unknown, *island);
    ASSERT_EQ(listener.removed.size(), 1u);
    // The listeners are still told about the unknown id, but with null properties, so a callback
    // has to check the pointer before reading it.
    EXPECT_EQ(listener.removed[0].contactPointProperties, nullptr);
    EXPECT_EQ(listener.removed[0].contactPointId, unknown);
    ASSERT_EQ(atom().numContactPoints, 3);
    for (int id = 0; id < 3; ++id)
        EXPECT_EQ(mgr->getContactPoint(hkContactPointId(id))->position(0), 0.1f * (id + 1));
    EXPECT_EQ(mgr->constraint.owner, island);

    // processContact skips such an id instead of writing at its entry.
    hkpProcessCdPoint* record = output->getFreeContactPoint();
    // No point lies at x = 9, so a write through the wrong entry would show in the positions
    // below.
    record->contact = makePoint(9.0f);
    record->contactPointId = unknown;
    output->commitContactPoint();
    mgr->processContact(bodyA->collidable, bodyB->collidable, *world->getCollisionInput(), *output);
    for (int id = 0; id < 3; ++id)
        EXPECT_EQ(mgr->getContactPoint(hkContactPointId(id))->position(0), 0.1f * (id + 1));
    world->removeCollisionListener(&listener);
}

// Outside the map, and freed.
INSTANTIATE_TEST_SUITE_P(Ids, ContactMgrUnknownIdTest, testing::Values(hkContactPointId(200), hkContactPointId(3)));

TEST_F(ContactMgrTest, RejectedPointsAndImpactsAreRemovedAgain) {
    ContactMgrTestListener listener;
    listener.reject = true;
    bodyA->addCollisionListener(&listener);
    EXPECT_EQ(addPoint(0.0f), HK_INVALID_CONTACT_POINT);
    EXPECT_EQ(atom().numContactPoints, 0);
    EXPECT_EQ(mgr->constraint.owner, nullptr);
    ASSERT_EQ(listener.removed.size(), 1u);
    // The rejected point was already in the atom when the listener saw it, so its removal event
    // carries a properties record.
    EXPECT_NE(listener.removed[0].contactPointProperties, nullptr);

    hkContactPoint point = makePoint(0.0f);
    hkpContactPointProperties properties{};
    hkReal velocity = -1.0f;
    // An impact returns 1 when a listener rejects it and 0 when it is accepted.
    EXPECT_EQ(mgr->addToi(bodyA->collidable, bodyB->collidable, *world->getCollisionInput(), *output, 0.5f, point,
                          nullptr, velocity, properties),
              1);
    ASSERT_EQ(listener.removed.size(), 2u);
    // An impact never gets an id in the manager's map, so its removal event carries 0xFFFF
    // instead.
    EXPECT_EQ(listener.removed[1].contactPointId, 0xFFFF);
    bodyA->removeCollisionListener(&listener);
}

TEST_F(ContactMgrTest, ManagerLeftWithPointsTakesItsConstraintOut) {
    addPoint(0.0f);
    addPoint(0.1f);
    ASSERT_EQ(bodyA->getConstraintMasters().getSize(), 1);
    // Released with two points still in it, the manager must take its constraint out of the island
    // and off body A's list itself. The new one is there for TearDown to release.
    mgr->removeReference();
    mgr = new hkpSimpleConstraintContactMgr(world, bodyA, bodyB);
    EXPECT_EQ(bodyA->getConstraintMasters().getSize(), 0);
    EXPECT_EQ(island->constraintInfo.sizeOfSchemas, 0);
}

TEST_F(ContactMgrTest, AcceptedImpactTakesTheListenersProjectedVelocity) {
    struct SlowingListener : hkpCollisionListener {
        void contactPointAddedCallback(hkpContactPointAddedEvent& event) override {
            seenType = event.type;
            friction = event.contactPointProperties->material.friction;
            event.projectedVelocity = -0.25f;
        }
        int seenType = -1;
        int friction = -1;
    } listener;
    world->addCollisionListener(&listener);
    hkContactPoint point = makePoint(0.0f);
    hkpContactPointProperties properties{};
    // Passed by reference: it goes in as the approach velocity and comes back as whatever the
    // listener left in the event.
    hkReal velocity = -1.0f;
    EXPECT_EQ(mgr->addToi(bodyA->collidable, bodyB->collidable, *world->getCollisionInput(), *output, 0.5f, point,
                          nullptr, velocity, properties),
              0);
    EXPECT_EQ(velocity, -0.25f);
    EXPECT_EQ(listener.seenType, HK_CONTACT_POINT_TOI);
    // The properties went in zeroed, so this value shows that the materials are mixed before the
    // listeners are called.
    EXPECT_EQ(listener.friction, hkPackRealToUint8(0.5f)); // both bodies' default friction
    world->removeCollisionListener(&listener);
}

TEST_F(ContactMgrTest, ReportManagerOnlyTellsTheListeners) {
    bodyA->processContactCallbackDelay = 1;
    bodyB->processContactCallbackDelay = 3;
    auto* report = new hkpReportContactMgr(world, bodyA, bodyB);
    ContactMgrTestListener listener;
    world->addCollisionListener(&listener);
    // Counting down from 1, the first call is skipped and every second one fires, unlike the
    // simple manager, which fires at once.
    EXPECT_EQ(processCallsThatFire(*report, listener, 4), (std::vector<int>{2, 4})); // starts at the smaller delay, 1

    hkpProcessCdPoint record;
    record.contact = makePoint(0.0f);
    // The returned 0 is no handle to a stored point: the manager keeps no properties and adds no
    // constraint.
    EXPECT_EQ(report->addContactPoint(bodyA->collidable, bodyB->collidable, *world->getCollisionInput(), *output,
                                      nullptr, record),
              0);
    EXPECT_EQ(listener.added, 1);
    EXPECT_EQ(bodyA->getConstraintMasters().getSize(), 0);
    EXPECT_EQ(report->getContactPointProperties(0), nullptr);
    listener.reject = true;
    EXPECT_EQ(report->addContactPoint(bodyA->collidable, bodyB->collidable, *world->getCollisionInput(), *output,
                                      nullptr, record),
              HK_INVALID_CONTACT_POINT);
    ASSERT_EQ(listener.removed.size(), 1u);
    EXPECT_EQ(listener.removed[0].contactPointId, 0);
    // Nothing was stored for the rejected point, so the removal event has no properties to show.
    EXPECT_EQ(listener.removed[0].contactPointProperties, nullptr);
    world->removeCollisionListener(&listener);
    report->removeReference();
}

} // namespace
