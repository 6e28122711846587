// Impacts in a world stepped as jobs: the collisions of the impact phase run as narrow-phase jobs, a pair whose agent
// is made after the jobs keeps the impact its first run finds, and a pair that parts while its impact waits for the
// next frame takes the impact with it.
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Entity/hkpEntityListener.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousConvergingRing.h"
#include "tests/Dynamics/World/Simulation/Multithreaded/JobThreadsTestContext.h"

#include <atomic>
#include <memory>

namespace {

// Quality types: 3 stops at its impact (simple path), 6 is collided continuously against everything.
constexpr int MT_TOI_SIMPLE_QUALITY = 3;
constexpr int MT_TOI_BULLET_QUALITY = 6;

// How a world is stepped: the continuous step, or as jobs on the calling thread and a pool of `workers` threads
// (no pool at all when negative).
struct MtToiRun {
    const char* name;
    bool jobs;
    int workers;
};

const MtToiRun MT_TOI_RUNS[] = {{"continuous", false, -1},
                                {"jobs on 1 thread", true, -1},
                                {"jobs with a pool of no threads", true, 0},
                                {"jobs on 4 threads", true, 3}};

class MultiThreadedToiTest : public JobThreadsTestContext {
protected:
    // An impact of the pair at the origin along x, due one step after the simulation's current time.
    static void queueImpactAtNextFrame(hkpMultiThreadedSimulation* sim, hkpRigidBody* a, hkpAgentNnEntry* entry) {
        hkpProcessCollisionOutput output(a->getSimulationIsland());
        output.toi.time = sim->currentTime + STEP;
        output.toi.contactPoint.position.setZero4();
        output.toi.contactPoint.separatingNormal.set(1.0f, 0.0f, 0.0f, 0.0f);
        output.toi.properties.words[0] = 0;
        output.toi.properties.words[1] = 0;
        sim->addToiEvent(output, *entry);
    }
    hkpWorld* makeRunWorld(const MtToiRun& run) {
        hkpWorldCinfo info;
        setDefaults(info);
        // Each body starts in an island of its own.
        info.minDesiredIslandSize = 0;
        info.simulationType = run.jobs ? hkpWorldCinfo::SIMULATION_MULTITHREADED : hkpWorldCinfo::SIMULATION_CONTINUOUS;
        if (world)
            world->removeReference();
        world = nullptr;
        pool.reset();
        queue.reset();
        if (run.jobs) {
            queue = std::make_unique<hkJobQueue>(hkJobQueue::Cinfo{});
            hkpWorld::registerWithJobQueue(queue.get());
            if (run.workers >= 0)
                pool = std::make_unique<WorkerThreadPool>(m_pool, run.workers);
        }
        return makeWorld(info);
    }
    void step(const MtToiRun& run) {
        if (run.jobs)
            world->stepMultithreaded(queue.get(), pool.get(), STEP);
        else
            world->stepDeltaTime(STEP);
    }

};

void mtToiExpectFiguresMatchConstraints(const hkpSimulationIsland* island) {
    int sizeOfSchemas = 0, constraints = 0;
    for (const hkpEntity* entity : island->entities)
        for (const hkpConstraintInternal& internal : entity->getConstraintMasters()) {
            sizeOfSchemas += internal.sizeOfSchemas;
            ++constraints;
        }
    EXPECT_EQ(constraints, island->numConstraints);
    EXPECT_EQ(sizeOfSchemas, island->constraintInfo.sizeOfSchemas);
}

// A fast sphere of the simple path stops at the wall; its pair waits for the frame marker and is then collided (as a
// job where the world steps as jobs). Every run ends as the continuous step does, the sphere's contact reaching its
// island and the marker's map giving its reference back.
TEST_F(MultiThreadedToiTest, SimplePathImpactEndsAsInTheContinuousStep) {
    hkVector4 reference;
    for (const MtToiRun& run : MT_TOI_RUNS) {
        SCOPED_TRACE(run.name);
        makeRunWorld(run);
        addFixedBox(hkVector4(5.0f, 5.0f, 0.01f), hkVector4(0.0f, 0.0f, 0.0f));
        hkpRigidBody* sphere =
            addSphere(0.05f, hkVector4(0.0f, 0.0f, 2.5f), hkVector4(0.0f, 0.0f, -200.0f), MT_TOI_SIMPLE_QUALITY);
        const int references = sphere->getReferenceCount();
        step(run);
        auto* sim = static_cast<hkpContinuousSimulation*>(world->simulation);
        EXPECT_EQ(1, sim->toiCounter);
        EXPECT_EQ(0, sim->entitiesNeedingPsiCollisionDetection.getSize());
        EXPECT_EQ(references, sphere->getReferenceCount());
        const hkVector4 position = sphere->getTransform().getTranslation();
        EXPECT_GT(position(2), 0.0f) << "the sphere stays on its side of the wall";
        mtToiExpectFiguresMatchConstraints(sphere->getSimulationIsland());
        // The marker's collision gave the pair its contact.
        EXPECT_EQ(1, sphere->getSimulationIsland()->numConstraints);
        if (!run.jobs)
            reference = position;
        else
            for (int k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(reference(k), position(k));
    }
}

// Two bullets of two islands meet within a step: the jobs only collect their pair, and the agent made after the jobs
// finds the impact in its first run, as the continuous step's narrow phase does.
TEST_F(MultiThreadedToiTest, PairJoiningTwoIslandsAfterTheJobsKeepsItsImpact) {
    for (const MtToiRun& run : MT_TOI_RUNS) {
        SCOPED_TRACE(run.name);
        makeRunWorld(run);
        hkpRigidBody* a =
            addSphere(0.1f, hkVector4(0.0f, 0.0f, -1.5f), hkVector4(0.0f, 0.0f, 100.0f), MT_TOI_BULLET_QUALITY);
        hkpRigidBody* b =
            addSphere(0.1f, hkVector4(0.0f, 0.0f, 1.5f), hkVector4(0.0f, 0.0f, -100.0f), MT_TOI_BULLET_QUALITY);
        ASSERT_NE(a->getSimulationIsland(), b->getSimulationIsland());
        step(run);
        auto* sim = static_cast<hkpContinuousSimulation*>(world->simulation);
        EXPECT_NE(nullptr, hkpAgentNnMachineFindAgent(a->getCollidableRw(), b->getCollidableRw()));
        EXPECT_EQ(a->getSimulationIsland(), b->getSimulationIsland());
        EXPECT_EQ(1, sim->toiCounter) << "the impact was found and handled within the step";
    }
}

// An impact at exactly the frame time waits for the next frame. When its pair parts during that frame's jobs, the
// agent and its contact manager go: the impact must go with them, or the next advance hands it a freed manager.
TEST_F(MultiThreadedToiTest, ImpactWaitingAtTheFrameTimeGoesWithItsPartedPair) {
    for (const MtToiRun& run : MT_TOI_RUNS) {
        if (!run.jobs)
            continue;
        SCOPED_TRACE(run.name);
        makeRunWorld(run);
        hkpRigidBody* a = addMovingBox(hkVector4(0.0f, 0.0f, 0.0f), hkpMotion::MOTION_BOX_INERTIA);
        hkpRigidBody* b = addMovingBox(hkVector4(1.02f, 0.0f, 0.0f), hkpMotion::MOTION_BOX_INERTIA);
        step(run);
        hkpAgentNnEntry* entry = hkpAgentNnMachineFindAgent(a->getCollidableRw(), b->getCollidableRw());
        ASSERT_NE(nullptr, entry);
        ASSERT_EQ(a->getSimulationIsland(), b->getSimulationIsland());

        // Queued for the end of the next frame, which leaves it waiting; by then b flies off.
        b->setLinearVelocity(hkVector4(120.0f, 0.0f, 0.0f));
        auto* sim = static_cast<hkpMultiThreadedSimulation*>(world->simulation);
        queueImpactAtNextFrame(sim, a, entry);
        ASSERT_EQ(1, sim->toiEvents.getSize());

        step(run);
        ASSERT_EQ(1, sim->toiEvents.getSize()) << "an impact at the frame time waits";
        ASSERT_NE(nullptr, hkpAgentNnMachineFindAgent(a->getCollidableRw(), b->getCollidableRw()))
            << "the step's swept boxes still overlap";
        // The boxes of this step part: the broad-phase job removes the agent while the impact is queued.
        step(run);
        EXPECT_EQ(nullptr, hkpAgentNnMachineFindAgent(a->getCollidableRw(), b->getCollidableRw()));
        EXPECT_EQ(0, sim->toiEvents.getSize());
        EXPECT_EQ(0, sim->toiCounter);
    }
}

// Agents handed over without the impact quality keep their own quality and their impacts whether they run as jobs or,
// with no queue to run them on, on the calling thread: two bullets closing in must queue their impact either way.
TEST_F(MultiThreadedToiTest, AgentsCollidedWithoutTheImpactQualityKeepTheirImpacts) {
    const MtToiRun& run = MT_TOI_RUNS[1];
    for (bool onQueue : {true, false}) {
        SCOPED_TRACE(onQueue ? "as jobs" : "without a queue");
        makeRunWorld(run);
        hkpRigidBody* a =
            addSphere(0.1f, hkVector4(0.0f, 0.0f, -0.125f), hkVector4(0.0f, 0.0f, 10.0f), MT_TOI_BULLET_QUALITY);
        hkpRigidBody* b =
            addSphere(0.1f, hkVector4(0.0f, 0.0f, 0.125f), hkVector4(0.0f, 0.0f, -10.0f), MT_TOI_BULLET_QUALITY);
        integrateAndCollide();
        auto* sim = static_cast<hkpMultiThreadedSimulation*>(world->simulation);
        ASSERT_EQ(1, sim->toiEvents.getSize()) << "the step's own narrow phase finds the impact";
        sim->toiEvents.clear();
        hkpAgentNnEntry* entry = hkpAgentNnMachineFindAgent(a->getCollidableRw(), b->getCollidableRw());
        ASSERT_NE(nullptr, entry);

        sim->jobQueue = onQueue ? queue.get() : nullptr;
        world->lockCriticalOperations();
        sim->collideAgentsNarrowPhaseToi(&entry, 1, *world->collisionInput, a->getSimulationIsland(), false);
        world->unlockAndAttemptToExecutePendingOperations();
        sim->jobQueue = nullptr;
        EXPECT_EQ(1, sim->toiEvents.getSize());
        sim->toiEvents.clear();
    }
}

// Removes the body it listens to at its first contact point, from whichever thread reports it: the step's narrow
// phase, the impact-phase jobs or the impact handling itself.
struct MtToiRemovingListener : hkpCollisionListener {
    void contactPointAddedCallback(hkpContactPointAddedEvent&) override { removeOnce(); }
    void contactPointConfirmedCallback(hkpContactPointConfirmedEvent&) override { removeOnce(); }
    void removeOnce() {
        if (!fired.exchange(true))
            world->removeEntity(body);
    }
    hkpWorld* world = nullptr;
    hkpEntity* body = nullptr;
    std::atomic<bool> fired{false};
};

// Fast spheres hitting a wall and each other, every other one leaving the world from its first contact callback while
// impacts are handled and collided as jobs, with tasks of the default size and of one entry. The removed bodies'
// impacts go with them and the rest settle as in any run.
TEST_F(MultiThreadedToiTest, BodiesRemovedFromContactCallbacksDuringImpactsLeaveNothingBehind) {
    for (const MtToiRun& run : MT_TOI_RUNS) {
        for (int perTask : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << run.name << ", entries per task " << perTask);
            makeRunWorld(run);
            if (perTask > 0)
                world->maxEntriesPerToiCollideTask = perTask;
            addFixedBox(hkVector4(10.0f, 10.0f, 0.01f), hkVector4(0.0f, 0.0f, 0.0f));
            constexpr int N = 24;
            std::vector<hkpRigidBody*> spheres;
            std::vector<std::unique_ptr<MtToiRemovingListener>> listeners;
            for (int i = 0; i < N; ++i) {
                const hkReal x = 0.5f * float(i % 6) - 1.5f;
                const hkReal y = 0.5f * float(i / 6) - 1.0f;
                // Pairs of neighbours fly at the wall from both sides; every fourth also meets its twin head on.
                const hkReal z = (i % 2 ? 2.5f : -2.5f);
                const hkReal v = (i % 2 ? -200.0f : 200.0f);
                spheres.push_back(addSphere(0.1f, hkVector4(i % 4 == 3 ? x - 0.5f : x, y, z), hkVector4(0.0f, 0.0f, v),
                                            i % 3 == 0 ? MT_TOI_SIMPLE_QUALITY : MT_TOI_BULLET_QUALITY));
                if (i % 2 == 0) {
                    listeners.push_back(std::make_unique<MtToiRemovingListener>());
                    listeners.back()->world = world;
                    listeners.back()->body = spheres.back();
                    spheres.back()->addCollisionListener(listeners.back().get());
                }
            }
            for (int k = 0; k < 6; ++k)
                step(run);
            auto* sim = static_cast<hkpContinuousSimulation*>(world->simulation);
            EXPECT_GT(sim->toiCounter, 0);
            for (int i = 0; i < N; ++i) {
                if (i % 2 == 0)
                    EXPECT_EQ(nullptr, spheres[size_t(i)]->getWorld()) << i;
                else
                    EXPECT_EQ(world, spheres[size_t(i)]->getWorld()) << i;
            }
            for (const hkpTimeOfImpactEvent& event : sim->toiEvents) {
                EXPECT_EQ(world, event.entityA->getWorld());
                EXPECT_EQ(world, event.entityB->getWorld());
            }
            EXPECT_EQ(0, world->pendingOperationsCount);
            for (size_t l = 0; l < listeners.size(); ++l)
                spheres[2 * l]->removeCollisionListener(listeners[l].get());
        }
    }
}

// A world let go right after a step that left an impact waiting for the next frame: its queue and the pair's contact
// manager go together, and the job queue and pool serve the next world.
TEST_F(MultiThreadedToiTest, WorldLetGoWithAnImpactWaitingLeavesTheQueueAndPoolUsable) {
    for (const MtToiRun& run : MT_TOI_RUNS) {
        if (!run.jobs)
            continue;
        SCOPED_TRACE(run.name);
        makeRunWorld(run);
        hkpRigidBody* a = addMovingBox(hkVector4(0.0f, 0.0f, 0.0f), hkpMotion::MOTION_BOX_INERTIA);
        hkpRigidBody* b = addMovingBox(hkVector4(1.02f, 0.0f, 0.0f), hkpMotion::MOTION_BOX_INERTIA);
        step(run);
        hkpAgentNnEntry* entry = hkpAgentNnMachineFindAgent(a->getCollidableRw(), b->getCollidableRw());
        ASSERT_NE(nullptr, entry);
        auto* sim = static_cast<hkpMultiThreadedSimulation*>(world->simulation);
        queueImpactAtNextFrame(sim, a, entry);
        step(run);
        ASSERT_EQ(1, sim->toiEvents.getSize());
        world->removeReference();
        world = nullptr;

        hkpWorldCinfo info;
        setDefaults(info);
        info.simulationType = hkpWorldCinfo::SIMULATION_MULTITHREADED;
        makeWorld(info);
        hkpRigidBody* sphere =
            addSphere(0.05f, hkVector4(0.0f, 0.0f, 2.5f), hkVector4(0.0f, 0.0f, -200.0f), MT_TOI_SIMPLE_QUALITY);
        addFixedBox(hkVector4(5.0f, 5.0f, 0.01f), hkVector4(0.0f, 0.0f, 0.0f));
        step(run);
        EXPECT_GT(sphere->getTransform().getTranslation()(2), 0.0f);
    }
}

// Counts the rounds the step starts on it.
class MtToiCountingPool : public WorkerThreadPool {
public:
    MtToiCountingPool(hkMemory* memory, int workers) : WorkerThreadPool(memory, workers) {}
    void processAllJobs(hkJobQueue* queue, int jobKind) override {
        ++rounds;
        WorkerThreadPool::processAllJobs(queue, jobKind);
    }
    int rounds = 0;
};

// The pool is woken only when it has work: a step with nothing active takes no round of the pool, a step without
// impacts one, a step with an impact two, and the impact ends as in any run.
TEST_F(MultiThreadedToiTest, PoolIsWokenOnlyWhenItHasWork) {
    makeRunWorld(MT_TOI_RUNS[1]);
    addFixedBox(hkVector4(5.0f, 5.0f, 0.01f), hkVector4(0.0f, 0.0f, 0.0f));
    hkpRigidBody* sphere =
        addSphere(0.05f, hkVector4(0.0f, 0.0f, 4.0f), hkVector4(0.0f, 0.0f, -120.0f), MT_TOI_SIMPLE_QUALITY);
    MtToiCountingPool counting(m_pool, 2);
    auto* sim = static_cast<hkpContinuousSimulation*>(world->simulation);
    world->stepMultithreaded(queue.get(), &counting, STEP);
    EXPECT_EQ(0, sim->toiCounter) << "still short of the wall";
    EXPECT_EQ(1, counting.rounds);
    world->stepMultithreaded(queue.get(), &counting, STEP);
    EXPECT_EQ(1, sim->toiCounter);
    EXPECT_EQ(3, counting.rounds);
    EXPECT_GT(sphere->getTransform().getTranslation()(2), 0.0f);
    EXPECT_EQ(0, sim->entitiesNeedingPsiCollisionDetection.getSize());
    // Gone: nothing is left to step.
    world->removeEntity(sphere);
    world->stepMultithreaded(queue.get(), &counting, STEP);
    EXPECT_TRUE(world->getActiveSimulationIslands().isEmpty());
    EXPECT_EQ(3, counting.rounds);
}

// The converging ring stepped as jobs: the bodies an impact moves are collided as narrow-phase jobs, or on the calling
// thread when there are no jobs to run them, and a pair whose islands still wait for their merge must wait with them
// as in the continuous step, not merge the islands from inside a collision of one of them.
TEST_F(MultiThreadedToiTest, SpheresMeetingAtOnePointAsJobsNeverOverlapAndKeepTheirMomentum) {
    const MtToiRun runs[] = {
        {"jobs on 1 thread", true, -1}, {"jobs on 2 threads", true, 1}, {"jobs on 4 threads", true, 3}};
    for (const MtToiRun& run : runs) {
        for (const ConvergingRingCase& ring : convergingRings) {
            SCOPED_TRACE(::testing::Message() << run.name << ", " << ring.name);
            makeRunWorld(run);
            convergeRing(*this, ring, [&] {
                step(run);
                return static_cast<hkpStepResult>(world->simulation->previousStepResult);
            });
        }
    }
}

} // namespace
