// A body put by hand onto a body of another island and collided again at once: the recollision's broad phase makes
// the pair and its narrow phase finds the first contact straight away. That contact joins the two islands, and the
// island the contact is written to must still be alive then (the sanitizer build sees a write to a deleted one).
#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "constraints/Contact/hkpSimpleConstraintContactMgr.h"
#include "support/PhysicsTestContext.h"

#include <initializer_list>
#include <string>

namespace {

enum class RecollideCall { ReintegrateAll, RecollideOnly, Recollide, FindInitialContacts };

struct RecollideAcrossIslandsCase {
    const char* name;
    int simulationType;
    RecollideCall call;
    bool moveTheLoneBody; // else a body of the two-body island is moved onto the lone one
};

// A walk over all islands holds the world throughout: its new pairs get their contacts at the next step.
bool contactNow(RecollideCall call) {
    return call != RecollideCall::FindInitialContacts;
}

void recollide(hkpWorld* world, hkpEntity* entity, RecollideCall call) {
    switch (call) {
    case RecollideCall::ReintegrateAll:
        world->reintegrateAndRecollideEntities(&entity, 1, hkpWorld::RR_MODE_ALL);
        break;
    case RecollideCall::RecollideOnly:
        world->reintegrateAndRecollideEntities(
            &entity, 1,
            hkpWorld::ReintegrationRecollideMode(hkpWorld::RR_MODE_RECOLLIDE_BROADPHASE |
                                                 hkpWorld::RR_MODE_RECOLLIDE_NARROWPHASE));
        break;
    case RecollideCall::Recollide:
        world->recollideEntities(&entity, 1);
        break;
    case RecollideCall::FindInitialContacts:
        world->findInitialContactPoints();
        break;
    }
}

void PrintTo(const RecollideAcrossIslandsCase& c, std::ostream* os) {
    *os << c.name;
}

class RecollideAcrossIslandsTest : public PhysicsTestContext,
                                   public ::testing::WithParamInterface<RecollideAcrossIslandsCase> {};

TEST_P(RecollideAcrossIslandsTest, TheNewPairsContactJoinsTheIslandsAndTheWorldStepsOn) {
    const RecollideAcrossIslandsCase& c = GetParam();
    hkpWorldCinfo info;
    setGameSettings(info);
    info.gravity.setZero4();
    // Every body its own island, rather than small ones gathered into one.
    info.minDesiredIslandSize = 0;
    info.simulationType = static_cast<hkInt8>(c.simulationType);
    makeWorld(info);
    constexpr hkReal radius = 0.5f;
    // Far apart for the broad phase's coarse grid. Two bodies share an island, so it outlives the lone body's one-body
    // island when they merge.
    hkpRigidBody* joined = addSphere(radius, 1.0f, hkVector4(0.0f, 0.0f, 0.0f));
    hkpRigidBody* partner = addSphere(radius, 1.0f, hkVector4(200.0f, 0.0f, 0.0f));
    hkpRigidBody* lone = addSphere(radius, 1.0f, hkVector4(0.0f, 100.0f, 0.0f));
    hkpMergeIslandsOfEntities(world, joined, partner);
    ASSERT_EQ(joined->simulationIsland, partner->simulationIsland);
    ASSERT_NE(joined->simulationIsland, lone->simulationIsland);

    hkpRigidBody* moved = c.moveTheLoneBody ? lone : joined;
    const hkpRigidBody* still = c.moveTheLoneBody ? joined : lone;
    hkVector4 onto = still->getMotion()->getCenterOfMassInWorld();
    onto(1) += 1.9f * radius; // overlapping by a tenth of a radius
    moved->setPosition(onto);
    hkpEntity* entity = moved;
    // A move by hand leaves the box where it was: marked stale, the broad phase takes the new one.
    hkpInvalidateEntityAabbs(&entity, 1);
    recollide(world, entity, c.call);

    EXPECT_EQ(joined->simulationIsland, lone->simulationIsland);
    EXPECT_EQ(partner->simulationIsland, lone->simulationIsland);
    const hkpAgentNnEntry* entry = hkpAgentNnMachineFindAgent(lone->getCollidable(), joined->getCollidable());
    ASSERT_NE(nullptr, entry) << "the broad phase made no pair";
    const auto* mgr = static_cast<const hkpSimpleConstraintContactMgr*>(entry->contactMgr);
    if (contactNow(c.call)) {
        EXPECT_GT(mgr->contactConstraintData.getNumContactPoints(), 0) << "the narrow phase found no contact";
        EXPECT_EQ(joined->simulationIsland, mgr->constraint.owner) << "the contact belongs to no living island";
    }
    ASSERT_TRUE(step(4));
    // The overlap is pushed apart along y, never through.
    EXPECT_GT((moved->getMotion()->getCenterOfMassInWorld()(1) - still->getMotion()->getCenterOfMassInWorld()(1)),
              1.9f * radius);
}

const RecollideAcrossIslandsCase recollideCases[] = {
    {"DiscreteReintegrateLone", hkpWorldCinfo::SIMULATION_DISCRETE, RecollideCall::ReintegrateAll, true},
    {"DiscreteReintegrateJoined", hkpWorldCinfo::SIMULATION_DISCRETE, RecollideCall::ReintegrateAll, false},
    {"DiscreteRecollideOnlyLone", hkpWorldCinfo::SIMULATION_DISCRETE, RecollideCall::RecollideOnly, true},
    {"DiscreteRecollideLone", hkpWorldCinfo::SIMULATION_DISCRETE, RecollideCall::Recollide, true},
    {"DiscreteRecollideJoined", hkpWorldCinfo::SIMULATION_DISCRETE, RecollideCall::Recollide, false},
    {"DiscreteFindInitialLone", hkpWorldCinfo::SIMULATION_DISCRETE, RecollideCall::FindInitialContacts, true},
    {"ContinuousReintegrateLone", hkpWorldCinfo::SIMULATION_CONTINUOUS, RecollideCall::ReintegrateAll, true},
    {"ContinuousReintegrateJoined", hkpWorldCinfo::SIMULATION_CONTINUOUS, RecollideCall::ReintegrateAll, false},
    {"ContinuousRecollideOnlyLone", hkpWorldCinfo::SIMULATION_CONTINUOUS, RecollideCall::RecollideOnly, true},
    {"ContinuousRecollideLone", hkpWorldCinfo::SIMULATION_CONTINUOUS, RecollideCall::Recollide, true},
    {"ContinuousRecollideJoined", hkpWorldCinfo::SIMULATION_CONTINUOUS, RecollideCall::Recollide, false},
    {"ContinuousFindInitialLone", hkpWorldCinfo::SIMULATION_CONTINUOUS, RecollideCall::FindInitialContacts, true},
};

INSTANTIATE_TEST_SUITE_P(Calls, RecollideAcrossIslandsTest, ::testing::ValuesIn(recollideCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A body moved by hand past the world's border and collided again: the border's phantom meets it in the broad phase
// and takes it out of the world, which held its only reference. The removal waits for the world's lock and may run
// between the broad and the narrow phase; the narrow phase must not walk the body then (the sanitizer build sees
// the freed body).
struct RecollideOutOfBorderCase {
    const char* name;
    int simulationType;
    RecollideCall call;
};

void PrintTo(const RecollideOutOfBorderCase& c, std::ostream* os) {
    *os << c.name;
}

class RecollideOutOfBorderTest : public PhysicsTestContext,
                                 public ::testing::WithParamInterface<RecollideOutOfBorderCase> {};

TEST_P(RecollideOutOfBorderTest, TheBodyTheBorderRemovesIsNotCollidedAfterwards) {
    const RecollideOutOfBorderCase& c = GetParam();
    hkpWorldCinfo info;
    setGameSettings(info);
    info.gravity.setZero4();
    info.simulationType = static_cast<hkInt8>(c.simulationType);
    info.borderReaction = hkpWorldCinfo::BORDER_REMOVE_ENTITY;
    constexpr hkReal worldSize = 100.0f;
    info.setBroadPhaseWorldSize(worldSize);
    makeWorld(info);
    constexpr hkReal radius = 0.5f;
    hkpRigidBody* staying = addSphere(radius, 1.0f, hkVector4(0.0f, 0.0f, 0.0f));
    hkpMassProperties mp;
    hkpInertiaTensorComputer::computeSphereVolumeMassProperties(radius, 1.0f, mp);
    hkpRigidBodyCinfo bodyInfo;
    bodyInfo.shape = staying->getShape();
    bodyInfo.setMassProperties(mp);
    bodyInfo.position.set(3.0f, 0.0f, 0.0f);
    auto* leaving = new hkpRigidBody(bodyInfo);
    world->addEntity(leaving);
    leaving->removeReference(); // the world's is the only one left
    leaving->setPosition(hkVector4(0.5f * worldSize - 0.2f, 0.0f, 0.0f));
    hkpEntity* entity = leaving;
    hkpInvalidateEntityAabbs(&entity, 1);
    recollide(world, entity, c.call);

    int bodiesLeft = 0;
    for (const hkArray<hkpSimulationIsland*>* islands :
         {&world->getActiveSimulationIslands(), &world->getInactiveSimulationIslands()})
        for (const hkpSimulationIsland* island : *islands)
            bodiesLeft += island->entities.getSize();
    EXPECT_EQ(1, bodiesLeft) << "the border did not take the body out";
    ASSERT_TRUE(step(4));
    EXPECT_EQ(world, staying->world);
}

const RecollideOutOfBorderCase borderCases[] = {
    {"DiscreteReintegrate", hkpWorldCinfo::SIMULATION_DISCRETE, RecollideCall::ReintegrateAll},
    {"DiscreteRecollideOnly", hkpWorldCinfo::SIMULATION_DISCRETE, RecollideCall::RecollideOnly},
    {"DiscreteRecollide", hkpWorldCinfo::SIMULATION_DISCRETE, RecollideCall::Recollide},
    {"DiscreteFindInitial", hkpWorldCinfo::SIMULATION_DISCRETE, RecollideCall::FindInitialContacts},
    {"ContinuousReintegrate", hkpWorldCinfo::SIMULATION_CONTINUOUS, RecollideCall::ReintegrateAll},
    {"ContinuousRecollideOnly", hkpWorldCinfo::SIMULATION_CONTINUOUS, RecollideCall::RecollideOnly},
    {"ContinuousRecollide", hkpWorldCinfo::SIMULATION_CONTINUOUS, RecollideCall::Recollide},
    {"ContinuousFindInitial", hkpWorldCinfo::SIMULATION_CONTINUOUS, RecollideCall::FindInitialContacts},
};

INSTANTIATE_TEST_SUITE_P(Calls, RecollideOutOfBorderTest, ::testing::ValuesIn(borderCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
