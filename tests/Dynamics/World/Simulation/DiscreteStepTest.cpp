// The world's discrete step: its spans and clocks, the listeners it runs, the deactivation tags, island sleep
// requests, and memory shortages before integrating and while colliding. Free fall is one of the physical scenes.
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Phantom/hkpSimpleShapePhantom.h"
#include "Dynamics/World/Listener/hkpWorldPostCollideListener.h"
#include "Dynamics/World/Listener/hkpWorldPostIntegrateListener.h"
#include "Dynamics/World/Listener/hkpWorldPostSimulationListener.h"
#include "Dynamics/World/Simulation/hkpSimulation.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Solver/hkpSolver.h"
#include "constraints/Solver/hkpSolverSetup.h"
#include "support/PhysicsTestContext.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

struct DiscreteStepListeners : hkpWorldPostIntegrateListener,
                               hkpWorldPostCollideListener,
                               hkpWorldPostSimulationListener {
    void postIntegrateCallback(hkpWorld*, const hkpStepInfo& stepInfo) override { integrated.push_back(stepInfo); }
    void postCollideCallback(hkpWorld*, const hkpStepInfo&) override { ++collided; }
    void postSimulationCallback(hkpWorld* world) override {
        ++simulated;
        timesAtPsi += world->getCurrentTime() == world->getCurrentPsiTime();
    }
    void attach(hkpWorld* world) {
        world->addWorldPostIntegrateListener(this);
        world->addWorldPostCollideListener(this);
        world->addWorldPostSimulationListener(this);
    }
    void detach(hkpWorld* world) {
        world->removeWorldPostIntegrateListener(this);
        world->removeWorldPostCollideListener(this);
        world->removeWorldPostSimulationListener(this);
    }
    std::vector<hkpStepInfo> integrated;
    int collided = 0;
    int simulated = 0;
    int timesAtPsi = 0;
};

class DiscreteStepTest : public PhysicsTestContext {
protected:
    void TearDown() override {
        if (world)
            listeners.detach(world);
        m_pool->setSoftLimit(0);
        PhysicsTestContext::TearDown();
    }
    void attach() { listeners.attach(world); }
    // The pool answers that no memory is left while short is true.
    void setMemoryShort(bool isShort) { m_pool->setSoftLimit(isShort ? 1u : 0u); }

    DiscreteStepListeners listeners;
};

TEST_F(DiscreteStepTest, StepsSpanFromTheWorldStartAndShowThePsiTime) {
    makeWorld();
    addSphere(0.5f, 1.0f, hkVector4(0.0f, 100.0f, 0.0f));
    attach();
    ASSERT_TRUE(step(10));
    ASSERT_EQ(10u, listeners.integrated.size());
    EXPECT_EQ(33.0f, listeners.integrated[0].startTime);
    EXPECT_EQ(33.0f + STEP, listeners.integrated[0].endTime);
    for (std::size_t i = 1; i < listeners.integrated.size(); ++i)
        EXPECT_EQ(listeners.integrated[i - 1].endTime, listeners.integrated[i].startTime) << i;
    EXPECT_EQ(10, listeners.collided);
    EXPECT_EQ(10, listeners.simulated);
    EXPECT_EQ(10, listeners.timesAtPsi) << "without a frame marker the shown time is the step's end";
}

TEST_F(DiscreteStepTest, WorldWithoutActiveIslandsOnlyMovesItsClocks) {
    makeWorld();
    attach();
    ASSERT_TRUE(step(2));
    EXPECT_EQ(2u, listeners.integrated.size());
    EXPECT_EQ(2, listeners.collided);
    EXPECT_EQ(2, listeners.simulated);
    EXPECT_EQ(listeners.integrated[1].endTime, world->getCurrentPsiTime());
}

// Element 0 of the select flags runs 0, 1, 3, 2 changing after every 4th integrate; element 1 flips every 16th.
TEST_F(DiscreteStepTest, DeactivationTagsCycle) {
    makeWorld();
    const hkpSolverInfo& info = world->solverInfo;
    ASSERT_EQ(0, info.deactivationFrameCounter);
    ASSERT_EQ(0, info.deactivationSelectFlags[0]);
    ASSERT_EQ(0, info.deactivationSelectFlags[1]);
    const int element0[4] = {0, 1, 3, 2};
    for (int k = 1; k <= 40; ++k) {
        world->integrate(STEP);
        EXPECT_EQ(element0[(k / 4) % 4], info.deactivationSelectFlags[0]) << k;
        EXPECT_EQ((k / 16) % 2, info.deactivationSelectFlags[1]) << k;
    }
}

// A resting island asks to sleep only when the world wants deactivation, and the request is carried out at the
// next integrate: until then the island stays in the active list.
TEST_F(DiscreteStepTest, RestingIslandIsMarkedInactiveOnlyWhenTheWorldWantsIt) {
    for (const bool wanted : {true, false}) {
        SCOPED_TRACE(wanted);
        hkpWorldCinfo info;
        setGameSettings(info);
        info.gravity.setZero4();
        info.enableDeactivation = wanted;
        makeWorld(info);
        hkpRigidBody* body = addSphere(0.5f, 1.0f, hkVector4(0.0f, 0.0f, 0.0f));
        hkpSimulationIsland* island = body->getSimulationIsland();
        int markedAt = -1;
        for (int k = 1; k <= 200 && markedAt < 0; ++k) {
            world->integrate(STEP);
            if (!island->wantsActive)
                markedAt = k;
        }
        if (!wanted) {
            EXPECT_EQ(-1, markedAt);
            EXPECT_TRUE(body->isActive());
            continue;
        }
        ASSERT_GT(markedAt, 0);
        EXPECT_TRUE(island->isInActiveListFlag()) << "only marked at " << markedAt;
        world->integrate(STEP);
        EXPECT_FALSE(body->isActive());
    }
}

// An integrate that cannot have its solver buffer moves nothing; the next step with memory runs every phase.
TEST_F(DiscreteStepTest, FailedIntegrateCheckChangesNothing) {
    makeWorld();
    hkpRigidBody* ball = addSphere(0.5f, 1.0f, hkVector4(0.0f, 10.0f, 0.0f));
    attach();
    std::vector<hkVector4> tinyArea(4);
    m_threadMemory->setStackArea(tinyArea.data(), int(tinyArea.size() * sizeof(hkVector4)));
    setMemoryShort(true);
    const hkMotionState before = ball->getMotion()->motionState;
    const hkReal psi = world->getCurrentPsiTime();
    EXPECT_EQ(HK_STEP_RESULT_MEMORY_FAILURE_BEFORE_INTEGRATION, world->stepDeltaTime(STEP));
    EXPECT_EQ(0, std::memcmp(&before, &ball->getMotion()->motionState, sizeof(before)));
    EXPECT_EQ(0.0f, ball->getMotion()->getLinearVelocity()(1));
    EXPECT_EQ(psi, world->getCurrentPsiTime());
    EXPECT_TRUE(ball->isActive());
    EXPECT_TRUE(listeners.integrated.empty());

    setMemoryShort(false);
    installStackArea();
    EXPECT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP));
    EXPECT_EQ(1u, listeners.integrated.size());
    EXPECT_EQ(1, listeners.collided);
    EXPECT_EQ(psi + STEP, world->getCurrentPsiTime());
    EXPECT_LT(ball->getMotion()->getLinearVelocity()(1), 0.0f);
}

// A constrained island whose solver frame the system refuses, though the pool promised it: with a stack area too small
// the step gives its out-of-memory result before anything moves; with none at all the solve itself finds the frame
// missing and leaves the island where it is. Either way the next step with memory runs as usual.
TEST_F(DiscreteStepTest, ASolverFrameTheSystemRefusesLeavesTheIslandUnmoved) {
    for (const bool tinyStackArea : {true, false}) {
        SCOPED_TRACE(tinyStackArea ? "tiny stack area" : "no stack area");
        // A chain of 80 spheres: its frames are past the pool's largest block, so they come from the system.
        makeWorld();
        std::vector<hkpRigidBody*> chain;
        for (int i = 0; i < 80; ++i)
            chain.push_back(addSphere(0.5f, 1.0f, hkVector4(float(i), 10.0f, 0.0f)));
        for (int i = 0; i + 1 < 80; ++i) {
            auto* data = new hkpBallAndSocketConstraintData();
            data->setInWorldSpace(chain[i]->getTransform(), chain[i + 1]->getTransform(),
                                  hkVector4(float(i) + 0.5f, 10.0f, 0.0f));
            world->createAndAddConstraintInstance(chain[i], chain[i + 1], data)->removeReference();
            data->removeReference();
        }
        ASSERT_TRUE(step());
        hkpRigidBody* a = chain[0];

        std::vector<hkVector4> tinyArea(4);
        if (tinyStackArea)
            m_threadMemory->setStackArea(tinyArea.data(), int(tinyArea.size() * sizeof(hkVector4)));
        else
            m_threadMemory->setStackArea(nullptr, 0);
        const hkMotionState before = a->getMotion()->motionState;
        RecordingSystemAllocator::failures = 1 << 20;
        const hkpStepResult result = world->stepDeltaTime(STEP);
        RecordingSystemAllocator::failures = 0;
        if (tinyStackArea) {
            EXPECT_EQ(HK_STEP_RESULT_MEMORY_FAILURE_BEFORE_INTEGRATION, result);
        } else {
            bool reported = false;
            for (const RecordingError::Report& r : reports())
                reported = reported || r.id == hkUint32(HK_SOLVER_OUT_OF_STACK_MEMORY_ERROR);
            EXPECT_TRUE(reported);
        }
        EXPECT_EQ(0, std::memcmp(&before, &a->getMotion()->motionState, sizeof(before)));

        hkMemory::getInstancePtr()->memoryState = hkMemory::MEMORY_STATE_OK;
        installStackArea();
        EXPECT_TRUE(step(2));
        EXPECT_LT(a->getTransform().getTranslation()(1), 10.0f);
    }
}

// A collide that runs short (a new pair finds no memory for its agent) is repeated, without integrating again, until
// memory is back; the failed step's time is then made up once, and every later step succeeds.
TEST_F(DiscreteStepTest, FailedCollideIsRetriedUntilMemoryIsBack) {
    makeWorld();
    addBox(hkVector4(5.0f, 0.5f, 5.0f), 0.0f, hkVector4(0.0f, 0.0f, 0.0f), hkpMotion::MOTION_FIXED);
    // Half a metre above the box, closing by 0.83 m in the first step: the pair begins in that step's collide.
    hkpRigidBody* ball = addSphere(0.5f, 1.0f, hkVector4(0.0f, 1.5f, 0.0f));
    ball->setLinearVelocity(hkVector4(0.0f, -200.0f, 0.0f));
    attach();
    const hkReal psi = world->getCurrentPsiTime();
    setMemoryShort(true);
    EXPECT_EQ(HK_STEP_RESULT_MEMORY_FAILURE_DURING_COLLIDE, world->stepDeltaTime(STEP));
    EXPECT_EQ(psi, world->getCurrentPsiTime());
    const hkMotionState afterIntegrate = ball->getMotion()->motionState;
    EXPECT_EQ(HK_STEP_RESULT_MEMORY_FAILURE_DURING_COLLIDE, world->stepDeltaTime(STEP)) << "still short";
    EXPECT_EQ(psi, world->getCurrentPsiTime());
    EXPECT_EQ(0, std::memcmp(&afterIntegrate, &ball->getMotion()->motionState, sizeof(afterIntegrate)));
    EXPECT_EQ(1u, listeners.integrated.size());

    setMemoryShort(false);
    EXPECT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP));
    EXPECT_EQ(psi + STEP, world->getCurrentPsiTime()) << "the failed step is made up once";
    EXPECT_EQ(1u, listeners.integrated.size()) << "the retry does not integrate";
    EXPECT_EQ(0, std::memcmp(&afterIntegrate.sweptTransform, &ball->getMotion()->motionState.sweptTransform,
                             sizeof(hkSweptTransform)));
    EXPECT_NE(0, ball->getCollidable()->collisionEntries.getSize()) << "the refused pair has its agent";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP)) << i;
    EXPECT_EQ(hkMemory::MEMORY_STATE_OK, hkMemory::getInstancePtr()->memoryState);
}

// A body moved onto the floor and recollided while memory is short overlaps the floor in the broad phase but gets
// no agent; the broad phase will not report that pair again, so the next collide must bring the agent back itself.
TEST_F(DiscreteStepTest, PairRefusedOutsideAStepGetsItsAgentAtTheNextCollide) {
    makeWorld();
    addBox(hkVector4(5.0f, 0.5f, 5.0f), 0.0f, hkVector4(0.0f, 0.0f, 0.0f), hkpMotion::MOTION_FIXED);
    hkpRigidBody* ball = addSphere(0.5f, 1.0f, hkVector4(0.0f, 20.0f, 0.0f));
    ball->setPosition(hkVector4(0.0f, 1.0f, 0.0f));
    hkpEntity* moved = ball;
    hkpInvalidateEntityAabbs(&moved, 1); // the recollision gives it a box where it is now
    setMemoryShort(true);
    world->recollideEntities(&moved, 1);
    ASSERT_EQ(0, ball->getCollidable()->collisionEntries.getSize());
    ASSERT_EQ(hkMemory::MEMORY_STATE_OUT_OF_MEMORY, hkMemory::getInstancePtr()->memoryState);
    setMemoryShort(false);
    EXPECT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(STEP));
    EXPECT_EQ(1, ball->getCollidable()->collisionEntries.getSize());
    EXPECT_EQ(hkMemory::MEMORY_STATE_OK, hkMemory::getInstancePtr()->memoryState);
}

// Reintegration moves a body on from where it is at the shown time to the end of the step at its new velocity.
TEST_F(DiscreteStepTest, ReintegrationIntegratesFromTheShownTimeToTheStepEnd) {
    hkpWorldCinfo info;
    setGameSettings(info);
    info.gravity.setZero4();
    makeWorld(info);
    hkpRigidBody* ball = addSphere(0.5f, 1.0f, hkVector4(0.0f, 10.0f, 0.0f));
    world->setFrameTimeMarker(0.5f * STEP);
    ASSERT_TRUE(step());
    const hkReal shown = world->getCurrentTime();
    const hkReal psi = world->getCurrentPsiTime();
    ASSERT_LT(shown, psi);
    ball->setLinearVelocity(hkVector4(3.0f, 0.0f, 0.0f));
    const hkReal x0 = ball->getMotion()->getCenterOfMassInWorld()(0);
    hkpEntity* entities[] = {ball};
    world->reintegrateAndRecollideEntities(entities, 1, hkpWorld::RR_MODE_REINTEGRATE);
    EXPECT_NEAR(x0 + 3.0f * (psi - shown), ball->getMotion()->getCenterOfMassInWorld()(0), 1e-5f);
    EXPECT_EQ(shown, ball->getMotion()->motionState.sweptTransform.centerOfMass0(3)) << "the step now starts there";
}

// The step's narrow phase gives the pair contact points that the next solve uses: a sphere dropped on a fixed box
// stays on it instead of falling through.
TEST_F(DiscreteStepTest, SphereDroppedOnFixedBoxStaysOnIt) {
    makeWorld();
    addBox(hkVector4(5.0f, 0.5f, 5.0f), 0.0f, hkVector4(0.0f, 0.0f, 0.0f), hkpMotion::MOTION_FIXED);
    hkpRigidBody* ball = addSphere(0.5f, 1.0f, hkVector4(0.0f, 2.0f, 0.0f));
    ASSERT_TRUE(frames(30)); // lands after 33 steps
    const hkVector4& centre = ball->getMotion()->getCenterOfMassInWorld();
    EXPECT_NEAR(1.0f, centre(1), 0.05f) << "rests on the box's top face";
    EXPECT_NEAR(0.0f, ball->getMotion()->getLinearVelocity()(1), 0.01f);
}

// A velocity that fails once (here NaN, given straight to the motion) is replaced for that solve only: the pair's
// stored friction drifts are the next solve's targets, so a failed value kept there would fail every later solve.
TEST_F(DiscreteStepTest, FailedVelocityDoesNotCarryIntoLaterSolves) {
    const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN();
    for (const bool box : {false, true}) {
        SCOPED_TRACE(box ? "box" : "sphere");
        makeWorld();
        addBox(hkVector4(5.0f, 0.5f, 5.0f), 0.0f, hkVector4(0.0f, 0.0f, 0.0f), hkpMotion::MOTION_FIXED);
        hkpRigidBody* body = box ? addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(0.0f, 1.0f, 0.0f))
                                 : addSphere(0.5f, 1.0f, hkVector4(0.0f, 1.0f, 0.0f));
        ASSERT_TRUE(frames(1));
        ASSERT_TRUE(body->isActive());
        body->getMotion()->linearVelocity.set(0.0f, nan, 0.0f);
        ASSERT_TRUE(step());
        m_error.reports.clear();
        ASSERT_TRUE(frames(2));
        int replaced = 0;
        for (const RecordingError::Report& r : m_error.reports)
            replaced += r.id == hkUint32(HK_SOLVER_VELOCITY_REPLACED_WARNING);
        EXPECT_EQ(0, replaced);
        EXPECT_TRUE(body->getMotion()->getLinearVelocity().isOk3());
    }
}

// Every listener that a step calls may add a body; those called while the step holds the world's operations back
// have theirs queued, and the body must still be in the world when the step returns.
struct DiscreteStepAddingListener : hkpWorldPostIntegrateListener,
                                    hkpIslandPostIntegrateListener,
                                    hkpWorldPostCollideListener,
                                    hkpIslandPostCollideListener,
                                    hkpWorldPostSimulationListener {
    enum Kind { WORLD_INTEGRATE, ISLAND_INTEGRATE, WORLD_COLLIDE, ISLAND_COLLIDE, WORLD_SIMULATION };
    void add(Kind k, hkpWorld* world) {
        if (k == kind && pending) {
            queued = world->addEntity(pending) == nullptr;
            pending = nullptr;
        }
    }
    void postIntegrateCallback(hkpWorld* w, const hkpStepInfo&) override { add(WORLD_INTEGRATE, w); }
    void postIntegrateCallback(hkpSimulationIsland* i, const hkpStepInfo&) override { add(ISLAND_INTEGRATE, i->world); }
    void postCollideCallback(hkpWorld* w, const hkpStepInfo&) override { add(WORLD_COLLIDE, w); }
    void postCollideCallback(hkpSimulationIsland* i, const hkpStepInfo&) override { add(ISLAND_COLLIDE, i->world); }
    void postSimulationCallback(hkpWorld* w) override { add(WORLD_SIMULATION, w); }
    Kind kind = WORLD_INTEGRATE;
    hkpEntity* pending = nullptr;
    bool queued = false;
};

TEST_F(DiscreteStepTest, EntityAddedFromAListenerIsInTheWorldWhenTheStepReturns) {
    using L = DiscreteStepAddingListener;
    for (const L::Kind kind :
         {L::WORLD_INTEGRATE, L::ISLAND_INTEGRATE, L::WORLD_COLLIDE, L::ISLAND_COLLIDE, L::WORLD_SIMULATION}) {
        SCOPED_TRACE(int(kind));
        makeWorld();
        addSphere(0.5f, 1.0f, hkVector4(0.0f, 10.0f, 0.0f)); // an active island for the island listeners
        hkpRigidBody* late = addSphere(0.5f, 1.0f, hkVector4(5.0f, 10.0f, 0.0f));
        world->removeEntity(late);
        L listener;
        listener.kind = kind;
        listener.pending = late;
        world->addWorldPostIntegrateListener(&listener);
        world->addIslandPostIntegrateListener(&listener);
        world->addWorldPostCollideListener(&listener);
        world->addIslandPostCollideListener(&listener);
        world->addWorldPostSimulationListener(&listener);
        ASSERT_TRUE(step());
        EXPECT_EQ(nullptr, listener.pending) << "the listener ran";
        EXPECT_EQ(kind == L::ISLAND_INTEGRATE || kind == L::ISLAND_COLLIDE, listener.queued);
        EXPECT_EQ(world, late->getWorld());
        EXPECT_NE(nullptr, late->getSimulationIsland());
        world->removeWorldPostIntegrateListener(&listener);
        world->removeIslandPostIntegrateListener(&listener);
        world->removeWorldPostCollideListener(&listener);
        world->removeIslandPostCollideListener(&listener);
        world->removeWorldPostSimulationListener(&listener);
    }
}

// While actions run only phantom changes go through at once; an entity an action removes stays in the world until
// the actions are done.
class DiscreteStepRemovingAction : public hkpAction {
public:
    DiscreteStepRemovingAction(hkpEntity* owner, hkpEntity* entity, hkpPhantom* phantom)
        : m_owner(owner), m_entity(entity), m_phantom(phantom) {}
    void applyAction(const hkpStepInfo&) override {
        if (!m_phantom)
            return;
        world->removePhantom(m_phantom);
        phantomWorldAfterRemoval = m_phantom->getWorld();
        world->removeEntity(m_entity);
        entityWorldAfterRemoval = m_entity->getWorld();
        m_phantom = nullptr;
    }
    void getEntities(hkArray<hkpEntity*>& out) override { out.pushBack(m_owner); }
    const hkpWorld* phantomWorldAfterRemoval = nullptr;
    const hkpWorld* entityWorldAfterRemoval = nullptr;

private:
    hkpEntity* m_owner;
    hkpEntity* m_entity;
    hkpPhantom* m_phantom;
};

TEST_F(DiscreteStepTest, ActionRemovesAPhantomAtOnceAndQueuesAnEntity) {
    makeWorld();
    hkpRigidBody* owner = addSphere(0.5f, 1.0f, hkVector4(0.0f, 10.0f, 0.0f));
    hkpRigidBody* removed = addSphere(0.5f, 1.0f, hkVector4(5.0f, 10.0f, 0.0f));
    hkpSphereShape* shape = new hkpSphereShape(1.0f);
    hkTransform pose;
    pose.setIdentity();
    auto* phantom = new hkpSimpleShapePhantom(shape, pose);
    world->addPhantom(phantom);
    auto* action = new DiscreteStepRemovingAction(owner, removed, phantom);
    world->addAction(action);
    ASSERT_TRUE(step());
    EXPECT_EQ(nullptr, action->phantomWorldAfterRemoval) << "the phantom left during the action";
    EXPECT_EQ(world, action->entityWorldAfterRemoval) << "the entity waited for the actions to end";
    EXPECT_EQ(nullptr, removed->getWorld()) << "and left before the step returned";
    EXPECT_EQ(0, world->getPhantoms().getSize());
    world->removeAction(action);
    action->removeReference();
    phantom->removeReference();
    shape->removeReference();
}
