// The full path of a time-of-impact event, watched through the bodies it hands to the collision at the time of
// impact: which bodies move again, what a refused event, an exceeded impulse limit, a solve out of room and a body
// removed by a callback leave behind; and an activation of a body with more pairs than its list's first room.
#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Collide/hkpContactImpulseLimitBreachedListener.h"
#include "Dynamics/Entity/hkpEntityListener.h"
#include "Dynamics/World/Simulation/Continuous/hkpToiResolution.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintAtom.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

enum ContinuousFullPathScene {
    FULL_PATH_WALL,        // S shot at the fixed wall W
    FULL_PATH_HEAD_ON,     // A and B shot at each other
    FULL_PATH_BOX_ON_WALL, // S shot at the box X resting on the wall W
};

enum ContinuousFullPathTweak {
    FULL_PATH_AS_IS,
    FULL_PATH_REFUSED,             // the manager refuses the event
    FULL_PATH_NO_PASSES,           // the manager grants no activation pass
    FULL_PATH_OUT_OF_ROOM_FREEZES, // no room for a constraint, and the manager asks to freeze
    FULL_PATH_TINY_BUFFER,         // no room for even the pair's records; the manager says go on
    FULL_PATH_TINY_BUFFER_FREEZES, // no room for even the pair's records, and the manager asks to freeze
    FULL_PATH_IMPULSE_LIMIT,       // the impact's point allows the smallest impulse
    FULL_PATH_REMOVED_BY_CALLBACK, // a collision listener removes S when the impact is confirmed
};

struct ContinuousFullPathCase {
    const char* name;
    ContinuousFullPathScene scene;
    ContinuousFullPathTweak tweak;
    // The bodies of the first collision at the time of impact, by letter in alphabetical order; "" for none.
    const char* collided;
    const char* fromImpact; // bodies whose step now starts at the impact's time or later (moved on from there)
};

void PrintTo(const ContinuousFullPathCase& c, std::ostream* os) {
    *os << c.name;
}

namespace {

const ContinuousFullPathCase fullPathCases[] = {
    // The ball goes on from the impact and is collided again; the fixed wall never is.
    {"BallAtFixedWall", FULL_PATH_WALL, FULL_PATH_AS_IS, "S", "S"},
    // Both bodies of a two-body response come first.
    {"HeadOnBothFirst", FULL_PATH_HEAD_ON, FULL_PATH_AS_IS, "AB", "AB"},
    // Without any pass nothing is activated, yet the pair still moves on from the impact.
    {"NoPassStillMovesThePair", FULL_PATH_HEAD_ON, FULL_PATH_NO_PASSES, "AB", "AB"},
    // A box the ball pushes into the wall joins the solve and is collided again with it.
    {"BoxOnWallJoinsTheSolve", FULL_PATH_BOX_ON_WALL, FULL_PATH_AS_IS, "SX", "SX"},
    // The whole island stands still at the impact; nothing is collided at once.
    {"OutOfRoomFreezesTheIsland", FULL_PATH_BOX_ON_WALL, FULL_PATH_OUT_OF_ROOM_FREEZES, "", "SX"},
    // Unsolved, the ball would go on through what it hit: it stands still at the impact instead, alone, or with its
    // island when the manager asks.
    {"TinyBufferStopsThePair", FULL_PATH_WALL, FULL_PATH_TINY_BUFFER, "", "S"},
    {"TinyBufferFreezesTheIsland", FULL_PATH_BOX_ON_WALL, FULL_PATH_TINY_BUFFER_FREEZES, "", "SX"},
    {"ImpulseLimitListsNothing", FULL_PATH_WALL, FULL_PATH_IMPULSE_LIMIT, "", ""},
    {"RefusedChangesNothing", FULL_PATH_WALL, FULL_PATH_REFUSED, "", ""},
    // Resolved, then removed by the operations the callback queued: it is not collided again.
    {"RemovedBodyIsDropped", FULL_PATH_WALL, FULL_PATH_REMOVED_BY_CALLBACK, "", "S"},
};

class FullPathResourceMgr : public hkpDefaultToiResourceMgr {
public:
    explicit FullPathResourceMgr(ContinuousFullPathTweak t) : tweak(t) {}
    int requestResources(const hkpTimeOfImpactEvent& event, hkArray<hkpTimeOfImpactEvent>& events,
                         hkpToiResourceRequest& request) override {
        if (tweak == FULL_PATH_REFUSED)
            return 1;
        const int result = hkpDefaultToiResourceMgr::requestResources(event, events, request);
        if (tweak == FULL_PATH_NO_PASSES)
            request.numSolverPasses = 0;
        if (tweak == FULL_PATH_OUT_OF_ROOM_FREEZES)
            request.maxNumConstraints = 0;
        if (tweak == FULL_PATH_TINY_BUFFER || tweak == FULL_PATH_TINY_BUFFER_FREEZES)
            request.scratchBufferSize = 64;
        return result;
    }
    int onSolverOutOfRoom() override {
        ++outOfRoom;
        return tweak == FULL_PATH_OUT_OF_ROOM_FREEZES || tweak == FULL_PATH_TINY_BUFFER_FREEZES ? FREEZE_ISLAND : 1;
    }
    ContinuousFullPathTweak tweak;
    int outOfRoom = 0;
};

} // namespace

struct FullPathBreaches : hkpContactImpulseLimitBreachedListener {
    void contactImpulseLimitBreachedCallback(const hkpContactImpulseLimitBreachedListenerInfo*, int) override {
        ++calls;
    }
    int calls = 0;
};

struct FullPathRemover : hkpCollisionListener {
    void contactPointConfirmedCallback(hkpContactPointConfirmedEvent&) override {
        if (body && body->world)
            body->world->removeEntity(body);
        body = nullptr;
    }
    hkpEntity* body = nullptr;
};

class ContinuousFullPathTest : public ContinuousSimulationTestContext,
                               public ::testing::WithParamInterface<ContinuousFullPathCase> {
protected:
    void TearDown() override {
        if (world) {
            world->removeContactImpulseLimitBreachedListener(&breaches);
            world->removeCollisionListener(&remover);
        }
        ContinuousSimulationTestContext::TearDown();
    }
    void build(ContinuousFullPathScene scene) {
        makeWorld();
        switch (scene) {
        case FULL_PATH_WALL:
            named['W'] = addFixedBox(hkVector4(5.0f, 5.0f, 0.01f), hkVector4(0.0f, 0.0f, 0.0f), 0.5f);
            named['S'] = addSphere(0.05f, hkVector4(0.0f, 0.0f, 3.0f), hkVector4(0.0f, 0.0f, -200.0f), 6, 0.5f);
            break;
        case FULL_PATH_HEAD_ON:
            named['A'] = addSphere(0.05f, hkVector4(0.0f, 0.0f, 1.5f), hkVector4(0.0f, 0.0f, -100.0f), 6, 0.5f);
            named['B'] = addSphere(0.05f, hkVector4(0.0f, 0.0f, -1.5f), hkVector4(0.0f, 0.0f, 100.0f), 6, 0.5f);
            break;
        case FULL_PATH_BOX_ON_WALL:
            named['W'] = addFixedBox(hkVector4(5.0f, 5.0f, 0.01f), hkVector4(0.0f, 0.0f, 0.0f), 0.5f);
            // Of moving quality, so that its contact with the wall is one the local solve takes.
            named['X'] = addMovingBox(hkVector4(0.0f, 0.0f, 0.51f), hkpMotion::MOTION_BOX_INERTIA, true, 4);
            named['S'] = addSphere(0.05f, hkVector4(0.0f, 0.0f, 4.0f), hkVector4(0.0f, 0.0f, -200.0f), 6, 0.5f);
            break;
        }
    }
    std::string letters(const std::vector<hkpEntity*>& bodies) const {
        std::string s;
        for (hkpEntity* e : bodies)
            for (const auto& [letter, body] : named)
                if (body == e)
                    s += letter;
        return s;
    }

    std::map<char, hkpRigidBody*> named;
    FullPathBreaches breaches;
    FullPathRemover remover;
};

TEST_P(ContinuousFullPathTest, MovesAndCollidesTheRightBodies) {
    const ContinuousFullPathCase& c = GetParam();
    build(c.scene);
    ContinuousRecordingSimulation* sim = ContinuousRecordingSimulation::install(world);
    auto* mgr = new FullPathResourceMgr(c.tweak);
    delete sim->toiResourceManager;
    sim->toiResourceManager = mgr;
    world->addContactImpulseLimitBreachedListener(&breaches);
    world->addCollisionListener(&remover);

    integrateAndCollide();
    ASSERT_GE(sim->toiEvents.getSize(), 1);
    hkpTimeOfImpactEvent* first = &sim->toiEvents[0];
    for (hkpTimeOfImpactEvent& e : sim->toiEvents)
        if (e.time < first->time)
            first = &e;
    const hkReal impact = first->time;
    if (c.tweak == FULL_PATH_IMPULSE_LIMIT) {
        hkContactPointMaterial material;
        char* properties = reinterpret_cast<char*>(&first->properties);
        std::memcpy(&material, properties + offsetof(hkpContactPointPropertiesEntry, material), sizeof(material));
        material.maxImpulse = 1;
        std::memcpy(properties + offsetof(hkpContactPointPropertiesEntry, material), &material, sizeof(material));
    }
    hkpRigidBody* s = named.count('S') ? named['S'] : nullptr;
    if (c.tweak == FULL_PATH_REMOVED_BY_CALLBACK)
        remover.body = s;
    const int references = s ? s->getReferenceCount() : 0;
    std::map<char, hkSweptTransform> swept;
    std::map<char, hkVector4> velocity;
    for (const auto& [letter, body] : named) {
        swept[letter] = body->getMotion()->motionState.sweptTransform;
        velocity[letter] = body->getLinearVelocity();
    }

    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, sim->advanceTime());

    std::string collided = sim->collided.empty() ? std::string() : letters(sim->collided[0]);
    std::sort(collided.begin(), collided.end());
    EXPECT_EQ(c.collided, collided);
    for (const std::vector<hkpEntity*>& list : sim->collided) {
        EXPECT_EQ(std::string::npos, letters(list).find('W')) << "the fixed wall is never collided again";
        if (c.tweak == FULL_PATH_REMOVED_BY_CALLBACK) {
            EXPECT_EQ(std::string::npos, letters(list).find('S'));
        }
    }
    const std::string fromImpact = c.fromImpact;
    for (const auto& [letter, body] : named) {
        if (body->getMotion()->type == hkpMotion::MOTION_FIXED)
            continue;
        const hkSweptTransform& now = body->getMotion()->motionState.sweptTransform;
        if (fromImpact.find(letter) != std::string::npos) {
            // From this impact, or from a later one that its collision at the impact found.
            EXPECT_GE(now.getBaseTime(), impact) << letter << " moves on from the impact";
        } else {
            EXPECT_EQ(swept[letter].getBaseTime(), now.getBaseTime()) << letter;
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(swept[letter].centerOfMass1(i), now.centerOfMass1(i)) << letter;
                // Its transform stands at the end of its swept motion, as before.
                EXPECT_EQ(now.centerOfMass1(i), body->getMotion()->getTransform().getTranslation()(i)) << letter;
                // Up to the limit's small impulse.
                EXPECT_NEAR(velocity[letter](i), body->getLinearVelocity()(i), 0.05f) << letter;
            }
        }
    }
    switch (c.tweak) {
    case FULL_PATH_OUT_OF_ROOM_FREEZES:
    case FULL_PATH_TINY_BUFFER:
    case FULL_PATH_TINY_BUFFER_FREEZES:
        EXPECT_EQ(1, mgr->outOfRoom);
        for (char letter : fromImpact) {
            const hkSweptTransform& now = named[letter]->getMotion()->motionState.sweptTransform;
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(now.centerOfMass0(i), now.centerOfMass1(i)) << letter << " stands still";
        }
        break;
    case FULL_PATH_IMPULSE_LIMIT:
        EXPECT_EQ(1, breaches.calls);
        break;
    case FULL_PATH_REMOVED_BY_CALLBACK:
        EXPECT_EQ(nullptr, s->world);
        EXPECT_EQ(references - 1, s->getReferenceCount()) << "the list's reference was released";
        break;
    case FULL_PATH_REFUSED:
        EXPECT_EQ(velocity['S'](2), s->getLinearVelocity()(2));
        break;
    case FULL_PATH_AS_IS:
        if (c.scene == FULL_PATH_WALL) {
            EXPECT_GT(s->getLinearVelocity()(2), 0.0f) << "the ball bounced";
        }
        if (c.scene == FULL_PATH_BOX_ON_WALL) {
            // The solve held the box on the wall.
            const hkpRigidBody* x = named['X'];
            EXPECT_GT(x->getMotion()->getCenterOfMassInWorld()(2) - 0.51f,
                      -x->getCollidable()->allowedPenetrationDepth - 0.01f);
            EXPECT_GT(x->getLinearVelocity()(2), -1.0f);
        }
        break;
    default:
        break;
    }
    if (c.tweak != FULL_PATH_IMPULSE_LIMIT) {
        EXPECT_EQ(0, breaches.calls);
    }
}

INSTANTIATE_TEST_SUITE_P(Events, ContinuousFullPathTest, ::testing::ValuesIn(fullPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A pair whose islands are not merged yet (the merge waits in the world's queue): the body of the other island has
// no state of its own, yet it must not be left at its pose at the impact while its motion goes on from the step's
// end. The fast ball A hits the ball B; with restitution 1 the response moves A alone on from the impact, and B keeps
// its step; frozen, both stand still.
struct ContinuousUnmergedPairCase {
    const char* name;
    ContinuousFullPathTweak tweak;
};

void PrintTo(const ContinuousUnmergedPairCase& c, std::ostream* os) {
    *os << c.name;
}

class ContinuousUnmergedPairTest : public ContinuousSimulationTestContext,
                                   public ::testing::WithParamInterface<ContinuousUnmergedPairCase> {};

TEST_P(ContinuousUnmergedPairTest, TheOtherIslandsBodyStandsWhereItsMotionSays) {
    makeWorld();
    ContinuousRecordingSimulation* sim = ContinuousRecordingSimulation::install(world);
    auto* mgr = new FullPathResourceMgr(GetParam().tweak);
    delete sim->toiResourceManager;
    sim->toiResourceManager = mgr;
    hkpRigidBody* a = addSphere(0.05f, hkVector4(0.0f, 0.0f, 1.5f), hkVector4(0.0f, 0.0f, -200.0f), 6, 1.0f);
    hkpRigidBody* b = addSphere(0.05f, hkVector4(0.0f, 0.0f, -1.0f), hkVector4(0.0f, 0.0f, -0.5f), 6, 1.0f);
    world->setBlockExecutingPendingOperations(true);
    integrateAndCollide();
    ASSERT_EQ(1, sim->toiEvents.getSize());
    ASSERT_NE(a->getSimulationIsland(), b->getSimulationIsland());
    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, sim->advanceTime());
    world->setBlockExecutingPendingOperations(false);
    world->attemptToExecutePendingOperations();

    for (const hkpRigidBody* body : {a, b}) {
        const hkMotionState& ms = body->getMotion()->motionState;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ms.sweptTransform.centerOfMass1(i), ms.transform.getTranslation()(i)) << (body == a ? 'A' : 'B');
            if (GetParam().tweak == FULL_PATH_TINY_BUFFER_FREEZES) {
                EXPECT_EQ(ms.sweptTransform.centerOfMass0(i), ms.sweptTransform.centerOfMass1(i))
                    << (body == a ? 'A' : 'B') << " stands still";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, ContinuousUnmergedPairTest,
                         ::testing::Values(ContinuousUnmergedPairCase{"Solved", FULL_PATH_AS_IS},
                                           ContinuousUnmergedPairCase{"Frozen", FULL_PATH_TINY_BUFFER_FREEZES}),
                         [](const auto& info) { return std::string(info.param.name); });

// The activation's list of agents starts with room for 1000; a body with more pairs (one in a large pile or on a
// mesh) must have every one collided at the time of impact, not write past the list.
class ContinuousActivationListTest : public ContinuousSimulationTestContext {};

TEST_F(ContinuousActivationListTest, BodyWithMorePairsThanTheListsFirstRoomHasThemAllCollided) {
    makeWorld();
    ContinuousRecordingSimulation* sim = ContinuousRecordingSimulation::install(world);
    // 1,100 small fixed boxes in a cube of side 5, all inside the sphere's box: one pair each.
    for (int i = 0; i < 11; ++i)
        for (int j = 0; j < 10; ++j)
            for (int k = 0; k < 10; ++k)
                addFixedBox(hkVector4(0.05f, 0.05f, 0.05f),
                            hkVector4(-2.5f + 0.5f * float(i), -2.25f + 0.5f * float(j), -2.25f + 0.5f * float(k)));
    hkpRigidBody* ball = addSphere(3.0f, hkVector4(0.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f), 6);
    const hkArray<hkpCollisionEntry>& pairs = ball->getCollidableRw()->getCollisionEntries();
    ASSERT_EQ(1100, pairs.getSize());

    world->lockCriticalOperations();
    hkpProcessCollisionInput& input = *world->collisionInput;
    input.stepInfo = hkpStepInfo{sim->currentTime, sim->currentTime + STEP, STEP, 1.0f / STEP};
    {
        hkpScratchList<hkpEntity*> toActivate(HK_TOI_LIST_CAPACITY);
        hkpScratchList<hkpEntity*> newBodies(HK_TOI_LIST_CAPACITY);
        hkpScratchList<hkpConstraintInstance*> newConstraints(HK_TOI_LIST_CAPACITY);
        toActivate.list.pushBack(ball);
        hkpToiEntityStates states(ball->getSimulationIsland());
        activateEntitiesAtToi(*sim, input, hkpConstraintInstance::PRIORITY_TOI, sim->currentTime, toActivate.list,
                              states, newBodies.list, newConstraints.list);
        EXPECT_EQ(HK_TOI_ACTIVATED, states.of(ball));
        EXPECT_EQ(0, newBodies.list.getSize()) << "fixed partners never join the solve";
        EXPECT_EQ(ball->getNumConstraints(), newConstraints.list.getSize()) << "every contact is taken";
        for (int i = 1; i < newConstraints.list.getSize(); ++i)
            EXPECT_FALSE(compareConstraintMasterUids(newConstraints.list[i], newConstraints.list[i - 1]));
    }
    world->unlockAndAttemptToExecutePendingOperations();

    ASSERT_EQ(1u, sim->agentsCollided.size());
    std::vector<hkpAgentNnEntry*> expected;
    for (const hkpCollisionEntry& e : pairs)
        expected.push_back(e.agentEntry);
    std::vector<hkpAgentNnEntry*> collided = sim->agentsCollided[0];
    std::sort(expected.begin(), expected.end());
    std::sort(collided.begin(), collided.end());
    EXPECT_EQ(expected, collided);
}

// The row that makes a body join the solve: the one whose velocity would carry it furthest over the rest of the step,
// when that is strictly more than the fraction of the allowed penetration its priority's quality record tolerates.
struct ContinuousFastestRowCase {
    const char* name;
    hkpConstraintInstance::ConstraintPriority priority;
    std::vector<hkReal> rows; // (m/s), over a step of 1 s and an allowed penetration of 4 m
    int fastest;
};

void PrintTo(const ContinuousFastestRowCase& c, std::ostream* os) {
    *os << c.name;
}

class ContinuousFastestRowTest : public ContinuousSimulationTestContext,
                                 public ::testing::WithParamInterface<ContinuousFastestRowCase> {};

TEST_P(ContinuousFastestRowTest, PicksTheFastestRowOverTheThreshold) {
    const ContinuousFastestRowCase& c = GetParam();
    hkpWorldCinfo info; // three impacts till the allowed penetration for TOI, four for TOI_HIGHER, 20 for FORCED
    makeWorld(info);
    hkpConstraintInstance constraint(c.priority);
    const hkpToiConstraintEntry entry{&constraint, nullptr, 4.0f};
    EXPECT_EQ(c.fastest, findFastestRow(1.0f, entry, c.rows.data(), int(c.rows.size()), *world->collisionInput));
}

// Thresholds over an allowed penetration of 4: TOI 0.5 / (3 - 1) x 4 = 1, TOI_HIGHER 0.5 / 3 x 4 = 0.67, FORCED
// 0.6 / 19 x 4 = 0.126; PSI never.
INSTANTIATE_TEST_SUITE_P(
    Rows, ContinuousFastestRowTest,
    ::testing::Values(
        ContinuousFastestRowCase{"NoRows", hkpConstraintInstance::PRIORITY_TOI, {}, -1},
        ContinuousFastestRowCase{"AtTheThresholdIsNotOver", hkpConstraintInstance::PRIORITY_TOI, {1.0f, -1.0f}, -1},
        ContinuousFastestRowCase{
            "FastestByMagnitudeFirstOnTies", hkpConstraintInstance::PRIORITY_TOI, {-1.5f, 2.0f, -2.0f, 0.5f}, 1},
        ContinuousFastestRowCase{
            "HigherPriorityToleratesLess", hkpConstraintInstance::PRIORITY_TOI_HIGHER, {0.5f, -0.8f}, 1},
        ContinuousFastestRowCase{"ForcedToleratesLeast", hkpConstraintInstance::PRIORITY_TOI_FORCED, {0.1f, 0.2f}, 1},
        ContinuousFastestRowCase{"PsiNeverActivates", hkpConstraintInstance::PRIORITY_PSI, {1000.0f}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// A forced constraint the local solve leaves violated: the ball S hits the wall while hung on a forced ball-and-socket
// to the ball Y, and the manager grants S alone activation and no forced pass, so Y keeps its own velocity. The
// manager is told of the socket (no contact point: it is no contact) and its answer freezes the island.
class ForcedOffenderResourceMgr : public hkpDefaultToiResourceMgr {
public:
    int requestResources(const hkpTimeOfImpactEvent& event, hkArray<hkpTimeOfImpactEvent>& events,
                         hkpToiResourceRequest& request) override {
        const int result = hkpDefaultToiResourceMgr::requestResources(event, events, request);
        request.maxNumActivatedEntities = 1;
        request.numForcedPasses = 0;
        return result;
    }
    int onForcedConstraintsUnresolved(hkArray<hkpToiResourceMgrOffender>& list) override {
        for (const hkpToiResourceMgrOffender& o : list)
            offenders.push_back(o);
        return FREEZE_ISLAND;
    }
    std::vector<hkpToiResourceMgrOffender> offenders;
};

class ContinuousForcedConstraintTest : public ContinuousSimulationTestContext {};

TEST_F(ContinuousForcedConstraintTest, ViolatedForcedConstraintIsReportedAndFreezesTheIsland) {
    makeWorld();
    ContinuousRecordingSimulation* sim = ContinuousRecordingSimulation::install(world);
    auto* mgr = new ForcedOffenderResourceMgr();
    delete sim->toiResourceManager;
    sim->toiResourceManager = mgr;
    addFixedBox(hkVector4(5.0f, 5.0f, 0.01f), hkVector4(0.0f, 0.0f, 0.0f), 0.5f);
    hkpRigidBody* s = addSphere(0.05f, hkVector4(0.0f, 0.0f, 3.0f), hkVector4(0.0f, 0.0f, -200.0f), 6, 0.5f);
    hkpRigidBody* y = addSphere(0.05f, hkVector4(0.0f, 0.0f, 3.5f), hkVector4(0.0f, 0.0f, -200.0f), 6, 0.5f);
    auto* socket = new hkpBallAndSocketConstraintData();
    socket->setInWorldSpace(s->getTransform(), y->getTransform(), hkVector4(0.0f, 0.0f, 3.25f));
    auto* constraint = new hkpConstraintInstance(s, y, socket, hkpConstraintInstance::PRIORITY_TOI_FORCED);
    socket->removeReference();
    world->addConstraint(constraint);

    int step = 0;
    for (; step < 10 && mgr->offenders.empty(); ++step)
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP)) << step;
    ASSERT_EQ(1u, mgr->offenders.size()) << "after " << step << " steps";
    EXPECT_EQ(constraint, mgr->offenders[0].constraint);
    EXPECT_EQ(nullptr, mgr->offenders[0].contactPoint);
    EXPECT_EQ(nullptr, mgr->offenders[0].properties);
    for (const hkpRigidBody* body : {s, y}) {
        const hkSweptTransform& st = body->getMotion()->motionState.sweptTransform;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(st.centerOfMass0(i), st.centerOfMass1(i)) << "the island stands still";
    }
    EXPECT_GT(s->getMotion()->getCenterOfMassInWorld()(2), 0.0f);
    world->removeConstraint(constraint);
    constraint->removeReference();
}
