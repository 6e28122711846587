/*
 * Builds small physics worlds and checks what a caller can see of them: the state after
 * construction, the reading of settings records, the clocks and phases of a step, operations that
 * wait behind a lock, teardown and the memory report. The fixture's helpers make settings records,
 * bodies and worlds, and a world put in m_worlds is left to the fixture to destroy. Worlds whose
 * own end is under test are created with plain new and released by the test. Small listener,
 * phantom, simulation, watch dog and collector types record what the world calls, so that a test
 * can compare the order and the number of calls. Reference counts run through the whole: a test
 * that keeps its own reference to a body or phantom can still inspect it after the world has let
 * go.
 */
#include "Collide/BroadPhase/hkpBroadPhaseDispatcher.h"
#include "Common/Base/Thread/CriticalSection/hkCriticalSection.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Phantom/hkpAabbPhantom.h"
#include "Dynamics/World/BroadPhaseBorder/hkpWorldBroadPhaseListeners.h"
#include "Dynamics/World/Listener/hkpWorldDeletionListener.h"
#include "Dynamics/World/Listener/hkpWorldPostSimulationListener.h"
#include "Dynamics/World/Maintenance/hkpWorldMaintenanceMgr.h"
#include "Dynamics/World/Memory/hkpMemoryWatchDog.h"
#include "Dynamics/World/Simulation/Continuous/hkpContinuousSimulation.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"
#include "Dynamics/World/Util/hkpWorldOperationQueue.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCinfo.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "support/WorldTestContext.h"

#include "Collide/Reflection/hkpPhysicsClasses.h"

#include "Collide/Filter/DefaultConvexList/hkpDefaultConvexListFilter.h"
#include "Collide/Filter/Null/hkpNullCollisionFilter.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"

#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

class WorldTest : public WorldTestContext {
protected:
    // Destroyed at the end of the test, before the memory goes.
    hkpWorld* make(const hkpWorldCinfo& info, int version = HK_PHYSICS_WORLD_VERSION) {
        m_worlds.push_back(new hkpWorld(info, version));
        return m_worlds.back();
    }
    // The caller gets a heap record with one reference and has to release it. The tests do so
    // right after building a world, or after changing the record to build the next world from it.
    static hkpWorldCinfo* noBorder() {
        hkpWorldCinfo* info = new hkpWorldCinfo();
        info->borderReaction = hkpWorldCinfo::BORDER_NONE;
        return info;
    }
    // A body with no shape; the world holds the only reference once it is added.
    static hkpRigidBody* body(hkInt8 motionType = hkpMotion::MOTION_DYNAMIC) {
        hkpRigidBodyCinfo info;
        info.motionType = motionType;
        // A fixed body gets a mass of zero; other motion types keep the record's default mass.
        if (motionType == hkpMotion::MOTION_FIXED)
            info.mass = 0.0f;
        return new hkpRigidBody(info);
    }
    // The add has to come first: releasing the caller's reference before the world has taken its
    // own would destroy the body. Afterwards the pointer is good only as long as the body stays in
    // the world, so tests that look at a body after its removal keep their own reference instead.
    static void addReleased(hkpWorld* world, hkpRigidBody* b) {
        world->addEntity(b);
        b->removeReference();
    }
};

// A box phantom that also gives its collidable a motion, as a shape phantom would.
struct WorldTestPhantom : hkpAabbPhantom {
    WorldTestPhantom() : hkpAabbPhantom(hkAabb(hkVector4(-1.0f, -1.0f, -1.0f), hkVector4(1.0f, 1.0f, 1.0f))) {}
    // Returns the address of a member, so the pointer is good as long as the phantom lives. The
    // phantom batch test checks that the collidable's motion pointer ends up at this state's
    // transform.
    hkMotionState* getMotionState() override { return &state; }
    hkMotionState state;
};

// Runs with and without simulation islands, because the two differ in what an empty world holds:
// with them there is no active island until a body needs one, without them a single active island
// is there from the start.
TEST_F(WorldTest, ADefaultWorldHoldsItsFixedBodyAloneAndRemoveAllKeepsIt) {
    for (const bool islands : {true, false}) {
        SCOPED_TRACE(islands);
        hkpWorldCinfo* info = noBorder();
        info->enableSimulationIslands = islands;
        hkpWorld* world = make(*info);
        info->removeReference();

        ASSERT_EQ(world->fixedIsland->entities.getSize(), 1);
        EXPECT_EQ(world->fixedIsland->entities[0], world->fixedRigidBody);
        EXPECT_EQ(world->fixedRigidBody->getWorld(), world);
        // The count of 1 is the world's own hold on the body; its place in the fixed island adds
        // no further reference.
        EXPECT_EQ(world->fixedRigidBody->getReferenceCount(), 1);
        // The fixed island stands apart from the active and inactive lists, so it has no index in
        // either.
        EXPECT_EQ(world->fixedIsland->storageIndex, HK_ISLAND_NOT_LISTED);
        EXPECT_EQ(world->inactiveSimulationIslands.getSize(), 0);
        // Deactivation works island by island.
        EXPECT_EQ(world->wantDeactivation, islands);
        ASSERT_EQ(world->activeSimulationIslands.getSize(), islands ? 0 : 1);

        addReleased(world, body());
        addReleased(world, body(hkpMotion::MOTION_FIXED));
        // Two are the world's own body and the fixed one just added; the dynamic body went to
        // another island.
        EXPECT_EQ(world->fixedIsland->entities.getSize(), 2);
        // The world held the only references to the two added bodies, so this destroys them and
        // their pointers must not be used again.
        world->removeAll();
        ASSERT_EQ(world->fixedIsland->entities.getSize(), 1);
        EXPECT_EQ(world->fixedIsland->entities[0], world->fixedRigidBody);
        ASSERT_EQ(world->activeSimulationIslands.getSize(), islands ? 0 : 1);
        if (!islands) {
            // The single island survives, empty, and still takes the next body.
            EXPECT_EQ(world->activeSimulationIslands[0]->entities.getSize(), 0);
            hkpRigidBody* b = body();
            addReleased(world, b);
            EXPECT_EQ(b->getSimulationIsland(), world->activeSimulationIslands[0]);
        }
    }
}

TEST_F(WorldTest, DefaultsGiveTheContinuousSimulationAndAOneSixtiethStep) {
    hkpWorldCinfo* info = noBorder();
    hkpWorld* world = make(*info);
    info->removeReference();
    EXPECT_NE(dynamic_cast<hkpContinuousSimulation*>(world->simulation), nullptr);
    // Compared by bits, so that the step is exactly the float nearest to 1/60 and not merely close
    // to it.
    EXPECT_EQ(std::bit_cast<hkUint32>(world->stepInfo.deltaTime), std::bit_cast<hkUint32>(0.016666668f));
    // The inverse has to be the division by the already rounded delta, which need not come out as
    // exactly 60.
    EXPECT_EQ(world->stepInfo.invDeltaTime, 1.0f / 0.016666668f);
    EXPECT_EQ(world->collisionInput->worldStepInfo, &world->stepInfo);
    EXPECT_EQ(world->broadPhaseUpdateSize, 512);
    EXPECT_EQ(world->lastEntityUid, 0u); // the fixed body took the first uid
    // This counter reads 1 in a world where nothing waits, unlike pendingOperationsCount, which is
    // 0 once the queue has run.
    EXPECT_EQ(world->pendingOperationQueueCount, 1);
}

TEST_F(WorldTest, SimulationTypesBuildTheirObjectsAndLocks) {
    // A type that names no simulation is reported and gets the discrete one, which every later call relies on.
    struct Case {
        // Signed, so that the table can hold -1 as a type that names no simulation.
        hkInt8 type;
        bool multithreaded;
        bool reported;
    };
    for (const Case c : {Case{1, false, false}, Case{2, false, false}, Case{3, true, false}, Case{4, false, true},
                         Case{0, false, true}, Case{-1, false, true}}) {
        SCOPED_TRACE(int(c.type));
        hkpWorldCinfo* info = noBorder();
        info->simulationType = c.type;
        // An arbitrary value that is easy to recognise: the multithreaded world must keep 17, and
        // the others must show 0.
        info->minDesiredIslandSize = 17;
        // Reports add up over the loop, so each case compares with the number before its own world
        // was made.
        const size_t before = reports().size();
        hkpWorld* world = make(*info);
        info->removeReference();
        ASSERT_NE(world->simulation, nullptr);
        EXPECT_EQ(before + (c.reported ? 1 : 0), reports().size());
        if (c.reported) {
            EXPECT_EQ(hkUint32(HK_WORLD_INVALID_SIMULATION_TYPE_ERROR), reports().back().id);
            EXPECT_EQ(hkpWorldCinfo::SIMULATION_DISCRETE, world->simulationType);
            EXPECT_EQ(typeid(hkpSimulation), typeid(*world->simulation));
            // The calls that reached the missing simulation: a step, the clock, a batch removal, a time reset.
            hkpRigidBody* bodies[2] = {body(), body()};
            world->addEntityBatch(reinterpret_cast<hkpEntity* const*>(bodies), 2);
            EXPECT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
            // The clock starts at 33, so a single step that really ran has to bring it past that.
            EXPECT_GT(world->getCurrentTime(), 33.0f);
            world->removeEntityBatch(reinterpret_cast<hkpEntity* const*>(bodies), 2);
            const hkReal before = world->getCurrentTime();
            // With the threshold at the present time, the coming steps reach it and the
            // maintenance manager sets the clock back. The cast is unchecked, so it holds only
            // while the world uses the default manager.
            static_cast<hkpDefaultWorldMaintenanceMgr*>(world->maintenanceMgr)->resetThreshold = before;
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
            // Without a reset, five steps would end at about before + 0.0833. The clock must fall
            // short of that by more than 0.001, a margin far above the rounding of floats near 33,
            // whose spacing is about 0.000004.
            EXPECT_LT(world->getCurrentTime(), before + 5.0f / 60.0f - 0.001f) << "the clock was set back";
            // The test kept its own references through the batch calls, so the bodies outlived
            // their removal and are freed here.
            for (hkpRigidBody* b : bodies)
                b->removeReference();
        }
        EXPECT_EQ(dynamic_cast<hkpMultiThreadedSimulation*>(world->simulation) != nullptr, c.multithreaded);
        // These two locks exist only in a multithreaded world, while the lock of the dirty island
        // list and the job data below are made for each type.
        EXPECT_EQ(world->modifyConstraintCriticalSection != nullptr, c.multithreaded);
        EXPECT_EQ(world->propertyMasterLock != nullptr, c.multithreaded);
        EXPECT_NE(world->islandDirtyListCriticalSection, nullptr);
        EXPECT_EQ(world->minDesiredIslandSize, c.multithreaded ? 17u : 0u);
        EXPECT_NE(world->multithreadedSimulationJobData, nullptr);
    }
}

// Fills one record, builds a world from it and has the world write its settings into a second
// record. The two records are then compared field by field, so a setting that is lost or changed
// on the way in or out shows up under its name.
TEST_F(WorldTest, GetCinfoReturnsEveryFieldAsGiven) {
    hkpWorldCinfo* in = new hkpWorldCinfo();
    hkpCollisionFilter* filter = new hkpNullCollisionFilter();
    hkpConvexListFilter* convexFilter = new hkpDefaultConvexListFilter();
    in->setCollisionFilter(filter);
    in->setConvexListFilter(convexFilter);
    in->gravity = hkVector4(1, -2, 3, 0);
    in->broadPhaseQuerySize = 300;
    in->restingVelocity = 2.5f;
    in->borderReaction = hkpWorldCinfo::BORDER_FIX_ENTITY;
    in->borderPostponeCallbacks = 1;
    // The six extents all differ in size, so swapped axes or swapped corners would not go
    // unnoticed.
    in->broadPhaseExtents[0] = hkVector4(-10, -20, -30, 0);
    in->broadPhaseExtents[1] = hkVector4(40, 50, 60, 0);
    in->autoUpdateKdTree = false;
    in->collisionTolerance = 0.25f;
    in->expectedMaxLinearVelocity = 150.0f;
    in->sizeOfToiEventQueue = 77;
    in->expectedMinPsiDeltaTime = 0.01f;
    in->broadPhaseNumMarkers = 0;
    in->contactPointGeneration = 1;
    in->contactManagerFlag = 3;
    in->solverTau = 0.4f;
    in->solverDamp = 0.8f;
    in->solverIterations = 6;
    in->solverMicrosteps = 2;
    in->solverFlag = 5;
    in->snapCollisionToConvexEdgeThreshold = 0.3f;
    in->snapCollisionToConcaveEdgeThreshold = 0.9f;
    in->enableToiWeldRejection = true;
    in->collisionAgentFlag = 1;
    in->linearCastEarlyOutDistance = 0.05f;
    in->linearCastMaxIterations = 9;
    // The two flags differ, so that an exchange of the entries is caught.
    in->deactivationSelectFlags[0] = 2;
    in->deactivationSelectFlags[1] = 1;
    in->deactivationFrameCounter = 11;
    in->shouldActivateOnRigidBodyTransformChange = false;
    in->deactivationReferenceDistance = 0.05f;
    in->toiCollisionResponseRotateNormal = 0.7f;
    in->maxSectorsPerCollideTask = 8;
    in->maxEntriesPerToiCollideTask = 3;
    in->numToisTillAllowedPenetrationSimplifiedToi = 2.5f;
    in->numToisTillAllowedPenetrationToi = 3.5f;
    in->numToisTillAllowedPenetrationToiHigher = 4.5f;
    in->numToisTillAllowedPenetrationToiForced = 21.0f;
    // A world without islands has no deactivation, as the first test shows. This record turns both
    // off, so the value can come back unchanged.
    in->enableDeactivation = false;
    in->simulationType = hkpWorldCinfo::SIMULATION_DISCRETE;
    in->enableSimulationIslands = false;
    in->minDesiredIslandSize = 12;
    in->processActionsInSingleThread = false;
    in->frameMarkerPsiSnap = 0.002f;
    hkpWorld* world = make(*in);

    hkpWorldCinfo* out = new hkpWorldCinfo();
    world->getCinfo(*out);
    EXPECT_EQ(out->collisionFilter, filter);
    EXPECT_EQ(out->convexListFilter, convexFilter);
    // Held by the caller, the input record, the world and the output record.
    EXPECT_EQ(filter->getReferenceCount(), 4);
    // No watch dog was set in the input, so none may appear in the output.
    EXPECT_EQ(out->memoryWatchDog, nullptr);
// The field's name is turned into text as well, so a failure says which of the many comparisons it
// was. The macro is removed again right after the list.
#define WORLD_TEST_SAME(FIELD) EXPECT_EQ(out->FIELD, in->FIELD) << #FIELD
    WORLD_TEST_SAME(broadPhaseQuerySize);
    WORLD_TEST_SAME(restingVelocity);
    WORLD_TEST_SAME(borderReaction);
    WORLD_TEST_SAME(borderPostponeCallbacks);
    // Not set above, so this compares with the default that the input record was constructed with.
    WORLD_TEST_SAME(useKdTree);
    WORLD_TEST_SAME(autoUpdateKdTree);
    WORLD_TEST_SAME(collisionTolerance);
    WORLD_TEST_SAME(expectedMaxLinearVelocity);
    WORLD_TEST_SAME(sizeOfToiEventQueue);
    WORLD_TEST_SAME(expectedMinPsiDeltaTime);
    WORLD_TEST_SAME(broadPhaseNumMarkers);
    WORLD_TEST_SAME(contactPointGeneration);
    WORLD_TEST_SAME(contactManagerFlag);
    WORLD_TEST_SAME(solverTau);
    WORLD_TEST_SAME(solverDamp);
    WORLD_TEST_SAME(solverIterations);
    WORLD_TEST_SAME(solverMicrosteps);
    WORLD_TEST_SAME(solverFlag);
    WORLD_TEST_SAME(snapCollisionToConvexEdgeThreshold);
    WORLD_TEST_SAME(snapCollisionToConcaveEdgeThreshold);
    WORLD_TEST_SAME(enableToiWeldRejection);
    WORLD_TEST_SAME(collisionAgentFlag);
    WORLD_TEST_SAME(linearCastEarlyOutDistance);
    WORLD_TEST_SAME(linearCastMaxIterations);
    WORLD_TEST_SAME(deactivationSelectFlags[0]);
    WORLD_TEST_SAME(deactivationSelectFlags[1]);
    WORLD_TEST_SAME(deactivationFrameCounter);
    WORLD_TEST_SAME(shouldActivateOnRigidBodyTransformChange);
    WORLD_TEST_SAME(deactivationReferenceDistance);
    WORLD_TEST_SAME(toiCollisionResponseRotateNormal);
    WORLD_TEST_SAME(maxSectorsPerCollideTask);
    WORLD_TEST_SAME(maxEntriesPerToiCollideTask);
    WORLD_TEST_SAME(numToisTillAllowedPenetrationSimplifiedToi);
    WORLD_TEST_SAME(numToisTillAllowedPenetrationToi);
    WORLD_TEST_SAME(numToisTillAllowedPenetrationToiHigher);
    WORLD_TEST_SAME(numToisTillAllowedPenetrationToiForced);
    WORLD_TEST_SAME(enableDeactivation);
    WORLD_TEST_SAME(simulationType);
    WORLD_TEST_SAME(enableSimulationIslands);
    WORLD_TEST_SAME(processActionsInSingleThread);
    WORLD_TEST_SAME(frameMarkerPsiSnap);
#undef WORLD_TEST_SAME
    // Only the multithreaded simulation keeps a desired island size.
    EXPECT_EQ(out->minDesiredIslandSize, 0u);
    // The fourth lane is compared too: it went in as 0 and has to come back as 0.
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(out->gravity(lane), in->gravity(lane));
        EXPECT_EQ(out->broadPhaseExtents[0](lane), in->broadPhaseExtents[0](lane));
        EXPECT_EQ(out->broadPhaseExtents[1](lane), in->broadPhaseExtents[1](lane));
    }
    // Of the four references to the filter, the three of the output record, the input record and
    // the caller go here. The last one is the world's and goes with it at the end of the test.
    out->removeReference();
    in->removeReference();
    filter->removeReference();
    convexFilter->removeReference();
}

// Covers three ways in which a record changes its own values, without building a world: the solver
// presets, the broad phase size and the fix-up after loading.
TEST_F(WorldTest, CinfoPresetsSizesAndLoading) {
    struct Preset {
        int preset;
        hkInt32 iterations;
        hkReal tau;
        hkReal damp;
    };
    // The presets form a grid of three by three: the iterations are 2, 4 or 8, and within each
    // group tau and damp step through the same three pairs. Preset 5, for example, is the middle
    // of the second group, so it gives 4 iterations with 0.6 and 1.0.
    const Preset presets[] = {{1, 2, 0.3f, 0.9f},
                              {2, 2, 0.6f, 1.0f},
                              {3, 2, 0.9f, 1.1f},
                              {4, 4, 0.3f, 0.9f},
                              {5, 4, 0.6f, 1.0f},
                              {6, 4, 0.9f, 1.1f},
                              {7, 8, 0.3f, 0.9f},
                              {8, 8, 0.6f, 1.0f},
                              {9, 8, 0.9f, 1.1f},
                              // Outside 1 to 9 the record keeps what it had.
                              {0, 3, 0.7f, 0.5f},
                              {10, 3, 0.7f, 0.5f}};
    for (const Preset& p : presets) {
        hkpWorldCinfo info;
        // None of the three starting values occurs in a preset, so a field that a valid preset
        // failed to write, or that an invalid one overwrote, can be told apart.
        info.solverIterations = 3;
        info.solverTau = 0.7f;
        info.solverDamp = 0.5f;
        info.setupSolverInfo(static_cast<hkpWorldCinfo::SolverPreset>(p.preset));
        EXPECT_EQ(info.solverIterations, p.iterations) << p.preset;
        EXPECT_EQ(info.solverTau, p.tau) << p.preset;
        EXPECT_EQ(info.solverDamp, p.damp) << p.preset;
    }

    hkpWorldCinfo sized;
    // The size is the full edge length, centred on the origin: 100 gives -50 to 50. The fourth
    // lane is filled like the others.
    sized.setBroadPhaseWorldSize(100.0f);
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(sized.broadPhaseExtents[0](lane), -50.0f);
        EXPECT_EQ(sized.broadPhaseExtents[1](lane), 50.0f);
    }

    struct Loaded {
        hkReal stored;
        hkInt32 flag;
        hkReal expected;
    };
    // A stored resting velocity of 0 becomes 1 only when the flag is set; with the flag at 0 it
    // stays 0. A value that is not 0, here 0.5, is kept even with the flag set.
    for (const Loaded l : {Loaded{0.0f, 1, 1.0f}, Loaded{0.0f, 0, 0.0f}, Loaded{0.5f, 1, 0.5f}}) {
        hkpWorldCinfo info;
        info.restingVelocity = l.stored;
        info.finishLoading(l.flag);
        EXPECT_EQ(info.restingVelocity, l.expected) << l.stored << " " << l.flag;
    }
}

// One record is changed between the constructions. Each world's solver info has to follow the
// values the record held when that world was built, which is why earth can still be checked after
// the record has moved on to no gravity.
TEST_F(WorldTest, SolverInfoFollowsGravityIterationsAndTheGameSettings) {
    hkpWorldCinfo* info = noBorder();
    info->gravity = hkVector4(0, -9.81f, 0, 0);
    const hkpWorld* earth = make(*info);
    info->gravity = hkVector4(0, 0, 0, 0);
    const hkpWorld* weightless = make(*info);
    // Without gravity the classes are those of earth's.
    EXPECT_EQ(std::memcmp(earth->solverInfo.deactivationClasses, weightless->solverInfo.deactivationClasses,
                          sizeof(earth->solverInfo.deactivationClasses)),
              0);

    const hkpSolverInfo& s = earth->solverInfo;
    // A quarter stands for four solver iterations, the record's default, which is not changed in
    // this test.
    EXPECT_EQ(s.invNumSteps, 0.25f);
    EXPECT_FLOAT_EQ(s.deactivationClasses[2].slowObjectVelocityScale, 0.968f);
    EXPECT_EQ(s.frictionTau, 0.3f);
    EXPECT_EQ(s.tauOverDampingVector(3), 0.6f);
    EXPECT_EQ(s.deactivationClasses[0].relativeSleepVelocity, 2.1267625e37f);
    // The half floats are the upper 16 bits of (2d)^2 and (8d)^2 with d = 0.02.
    EXPECT_EQ(s.deactivationClasses[3].maxDistanceSquaredHalf[0],
              static_cast<hkInt16>(std::bit_cast<hkInt32>(0.04f * 0.04f) >> 16));
    // Here 8d is 0.16 and its square 0.0256. The shift keeps the sign, the exponent and the top
    // seven mantissa bits of the float and cuts off the rest, so the stored value is rounded
    // towards zero.
    EXPECT_EQ(s.deactivationClasses[3].maxDistanceSquaredHalf[1],
              static_cast<hkInt16>(std::bit_cast<hkInt32>(0.16f * 0.16f) >> 16));

    // The game's world: gravity 98, a box of 2 x 262144, 4 iterations of 4 micro-steps.
    info->gravity = hkVector4(0, -98, 0, 0);
    info->broadPhaseExtents[0] = hkVector4(-262144, -262144, -262144, 0);
    info->broadPhaseExtents[1] = hkVector4(262144, 262144, 262144, 0);
    info->restingVelocity = 25.0f;
    info->solverTau = 0.25f;
    info->solverDamp = 0.95f;
    info->solverMicrosteps = 4;
    info->simulationType = hkpWorldCinfo::SIMULATION_DISCRETE;
    // The simulation type and the solver's settings were changed just above, but the iterations
    // were not, so this world still runs the default four.
    const hkpWorld* game = make(*info);
    info->removeReference();
    // The linear sleep velocity comes out as 0.98, numerically a hundredth of the gravity of 98.
    EXPECT_FLOAT_EQ(game->solverInfo.deactivationClasses[2].invLinearSleepVelocity, 1.0f / 0.98f);
    EXPECT_FLOAT_EQ(game->solverInfo.deactivationClasses[2].relativeSleepVelocity, 0.05f);
    EXPECT_EQ(game->solverInfo.invNumMicroSteps, 0.25f);
    for (int axis = 0; axis < 3; ++axis) {
        // Times the full width of 524288, this gives 2147352576, which stays just under 2^31 =
        // 2147483648. A factor of 4096 would land exactly on 2^31, one more than a signed 32-bit
        // integer can hold.
        EXPECT_EQ(game->collisionInput->aabb32Info[2](axis), 4095.75f);
        // Equals the distance from the origin to the lower extent, so adding it moves the lowest
        // coordinate, -262144, to 0.
        EXPECT_EQ(game->collisionInput->aabb32Info[0](axis), 262144.0f);
    }
    EXPECT_EQ(game->collisionInput->aabb32Info[2](3), 0.0f);
}

TEST_F(WorldTest, AnotherInterfaceVersionIsReportedOnceAndTheWorldIsBuilt) {
    hkpWorldCinfo* info = noBorder();
    // The default argument is the matching version, so this first world must leave the list of
    // reports empty. The single report counted below therefore belongs to the second world.
    make(*info);
    EXPECT_TRUE(reports().empty());
    const hkpWorld* world = make(*info, 60500);
    info->removeReference();
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_ERROR);
    EXPECT_EQ(reports()[0].id, 0x53C94B42u);
    EXPECT_EQ(reports()[0].text, "** Physics libs built with version [60600], used with code built with [60500]. **");
    // The reported line number is compared as a fixed value, so it has to stay the same even when
    // the reporting code moves.
    EXPECT_EQ(reports()[0].line, 3010);
    // The mismatch is reported as an error but does not stop the construction: the fixed island is
    // there with its body.
    EXPECT_EQ(world->fixedIsland->entities.getSize(), 1);
}

TEST_F(WorldTest, RequiredSolverBufferIsTheLargestActiveIslandsNeed) {
    hkpWorldCinfo* info = noBorder();
    // Without islands there is one active island before any body is added, so the test can take it
    // by index and put its numbers in.
    info->enableSimulationIslands = false;
    hkpWorld* world = make(*info);
    info->removeReference();
    hkpSimulationIsland* island = world->activeSimulationIslands[0];
    // No constraint is added here; the totals are written in directly, so that the sum can be
    // worked out by hand.
    island->constraintInfo.sizeOfSchemas = 400;
    island->constraintInfo.numSolverElemTemps = 10;
    for (int i = 0; i < 3; ++i)
        addReleased(world, body());
    // 400 + 3 x 128 + 10 x 4 + 168; fixed bodies count in no active island.
    EXPECT_EQ(world->calcRequiredSolverBufferSize(), 992);

    hkpWorldCinfo* plain = noBorder();
    // With islands and no bodies there is no active island, so the need is 0 and not even the
    // constant part of the sum is counted.
    EXPECT_EQ(make(*plain)->calcRequiredSolverBufferSize(), 0);
    plain->removeReference();
}

// Keeps the world's time as it stands during each call. The length of the list gives the number of
// calls, and the values show whether the clock had already moved when the listener ran.
struct WorldTestPostSimulation : hkpWorldPostSimulationListener {
    void postSimulationCallback(hkpWorld* world) override { times.push_back(world->getCurrentTime()); }
    std::vector<hkReal> times;
};

TEST_F(WorldTest, ClocksStartAt33AndAdvanceTimeHonoursTheMarker) {
    struct Case {
        const char* name;
        hkReal psiTime;     // where the last step ended
        hkReal markerDelta; // after the current time; 0: no marker
        hkReal expectedTime;
        bool fires;
    };
    // The clock starts at 33 and goes to the psi time or to the marker, whichever is earlier. A
    // marker at 33.5 with the psi time at 34 stops it at 33.5 and fires. A marker at 35 lets it
    // reach 34 without firing, since the marker is still ahead. A marker at 33.0001 is so close to
    // 33.00005 that the psi time is taken, and that counts as reaching the marker.
    const Case cases[] = {
        {"no marker", 34.0f, 0.0f, 34.0f, true},
        {"marker before the psi time stops the clock", 34.0f, 0.5f, 33.5f, true},
        {"marker after the psi time", 34.0f, 2.0f, 34.0f, false},
        {"marker within the snap is the psi time", 33.00005f, 0.0001f, 33.00005f, true},
        {"a NaN marker is no marker", 34.0f, std::numeric_limits<hkReal>::quiet_NaN(), 34.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkpWorldCinfo* info = noBorder();
        hkpWorld* world = make(*info);
        info->removeReference();
        EXPECT_EQ(world->getCurrentTime(), 33.0f);
        EXPECT_EQ(world->getCurrentPsiTime(), 33.0f);
        WorldTestPostSimulation listener;
        world->addWorldPostSimulationListener(&listener);
        // A NaN compares unequal to 0, so the NaN case does pass through the setter and tests how
        // it is handled there.
        if (c.markerDelta != 0.0f)
            world->setFrameTimeMarker(c.markerDelta);
        // The psi time is written directly in place of an integration, so that advanceTime can be
        // tested alone with exact numbers.
        world->simulation->currentPsiTime = c.psiTime;
        EXPECT_EQ(world->advanceTime(), HK_STEP_RESULT_SUCCESS);
        EXPECT_EQ(world->getCurrentTime(), c.expectedTime);
        EXPECT_EQ(listener.times.size(), c.fires ? 1u : 0u);
        // The listener lives on the stack of this loop pass, while the world lives until the end
        // of the test. Left registered, it would be a dangling pointer in the world's list.
        world->removeWorldPostSimulationListener(&listener);
    }
}

TEST_F(WorldTest, AStepFiresThePostSimulationListenersOnce) {
    hkpWorldCinfo* info = noBorder();
    hkpWorld* world = make(*info);
    info->removeReference();
    WorldTestPostSimulation listener;
    world->addWorldPostSimulationListener(&listener);
    EXPECT_EQ(world->stepDeltaTime(1.0f / 240.0f), HK_STEP_RESULT_SUCCESS);
    // The listeners see the time at the end of the step.
    EXPECT_EQ(listener.times, std::vector<hkReal>{33.0f + 1.0f / 240.0f});
    // Whatever locks the step took have been given back, so operations asked for now would run at
    // once.
    EXPECT_EQ(world->isLocked, 0);
    // No marker was set, so the clock has caught up with the end of the step.
    EXPECT_TRUE(world->isSimulationAtPsi());
    world->removeWorldPostSimulationListener(&listener);
}

// Records the phases a step runs and fails the ones it is told to.
struct WorldTestSimulation : hkpSimulation {
    explicit WorldTestSimulation(hkpWorld* w) : hkpSimulation(w) {}
    // The delta is ignored: nothing is integrated, only the phase is noted and its result
    // returned.
    hkpStepResult integrate(hkReal) override { return phase('I', failIntegrate, 1); }
    hkpStepResult collide() override { return phase('C', failCollide, 2); }
    hkpStepResult advanceTime() override {
        phases += 'A';
        // The real advance runs here, so only the first two phases can be made to fail.
        return hkpSimulation::advanceTime();
    }
    hkpStepResult phase(char name, bool fail, hkUint32 failure) {
        phases += name;
        // The result is stored as well as returned, because the next step reads previousStepResult
        // to decide where to start. The codes 1 and 2 are the failures that the test below expects
        // from integration and from collision.
        previousStepResult = fail ? failure : HK_STEP_RESULT_SUCCESS;
        return static_cast<hkpStepResult>(previousStepResult);
    }
    std::string phases;
    bool failIntegrate = false;
    bool failCollide = false;
};

// A previous result of 0 or 1 starts a step at integration, 2 starts it at collision, and 3 leaves
// only the advance of time. A phase that fails ends the step at once, so the letters of the later
// phases must be missing.
TEST_F(WorldTest, AStepResumesAtThePhaseThatFailed) {
    struct Case {
        hkUint32 previous;
        bool failIntegrate;
        bool failCollide;
        const char* phases;
        hkpStepResult result;
    };
    const Case cases[] = {
        {0, false, false, "ICA", HK_STEP_RESULT_SUCCESS},
        {1, false, false, "ICA", HK_STEP_RESULT_SUCCESS},
        {2, false, false, "CA", HK_STEP_RESULT_SUCCESS},
        {3, false, false, "A", HK_STEP_RESULT_SUCCESS},
        {0, true, false, "I", HK_STEP_RESULT_MEMORY_FAILURE_BEFORE_INTEGRATION},
        {0, false, true, "IC", HK_STEP_RESULT_MEMORY_FAILURE_DURING_COLLIDE},
    };
    hkpWorldCinfo* info = noBorder();
    hkpWorld* world = make(*info);
    info->removeReference();
    for (const Case& c : cases) {
        // A new simulation for each case, so that its string of phases starts empty. The step is
        // asked of this object directly and not through the world.
        WorldTestSimulation sim(world);
        sim.previousStepResult = c.previous;
        sim.failIntegrate = c.failIntegrate;
        sim.failCollide = c.failCollide;
        EXPECT_EQ(sim.stepDeltaTime(0.01f), c.result) << c.previous << c.phases;
        EXPECT_EQ(sim.phases, c.phases) << c.previous;
    }
}

struct WorldTestWatchDog : hkpMemoryWatchDog {
    void freeMemory(hkpWorld*) override { ++calls; }
    int calls = 0;
};

TEST_F(WorldTest, TheWatchDogFreesMemoryOnlyAfterASuccessfulStepThatLacksIt) {
    hkpWorldCinfo* info = noBorder();
    WorldTestWatchDog* dog = new WorldTestWatchDog();
    info->setMemoryWatchDog(dog);
    hkpWorld* world = make(*info);
    info->removeReference();
    EXPECT_EQ(world->getMemoryWatchDog(), dog);
    world->stepDeltaTime(0.01f);
    EXPECT_EQ(dog->calls, 0); // no limit: memory is always available
    // A limit of one byte is already exceeded by the world itself, so the 1024 bytes asked for on
    // the next line cannot be available and the step has to call the watch dog.
    m_pool->setSoftLimit(1);
    dog->minMemoryAvailable = 1024;
    world->stepDeltaTime(0.01f);
    EXPECT_EQ(dog->calls, 1);
    // The limit is lifted before the test goes on, so that what follows does not run short.
    m_pool->setSoftLimit(0);
    // Setting null makes the world drop its reference. The record's went with the record, so the
    // count of 1 below is the test's own.
    world->setMemoryWatchDog(nullptr);
    EXPECT_EQ(dog->getReferenceCount(), 1);
    dog->removeReference();
}

// Collects the two callbacks as one string, so a single comparison covers their order and number.
// The remove-all entry carries the number of entities in the fixed island at that moment, with a
// space behind it to part it from the next entry.
struct WorldTestDeletion : hkpWorldDeletionListener {
    void worldDeletedCallback(hkpWorld* world) override {
        events += "deleted";
        fixedAtDeletion = world->fixedIsland;
    }
    void worldRemoveAllCallback(hkpWorld* world) override {
        events += "removeAll(" + std::to_string(world->fixedIsland->entities.getSize()) + ") ";
    }
    std::string events;
    // Starts as the listener's own address, which is not null. A null found afterwards therefore
    // proves that the deletion callback ran and saw no fixed island.
    const void* fixedAtDeletion = this;
};

// A world without a border that tells the listener of its end, holding a body and a phantom the test holds too.
struct WorldTestPopulated {
    // The body and the phantom have initialisers at their declarations, so both exist before these
    // statements run, although they are declared after the world. There is no destructor: the user
    // of the struct has to release the world and both objects.
    WorldTestPopulated(bool islands, WorldTestDeletion* listener) {
        hkpWorldCinfo info;
        info.borderReaction = hkpWorldCinfo::BORDER_NONE;
        info.enableSimulationIslands = islands;
        world = new hkpWorld(info, HK_PHYSICS_WORLD_VERSION);
        world->addWorldDeletionListener(listener);
        world->addEntity(body);
        world->addPhantom(phantom);
    }
    hkpWorld* world;
    hkpRigidBody* body = new hkpRigidBody(hkpRigidBodyCinfo());
    WorldTestPhantom* phantom = new WorldTestPhantom();
};

TEST_F(WorldTest, TeardownEmptiesTheWorldBeforeItTellsItsDeletionListeners) {
    WorldTestDeletion listener;
    const WorldTestPopulated populated(true, &listener);
    hkpRigidBody* b = populated.body;
    WorldTestPhantom* phantom = populated.phantom;
    // This drops the last reference, and the world is destroyed within the call. It was not put in
    // m_worlds, which would have released it a second time.
    populated.world->removeReference();
    // Emptying comes first, with only the world's own body left in the fixed island, and the
    // deletion callback follows when that island is already gone.
    EXPECT_EQ(listener.events, "removeAll(1) deleted");
    EXPECT_EQ(listener.fixedAtDeletion, nullptr);
    // Only the caller's references remain.
    EXPECT_EQ(b->getWorld(), nullptr);
    EXPECT_EQ(b->getReferenceCount(), 1);
    EXPECT_EQ(phantom->getWorld(), nullptr);
    EXPECT_EQ(phantom->getReferenceCount(), 1);
    b->removeReference();
    phantom->removeReference();
}

// removeAll changes the world's structure: under the lock it waits, and runs whole when the lock goes.
TEST_F(WorldTest, RemoveAllAskedForWhileLockedRunsWhenTheLockGoes) {
    for (const bool islands : {true, false}) {
        SCOPED_TRACE(islands);
        WorldTestDeletion listener;
        const WorldTestPopulated populated(islands, &listener);
        hkpWorld* world = populated.world;
        // This world is meant to outlive the test body, so the fixture is given the job of
        // destroying it.
        m_worlds.push_back(world);
        hkpRigidBody* b = populated.body;
        WorldTestPhantom* phantom = populated.phantom;

        world->lockCriticalOperations();
        // Only queues the request; the three checks that follow show that nothing has left the
        // world and no listener has been told.
        world->removeAll();
        EXPECT_EQ(b->getWorld(), world);
        EXPECT_EQ(phantom->getWorld(), world);
        EXPECT_EQ(listener.events, "");
        // Takes back the only lock, so what has been waiting runs inside this call and its effects
        // can be checked right after it.
        world->unlockAndAttemptToExecutePendingOperations();

        EXPECT_EQ(listener.events, "removeAll(1) ");
        EXPECT_EQ(b->getWorld(), nullptr);
        EXPECT_EQ(b->getReferenceCount(), 1);
        EXPECT_EQ(phantom->getWorld(), nullptr);
        EXPECT_EQ(phantom->getReferenceCount(), 1);
        ASSERT_EQ(world->fixedIsland->entities.getSize(), 1);
        EXPECT_EQ(world->activeSimulationIslands.getSize(), islands ? 0 : 1);
        // The request was used up and left nothing behind that a later unlock would run again.
        EXPECT_EQ(world->pendingOperationsCount, 0);
        // The listener is a local of this loop pass and the world lives on, so it has to be taken
        // off the list first.
        world->removeWorldDeletionListener(&listener);
        b->removeReference();
        phantom->removeReference();
    }
}

// Nobody will unlock a world that is let go while locked: its teardown still empties it, what waited included.
TEST_F(WorldTest, AWorldDestroyedWhileLockedLetsGoOfEverything) {
    for (const bool islands : {true, false}) {
        SCOPED_TRACE(islands);
        // Blocks cached by the thread could blur the pool's count. Emptying the cache here and
        // again before the last reading makes the two numbers comparable.
        m_threadMemory->releaseCachedMemory();
        const int before = poolBytesInUse();
        WorldTestDeletion listener;
        const WorldTestPopulated populated(islands, &listener);
        hkpWorld* world = populated.world;
        hkpRigidBody* inWorld = populated.body;
        WorldTestPhantom* phantom = populated.phantom;

        world->lockCriticalOperations();
        hkpRigidBody* waiting = body();
        // Null means that the add was only queued. The body is not in the world yet, but the
        // waiting operation still refers to it when the world goes.
        EXPECT_EQ(world->addEntity(waiting), nullptr);
        world->removeReference();

        EXPECT_EQ(listener.events, "removeAll(1) deleted");
        for (hkReferencedObject* o :
             {static_cast<hkReferencedObject*>(inWorld), static_cast<hkReferencedObject*>(waiting),
              static_cast<hkReferencedObject*>(phantom)}) {
            // Only the test's own reference may be left, also for the body that never got into the
            // world: a higher count would be a reference the queue had not given back.
            EXPECT_EQ(o->getReferenceCount(), 1);
        }
        EXPECT_EQ(inWorld->getWorld(), nullptr);
        EXPECT_EQ(waiting->getWorld(), nullptr);
        EXPECT_EQ(phantom->getWorld(), nullptr);
        inWorld->removeReference();
        waiting->removeReference();
        phantom->removeReference();
        m_threadMemory->releaseCachedMemory();
        EXPECT_EQ(poolBytesInUse(), before);
    }
}

TEST_F(WorldTest, ADestroyedWorldGivesBackAllItsMemory) {
    for (const bool islands : {true, false}) {
        SCOPED_TRACE(islands);
        m_threadMemory->releaseCachedMemory();
        const int before = poolBytesInUse();
        hkpWorldCinfo* info = noBorder();
        info->enableSimulationIslands = islands;
        // Created without the fixture's helper, because the world has to be gone before the pool
        // is measured at the end of this pass.
        hkpWorld* world = new hkpWorld(*info, HK_PHYSICS_WORLD_VERSION);
        info->removeReference();
        addReleased(world, body());
        world->removeAll();
        // A second body after removeAll, so that the world is destroyed with something in it and
        // not just after being emptied.
        addReleased(world, body());
        world->removeReference();
        m_threadMemory->releaseCachedMemory();
        EXPECT_EQ(poolBytesInUse(), before);
    }
}

TEST_F(WorldTest, PhantomsWaitOnlyForThePhantomSumOfTheLocks) {
    hkpWorldCinfo* info = noBorder();
    hkpWorld* world = make(*info);
    info->removeReference();
    WorldTestPhantom* a = new WorldTestPhantom();
    WorldTestPhantom* b = new WorldTestPhantom();

    // An action's view: the world is locked, but not for phantoms.
    world->lockCriticalOperations();
    // For phantoms this number is added to the lock count: 1 + (-1) = 0, so the add below takes
    // effect at once although the world is locked.
    world->criticalOperationsLockCountForPhantoms = -1;
    EXPECT_EQ(world->addPhantom(a), a);
    EXPECT_EQ(a->getWorld(), world);
    // Now the sum is 1 + 0 = 1, so phantoms wait like everything else: the add returns null and
    // the removal leaves the phantom where it is.
    world->criticalOperationsLockCountForPhantoms = 0;
    EXPECT_EQ(world->addPhantom(b), nullptr);
    EXPECT_EQ(b->getWorld(), nullptr);
    world->removePhantom(a);
    EXPECT_EQ(a->getWorld(), world);
    // Runs both waiting operations, the add of b and the removal of a, so b is the only phantom
    // left.
    world->unlockAndAttemptToExecutePendingOperations();
    EXPECT_EQ(a->getWorld(), nullptr);
    ASSERT_EQ(world->phantoms.getSize(), 1);
    EXPECT_EQ(world->phantoms[0], b);
    EXPECT_EQ(b->collidable.motion, &b->state.transform);

    // Phantom a is used again after its removal, which works because the test still holds it,
    // together with one that has never been in a world.
    hkpPhantom* batch[2] = {a, new WorldTestPhantom()};
    world->addPhantomBatch(batch, 2);
    EXPECT_EQ(world->phantoms.getSize(), 3);
    world->removePhantomBatch(batch, 2);
    ASSERT_EQ(world->phantoms.getSize(), 1);
    EXPECT_EQ(world->phantoms[0], b);
    world->removeAll();
    EXPECT_EQ(world->phantoms.getSize(), 0);
    for (hkpPhantom* p : {static_cast<hkpPhantom*>(a), static_cast<hkpPhantom*>(b), batch[1]}) {
        // All removals are done, single, batch and removeAll, so a count of 1 shows that none of
        // them left a reference behind or dropped one too many.
        EXPECT_EQ(p->getReferenceCount(), 1);
        p->removeReference();
    }
}

// Records the names a memory report gives, in order, with the directory they are in.
struct WorldTestCollector : hkStatisticsCollector {
    void addReferencedObject(const char* name, const hkReferencedObject*, bool) override { add(name); }
    void addObject(const hkClass&, const char* name, const void*, bool) override { add(name); }
    void addChunk(ChunkKind, const char* name, const void*, int used, int) override {
        add(name);
        // The entry just added is the full path, so equal names in different directories are
        // summed apart. Only the used size is counted; the last argument is ignored.
        usedBytes[names.back()] += used;
    }
    void pushDir(const char* name) override {
        // The directory's own name is entered before it is opened, so it is listed under its
        // parent and ahead of its contents.
        add(name);
        dirs.push_back(name);
    }
    void popDir() override { dirs.pop_back(); }
    // Puts the open directories in front of the name: with Internal and OpQueue open, Operations
    // becomes Internal/OpQueue/Operations.
    void add(const char* name) {
        std::string path;
        for (const std::string& d : dirs)
            path += d + "/";
        names.push_back(path + name);
    }
    std::vector<std::string> dirs;
    std::vector<std::string> names;
    std::map<std::string, int> usedBytes; // summed over chunks of one name
};

TEST_F(WorldTest, TheMemoryReportNamesItsPartsInOrder) {
    hkpWorldCinfo* info = noBorder();
    const hkpWorld* world = make(*info);
    info->removeReference();
    WorldTestCollector collector;
    world->calcContentStatistics(&collector, nullptr);
    // The list is compared as it stands, repeats included. Internal/OpQueue is there twice, once
    // as an entry and once as the directory that holds the next three, and the four equal dispatch
    // entries are separate blocks under one name.
    const std::vector<std::string> expected = {"activeIslands",
                                               "inactiveIslands",
                                               "Fixed",
                                               "PhantomPtrs",
                                               "islandDirtyListCriticalSection",
                                               "multithreadedSimulationJobData",
                                               "Internal",
                                               "Internal/Simulation",
                                               "Internal/DirtyIslPtr",
                                               "Internal/MaintnceMgr",
                                               "Internal/OpQueue",
                                               "Internal/OpQueue",
                                               "Internal/OpQueue/Operations",
                                               "Internal/OpQueue/IslandMerges",
                                               "Internal/OpQueue/BodyOperations",
                                               "Collide",
                                               "Collide/Broadphase",
                                               "Collide/BpDispatch",
                                               "Collide/BpDispatch",
                                               "Collide/BpDispatch",
                                               "Collide/BpDispatch",
                                               "Collide/CollInput",
                                               "Collide/collisionAgentConfig",
                                               "Collide/Filter",
                                               "Collide/convexListFilter",
                                               "Collide/Dispatcher",
                                               "Listeners",
                                               "Listeners/EntLisPtr",
                                               "Listeners/PhantLisPtr",
                                               "Listeners/ConstrLisPtr",
                                               "Listeners/WldDelLisPtr",
                                               "Listeners/IslActLisPtr",
                                               "Listeners/PstSimLisPtr",
                                               "Listeners/PstIntLisPtr",
                                               "Listeners/PstColLisPtr",
                                               "Listeners/PstIntLisPtr",
                                               "Listeners/CollLisPtr"};
    EXPECT_EQ(collector.names, expected);
}

// The report counts the blocks and records as this build lays them out, not smaller.
TEST_F(WorldTest, TheMemoryReportCountsTheBytesInUse) {
    hkpWorldCinfo* info = noBorder();
    hkpWorld* world = make(*info);
    info->removeReference();
    hkpRigidBody* b = body();
    // The lock keeps the add and the removal in the queue, so the report is taken with exactly two
    // operations waiting.
    world->lockCriticalOperations();
    world->addEntity(b);
    world->removeEntity(b);
    WorldTestCollector collector;
    world->calcContentStatistics(&collector, nullptr);
    // Runs the add and then the removal, after which the body has only the test's reference and
    // the next line frees it.
    world->unlockAndAttemptToExecutePendingOperations();
    b->removeReference();

    EXPECT_EQ(collector.usedBytes["Internal/OpQueue/Operations"], 2 * int(sizeof(hkpWorldOperation::BaseOperation)));
    // The directory of the same name adds no bytes, since only chunks are summed, so this is the
    // size of the queue object alone.
    EXPECT_EQ(collector.usedBytes["Internal/OpQueue"], int(sizeof(hkpWorldOperationQueue)));
    EXPECT_EQ(collector.usedBytes["Collide/CollInput"], int(sizeof(hkpWorldCollisionInput)));
    EXPECT_EQ(collector.usedBytes["Collide/collisionAgentConfig"], int(sizeof(hkpCollisionAgentConfig)));
    // Four chunks are reported under this name, and their sizes are summed: the dispatcher and the
    // three listeners.
    EXPECT_EQ(collector.usedBytes["Collide/BpDispatch"],
              int(sizeof(hkpBroadPhaseDispatcher) + sizeof(hkpEntityEntityBroadPhaseListener) +
                  sizeof(hkpPhantomBroadPhaseListener) + sizeof(hkpBroadPhaseBorderListener)));
    EXPECT_EQ(collector.usedBytes["islandDirtyListCriticalSection"], int(sizeof(hkCriticalSection)));
}

TEST_F(WorldTest, ALoadedWorldStartsWithEmptyUnownedArrays) {
    alignas(hkpWorld) unsigned char image[sizeof(hkpWorld)];
    // The pattern stands for stored data. What the finishing leaves alone still shows it, so a
    // field that reads otherwise was set by the finishing.
    std::memset(image, 0x5A, sizeof(image));
    hkpWorldTypeInfo.finishLoadedObject(image, 1);
    // The world was set up in place inside a byte array, so the pointer has to go through launder
    // before its members can be read.
    const hkpWorld* world = std::launder(reinterpret_cast<const hkpWorld*>(image));
    const void* table;
    // Copies the first pointer of the object, where the virtual table pointer is kept, without
    // reading the bytes through another type.
    std::memcpy(&table, image, sizeof(table));
    EXPECT_EQ(table, hkpWorldTypeInfo.getVtable());
    EXPECT_NE(table, nullptr);
    EXPECT_EQ(world->entityListeners.getSize(), 0);
    EXPECT_EQ(world->entityListeners.getCapacity(), 0);
    // An array that does not own its storage has nothing to free, so the leftover pattern can
    // never be handed to the allocator as a block.
    EXPECT_FALSE(world->entityListeners.ownsStorage());
    EXPECT_EQ(world->contactImpulseLimitBreachedListeners.getSize(), 0);
    EXPECT_EQ(world->dirtySimulationIslands.getSize(), 0);
    EXPECT_EQ(world->phantoms.getSize(), 0);
    EXPECT_FALSE(world->multiThreadCheck.isCheckingEnabled());
    EXPECT_EQ(world->getReferenceCount(), 1);
    // Everything else is as stored; such an image is never destroyed as a live world.
    EXPECT_EQ(world->broadPhaseQuerySize, 0x5A5A5A5A);
}

} // namespace
