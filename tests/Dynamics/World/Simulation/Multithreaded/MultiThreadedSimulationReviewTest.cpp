// Multithreaded steps of degenerate and changing worlds: empty, fixed only, tiny with many threads, bodies and
// constraints removed between steps, the setting changed between steps, bodies added from callbacks on the job
// threads, phantom and border pairs from many islands, a queue and pool that outlive their world, and a pair's
// queued impact when the jobs' broad phase takes its agent away.
#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Common/Base/Object/hkReferencedObjectLock.h"
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Entity/hkpEntityListener.h"
#include "Dynamics/Phantom/hkpAabbPhantom.h"
#include "Dynamics/World/Simulation/Multithreaded/hkpMultiThreadedSimulation.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "support/PhysicsTestContext.h"
#include "support/WorkerThreadPool.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace {

class MtReviewStepper {
public:
    MtReviewStepper(hkMemory* memory, int workers) : queue(hkJobQueue::Cinfo{}) {
        hkpWorld::registerWithJobQueue(&queue);
        if (workers >= 0)
            pool = std::make_unique<WorkerThreadPool>(memory, workers);
    }
    void step(hkpWorld* world, hkReal dt, int steps = 1) {
        for (int i = 0; i < steps; ++i)
            world->stepMultithreaded(&queue, pool.get(), dt);
    }

    hkJobQueue queue;
    std::unique_ptr<WorkerThreadPool> pool;
};

class MultiThreadedSimulationReviewTest : public PhysicsTestContext {
protected:
    // As hkBaseSystem::init makes it: operations queued from the job threads go through the reference lock.
    void SetUp() override {
        PhysicsTestContext::SetUp();
        hkReferencedObject::setLockModeAndCreateLock(hkReferencedObject::LOCK_MODE_AUTO);
    }
    void TearDown() override {
        // The lock lives in the test's pool: it goes first.
        hkReferencedObjectLock::replaceInstance(nullptr);
        PhysicsTestContext::TearDown();
    }
    hkpWorld* makeMtWorld() {
        hkpWorldCinfo info;
        setGameSettings(info);
        info.simulationType = hkpWorldCinfo::SIMULATION_MULTITHREADED;
        info.minDesiredIslandSize = 0; // each loose body in an island of its own
        return makeWorld(info);
    }
    hkpMultiThreadedSimulation* simulation() const {
        return static_cast<hkpMultiThreadedSimulation*>(world->simulation);
    }
    hkpRigidBody* addFloor() {
        return addBox(hkVector4(50.0f, 0.5f, 50.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED);
    }
    hkpConstraintInstance* join(hkpRigidBody* a, hkpRigidBody* b) {
        hkVector4 pivot = a->getTransform().getTranslation();
        pivot.add4(b->getTransform().getTranslation());
        pivot.mul4(0.5f);
        auto* data = new hkpBallAndSocketConstraintData();
        data->setInWorldSpace(a->getTransform(), b->getTransform(), pivot);
        hkpConstraintInstance* c = world->createAndAddConstraintInstance(a, b, data);
        data->removeReference();
        return c;
    }
    void expectWorldAtRest(hkReal start, int steps) {
        EXPECT_NEAR(start + hkReal(steps) * STEP, world->getCurrentPsiTime(), 1e-3f);
        EXPECT_EQ(0, world->criticalOperationsLockCount);
        EXPECT_EQ(0, world->isLocked);
        EXPECT_FALSE(simulation()->collectInterIslandPairs);
    }
};

struct MtReviewDegenerateCase {
    const char* name;
    int workers; // -1: no pool at all
    int boxes;
    bool floor;
};

class MultiThreadedDegenerateWorldTest : public MultiThreadedSimulationReviewTest,
                                         public ::testing::WithParamInterface<MtReviewDegenerateCase> {};

TEST_P(MultiThreadedDegenerateWorldTest, StepsEndSoundly) {
    const MtReviewDegenerateCase& c = GetParam();
    makeMtWorld();
    if (c.floor)
        addFloor();
    for (int i = 0; i < c.boxes; ++i)
        addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(1.5f * float(i), 0.6f, 0.0f));
    MtReviewStepper stepper(m_pool, c.workers);
    const hkReal start = world->getCurrentPsiTime();
    stepper.step(world, STEP, 40);
    expectWorldAtRest(start, 40);
    for (hkpRigidBody* body : m_bodies) {
        const hkVector4& p = body->getTransform().getTranslation();
        EXPECT_TRUE(std::isfinite(p(0)) && std::isfinite(p(1)) && std::isfinite(p(2)));
        EXPECT_GT(p(1), -0.6f);
    }
}

INSTANTIATE_TEST_SUITE_P(Worlds, MultiThreadedDegenerateWorldTest,
                         ::testing::Values(MtReviewDegenerateCase{"Empty", 2, 0, false},
                                           MtReviewDegenerateCase{"FixedOnly", 2, 0, true},
                                           MtReviewDegenerateCase{"OneBoxSevenWorkers", 7, 1, true},
                                           MtReviewDegenerateCase{"PoolOfNoWorkers", 0, 3, true},
                                           MtReviewDegenerateCase{"NoPool", -1, 3, true}),
                         [](const ::testing::TestParamInfo<MtReviewDegenerateCase>& info) { return info.param.name; });

// A chain of boxes on the floor, big enough to be solved by several jobs at the low setting: bodies and joints
// removed between steps, the setting flipped between the island's two ways of being solved.
TEST_F(MultiThreadedSimulationReviewTest, RemovalsAndSettingChangesBetweenSteps) {
    makeMtWorld();
    addFloor();
    std::vector<hkpRigidBody*> boxes;
    for (int i = 0; i < 24; ++i)
        boxes.push_back(
            addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(1.2f * float(i % 6), 0.6f, 1.2f * float(i / 6))));
    std::vector<hkpConstraintInstance*> joints;
    for (int i = 0; i + 1 < 24; ++i)
        joints.push_back(join(boxes[i], boxes[i + 1]));
    // Loose boxes of islands of their own land on the chain while its removed joints split it.
    for (int i = 0; i < 12; ++i)
        addBox(hkVector4(0.4f, 0.4f, 0.4f), 1.0f,
               hkVector4(1.2f * float(i % 6) + 0.3f, 2.0f, 1.2f * float(i / 6) + 0.3f));
    MtReviewStepper stepper(m_pool, 3);
    const hkReal start = world->getCurrentPsiTime();
    int steps = 0;
    for (int round = 0; round < 12; ++round) {
        hkpMultithreadConfig config;
        config.m_value = round % 2 ? 2 : 1000;
        world->setMultithreadConfig(config);
        stepper.step(world, STEP, 3);
        steps += 3;
        if (round % 3 == 0 && !joints.empty()) {
            world->removeConstraint(joints.back());
            joints.back()->removeReference();
            joints.pop_back();
        }
        if (round % 3 == 1) {
            world->removeEntity(boxes.back());
            boxes.pop_back();
        }
    }
    expectWorldAtRest(start, steps);
    for (hkpConstraintInstance* joint : joints)
        joint->removeReference();
}

// Adds a box to the world from its first contact point, on whichever thread the pair's narrow phase runs.
struct MtReviewAddingListener : hkpCollisionListener {
    void contactPointAddedCallback(hkpContactPointAddedEvent&) override {
        if (fired.exchange(true))
            return;
        world->addEntity(toAdd);
    }
    hkpWorld* world = nullptr;
    hkpRigidBody* toAdd = nullptr;
    std::atomic<bool> fired{false};
};

TEST_F(MultiThreadedSimulationReviewTest, EntitiesAddedFromContactCallbacksOnJobThreadsJoinTheWorld) {
    makeMtWorld();
    addFloor();
    constexpr int N = 16;
    std::vector<std::unique_ptr<MtReviewAddingListener>> listeners;
    std::vector<hkpRigidBody*> added;
    std::vector<hkpRigidBody*> boxes;
    for (int i = 0; i < N; ++i) {
        hkpRigidBody* box = addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(3.0f * float(i) - 24.0f, 0.55f, 0.0f));
        boxes.push_back(box);
        // Bodies made outside the world: the listener adds them.
        hkpMassProperties mp;
        hkpInertiaTensorComputer::computeBoxVolumeMassProperties(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, mp);
        hkpRigidBodyCinfo info;
        info.shape = m_shapes.back();
        info.setMassProperties(mp);
        info.position.set(3.0f * float(i) - 24.0f, 5.0f, 10.0f);
        info.motionType = hkpMotion::MOTION_BOX_INERTIA;
        added.push_back(new hkpRigidBody(info));
        m_bodies.push_back(added.back());
        listeners.push_back(std::make_unique<MtReviewAddingListener>());
        listeners.back()->world = world;
        listeners.back()->toAdd = added.back();
        box->addCollisionListener(listeners.back().get());
    }
    MtReviewStepper stepper(m_pool, 3);
    stepper.step(world, STEP, 4);
    for (int i = 0; i < N; ++i) {
        EXPECT_TRUE(listeners[size_t(i)]->fired.load());
        EXPECT_EQ(world, added[size_t(i)]->getWorld()) << i;
    }
    EXPECT_EQ(0, world->pendingOperationsCount);
    for (int i = 0; i < N; ++i)
        boxes[size_t(i)]->removeCollisionListener(listeners[size_t(i)].get());
}

// Bodies falling through a phantom and out of the world's broad phase, which removes them: the phantom's overlaps
// and the border's removals come from several islands' broad-phase jobs.
TEST_F(MultiThreadedSimulationReviewTest, PhantomAndBorderPairsFromManyIslands) {
    hkpWorldCinfo info;
    setGameSettings(info);
    info.simulationType = hkpWorldCinfo::SIMULATION_MULTITHREADED;
    info.borderReaction = hkpWorldCinfo::BORDER_REMOVE_ENTITY;
    info.setBroadPhaseWorldSize(200.0f);
    makeWorld(info);
    hkAabb box;
    box.min.set(-60.0f, -20.0f, -60.0f);
    box.max.set(60.0f, -10.0f, 60.0f);
    auto* phantom = new hkpAabbPhantom(box);
    world->addPhantom(phantom);
    std::vector<hkpRigidBody*> boxes;
    for (int i = 0; i < 64; ++i)
        boxes.push_back(
            addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f,
                   hkVector4(3.0f * float(i % 8) - 12.0f, 10.0f + float(i % 3), 3.0f * float(i / 8) - 12.0f)));
    MtReviewStepper stepper(m_pool, 3);
    for (int s = 0; s < 400; ++s)
        stepper.step(world, STEP);
    for (hkpRigidBody* b : boxes)
        EXPECT_EQ(nullptr, b->getWorld());
    EXPECT_EQ(0, phantom->getOverlappingCollidables().getSize());
    world->removePhantom(phantom);
    phantom->removeReference();
}

// The world goes right after its last step; the queue and the pool then serve a new one.
TEST_F(MultiThreadedSimulationReviewTest, QueueAndPoolOutliveTheirWorld) {
    MtReviewStepper stepper(m_pool, 3);
    for (int w = 0; w < 3; ++w) {
        makeMtWorld();
        addFloor();
        for (int i = 0; i < 10; ++i)
            addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(1.2f * float(i), 0.6f + float(i % 2), 0.0f));
        stepper.step(world, STEP, 5);
        world->removeReference();
        world = nullptr;
    }
}

// A continuous pair whose impact waits at the frame time, then moves out of its box overlap: the jobs' broad phase
// removes the agent on a worker thread, and its queued event must go with it, or the next time advance resolves an
// impact against a freed contact manager (seen by the sanitizer build).
class MultiThreadedToiRemovalTest : public ContinuousSimulationTestContext {};

TEST_F(MultiThreadedToiRemovalTest, PairLeavingItsOverlapInAJobTakesItsWaitingEvent) {
    hkpWorldCinfo info;
    setDefaults(info);
    info.simulationType = hkpWorldCinfo::SIMULATION_MULTITHREADED;
    makeWorld(info);
    hkpRigidBody* wall = addFixedBox(hkVector4(5.0f, 5.0f, 0.01f), hkVector4(0.0f, 0.0f, 0.0f));
    // Through the wall in one step, ending 0.04 behind it.
    hkpRigidBody* sphere = addSphere(0.05f, hkVector4(0.0f, 0.0f, 2.5f), hkVector4(0.0f, 0.0f, -156.0f), 6);
    hkpContinuousSimulation* sim = simulation();
    integrateAndCollide();
    ASSERT_EQ(1, sim->toiEvents.getSize());
    // Due halfway through the second step from now: the first leaves it queued.
    sim->toiEvents[0].time = sim->currentPsiTime + 1.5f * STEP;
    sim->advanceTime();
    ASSERT_EQ(1, sim->toiEvents.getSize());

    // Away from the wall, onward: the first step's swept box still reaches it (no new impact, the sphere leaves), the
    // second's does not, and the sphere's broad-phase job loses the pair before the event is due.
    sphere->setLinearVelocity(hkVector4(0.0f, 0.0f, -600.0f));
    MtReviewStepper stepper(m_pool, 2);
    stepper.step(world, STEP);
    ASSERT_NE(nullptr, hkpAgentNnMachineFindAgent(sphere->getCollidableRw(), wall->getCollidableRw()));
    ASSERT_EQ(1, sim->toiEvents.getSize());
    stepper.step(world, STEP);
    EXPECT_EQ(nullptr, hkpAgentNnMachineFindAgent(sphere->getCollidableRw(), wall->getCollidableRw()));
    EXPECT_EQ(0, sim->toiEvents.getSize());
    stepper.step(world, STEP, 3);
}

} // namespace
