/*
 * Checks how entities enter and leave an hkpWorld, singly and in batches, and which masses, poses,
 * inertias and material values are turned away. Worlds, bodies and the list of reports come from
 * WorldTestContext. A test notes the report count and the state before a call, makes the call,
 * then compares both, so a refusal shows as one more report beside an unchanged body. The checks
 * of adding and removing follow islands, uids and reference counts together, because one call has
 * to keep all three in step. Two tests cover deferred velocity changes and activation, which act
 * on the island rather than on the body alone.
 */
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "support/WorldTestContext.h"

#include <cstring>
#include <functional>
#include <limits>
#include <utility>

namespace {

// Adds nothing to the context; TEST_F takes the suite name from the fixture class, so the empty
// class gives these tests a name of their own.
class WorldEntitiesTest : public WorldTestContext {};

// Clears the matrix first and then writes only the diagonal, so the other six entries are 0. A
// case that needs a bad value off the diagonal has to write it afterwards.
hkMatrix3 worldEntitiesDiagonal(float x, float y, float z) {
    hkMatrix3 m;
    m.setZero();
    m(0, 0) = x;
    m(1, 1) = y;
    m(2, 2) = z;
    return m;
}

// Runs the same steps in a world that keeps separate islands and in one with a single island, as
// the two differ in where a body lands and in what is left after its removal.
TEST_F(WorldEntitiesTest, AddAndRemoveKeepTheIslandListsAndReferences) {
    for (const bool islands : {true, false}) {
        hkpWorld* world = makeWorld(islands);
        // Read before any body is added: the world with a single island already has it by then,
        // and the later checks compare against this count.
        const int islandsBefore = world->activeSimulationIslands.getSize();
        hkpRigidBody* body = makeBody();
        hkpRigidBody* asleep = makeBody();
        EXPECT_EQ(world->addEntity(body), body);
        EXPECT_EQ(world->addEntity(asleep, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE), asleep);
        EXPECT_EQ(body->world, world);
        // Uids follow the order of the adds, and adding without activation takes the next one just
        // the same.
        EXPECT_EQ(asleep->uid, body->uid + 1);
        // One reference belongs to the test's side and one to the world. Removal below brings the
        // count back to 1, so the world gives back exactly what it took.
        EXPECT_EQ(body->getReferenceCount(), 2);
        hkpSimulationIsland* island = body->simulationIsland;
        ASSERT_NE(island, nullptr);
        // A body's storageIndex is its slot in the entities array of its island, so index and
        // array have to be changed together.
        EXPECT_EQ(island->entities[body->storageIndex], body);
        if (islands) {
            // One island each; the one added without activation sleeps.
            EXPECT_EQ(world->activeSimulationIslands.getSize(), 1);
            ASSERT_EQ(world->inactiveSimulationIslands.getSize(), 1);
            EXPECT_EQ(world->inactiveSimulationIslands[0], asleep->simulationIsland);
            EXPECT_EQ(asleep->simulationIsland->wantsActive, 0);
        } else {
            // Here both bodies share the island that was there from the start, so asking for no
            // activation puts no island on the inactive list.
            EXPECT_EQ(world->activeSimulationIslands.getSize(), islandsBefore);
            EXPECT_EQ(asleep->simulationIsland, island);
        }

        EXPECT_TRUE(world->removeEntity(body));
        EXPECT_EQ(body->world, nullptr);
        EXPECT_EQ(body->getReferenceCount(), 1);
        // An emptied island goes when the world keeps islands; the single island stays.
        EXPECT_EQ(world->activeSimulationIslands.getSize(), islands ? 0 : islandsBefore) << islands;
        // With separate islands this empties a sleeping island, which must leave the inactive list
        // just as the awake one left the active list.
        world->removeEntity(asleep);
        EXPECT_EQ(world->inactiveSimulationIslands.getSize(), 0);
    }
}

TEST_F(WorldEntitiesTest, ABatchTakesConsecutiveUidsInArrayOrderAndFixedBodiesMakeNoIsland) {
    hkpWorld* world = makeWorld();
    hkpEntity* moving[3] = {makeBody(), makeBody(hkpMotion::MOTION_FIXED), makeBody()};
    // The baseline for the batch: its three bodies get last + 1, last + 2 and last + 3. The fixed
    // body in the middle takes last + 2 although it goes to another island than its neighbours.
    const hkUint32 last = world->lastEntityUid;
    world->addEntityBatch(moving, 3, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(moving[i]->uid, last + 1 + i);
        EXPECT_EQ(moving[i]->world, world);
    }
    // Both moving bodies share one new island, inactive as asked; the fixed one joins the fixed island.
    ASSERT_EQ(world->inactiveSimulationIslands.getSize(), 1);
    EXPECT_EQ(world->inactiveSimulationIslands[0]->entities.getSize(), 2);
    EXPECT_EQ(moving[1]->simulationIsland, world->fixedIsland);

    // A batch of fixed bodies alone leaves both lists as they were, 0 active islands and the 1
    // inactive island of the first batch, even though no activation mode is passed.
    hkpEntity* fixed[2] = {makeBody(hkpMotion::MOTION_FIXED), makeBody(hkpMotion::MOTION_FIXED)};
    world->addEntityBatch(fixed, 2);
    EXPECT_EQ(world->activeSimulationIslands.getSize(), 0);
    EXPECT_EQ(world->inactiveSimulationIslands.getSize(), 1);
    EXPECT_EQ(fixed[1]->simulationIsland, world->fixedIsland);

    // The batch spans two islands. Taking out its two moving bodies empties the inactive island,
    // which goes, while the fixed bodies of the second batch stay in the world.
    world->removeEntityBatch(moving, 3);
    for (hkpEntity* e : moving) {
        EXPECT_EQ(e->world, nullptr);
        EXPECT_EQ(e->getReferenceCount(), 1);
    }
    EXPECT_EQ(world->inactiveSimulationIslands.getSize(), 0);
}

// A sleeping body gets a velocity while the world is locked. The setter must neither change the
// body nor wake its island until the unlock runs the waiting operation.
TEST_F(WorldEntitiesTest, AVelocitySetWhileLockedWaitsAndThenWakesTheIsland) {
    hkpWorld* world = makeWorld();
    hkpRigidBody* body = makeBody();
    world->addEntity(body, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
    hkpSimulationIsland* island = body->simulationIsland;
    world->lockCriticalOperations();
    body->setLinearVelocity(hkVector4(1, 2, 3));
    // Still the old value: the request for (1, 2, 3) is waiting, so a caller that reads back
    // during the lock does not see what it set.
    EXPECT_EQ(body->getLinearVelocity()(0), 0.0f);
    EXPECT_EQ(island->wantsActive, 0);
    // Runs what waited. The velocity arrives and the island is asked to wake as part of the same
    // operation.
    world->unlockAndAttemptToExecutePendingOperations();
    EXPECT_EQ(body->getLinearVelocity()(2), 3.0f);
    EXPECT_EQ(island->wantsActive, 1);
    // Has to be an ASSERT, as dirtyListIndex is used as an array index in the next check and
    // HK_ISLAND_NOT_LISTED is no slot of the list.
    ASSERT_NE(island->dirtyListIndex, HK_ISLAND_NOT_LISTED);
    EXPECT_EQ(world->dirtySimulationIslands[island->dirtyListIndex], island);
}

TEST_F(WorldEntitiesTest, ActivateLeavesAWakingIslandAndFixedBodiesAlone) {
    hkpWorld* world = makeWorld();
    hkpRigidBody* awake = makeBody();
    hkpRigidBody* fixed = makeBody(hkpMotion::MOTION_FIXED);
    world->addEntity(awake);
    world->addEntity(fixed);
    // The 7 is only a marker: if activate() reset the counter of a body that is already awake, the
    // value would be gone afterwards.
    awake->getMotion()->deactivationNumInactiveFrames[0] = 7;
    awake->activate();
    EXPECT_EQ(awake->getMotion()->deactivationNumInactiveFrames[0], 7);
    EXPECT_EQ(awake->simulationIsland->dirtyListIndex, HK_ISLAND_NOT_LISTED);

    fixed->getMotion()->deactivationNumInactiveFrames[0] = 7;
    // A fixed body has no sleep to end, so its counter keeps the marker and the fixed island does
    // not get onto the dirty list.
    fixed->activate();
    EXPECT_EQ(fixed->getMotion()->deactivationNumInactiveFrames[0], 7);
    EXPECT_EQ(world->fixedIsland->dirtyListIndex, HK_ISLAND_NOT_LISTED);
    EXPECT_EQ(world->dirtySimulationIslands.getSize(), 0);
}

// An entity is added only when it is in no world and removed only from its own; any other call is reported and
// changes nothing, one by one and in batches.
TEST_F(WorldEntitiesTest, AddsAndRemovesOfEntitiesOutOfPlaceAreRefusedWithAReport) {
    hkpWorld* world = makeWorld();
    hkpWorld* other = makeWorld();
    // One body for each place an entity can be in: body in world, elsewhere in the other world,
    // outside in none. The calls below try each wrong combination of add and remove on them.
    hkpRigidBody* body = makeBody();
    hkpRigidBody* elsewhere = makeBody();
    hkpRigidBody* outside = makeBody();
    world->addEntity(body);
    other->addEntity(elsewhere);
    hkpSimulationIsland* island = body->simulationIsland;
    const int islands = world->activeSimulationIslands.getSize();
    // Runs one call and expects exactly one report with the given id, then checks that all three
    // bodies are where they were with the same reference counts. An ASSERT inside the lambda
    // leaves only the lambda, so the remaining calls are still tried after a wrong report count.
    auto refused = [&](hkUint32 id, auto call) {
        const size_t before = reports().size();
        call();
        ASSERT_EQ(before + 1, reports().size());
        EXPECT_EQ(id, reports().back().id);
        EXPECT_EQ(world, body->world);
        EXPECT_EQ(island, body->simulationIsland);
        EXPECT_EQ(body, island->entities[body->storageIndex]);
        EXPECT_EQ(islands, world->activeSimulationIslands.getSize());
        EXPECT_EQ(2, body->getReferenceCount());
        EXPECT_EQ(other, elsewhere->world);
        EXPECT_EQ(2, elsewhere->getReferenceCount());
        EXPECT_EQ(nullptr, outside->world);
        EXPECT_EQ(1, outside->getReferenceCount());
    };
    const hkUint32 added = HK_WORLD_ENTITY_ALREADY_ADDED_ERROR, absent = HK_WORLD_ENTITY_NOT_IN_WORLD_ERROR;
    refused(added, [&] { EXPECT_EQ(nullptr, world->addEntity(body)); });
    refused(added, [&] { EXPECT_EQ(nullptr, world->addEntity(elsewhere)); });
    refused(absent, [&] { EXPECT_FALSE(world->removeEntity(elsewhere)); });
    refused(absent, [&] { EXPECT_FALSE(world->removeEntity(outside)); });
    // With one bad member and no other, nothing of the batch can go ahead, so the same checks for
    // an unchanged world apply as for the single calls.
    hkpEntity* addedBatch[1] = {body};
    refused(added, [&] { world->addEntityBatch(addedBatch, 1); });
    hkpEntity* absentBatch[1] = {elsewhere};
    refused(absent, [&] { world->removeEntityBatch(absentBatch, 1); });

    // The sound members of a batch go ahead, a member named twice once.
    EXPECT_TRUE(world->removeEntity(body));
    // The count is compared by hand from here on, since the helper above expects body to be in
    // world and it has just been removed.
    size_t before = reports().size();
    EXPECT_FALSE(world->removeEntity(body)) << "a second removal";
    EXPECT_EQ(before + 1, reports().size());
    EXPECT_EQ(1, body->getReferenceCount());
    // The first entry is added, the second finds outside already in the world and the third
    // belongs to another world: two reports for one addition. A reference count of 2 shows that
    // the repeated entry took no second reference.
    hkpEntity* twice[3] = {outside, outside, elsewhere};
    before = reports().size();
    world->addEntityBatch(twice, 3);
    EXPECT_EQ(before + 2, reports().size());
    EXPECT_EQ(world, outside->world);
    EXPECT_EQ(2, outside->getReferenceCount());
    EXPECT_EQ(other, elsewhere->world);
    // Names outside twice again. The count must stop at 1, because dropping another reference for
    // the repeated entry would use up the one held on the test's side.
    world->removeEntityBatch(twice, 2);
    EXPECT_EQ(nullptr, outside->world);
    EXPECT_EQ(1, outside->getReferenceCount());
}

// A moving body without a finite positive mass would be unstoppable (or pushed back against every force), and a pose
// that is not finite spreads to every contact: such bodies are not added and such values are not set. Fixed and
// keyframed bodies have no mass to check.
TEST_F(WorldEntitiesTest, BodiesWithoutASoundMassOrPoseAreRefused) {
    hkpWorld* world = makeWorld();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The field added is the expected outcome: it decides the return value, the body's world and
    // whether a report is due.
    struct Case {
        const char* what;
        int motionType;
        float mass;
        hkVector4 position;
        hkQuaternion rotation;
        bool added;
    };
    const hkQuaternion identity = hkQuaternion::getIdentity();
    const hkVector4 origin(0.0f, 0.0f, 0.0f);
    // The bad masses are spread over four moving motion types, so a check tied to one type would
    // show. Fixed and keyframed bodies pass with mass 0, but the fixed body at NaN is refused, as
    // the pose check does not depend on the motion type.
    const Case cases[] = {
        {"unit mass", hkpMotion::MOTION_SPHERE_INERTIA, 1.0f, origin, identity, true},
        {"mass 0", hkpMotion::MOTION_SPHERE_INERTIA, 0.0f, origin, identity, false},
        {"negative mass", hkpMotion::MOTION_BOX_INERTIA, -2.0f, origin, identity, false},
        {"infinite mass", hkpMotion::MOTION_DYNAMIC, inf, origin, identity, false},
        {"NaN mass", hkpMotion::MOTION_CHARACTER, nan, origin, identity, false},
        {"NaN position", hkpMotion::MOTION_SPHERE_INERTIA, 1.0f, hkVector4(0.0f, nan, 0.0f), identity, false},
        {"infinite rotation", hkpMotion::MOTION_SPHERE_INERTIA, 1.0f, origin, hkQuaternion(inf, 0.0f, 0.0f, 1.0f),
         false},
        {"fixed of mass 0", hkpMotion::MOTION_FIXED, 0.0f, origin, identity, true},
        {"keyframed of mass 0", hkpMotion::MOTION_KEYFRAMED, 0.0f, origin, identity, true},
        {"fixed at NaN", hkpMotion::MOTION_FIXED, 0.0f, hkVector4(nan, 0.0f, 0.0f), identity, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hkpRigidBodyCinfo info;
        info.motionType = static_cast<hkInt8>(c.motionType);
        info.mass = c.mass;
        info.position = c.position;
        info.rotation = c.rotation;
        // The new body is handed to the context's list and is not released here, whether or not
        // the world accepts it.
        m_bodies.push_back(new hkpRigidBody(info));
        hkpRigidBody* body = m_bodies.back();
        // Read after the constructor has run, so the comparison covers only what addEntity
        // reports.
        const size_t before = reports().size();
        EXPECT_EQ(c.added ? body : nullptr, world->addEntity(body));
        EXPECT_EQ(c.added ? world : nullptr, body->world);
        ASSERT_EQ(before + (c.added ? 0 : 1), reports().size());
        if (!c.added) {
            EXPECT_EQ(hkUint32(HK_WORLD_ENTITY_UNSOUND_ERROR), reports().back().id);
        }
    }
}

// Passes bad values to the setters of a body that is already in a world. Each must report once and
// leave pose, mass, inertia and material alone, and the sound values at the end must go through
// without a report.
TEST_F(WorldEntitiesTest, AMassOrPoseThatIsNoneIsNotSetAndTheBodyKeepsItsOwn) {
    hkpWorld* world = makeWorld();
    hkpRigidBody* body = makeBody();
    world->addEntity(body);
    // Moves the body off the origin, so a setter that answered a bad value by resetting the pose
    // would be noticed.
    body->setPosition(hkVector4(1.0f, 2.0f, 3.0f));
    const hkMotionState before = body->getMotion()->motionState;
    const hkReal massInv = body->getMotion()->getMassInv();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    hkTransform bad = hkTransform::getIdentity();
    // One bad entry in the rotation is enough; the translation and the other entries are those of
    // the identity.
    bad.getRotation().getColumn(1)(2) = nan;
    // The lambdas hold references and run later, one after another on the same body, so each
    // relies on the earlier ones having changed nothing. In the denormal cases 1.0e-40 is itself
    // finite, but 1 / 1.0e-40 is 1e40, beyond the float maximum of about 3.4e38, so the inverse
    // would be infinite.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"setPosition", [&] { body->setPosition(hkVector4(nan, 0.0f, 0.0f)); }},
        {"setRotation", [&] { body->setRotation(hkQuaternion(0.0f, inf, 0.0f, 1.0f)); }},
        {"setPositionAndRotation",
         [&] { body->setPositionAndRotation(hkVector4(0.0f, 0.0f, inf), hkQuaternion::getIdentity()); }},
        {"setTransform", [&] { body->setTransform(bad); }},
        {"setMass 0", [&] { body->setMass(0.0f); }},
        {"setMass -1", [&] { body->setMass(-1.0f); }},
        {"setMass NaN", [&] { body->setMass(nan); }},
        {"setMassInv 0", [&] { body->setMassInv(0.0f); }},
        {"setMassInv -1", [&] { body->setMassInv(-1.0f); }},
        {"setMassInv infinite", [&] { body->setMassInv(inf); }},
        {"setInertiaLocal NaN", [&] { body->setInertiaLocal(worldEntitiesDiagonal(1.0f, nan, 1.0f)); }},
        {"setInertiaLocal negative", [&] { body->setInertiaLocal(worldEntitiesDiagonal(1.0f, 1.0f, -2.0f)); }},
        {"setInertiaLocal infinite off the diagonal",
         [&] {
             // The diagonal is a sound 1, 1, 1, so only a check that also looks at the other
             // entries can refuse this matrix.
             hkMatrix3 m = worldEntitiesDiagonal(1.0f, 1.0f, 1.0f);
             m(0, 2) = inf;
             body->setInertiaLocal(m);
         }},
        {"setInertiaInvLocal negative", [&] { body->setInertiaInvLocal(worldEntitiesDiagonal(-1.0f, 1.0f, 1.0f)); }},
        {"setInertiaInvLocal infinite", [&] { body->setInertiaInvLocal(worldEntitiesDiagonal(inf, inf, inf)); }},
        // Finite, but their inverses are not.
        {"setMass denormal", [&] { body->setMass(1.0e-40f); }},
        {"setInertiaLocal denormal", [&] { body->setInertiaLocal(worldEntitiesDiagonal(1.0e-40f, 1.0e-40f, 1.0e-40f)); }},
        {"setCenterOfMassLocal NaN", [&] { body->setCenterOfMassLocal(hkVector4(0.0f, nan, 0.0f)); }},
        {"setCenterOfMassLocal infinite", [&] { body->setCenterOfMassLocal(hkVector4(-inf, 0.0f, 0.0f)); }},
        {"setFriction NaN", [&] { body->setFriction(nan); }},
        {"setFriction negative", [&] { body->setFriction(-0.5f); }},
        {"setFriction infinite", [&] { body->setFriction(inf); }},
        {"setRestitution NaN", [&] { body->setRestitution(nan); }},
        {"setRestitution negative", [&] { body->setRestitution(-0.1f); }},
    };
    // None of the stored calls has run yet, so the material and inverse inertia read here are
    // still the body's own.
    const hkpMaterial material = body->getMaterial();
    hkMatrix3 inertiaInv;
    body->getMotion()->getInertiaInvLocal(inertiaInv);
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        const size_t reported = reports().size();
        call();
        ASSERT_EQ(reported + 1, reports().size());
        EXPECT_EQ(hkUint32(HK_RIGID_BODY_INVALID_VALUE_ERROR), reports().back().id);
        // Compares the bytes of the whole motion state, so a change to a field that no other check
        // names is caught too.
        EXPECT_EQ(0, std::memcmp(&before, &body->getMotion()->motionState, sizeof(before)));
        EXPECT_EQ(massInv, body->getMotion()->getMassInv());
        hkMatrix3 now;
        body->getMotion()->getInertiaInvLocal(now);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(inertiaInv(i, i), now(i, i)) << i;
        EXPECT_EQ(material.friction, body->getMaterial().friction);
        EXPECT_EQ(material.restitution, body->getMaterial().restitution);
    }
    // From here on the values are sound and the report count must stay put. Mass 4 gives the
    // inverse 0.25, which float holds exactly, so plain equality will do.
    const size_t reported = reports().size();
    body->setMass(4.0f);
    EXPECT_EQ(0.25f, body->getMotion()->getMassInv());
    body->setMassInv(0.5f);
    EXPECT_EQ(0.5f, body->getMotion()->getMassInv());
    // An inertia of 0 stands for an axis that does not turn, an inverse of 0 for one that takes no spin: both kept.
    for (const bool inverse : {false, true}) {
        // Sets 0.5 again in each pass, so that the 0 read back comes from the call under test and
        // not from the pass before.
        body->setInertiaInvLocal(worldEntitiesDiagonal(0.5f, 0.5f, 0.5f));
        const hkMatrix3 zero = worldEntitiesDiagonal(0.0f, 0.0f, 0.0f);
        inverse ? body->setInertiaInvLocal(zero) : body->setInertiaLocal(zero);
        body->getMotion()->getInertiaInvLocal(inertiaInv);
        // For setInertiaLocal this means that an inertia of 0 is stored as the inverse 0 and not
        // as 1 / 0, which would be infinite.
        EXPECT_EQ(0.0f, inertiaInv(1, 1)) << inverse;
    }
    EXPECT_EQ(reported, reports().size());
}

// Fixed and keyframed bodies have an unbounded mass: an inverse mass of 0 is theirs, a negative or NaN one is not.
TEST_F(WorldEntitiesTest, AnInverseMassOfZeroIsRefusedOnlyForMovingBodies) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int motionType;
        float massInv;
        bool set;
    };
    // 0 is tried on both sides of the rule, while -1 and NaN are given to the fixed and keyframed
    // types, to show that being allowed 0 does not switch the check off for them.
    const Case cases[] = {
        {hkpMotion::MOTION_SPHERE_INERTIA, 0.0f, false}, {hkpMotion::MOTION_BOX_INERTIA, 2.0f, true},
        {hkpMotion::MOTION_FIXED, 0.0f, true},           {hkpMotion::MOTION_KEYFRAMED, 0.0f, true},
        {hkpMotion::MOTION_FIXED, -1.0f, false},         {hkpMotion::MOTION_KEYFRAMED, nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.motionType << ", inverse mass " << c.massInv);
        // The body is not added to a world, so a refusal here comes from the setter itself.
        hkpRigidBody* body = makeBody(c.motionType);
        const size_t reported = reports().size();
        body->setMassInv(c.massInv);
        EXPECT_EQ(reported + (c.set ? 0 : 1), reports().size());
        // The stored value is read back only for moving types; for fixed and keyframed bodies the
        // test asks only whether the call was reported.
        if (c.set && c.motionType != hkpMotion::MOTION_KEYFRAMED && c.motionType != hkpMotion::MOTION_FIXED) {
            EXPECT_EQ(c.massInv, body->getMotion()->getMassInv());
        }
    }
}

} // namespace
