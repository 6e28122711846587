// Worlds stepped as jobs on the calling thread and on pool workers: the step's start and end, pairs of bodies of
// two islands met while the jobs run, constraint changes of the narrow phase replayed into the islands, and whole
// scenes against the single-threaded step.
#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Entity/hkpEntityListener.h"
#include "Dynamics/World/Listener/hkpWorldPostCollideListener.h"
#include "Dynamics/World/Simulation/Job/hkpDeferredConstraintOwner.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Machine/Nn/hkpAgentNnTrack.h"
#include "constraints/Contact/hkpDynamicsContactMgr.h"
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Instance/hkpResponseModifier.h"
#include "scenes/PhysicsSceneWorld.h"
#include "scenes/PhysicsScenes.h"
#include "support/PhysicsTestContext.h"
#include "support/WorkerThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Refuses every contact point of its entity; called from whichever thread runs the pair's narrow phase.
struct RejectingContacts : hkpCollisionListener {
    void contactPointAddedCallback(hkpContactPointAddedEvent& event) override {
        ++added;
        event.status = hkpContactPointAddedEvent::REJECT;
    }
    std::atomic<int> added{0};
};

// Makes every new contact soft as its first point arrives, on whichever thread runs the pair's narrow phase.
struct SofteningContacts : hkpCollisionListener {
    void contactPointAddedCallback(hkpContactPointAddedEvent& event) override {
        auto* manager = static_cast<hkpDynamicsContactMgr*>(event.contactMgr);
        if (hkpConstraintInstance* instance = manager ? manager->getConstraintInstance() : nullptr)
            hkpSetSoftContactModifier(manager, instance->getEntityA(), instance->getEntityB(), instance->owner, 0.2f,
                                      20.0f);
    }
};

struct RecordedPostCollide : hkpWorldPostCollideListener {
    void postCollideCallback(hkpWorld*, const hkpStepInfo& stepInfo) override { spans.push_back(stepInfo); }
    std::vector<hkpStepInfo> spans;
};

// The job queue a multithreaded world is stepped with, and a pool of workers (none for the calling thread alone).
class MtStepper {
public:
    MtStepper(hkMemory* memory, int workers) : queue(hkJobQueue::Cinfo{}) {
        hkpWorld::registerWithJobQueue(&queue);
        if (workers > 0)
            pool = std::make_unique<WorkerThreadPool>(memory, workers);
    }
    void step(hkpWorld* world, hkReal dt, int steps = 1) {
        for (int i = 0; i < steps; ++i)
            world->stepMultithreaded(&queue, pool.get(), dt);
    }

    hkJobQueue queue;
    std::unique_ptr<WorkerThreadPool> pool;
};

// Boxes of unit size stacked 3 x 3 x layers, turned and shifted a little as the large pile's are, the lowest layer
// 1.0 above the floor; piles along x, `spacing` apart.
PhysicsScene mtPiles(int piles, int side, int layers, float spacing) {
    PhysicsScene scene = PhysicsScenes::pile();
    scene.bodies.resize(1); // the floor
    scene.name = "piles";
    PhysicsScenes::PhysicsSceneRandom random(PhysicsScenes::PILE_SEED);
    for (int p = 0; p < piles; ++p) {
        const float centre = spacing * (float(p) - 0.5f * float(piles - 1));
        for (int layer = 0; layer < layers; ++layer)
            for (int i = 0; i < side; ++i)
                for (int k = 0; k < side; ++k)
                    scene.bodies.push_back(PhysicsScenes::pileBox(random,
                                                                  centre + 1.1f * (float(i) - 0.5f * float(side - 1)),
                                                                  PhysicsScenes::FLOOR_TOP + 1.5f + 1.1f * float(layer),
                                                                  1.1f * (float(k) - 0.5f * float(side - 1))));
    }
    return scene;
}

// What a run of a pile scene is judged by: per pile its centre-of-mass height and its boxes touching the floor,
// and over all boxes the lowest point and the farthest distance from the pile's vertical axis.
struct MtPileFigures {
    std::vector<double> centreHeight;
    std::vector<int> onFloor;
    float lowest = 1e30f;
    float farthest = 0.0f;
    bool nan = false;
    bool allInactive = false;
};

MtPileFigures mtMeasure(const PhysicsSceneWorld& scene, int piles, float spacing) {
    MtPileFigures f;
    f.centreHeight.assign(size_t(piles), 0.0);
    f.onFloor.assign(size_t(piles), 0);
    f.nan = physicsSceneHasNan(scene);
    const size_t perPile = (scene.bodies.size() - 1) / size_t(piles);
    for (size_t b = 1; b < scene.bodies.size(); ++b) {
        const int p = int((b - 1) / perPile);
        const float centre = spacing * (float(p) - 0.5f * float(piles - 1));
        const hkTransform& t = scene.bodies[b]->getTransform();
        const hkVector4& pos = t.getTranslation();
        f.centreHeight[size_t(p)] += pos(1) / double(perPile);
        // The lowest of the eight corners.
        float lowest = 1e30f;
        for (int c = 0; c < 8; ++c) {
            hkVector4 corner((c & 1) ? 0.5f : -0.5f, (c & 2) ? 0.5f : -0.5f, (c & 4) ? 0.5f : -0.5f);
            hkVector4 world;
            world.setTransformedPos(t, corner);
            lowest = std::min(lowest, float(world(1)));
        }
        f.lowest = std::min(f.lowest, lowest);
        if (lowest < PhysicsScenes::FLOOR_TOP + 0.05f)
            ++f.onFloor[size_t(p)];
        f.farthest = std::max(f.farthest, std::hypot(float(pos(0)) - centre, float(pos(2))));
    }
    f.allInactive = scene.world->getActiveSimulationIslands().isEmpty();
    return f;
}

hkpBroadPhasePair mtPair(hkpRigidBody* a, hkpRigidBody* b) {
    return {&a->getCollidableRw()->broadPhaseHandle, &b->getCollidableRw()->broadPhaseHandle};
}

// The island's figures against the sum over its constraints: a lost, doubled or misplaced change shows here.
void mtExpectFiguresMatchConstraints(const hkpSimulationIsland* island) {
    int sizeOfSchemas = 0, results = 0, temps = 0, constraints = 0;
    for (const hkpEntity* entity : island->entities)
        for (const hkpConstraintInternal& internal : entity->getConstraintMasters()) {
            sizeOfSchemas += internal.sizeOfSchemas;
            results += internal.numSolverResults;
            temps += internal.numSolverElemTemps;
            ++constraints;
        }
    EXPECT_EQ(constraints, island->numConstraints);
    EXPECT_EQ(sizeOfSchemas, island->constraintInfo.sizeOfSchemas);
    EXPECT_EQ(results, island->constraintInfo.numSolverResults);
    EXPECT_EQ(temps, island->constraintInfo.numSolverElemTemps);
}

class MultiThreadedSimulationTest : public PhysicsTestContext {
protected:
    hkpWorld* makeMtWorld() {
        hkpWorldCinfo info;
        setGameSettings(info);
        info.simulationType = hkpWorldCinfo::SIMULATION_MULTITHREADED;
        // Boxes 1.5 apart must not share broad-phase quanta, and each new body starts in an island of its own.
        info.setBroadPhaseWorldSize(2.0f * PhysicsScenes::STACKING_BROAD_PHASE_HALF_EXTENT);
        info.minDesiredIslandSize = 0;
        return makeWorld(info);
    }
    hkpMultiThreadedSimulation* simulation() const {
        return static_cast<hkpMultiThreadedSimulation*>(world->simulation);
    }
    // 40 boxes in one island (a chain of joints), hovering within the collision tolerance over the floor, their 40
    // agents made but never run: the first run of each adds its contact constraint. The joints hold one reference
    // each, which the caller gives back.
    std::vector<hkpRigidBody*> addHoveringChain(std::vector<hkpConstraintInstance*>& joints) {
        addBox(hkVector4(50.0f, 0.5f, 50.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED);
        std::vector<hkpRigidBody*> boxes;
        for (int i = 0; i < 40; ++i)
            boxes.push_back(addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f,
                                   hkVector4(1.5f * float(i % 8) - 6.0f, 0.55f, 1.5f * float(i / 8) - 3.0f)));
        for (int i = 0; i + 1 < 40; ++i) {
            hkVector4 pivot = boxes[i]->getTransform().getTranslation();
            pivot.add4(boxes[i + 1]->getTransform().getTranslation());
            pivot.mul4(0.5f);
            auto* data = new hkpBallAndSocketConstraintData();
            data->setInWorldSpace(boxes[i]->getTransform(), boxes[i + 1]->getTransform(), pivot);
            joints.push_back(world->createAndAddConstraintInstance(boxes[i], boxes[i + 1], data));
            data->removeReference();
        }
        return boxes;
    }
};

TEST_F(MultiThreadedSimulationTest, StepWithoutAQueueOrOfAnotherWorldKindIsRefused) {
    makeMtWorld();
    const hkReal start = world->getCurrentPsiTime();
    size_t before = reports().size();
    world->stepMultithreaded(nullptr, nullptr, STEP);
    EXPECT_EQ(before + 1, reports().size());
    EXPECT_EQ(start, world->getCurrentPsiTime());
    EXPECT_EQ(0, world->criticalOperationsLockCount);

    makeWorld(); // discrete
    MtStepper stepper(m_pool, 0);
    before = reports().size();
    world->stepMultithreaded(&stepper.queue, nullptr, STEP);
    EXPECT_EQ(before + 1, reports().size());
    EXPECT_EQ(0, world->criticalOperationsLockCount);
}

// The queue gives no job to a thread that never named its index. Such a thread's steps once advanced the clock while
// their jobs stayed queued, to run later on top of another step's.
TEST_F(MultiThreadedSimulationTest, StepOnAThreadWithoutAJobQueueIndexIsRefusedAndLeavesNoJobBehind) {
    for (int workers : {0, 2}) {
        SCOPED_TRACE(workers);
        makeMtWorld();
        addBox(hkVector4(5.0f, 0.5f, 5.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED);
        hkpRigidBody* box = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(0.0f, 3.0f, 0.0f));
        MtStepper stepper(m_pool, workers); // built here: this thread is the queue's master
        const hkReal start = world->getCurrentPsiTime();
        const size_t before = reports().size();
        std::thread stray([&] {
            ThreadMemoryScope memory(m_pool);
            stepper.step(world, STEP, 20);
        });
        stray.join();
        EXPECT_EQ(before + 20, reports().size());
        EXPECT_EQ(start, world->getCurrentPsiTime());
        EXPECT_EQ(3.0f, box->getTransform().getTranslation()(1));
        EXPECT_EQ(0, world->criticalOperationsLockCount);
        // Two seconds on the master: the box falls and comes to rest on the floor, its centre half its size up.
        stepper.step(world, STEP, 480);
        EXPECT_EQ(before + 20, reports().size());
        EXPECT_NEAR(box->getTransform().getTranslation()(1), 0.5f, 0.05f);
    }
}

// A delta that is no time is refused with a report and a delta of 0 does nothing, whether the step runs whole or
// as its two halves; the world and its clock stay exactly as they were.
TEST_F(MultiThreadedSimulationTest, StepsOfNoTimeAreRefusedAndStepsOfZeroTimeDoNothing) {
    makeMtWorld();
    addBox(hkVector4(20.0f, 0.5f, 20.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED);
    hkpRigidBody* box = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(0.0f, 5.5f, 0.0f));
    MtStepper stepper(m_pool, 0);
    stepper.step(world, STEP, 4);
    const hkReal time = world->getCurrentPsiTime();
    const hkVector4 position = box->getTransform().getTranslation();
    const hkVector4 velocity = box->getLinearVelocity();
    auto unchanged = [&] {
        EXPECT_EQ(time, world->getCurrentPsiTime());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(position(i), box->getTransform().getTranslation()(i));
            EXPECT_EQ(velocity(i), box->getLinearVelocity()(i));
        }
        EXPECT_EQ(0, world->criticalOperationsLockCount);
        EXPECT_TRUE(box->isActive());
    };
    for (const float dt : {std::nanf(""), HUGE_VALF, -STEP}) {
        SCOPED_TRACE(dt);
        size_t before = reports().size();
        stepper.step(world, dt);
        ASSERT_EQ(before + 1, reports().size());
        EXPECT_EQ(hkUint32(HK_SIMULATION_INVALID_DELTA_TIME_ERROR), reports().back().id);
        unchanged();
        before = reports().size();
        world->initMtStep(&stepper.queue, dt);
        stepper.queue.processAllJobs();
        world->finishMtStep(&stepper.queue, nullptr);
        EXPECT_EQ(before + 1, reports().size());
        unchanged();
    }
    const size_t before = reports().size();
    for (int i = 0; i < 600; ++i)
        stepper.step(world, 0.0f);
    EXPECT_EQ(before, reports().size());
    unchanged();
    stepper.step(world, STEP, 240);
    EXPECT_LT(box->getTransform().getTranslation()(1), 0.7f) << "it fell to the floor";
}

TEST_F(MultiThreadedSimulationTest, ConfigStartsAt70AndIsRefusedByOtherWorlds) {
    makeMtWorld();
    hkpMultithreadConfig config;
    config.m_value = 0;
    world->getMultithreadConfig(config);
    EXPECT_EQ(70, config.m_value);
    config.m_value = 12;
    world->setMultithreadConfig(config);
    EXPECT_EQ(12, simulation()->multithreadConfig.m_value);

    makeWorld(); // discrete
    const size_t before = reports().size();
    config.m_value = 5;
    world->getMultithreadConfig(config);
    EXPECT_EQ(5, config.m_value);
    EXPECT_EQ(before + 1, reports().size());
}

TEST_F(MultiThreadedSimulationTest, StepWithoutActiveIslandsStillAdvancesTimeAndFiresPostCollide) {
    makeMtWorld();
    addBox(hkVector4(5.0f, 0.5f, 5.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED);
    RecordedPostCollide listener;
    world->addWorldPostCollideListener(&listener);
    MtStepper stepper(m_pool, 0);
    const hkReal start = world->getCurrentPsiTime();
    for (int i = 0; i < 2; ++i) {
        world->initMtStep(&stepper.queue, STEP);
        // No job was queued: the queue is dry at once.
        EXPECT_EQ(hkJobQueue::ALL_JOBS_FINISHED, stepper.queue.processAllJobs());
        world->finishMtStep(&stepper.queue, nullptr); // no pool: nothing to start or wait for
    }
    EXPECT_FLOAT_EQ(start + 2.0f * STEP, world->getCurrentPsiTime());
    ASSERT_EQ(2u, listener.spans.size());
    EXPECT_FLOAT_EQ(start + STEP, listener.spans[1].startTime);
    EXPECT_FLOAT_EQ(start + 2.0f * STEP, listener.spans[1].endTime);
    EXPECT_EQ(0, world->criticalOperationsLockCount);
    world->removeWorldPostCollideListener(&listener);
}

TEST_F(MultiThreadedSimulationTest, BodiesOfTwoIslandsThatMeetJoinOneIslandWithOneAgent) {
    for (int workers : {0, 3}) {
        SCOPED_TRACE(workers);
        makeMtWorld();
        hkpRigidBody* a = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(-1.5f, 20.0f, 0.0f));
        hkpRigidBody* b = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(1.5f, 20.0f, 0.0f));
        a->setLinearVelocity(hkVector4(30.0f, 0.0f, 0.0f));
        b->setLinearVelocity(hkVector4(-30.0f, 0.0f, 0.0f));
        ASSERT_NE(a->getSimulationIsland(), b->getSimulationIsland());
        MtStepper stepper(m_pool, workers);
        bool met = false;
        for (int s = 0; s < 20 && !met; ++s) {
            stepper.step(world, STEP);
            met = hkpAgentNnMachineFindAgent(a->getCollidableRw(), b->getCollidableRw()) != nullptr;
        }
        ASSERT_TRUE(met);
        ASSERT_EQ(a->getSimulationIsland(), b->getSimulationIsland());
        EXPECT_EQ(1, a->getSimulationIsland()->agentTrack.getNumEntries());
        EXPECT_TRUE(simulation()->addedInterIslandPairs.isEmpty());
        EXPECT_FALSE(simulation()->collectInterIslandPairs);
    }
}

TEST_F(MultiThreadedSimulationTest, PairThatComesAndGoesWithinOneStepLeavesNoAgent) {
    makeMtWorld();
    hkpRigidBody* a = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(-20.0f, 20.0f, 0.0f));
    hkpRigidBody* b = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(20.0f, 20.0f, 0.0f));
    MtStepper stepper(m_pool, 0);
    world->initMtStep(&stepper.queue, STEP);
    // As two islands' broad-phase jobs would report it: found by one, lost by the other, the pair turned round.
    hkpBroadPhasePair found = mtPair(a, b);
    hkpBroadPhasePair lost = mtPair(b, a);
    simulation()->entityEntityListener.addPair(found);
    simulation()->entityEntityListener.removePair(lost);
    stepper.queue.processAllJobs();
    world->finishMtStep(&stepper.queue, nullptr);
    EXPECT_EQ(nullptr, hkpAgentNnMachineFindAgent(a->getCollidableRw(), b->getCollidableRw()));
    EXPECT_NE(a->getSimulationIsland(), b->getSimulationIsland());
    EXPECT_TRUE(simulation()->addedInterIslandPairs.isEmpty());
    EXPECT_TRUE(simulation()->removedInterIslandPairs.isEmpty());
}

// 40 boxes in one island (a chain of joints), hovering within the collision tolerance over the floor: in the first
// step every box-floor agent adds its contact constraint. With ten sectors per task (or a setting beyond what a job
// record holds) the 40 entries form one task; with two, five tasks leave their changes to the post-collide job; with
// five, each of two tasks leaves more changes than its record holds in place.
TEST_F(MultiThreadedSimulationTest, EveryConstraintOfACrowdedNarrowPhaseTaskReachesTheIsland) {
    for (int sectorsPerTask : {10, 2, 5, 0x10000}) {
        SCOPED_TRACE(sectorsPerTask);
        makeMtWorld();
        world->maxSectorsPerCollideTask = sectorsPerTask;
        std::vector<hkpConstraintInstance*> joints;
        const std::vector<hkpRigidBody*> boxes = addHoveringChain(joints);
        hkpSimulationIsland* island = boxes[0]->getSimulationIsland();
        ASSERT_EQ(40, island->entities.getSize());
        ASSERT_EQ(40, island->agentTrack.getNumEntries());
        ASSERT_EQ(39, island->numConstraints);

        MtStepper stepper(m_pool, 3);
        stepper.step(world, STEP);
        island = boxes[0]->getSimulationIsland();
        EXPECT_EQ(39 + 40, island->numConstraints);
        mtExpectFiguresMatchConstraints(island);
        for (hkpConstraintInstance* joint : joints)
            joint->removeReference();
    }
}

// The impact phase's collisions as jobs, cut into tasks of three entries, on the calling thread alone and with the
// pool helping as finishMtStep sets it up: the hovering chain's bodies handed over as bodies an impact moved (their
// pairs collided at once or at the frame marker, as their quality says), or its agents handed over at the impact
// quality. Every task's constraint must reach the island, and the marker's map give its references back.
TEST_F(MultiThreadedSimulationTest, ImpactPhaseCollisionsAsJobsBringEveryConstraintIn) {
    for (bool asBodies : {true, false}) {
        for (int workers : {0, 3}) {
            SCOPED_TRACE(::testing::Message() << (asBodies ? "bodies" : "agents") << ", " << workers << " workers");
            makeMtWorld();
            world->maxEntriesPerToiCollideTask = 3;
            std::vector<hkpConstraintInstance*> joints;
            const std::vector<hkpRigidBody*> boxes = addHoveringChain(joints);
            hkpSimulationIsland* island = boxes[0]->getSimulationIsland();
            const int references = boxes[0]->getReferenceCount();
            MtStepper stepper(m_pool, workers);
            hkJobQueue& queue = stepper.queue;
            const hkUint32 savedMask = queue.getMasterThreadFinishMask();
            if (stepper.pool) {
                queue.setWaitPolicy(hkJobQueue::WAIT_INDEFINITELY);
                queue.setMasterThreadFinishMask(2);
                stepper.pool->processAllJobs(&queue, 9);
            }
            hkpMultiThreadedSimulation* sim = simulation();
            sim->jobQueue = &queue;
            world->lockCriticalOperations();
            if (asBodies) {
                std::vector<hkpEntity*> entities(boxes.begin(), boxes.end());
                sim->collideEntitiesNarrowPhaseToi(entities.data(), int(entities.size()), *world->collisionInput,
                                                   sim->entitiesNeedingPsiCollisionDetection);
                sim->recollideEntitiesAtPsi(*world->collisionInput, sim->entitiesNeedingPsiCollisionDetection);
            } else {
                std::vector<hkpAgentNnEntry*> entries;
                const hkpAgentNnTrack& track = island->agentTrack;
                for (int sector = 0; sector < track.sectors.getSize(); ++sector)
                    for (int offset = 0; offset < track.getSectorSize(sector); offset += hkpAgentNnEntry::ENTRY_SIZE)
                        entries.push_back(track.sectors[sector]->getEntryAt(offset));
                ASSERT_EQ(40u, entries.size());
                sim->collideAgentsNarrowPhaseToi(entries.data(), int(entries.size()), *world->collisionInput, island,
                                                 true);
            }
            world->unlockAndAttemptToExecutePendingOperations();
            sim->jobQueue = nullptr;
            if (stepper.pool) {
                queue.setWaitPolicy(hkJobQueue::WAIT_UNTIL_ALL_WORK_COMPLETE);
                queue.setMasterThreadFinishMask(savedMask);
                stepper.pool->waitForCompletion();
            }
            EXPECT_EQ(39 + 40, island->numConstraints);
            mtExpectFiguresMatchConstraints(island);
            EXPECT_EQ(0, sim->entitiesNeedingPsiCollisionDetection.getSize());
            EXPECT_EQ(references, boxes[0]->getReferenceCount());
            for (hkpConstraintInstance* joint : joints)
                joint->removeReference();
        }
    }
}

// A box dropped onto the floor, left to rest and then lifted away: its contact constraint comes and goes through the
// narrow phase's deferred commands, and the island's figures follow its constraints at every step.
TEST_F(MultiThreadedSimulationTest, ContactConstraintAddedAndRemovedDuringStepsKeepsIslandFigures) {
    makeMtWorld();
    addBox(hkVector4(50.0f, 0.5f, 50.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED);
    hkpRigidBody* box = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(0.0f, 1.0f, 0.0f));
    MtStepper stepper(m_pool, 2);
    int withContact = 0;
    for (int s = 0; s < 120; ++s) {
        stepper.step(world, STEP);
        hkpSimulationIsland* island = box->getSimulationIsland();
        mtExpectFiguresMatchConstraints(island);
        withContact += island->numConstraints == 1 ? 1 : 0;
    }
    EXPECT_GT(withContact, 90);
    box->setPosition(hkVector4(0.0f, 30.0f, 0.0f));
    box->setLinearVelocity(hkVector4(0.0f, 50.0f, 0.0f));
    stepper.step(world, STEP, 4);
    EXPECT_EQ(0, box->getSimulationIsland()->numConstraints);
    mtExpectFiguresMatchConstraints(box->getSimulationIsland());
}

// Each refused point adds the pair's contact constraint and takes it away again within one entry: no command may
// reach the island, which keeps no constraint.
TEST_F(MultiThreadedSimulationTest, ConstraintAddedAndRemovedWithinOneEntryLeavesTheIslandAlone) {
    makeMtWorld();
    addBox(hkVector4(50.0f, 0.5f, 50.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED);
    hkpRigidBody* box = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(0.0f, 0.55f, 0.0f));
    RejectingContacts rejecting;
    box->addCollisionListener(&rejecting);
    MtStepper stepper(m_pool, 2);
    for (int s = 0; s < 8; ++s) {
        stepper.step(world, STEP);
        EXPECT_EQ(0, box->getSimulationIsland()->numConstraints);
        mtExpectFiguresMatchConstraints(box->getSimulationIsland());
    }
    EXPECT_GT(rejecting.added.load(), 0);
    box->removeCollisionListener(&rejecting);
}

struct MtSceneCase {
    const char* name;
    int piles;
    int side;
    int layers;
    float spacing; // (m)
    float maxAxis; // (m), farthest a box may end from its pile's axis
    int steps;
};

class MultiThreadedSceneTest : public BaseTestContext, public ::testing::WithParamInterface<MtSceneCase> {};

// The piles run single-threaded in a discrete world and as jobs on 1, 2 and 4 threads: each run must stay sound
// and end as the single-threaded one does. The jobs' pair order may follow the threads' timing, so the runs are
// compared by their figures, not bit for bit; the calling thread alone must repeat itself exactly.
TEST_P(MultiThreadedSceneTest, JobsEndLikeTheSingleThreadedStep) {
    const MtSceneCase& c = GetParam();
    const PhysicsScene scene = mtPiles(c.piles, c.side, c.layers, c.spacing);
    std::vector<float> stack(1 << 20);
    m_threadMemory->setStackArea(stack.data(), int(stack.size() * sizeof(float)));

    MtPileFigures reference;
    {
        PhysicsSceneWorld single(scene);
        ASSERT_TRUE(single.step(c.steps));
        reference = mtMeasure(single, c.piles, c.spacing);
    }
    std::uint64_t firstHash = 0;
    for (int run = 0; run < 4; ++run) {
        const int workers = run == 0 ? 0 : run == 1 ? 0 : run == 2 ? 1 : 3;
        SCOPED_TRACE(workers + 1);
        PhysicsSceneWorld threaded(scene, nullptr, PhysicsSceneWorldKind::Multithreaded);
        MtStepper stepper(m_pool, workers);
        stepper.step(threaded.world, threaded.stepLength, c.steps);
        const MtPileFigures f = mtMeasure(threaded, c.piles, c.spacing);
        EXPECT_FALSE(f.nan);
        EXPECT_GT(f.lowest, PhysicsScenes::FLOOR_TOP - 0.05f);
        EXPECT_LT(f.farthest, c.maxAxis);
        EXPECT_EQ(reference.allInactive, f.allInactive);
        for (int p = 0; p < c.piles; ++p) {
            EXPECT_NEAR(reference.centreHeight[size_t(p)], f.centreHeight[size_t(p)],
                        0.05 * reference.centreHeight[size_t(p)]);
            EXPECT_NEAR(reference.onFloor[size_t(p)], f.onFloor[size_t(p)], 0.1 * reference.onFloor[size_t(p)] + 1);
        }
        if (run == 0)
            firstHash = threaded.hash();
        else if (run == 1)
            EXPECT_EQ(firstHash, threaded.hash()) << "the calling thread alone repeats itself";
        else
            std::printf("[ info ] %s on %d threads: %s the calling thread's hash\n", c.name, workers + 1,
                        threaded.hash() == firstHash ? "gives" : "does not give");
        for (const hkpSimulationIsland* island : threaded.world->getActiveSimulationIslands())
            mtExpectFiguresMatchConstraints(island);
    }
    m_threadMemory->setStackArea(nullptr, 0);
}

// Boxes in islands of their own dropped on the floor, their contacts made soft from the narrow-phase jobs of three
// workers and the caller: the modifier changes the contact's constraint while other islands are collided. They come
// to rest a little deeper than without it, as a single-threaded world's boxes do.
TEST_F(MultiThreadedSimulationTest, SoftContactsSetFromJobThreadsRestBoxesSlightlyDeeper) {
    float restingHeight[2] = {0.0f, 0.0f};
    for (int soft = 0; soft < 2; ++soft) {
        SCOPED_TRACE(soft ? "soft" : "plain");
        makeMtWorld();
        addBox(hkVector4(50.0f, 0.5f, 50.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED);
        std::vector<hkpRigidBody*> boxes;
        for (int i = 0; i < 16; ++i)
            boxes.push_back(addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f,
                                   hkVector4(3.0f * float(i % 4) - 4.5f, 1.0f, 3.0f * float(i / 4) - 4.5f)));
        SofteningContacts softening;
        if (soft)
            world->addCollisionListener(&softening);
        MtStepper stepper(m_pool, 3);
        stepper.step(world, STEP, 180);
        if (soft)
            world->removeCollisionListener(&softening);
        float lowest = 1e30f;
        for (hkpRigidBody* box : boxes) {
            EXPECT_LT(box->getLinearVelocity().length3(), 0.01f);
            const float height = float(box->getTransform().getTranslation()(1));
            ASSERT_TRUE(std::isfinite(height));
            lowest = std::min(lowest, height);
        }
        restingHeight[soft] = lowest;
    }
    EXPECT_LT(restingHeight[1], restingHeight[0]);
    EXPECT_LE(restingHeight[0] - restingHeight[1], 0.1f);
}

// A second of the large pile and of the 40 small piles on four threads: a short run that the race-checking build
// can afford, over every job kind (the large pile's island is solved in batches of queued jobs, the small ones run
// their chains and narrow phases inside their integrate and broad-phase jobs).
class MultiThreadedShortScenesTest : public BaseTestContext {};

TEST_F(MultiThreadedShortScenesTest, ScenesRunSoundOnFourThreads) {
    std::vector<float> stack(1 << 20);
    m_threadMemory->setStackArea(stack.data(), int(stack.size() * sizeof(float)));
    for (PhysicsScene (*make)(unsigned) : {&PhysicsScenes::pile, &PhysicsScenes::smallPiles}) {
        PhysicsScene description = make(PhysicsScenes::PILE_SEED);
        SCOPED_TRACE(description.name);
        PhysicsSceneWorld scene(description, nullptr, PhysicsSceneWorldKind::Multithreaded);
        MtStepper stepper(m_pool, 3);
        stepper.step(scene.world, scene.stepLength, 60 * 4); // frames of four steps
        EXPECT_FALSE(physicsSceneHasNan(scene));
        for (size_t b = 1; b < scene.bodies.size(); ++b) // after the floor
            EXPECT_GT(scene.bodies[b]->getTransform().getTranslation()(1), PhysicsScenes::FLOOR_TOP);
        for (const hkpSimulationIsland* island : scene.world->getActiveSimulationIslands())
            mtExpectFiguresMatchConstraints(island);
    }
    m_threadMemory->setStackArea(nullptr, 0);
}

// Which tasks a job covers must not change what the step computes. A queue set up for sixteen threads hands the
// large pile's narrow phase of one sector per task out a task at a time and each solver pass to up to sixteen
// threads, which claim its tasks as they run; one set up for a single thread hands out large shares of the tasks
// left and each pass to one thread alone, whichever threads wait: on 1 to 8 threads both must end bit for bit alike.
TEST_F(MultiThreadedShortScenesTest, JobsOfSeveralTasksStepAsJobsOfOneTask) {
    std::vector<float> stack(1 << 20);
    m_threadMemory->setStackArea(stack.data(), int(stack.size() * sizeof(float)));
    const PhysicsScene description = PhysicsScenes::pile(PhysicsScenes::PILE_SEED);
    for (int workers : {0, 1, 3, 7}) {
        SCOPED_TRACE(::testing::Message() << workers + 1 << " threads");
        std::uint64_t hash[2] = {};
        for (int shares = 0; shares < 2; ++shares) {
            PhysicsSceneWorld scene(description, nullptr, PhysicsSceneWorldKind::Multithreaded);
            scene.world->maxSectorsPerCollideTask = 1;
            hkJobQueue::Cinfo cinfo;
            cinfo.m_jobQueueHwSetup.m_numProcessingThreads = shares ? 1 : hkJobQueue::MAX_NUM_THREADS;
            hkJobQueue queue(cinfo);
            hkpWorld::registerWithJobQueue(&queue);
            std::unique_ptr<WorkerThreadPool> pool;
            if (workers > 0)
                pool = std::make_unique<WorkerThreadPool>(m_pool, workers);
            for (int s = 0; s < 15 * 4; ++s) // frames of four steps
                scene.world->stepMultithreaded(&queue, pool.get(), scene.stepLength);
            EXPECT_FALSE(physicsSceneHasNan(scene));
            for (const hkpSimulationIsland* island : scene.world->getActiveSimulationIslands())
                mtExpectFiguresMatchConstraints(island);
            hash[shares] = scene.hash();
        }
        EXPECT_EQ(hash[0], hash[1]);
    }
    m_threadMemory->setStackArea(nullptr, 0);
}

// Which thread runs an island's jobs, and whether they go through the queue one by one or run in one job, must not
// change a bit of the step: the piles on 1 to 8 threads end on the hashes pinned from the step that queued every
// job of every island. Update the pins only for a deliberate change of the step's arithmetic.
TEST_F(MultiThreadedShortScenesTest, PilesOnAnyThreadCountStayAsPinned) {
    struct Case {
        PhysicsScene (*make)(unsigned);
        std::uint64_t pinned;
    };
    const Case cases[] = {{&PhysicsScenes::pile, 0x7d441fa1f4caa0e6}, {&PhysicsScenes::smallPiles, 0x138db2e5ddc59e50}};
    std::vector<float> stack(1 << 20);
    m_threadMemory->setStackArea(stack.data(), int(stack.size() * sizeof(float)));
    for (const Case& c : cases) {
        const PhysicsScene description = c.make(PhysicsScenes::PILE_SEED);
        SCOPED_TRACE(description.name);
        for (int workers : {0, 1, 3, 7}) {
            SCOPED_TRACE(::testing::Message() << workers + 1 << " threads");
            PhysicsSceneWorld scene(description, nullptr, PhysicsSceneWorldKind::Multithreaded);
            MtStepper stepper(m_pool, workers);
            stepper.step(scene.world, scene.stepLength, 20 * 4); // frames of four steps
            EXPECT_EQ(c.pinned, scene.hash()) << std::hex << "0x" << scene.hash();
        }
    }
    m_threadMemory->setStackArea(nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(Piles, MultiThreadedSceneTest,
                         ::testing::Values(
                             // Islands below the config: each solved inside its integrate job.
                             MtSceneCase{"SmallPiles", 8, 3, 3, 10.0f, 5.0f, 600},
                             // One island of 100 boxes: cut into accumulator, Jacobian and batch jobs.
                             MtSceneCase{"LargePile", 1, 5, 4, 10.0f, 10.0f, 600}),
                         [](const ::testing::TestParamInfo<MtSceneCase>& info) { return info.param.name; });

} // namespace
