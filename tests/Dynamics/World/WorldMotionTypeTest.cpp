// Motion-type changes of bodies in a world: a body entering or leaving the fixed island takes its constraints,
// actions and agents to the island that owns them afterwards, and a saved dynamic motion brings its mass back.
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/World/Listener/hkpWorldPostSimulationListener.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "support/IslandWorldTestContext.h"
#include "support/RecordingContactMgr.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace {

struct MotionTypeTestAction : hkpAction {
    void applyAction(const hkpStepInfo&) override {}
    void getEntities(hkArray<hkpEntity*>& out) override {
        for (hkpEntity* e : entities)
            out.pushBack(e);
    }
    std::vector<hkpEntity*> entities;
};

class MotionTypeTestJointData : public hkpConstraintData {
public:
    bool isValid() const override { return true; }
    ConstraintType getType() const override { return CONSTRAINT_TYPE_BALLANDSOCKET; }
    void getRuntimeInfo(bool, hkpConstraintRuntimeInfo& out) const override { out.sizeOfRuntime = 16; }
    void getConstraintInfo(hkpConstraintInfo& out) const override {
        out.sizeOfSchemas = 32;
        out.numSolverResults = 1;
        out.numSolverElemTemps = 1;
    }
};

// Adds a body when told that an entity moved, and notes what the world looked like then.
struct MotionTypeTestMovedListener : hkpWorldPostSimulationListener, hkpEntityListener {
    void postSimulationCallback(hkpWorld*) override {}
    void entityMovedCallback(hkpEntity* entity) override {
        movedWasFixed = entity->getMotion()->type == hkpMotion::MOTION_FIXED;
        entity->world->addEntity(toAdd);
        addedAtOnce = toAdd->world != nullptr;
    }
    void entitySetMotionTypeCallback(hkpEntity*) override { ++motionTypeCalls; }
    hkpEntity* toAdd = nullptr;
    bool movedWasFixed = false;
    bool addedAtOnce = true;
    int motionTypeCalls = 0;
};

// Accepts the pairs a test laid agents for and no others, and refuses any pair with a body of the motion type it is
// given.
class MotionTypeTestFilter : public hkpNullCollisionFilter {
public:
    using hkpNullCollisionFilter::isCollisionEnabled;
    hkBool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const override {
        for (const hkpCollidable* c : {&a, &b})
            if (hkpWorldAgentUtil::getOwnerEntity(static_cast<const hkpLinkedCollidable*>(c))->getMotion()->type ==
                refusedType)
                return false;
        return laid.count({std::min(&a, &b), std::max(&a, &b)}) != 0;
    }
    void allow(const hkpCollidable* a, const hkpCollidable* b) { laid.insert({std::min(a, b), std::max(a, b)}); }
    int refusedType = hkpMotion::MOTION_INVALID;
    std::set<std::pair<const hkpCollidable*, const hkpCollidable*>> laid;
};

// Notes which agents the fixed island holds when the body is reported moved.
struct MotionTypeTestFixedTrackListener : hkpWorldPostSimulationListener {
    void postSimulationCallback(hkpWorld*) override {}
    void entityMovedCallback(hkpEntity*) override { onMoved(); }
    std::function<void()> onMoved;
    std::vector<int> fixedAgents;
};

class WorldMotionTypeTest : public IslandWorldTestContext {
protected:
    void SetUp() override {
        IslandWorldTestContext::SetUp();
        filter = new MotionTypeTestFilter();
        world->setCollisionFilter(filter, false);
        filter->removeReference();
    }
    void TearDown() override {
        // Agents of two fixed bodies live in the fixed island, which the context does not clear.
        for (hkpWorld* w : m_worlds)
            hkpAgentNnMachineDestroyAll(w->fixedIsland->agentTrack, w->collisionDispatcher, *w->fixedIsland);
        IslandWorldTestContext::TearDown();
    }
    // An agent between the bodies, in the island of the first moving one.
    hkpAgentNnEntry* touch(hkpEntity* a, hkpEntity* b) {
        hkpSimulationIsland* island =
            hkpWorldAgentUtil::pickNonFixedIsland(a->getSimulationIsland(), b->getSimulationIsland());
        hkpLinkedCollidable* ca = a->getCollidableRw();
        hkpLinkedCollidable* cb = b->getCollidableRw();
        filter->allow(ca, cb);
        return hkpAgentNnMachineCreateAgent(island->agentTrack, ca, ca, cb, cb, 0, agentType, *world->collisionInput,
                                            &contactMgr);
    }
    // The island whose track holds the agent of the pair.
    hkpSimulationIsland* islandOfAgent(hkpEntity* a, hkpEntity* b) {
        hkpAgentNnEntry* entry = hkpAgentNnMachineFindAgent(a->getCollidable(), b->getCollidable());
        if (!entry)
            return nullptr;
        std::vector<hkpSimulationIsland*> all = {world->fixedIsland};
        for (auto* list : {&world->activeSimulationIslands, &world->inactiveSimulationIslands})
            for (hkpSimulationIsland* island : *list)
                all.push_back(island);
        for (hkpSimulationIsland* island : all)
            if (hkpAgentNnMachineIsEntryOnTrack(island->agentTrack, entry))
                return island;
        return nullptr;
    }
    static std::vector<int> serialsOf(hkpSimulationIsland* island) {
        std::vector<int> out;
        hkpAgentNnMachineForEachEntry(island->agentTrack, [&](hkpAgentNnEntry* e) { out.push_back(serialOf(e)); });
        return out;
    }
    static void attach(MotionTypeTestAction& action, std::initializer_list<hkpEntity*> entities,
                       hkpSimulationIsland* island) {
        for (hkpEntity* e : entities) {
            action.entities.push_back(e);
            e->actions.pushBack(&action);
        }
        island->addAction(&action);
    }
    static void detach(MotionTypeTestAction& action) {
        if (action.island)
            action.island->removeAction(&action);
        for (hkpEntity* e : action.entities)
            e->actions.clear();
    }

    RecordingContactMgr contactMgr;
    MotionTypeTestFilter* filter = nullptr;
};

TEST_F(WorldMotionTypeTest, ChangingTheInertiaModelTouchesNeitherIslandsNorAgents) {
    hkpRigidBody* floor = addBody(hkpMotion::MOTION_FIXED);
    hkpRigidBody* a = addBody(hkpMotion::MOTION_BOX_INERTIA);
    hkpRigidBody* b = addBody();
    hkpMergeIslandsOfEntities(world, a, b);
    touch(a, b);
    touch(a, floor);
    a->setMass(4.0f);
    a->setLinearVelocity(hkVector4(1, 2, 3));
    hkpSimulationIsland* island = a->getSimulationIsland();
    const std::vector<int> agents = serialsOf(island);
    world->dirtySimulationIslands.clear();
    island->dirtyListIndex = HK_ISLAND_NOT_LISTED;

    for (int type : {hkpMotion::MOTION_SPHERE_INERTIA, hkpMotion::MOTION_BOX_INERTIA}) {
        SCOPED_TRACE(type);
        a->setMotionType(type);
        EXPECT_EQ(a->getMotion()->type, type);
        EXPECT_EQ(a->getSimulationIsland(), island);
        EXPECT_EQ(island->entities.getSize(), 2);
        EXPECT_EQ(serialsOf(island), agents);
        EXPECT_TRUE(world->dirtySimulationIslands.isEmpty());
        EXPECT_EQ(island->splitRequested, 0);
        EXPECT_FLOAT_EQ(a->getMass(), 4.0f);
        EXPECT_FLOAT_EQ(a->getLinearVelocity()(1), 2.0f);
        EXPECT_EQ(a->getCollidable()->motion, &a->getMotion()->motionState.transform);
    }
}

// A body of an island of three, with a joint to a moving partner, contacts to two moving bodies and to a fixed floor,
// and an action shared only with the floor.
TEST_F(WorldMotionTypeTest, ABodyMadeFixedAndDynamicAgainTakesItsConstraintsActionsAndAgentsAlong) {
    hkpRigidBody* floor = addBody(hkpMotion::MOTION_FIXED);
    hkpRigidBody* a = addBody();
    hkpRigidBody* b = addBody();
    hkpRigidBody* c = addBody();
    a->setMass(7.0f);
    hkpMergeIslandsOfEntities(world, a, b);
    hkpMergeIslandsOfEntities(world, a, c);
    hkpSimulationIsland* former = a->getSimulationIsland();
    ASSERT_EQ(former->entities.getSize(), 3);
    touch(a, b);
    touch(a, c);
    const int floorAgent = serialOf(touch(a, floor));

    MotionTypeTestJointData jointData;
    hkpConstraintInstance joint(hkpConstraintInstance::PRIORITY_PSI);
    joint.data = &jointData;
    joint.entities[0] = a;
    joint.entities[1] = b;
    joint.uid = 1;
    hkpWorldOperationUtil::addConstraintImmediately(world, &joint);
    MotionTypeTestAction withFloor, withPartner;
    attach(withFloor, {a, floor}, former);
    attach(withPartner, {a, b}, former);
    former->splitRequested = 0;

    MotionTypeTestFixedTrackListener seen;
    seen.onMoved = [&] { seen.fixedAgents = serialsOf(world->fixedIsland); };
    world->addWorldPostSimulationListener(&seen);
    a->setMotionType(hkpMotion::MOTION_FIXED);
    world->removeWorldPostSimulationListener(&seen);
    EXPECT_EQ(a->getSimulationIsland(), world->fixedIsland);
    EXPECT_EQ(former->splitRequested, 1);
    EXPECT_EQ(former->entities.getSize(), 2);
    EXPECT_EQ(a->getCollidable()->broadPhaseHandle.objectQualityType, 0);
    ASSERT_NE(a->getStoredDynamicMotion(), nullptr);
    EXPECT_FLOAT_EQ(a->getStoredDynamicMotion()->getMass(), 7.0f);
    // The floor's agent went along with the body, and the filter update then dropped it, as two fixed bodies do not
    // collide; the agents with moving partners stay with those partners.
    EXPECT_EQ(seen.fixedAgents, std::vector<int>{floorAgent});
    EXPECT_TRUE(world->fixedIsland->agentTrack.isEmpty());
    EXPECT_EQ(islandOfAgent(a, b), former);
    EXPECT_EQ(islandOfAgent(a, c), former);
    // The joint was added again: its moving body is now its master.
    EXPECT_EQ(joint.owner, former);
    EXPECT_EQ(joint.getInternal()->whoIsMaster, 1);
    EXPECT_EQ(b->getConstraintMasters().getSize(), 1);
    EXPECT_EQ(former->numConstraints, 1);
    // Only the action left without a moving entity moved to the fixed island.
    EXPECT_EQ(withFloor.island, world->fixedIsland);
    EXPECT_EQ(withPartner.island, former);
    EXPECT_EQ(former->actionsNeedCompaction, 1);
    EXPECT_NE(former->dirtyListIndex, HK_ISLAND_NOT_LISTED);
    EXPECT_EQ(world->blockExecutingPendingOperations, false);
    EXPECT_EQ(world->criticalOperationsAllowed, true);

    // With the body fixed, its two partners are no longer joined and fall apart.
    hkpWorldOperationUtil::splitSimulationIslands(world);
    ASSERT_NE(b->getSimulationIsland(), c->getSimulationIsland());

    a->setMotionType(hkpMotion::MOTION_SPHERE_INERTIA, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    hkpSimulationIsland* back = a->getSimulationIsland();
    EXPECT_NE(back, world->fixedIsland);
    EXPECT_EQ(b->getSimulationIsland(), back);
    EXPECT_EQ(c->getSimulationIsland(), back);
    EXPECT_EQ(a->getMotion()->type, hkpMotion::MOTION_SPHERE_INERTIA);
    EXPECT_FLOAT_EQ(a->getMass(), 7.0f);
    EXPECT_EQ(a->getMotion()->savedMotion, nullptr);
    EXPECT_EQ(a->getCollidable()->broadPhaseHandle.objectQualityType, 2);
    for (hkpRigidBody* partner : {b, c, floor})
        EXPECT_EQ(islandOfAgent(a, partner), back);
    EXPECT_TRUE(world->fixedIsland->agentTrack.isEmpty());
    EXPECT_EQ(joint.owner, back);
    EXPECT_EQ(joint.getInternal()->whoIsMaster, 0);
    EXPECT_EQ(withFloor.island, back);
    EXPECT_EQ(withPartner.island, back);

    detach(withFloor);
    detach(withPartner);
    hkpRemoveConstraintImmediately(world, &joint);
    joint.data = nullptr;
    joint.entities[0] = joint.entities[1] = nullptr;
}

// A body jointed to three moving partners and touching a fixed floor: made fixed, each joint is filed again with its
// partner as master in the partner's island, and once the island splits each partner's island keeps its own joint.
TEST_F(WorldMotionTypeTest, ABodyWithThreeJointsMadeFixedLeavesEachJointWithItsPartner) {
    hkpRigidBody* floor = addBody(hkpMotion::MOTION_FIXED);
    hkpRigidBody* a = addBody();
    MotionTypeTestJointData jointData;
    std::vector<hkpRigidBody*> partners;
    std::vector<hkpConstraintInstance*> joints;
    for (int i = 0; i < 3; ++i) {
        partners.push_back(addBody());
        joints.push_back(
            new hkpConstraintInstance(a, partners.back(), &jointData, hkpConstraintInstance::PRIORITY_PSI));
        ASSERT_EQ(joints.back(), world->addConstraint(joints.back()));
    }
    touch(a, floor);
    hkpSimulationIsland* former = a->getSimulationIsland();
    ASSERT_EQ(former->entities.getSize(), 4);
    ASSERT_EQ(a->getConstraintMasters().getSize(), 3);
    former->splitRequested = 0;

    a->setMotionType(hkpMotion::MOTION_FIXED);
    EXPECT_EQ(a->getSimulationIsland(), world->fixedIsland);
    EXPECT_EQ(former->splitRequested, 1);
    EXPECT_TRUE(a->getConstraintMasters().isEmpty());
    EXPECT_EQ(former->numConstraints, 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(joints[i]->owner, partners[i]->getSimulationIsland());
        ASSERT_NE(joints[i]->getInternal(), nullptr);
        EXPECT_EQ(joints[i]->getInternal()->whoIsMaster, 1);
        ASSERT_EQ(partners[i]->getConstraintMasters().getSize(), 1);
        EXPECT_EQ(joints[i]->getInternal(), &partners[i]->getConstraintMasters()[0]);
    }
    EXPECT_EQ(a->getConstraintSlaves().getSize(), 3);

    hkpWorldOperationUtil::splitSimulationIslands(world);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        hkpSimulationIsland* island = partners[i]->getSimulationIsland();
        EXPECT_EQ(joints[i]->owner, island);
        EXPECT_EQ(island->numConstraints, 1);
        for (int j = 0; j < i; ++j)
            EXPECT_NE(island, partners[j]->getSimulationIsland());
    }
    for (hkpConstraintInstance* joint : joints) {
        world->removeConstraint(joint);
        joint->removeReference();
    }
}

// A change asked for while the world is locked waits for the unlock; work that the change's own listeners queue
// runs once the change is complete.
TEST_F(WorldMotionTypeTest, AChangeWaitsForTheUnlockAndWorkQueuedDuringItRunsAfterIt) {
    hkpRigidBody* a = addBody();
    hkpRigidBody* later = makeBody();
    MotionTypeTestMovedListener listener;
    listener.toAdd = later;
    world->addWorldPostSimulationListener(&listener);
    a->addEntityListener(&listener);

    world->lockCriticalOperations();
    a->setMotionType(hkpMotion::MOTION_FIXED);
    EXPECT_EQ(a->getMotion()->type, hkpMotion::MOTION_SPHERE_INERTIA);
    EXPECT_EQ(listener.motionTypeCalls, 0);
    world->unlockAndAttemptToExecutePendingOperations();

    EXPECT_EQ(a->getSimulationIsland(), world->fixedIsland);
    EXPECT_EQ(listener.motionTypeCalls, 1);
    EXPECT_TRUE(listener.movedWasFixed);
    EXPECT_FALSE(listener.addedAtOnce);
    EXPECT_EQ(later->world, world);
    EXPECT_EQ(world->criticalOperationsLockCount, 0);
    EXPECT_FALSE(world->blockExecutingPendingOperations);
    a->removeEntityListener(&listener);
    world->removeWorldPostSimulationListener(&listener);
}

TEST_F(WorldMotionTypeTest, AKeyframedBodyWithoutASavedMotionStaysKeyframed) {
    hkpRigidBody* k = addBody(hkpMotion::MOTION_KEYFRAMED);
    hkpSimulationIsland* island = k->getSimulationIsland();
    for (int type : {hkpMotion::MOTION_DYNAMIC, hkpMotion::MOTION_BOX_INERTIA}) {
        k->setMotionType(type);
        EXPECT_EQ(k->getMotion()->type, hkpMotion::MOTION_KEYFRAMED);
        EXPECT_EQ(k->getSimulationIsland(), island);
        EXPECT_EQ(k->getMass(), 0.0f);
    }
    // Fixed and back: still no dynamic motion to return to.
    k->setMotionType(hkpMotion::MOTION_FIXED);
    EXPECT_EQ(k->getSimulationIsland(), world->fixedIsland);
    k->setMotionType(hkpMotion::MOTION_SPHERE_INERTIA);
    EXPECT_EQ(k->getMotion()->type, hkpMotion::MOTION_FIXED);
    k->setMotionType(hkpMotion::MOTION_KEYFRAMED);
    EXPECT_EQ(k->getMotion()->type, hkpMotion::MOTION_KEYFRAMED);
    EXPECT_NE(k->getSimulationIsland(), world->fixedIsland);
}

// Outside a world the saved motion is handed on from keyframed to fixed, and comes back whole.
TEST_F(WorldMotionTypeTest, OutsideAWorldTheSavedMotionSurvivesKeyframedAndFixed) {
    hkpRigidBody* body = makeBody(hkpMotion::MOTION_BOX_INERTIA);
    body->setMass(3.0f);
    body->getMotion()->setGravityFactor(0.5f);
    body->setLinearVelocity(hkVector4(0, 5, 0));
    const hkpMotion* savedBefore = nullptr;
    const struct {
        int type;
        int quality;
    } steps[] = {{hkpMotion::MOTION_KEYFRAMED, 1}, {hkpMotion::MOTION_FIXED, 0}, {hkpMotion::MOTION_DYNAMIC, 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.type);
        body->setMotionType(step.type);
        EXPECT_EQ(body->getCollidable()->broadPhaseHandle.objectQualityType, step.quality);
        EXPECT_EQ(body->getCollidable()->motion, &body->getMotion()->motionState.transform);
        if (step.type == hkpMotion::MOTION_KEYFRAMED)
            savedBefore = body->getStoredDynamicMotion();
        if (step.type == hkpMotion::MOTION_FIXED) {
            EXPECT_EQ(body->getStoredDynamicMotion(), savedBefore);
            EXPECT_EQ(body->getLinearVelocity()(1), 0.0f);
        }
    }
    // The dynamic request keeps the saved box motion as it was.
    EXPECT_EQ(body->getMotion()->type, hkpMotion::MOTION_BOX_INERTIA);
    EXPECT_FLOAT_EQ(body->getMass(), 3.0f);
    EXPECT_FLOAT_EQ(body->getMotion()->getGravityFactor(), 0.5f);
    body->setMotionType(hkpMotion::MOTION_SPHERE_INERTIA);
    EXPECT_FLOAT_EQ(body->getMotion()->getGravityFactor(), 0.5f);
    EXPECT_FLOAT_EQ(body->getMass(), 3.0f);
}

// The filter may answer differently once a body's motion type changed, on either side of the fixed island.
TEST_F(WorldMotionTypeTest, TheChangedBodyLosesTheAgentsTheFilterNowRefuses) {
    for (const int type : {hkpMotion::MOTION_KEYFRAMED, hkpMotion::MOTION_FIXED}) {
        SCOPED_TRACE(type);
        filter->refusedType = hkpMotion::MOTION_INVALID;
        hkpRigidBody* a = addBody();
        hkpRigidBody* b = addBody();
        hkpRigidBody* c = addBody();
        hkpMergeIslandsOfEntities(world, a, b);
        hkpMergeIslandsOfEntities(world, a, c);
        touch(a, b);
        touch(a, c);
        touch(b, c);
        filter->refusedType = type;
        a->setMotionType(type);
        EXPECT_EQ(hkpAgentNnMachineFindAgent(a->getCollidable(), b->getCollidable()), nullptr);
        EXPECT_TRUE(a->getCollidable()->getCollisionEntriesReadOnly().isEmpty());
        // Pairs without the body are not asked about again.
        EXPECT_NE(hkpAgentNnMachineFindAgent(b->getCollidable(), c->getCollidable()), nullptr);
        world->removeEntity(a);
    }
}

} // namespace

namespace {

// Changing a body back and forth many times, with its constraint, actions and agents, leaves the memory in use where
// the first round trip left it: nothing piles up per change.
TEST_F(WorldMotionTypeTest, RepeatedChangesBackAndForthKeepTheMemoryInUseLevel) {
    hkpRigidBody* floor = addBody(hkpMotion::MOTION_FIXED);
    hkpRigidBody* a = addBody();
    hkpRigidBody* b = addBody();
    hkpMergeIslandsOfEntities(world, a, b);
    touch(a, b);
    touch(a, floor);
    MotionTypeTestJointData jointData;
    hkpConstraintInstance joint(hkpConstraintInstance::PRIORITY_PSI);
    joint.data = &jointData;
    joint.entities[0] = a;
    joint.entities[1] = b;
    joint.uid = 1;
    hkpWorldOperationUtil::addConstraintImmediately(world, &joint);
    MotionTypeTestAction withFloor, withPartner;
    attach(withFloor, {a, floor}, a->getSimulationIsland());
    attach(withPartner, {a, b}, a->getSimulationIsland());

    const auto roundTrip = [&] {
        for (int type : {hkpMotion::MOTION_FIXED, hkpMotion::MOTION_KEYFRAMED, hkpMotion::MOTION_BOX_INERTIA,
                         hkpMotion::MOTION_FIXED, hkpMotion::MOTION_SPHERE_INERTIA}) {
            a->setMotionType(type, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
            hkpWorldOperationUtil::cleanupDirtyIslands(world);
            hkpWorldOperationUtil::splitSimulationIslands(world);
        }
    };
    roundTrip();
    const int inUse = poolBytesInUse();
    const int islands = world->activeSimulationIslands.getSize();
    for (int i = 0; i < 50; ++i)
        roundTrip();
    EXPECT_EQ(poolBytesInUse(), inUse);
    EXPECT_EQ(world->activeSimulationIslands.getSize(), islands);
    EXPECT_EQ(a->getSimulationIsland(), b->getSimulationIsland());
    EXPECT_EQ(joint.owner, a->getSimulationIsland());
    EXPECT_EQ(a->getSimulationIsland()->numConstraints, 1);

    detach(withFloor);
    detach(withPartner);
    hkpRemoveConstraintImmediately(world, &joint);
    joint.data = nullptr;
    joint.entities[0] = joint.entities[1] = nullptr;
}

} // namespace
