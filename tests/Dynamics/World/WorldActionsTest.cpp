// Actions and physics systems in the world: the island an action lands in, the merges it causes, the dirty list on
// removal, and systems added, removed and exported.
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/World/hkpPhysicsSystem.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "support/WorldTestContext.h"

#include <algorithm>
#include <vector>

namespace {

// Does nothing when applied; it exists to name bodies, which the world asks for through
// getEntities. The list is fixed at construction. A new action carries one reference, owned by the
// test that made it, so each test ends by releasing it.
class WorldActionsTestAction : public hkpAction {
public:
    explicit WorldActionsTestAction(std::vector<hkpEntity*> entities) : m_entities(std::move(entities)) {}
    void applyAction(const hkpStepInfo&) override {}
    // Appends without clearing the array, in constructor order and with any duplicate or empty
    // list passed on as given. An empty list is what makes addAction refuse the action in a later
    // test.
    void getEntities(hkArray<hkpEntity*>& out) override {
        for (hkpEntity* e : m_entities)
            out.pushBack(e);
    }

private:
    std::vector<hkpEntity*> m_entities;
};

class WorldActionsTest : public WorldTestContext {
protected:
    void SetUp() override {
        WorldTestContext::SetUp();
        world = makeWorld();
    }
    // The body is handed back already in the world. Bodies added this way go in one at a time, so
    // two moving ones start in separate islands until something ties them together.
    hkpRigidBody* addBody(int motionType = hkpMotion::MOTION_SPHERE_INERTIA) {
        hkpRigidBody* body = makeBody(motionType);
        world->addEntity(body);
        return body;
    }
    // Compares pointers only and never reads through them. Returning a number rather than a flag
    // lets a test tell an island listed once from one listed twice.
    static int count(const hkArray<hkpSimulationIsland*>& list, const hkpSimulationIsland* island) {
        int n = 0;
        for (const hkpSimulationIsland* i : list)
            n += i == island ? 1 : 0;
        return n;
    }

    // Set in SetUp. gtest builds a new fixture object for each test, so bodies and actions of one
    // test never meet those of another.
    hkpWorld* world = nullptr;
};

TEST_F(WorldActionsTest, AnActionLandsInItsMovingEntitysIslandAndMergesIslands) {
    hkpRigidBody* floor = addBody(hkpMotion::MOTION_FIXED);
    hkpRigidBody* a = addBody();
    hkpRigidBody* b = addBody();
    // The starting point the merge check depends on: if the two bodies already shared an island,
    // the equality after the second action would prove nothing.
    ASSERT_NE(a->getSimulationIsland(), b->getSimulationIsland());

    // One fixed body and one moving body. The action is filed in the moving body's island, yet the
    // fixed body must list it too, so that both ends can be cleared on removal.
    auto* toFloor = new WorldActionsTestAction({floor, a});
    EXPECT_EQ(toFloor, world->addAction(toFloor));
    EXPECT_EQ(a->getSimulationIsland(), toFloor->island);
    EXPECT_EQ(world, toFloor->world);
    // One reference from construction, held by the test, and one taken by the world on adding.
    EXPECT_EQ(2, toFloor->getReferenceCount());
    ASSERT_EQ(1, floor->actions.getSize());
    EXPECT_EQ(toFloor, a->actions[0]);

    // This action spans two islands, so adding it has to join them. Whichever island is given up,
    // toFloor was not part of this call and its island pointer must still end up at the surviving
    // one.
    auto* between = new WorldActionsTestAction({a, b});
    world->addAction(between);
    EXPECT_EQ(a->getSimulationIsland(), b->getSimulationIsland());
    EXPECT_EQ(a->getSimulationIsland(), between->island);
    EXPECT_EQ(a->getSimulationIsland(), toFloor->island) << "the merge takes the actions along";

    // Removing both lists their island once.
    hkpSimulationIsland* island = a->getSimulationIsland();
    world->removeAction(toFloor);
    world->removeAction(between);
    // Both actions sat in this one island and no step has run since they left, so the list is as
    // the two removals made it. A second entry would mean the island was filed again while already
    // dirty.
    EXPECT_EQ(1, count(world->dirtySimulationIslands, island));
    EXPECT_EQ(nullptr, toFloor->island);
    EXPECT_EQ(nullptr, between->world);
    EXPECT_TRUE(floor->actions.isEmpty());
    EXPECT_TRUE(a->actions.isEmpty());
    // The world's reference is gone and the test's remains, which is what makes it valid to read
    // the fields of a removed action above.
    EXPECT_EQ(1, toFloor->getReferenceCount());
    toFloor->removeReference();
    between->removeReference();
}

TEST_F(WorldActionsTest, ActionsWhileLockedWaitForTheQueueAndAnActionWithoutEntitiesIsRefused) {
    hkpRigidBody* a = addBody();
    auto* action = new WorldActionsTestAction({a});
    world->lockCriticalOperations();
    // While the world is locked, null means the add was queued, not refused. The action gets its
    // island only when the unlock runs the queue, so callers can't judge success by the return
    // value here.
    EXPECT_EQ(nullptr, world->addAction(action));
    EXPECT_EQ(nullptr, action->island);
    world->unlockAndAttemptToExecutePendingOperations();
    EXPECT_EQ(a->getSimulationIsland(), action->island);
    world->lockCriticalOperations();
    world->removeAction(action);
    // Removal is deferred in the same way: until the unlock the action is still filed in its
    // island and must stay alive.
    EXPECT_NE(nullptr, action->island);
    world->unlockAndAttemptToExecutePendingOperations();
    EXPECT_EQ(nullptr, action->island);
    action->removeReference();

    auto* empty = new WorldActionsTestAction({});
    const size_t reported = reports().size();
    // A refusal leaves no trace on the action: null comes back, one error is reported, no
    // reference is taken and its world stays null. The test's single release is therefore enough
    // to free it.
    EXPECT_EQ(nullptr, world->addAction(empty));
    ASSERT_EQ(reported + 1, reports().size());
    EXPECT_EQ(hkError::MESSAGE_ERROR, reports().back().kind);
    EXPECT_EQ(1, empty->getReferenceCount());
    EXPECT_EQ(nullptr, empty->world);
    empty->removeReference();
}

// Without a null entry the bodies go in as one batch, which files them in one island; with one they go one by
// one, each into an island of its own. Body c has no constraint, so its island shows which way it went.
TEST_F(WorldActionsTest, AddPhysicsSystemBatchesOnlyWithoutNullBodies) {
    // Shared by the joints of both rounds, so it is released only after the loop.
    auto* data = new hkpPrismaticConstraintData();
    for (const bool withNull : {false, true}) {
        SCOPED_TRACE(withNull);
        auto* system = new hkpPhysicsSystem();
        hkpRigidBody* a = makeBody();
        hkpRigidBody* b = makeBody();
        hkpRigidBody* c = makeBody();
        system->addRigidBody(a);
        // Puts the null between real bodies, giving the list a, null, b, c. The bodies after the
        // gap must still reach the world, which the check on c confirms.
        if (withNull)
            system->rigidBodies.pushBack(nullptr);
        system->addRigidBody(b);
        system->addRigidBody(c);
        // The joint ties a to b, so those two share an island in both rounds whichever way they
        // went in. Only c can reveal the difference.
        auto* joint = new hkpConstraintInstance(a, b, data, hkpConstraintInstance::PRIORITY_PSI);
        system->addConstraint(joint);
        auto* unbound = new hkpConstraintInstance(hkpConstraintInstance::PRIORITY_PSI);
        system->addConstraint(unbound);

        world->addPhysicsSystem(system);
        EXPECT_EQ(world, a->world);
        EXPECT_EQ(world, c->world);
        EXPECT_NE(nullptr, joint->owner);
        EXPECT_EQ(nullptr, unbound->owner) << "a constraint without entities is left out";
        EXPECT_EQ(a->getSimulationIsland(), b->getSimulationIsland());
        // With withNull false the expected value is true, c sharing the island of a; with withNull
        // true it is false, c being alone.
        EXPECT_EQ(!withNull, a->getSimulationIsland() == c->getSimulationIsland());

        // The system still holds the null body and the constraint that was never added, so removal
        // has to cope with both as well as undo the rest.
        world->removePhysicsSystem(system);
        EXPECT_EQ(nullptr, a->world);
        EXPECT_EQ(nullptr, c->world);
        EXPECT_EQ(nullptr, joint->owner);
        EXPECT_EQ(2, joint->getReferenceCount()) << "the test's and the system's";
        system->removeReference();
        joint->removeReference();
        unbound->removeReference();
    }
    data->removeReference();
}

TEST_F(WorldActionsTest, TheWorldAsOneSystem) {
    // A world without added bodies still gives a system, one that is empty and inactive, and the
    // caller owns it and must release it.
    hkpPhysicsSystem* empty = world->getWorldAsOneSystem();
    EXPECT_TRUE(empty->rigidBodies.isEmpty());
    EXPECT_TRUE(empty->constraints.isEmpty());
    EXPECT_FALSE(empty->active);
    empty->removeReference();

    hkpRigidBody* floor = addBody(hkpMotion::MOTION_FIXED);
    hkpRigidBody* a = addBody();
    auto* data = new hkpPrismaticConstraintData();
    // The second entity is left null. The constraint is still exported, and no extra body shows up
    // for that end: the system below counts two bodies, not three.
    hkpConstraintInstance* joint = world->createAndAddConstraintInstance(a, nullptr, data);
    auto* action = new WorldActionsTestAction({floor, a});
    world->addAction(action);

    hkpPhysicsSystem* system = world->getWorldAsOneSystem();
    EXPECT_TRUE(system->active);
    ASSERT_EQ(2, system->rigidBodies.getSize());
    EXPECT_EQ(floor, system->rigidBodies[0]) << "fixed bodies first, without the world's own";
    EXPECT_EQ(a, system->rigidBodies[1]);
    ASSERT_EQ(1, system->constraints.getSize());
    EXPECT_EQ(joint, system->constraints[0]);
    ASSERT_EQ(1, system->actions.getSize());
    EXPECT_EQ(action, system->actions[0]);
    EXPECT_EQ(3, joint->getReferenceCount()) << "the caller's, the world's and the system's";
    // The system holds references of its own, so releasing it takes the joint from 3 to 2 and
    // leaves the world's content untouched.
    system->removeReference();
    EXPECT_EQ(2, joint->getReferenceCount());

    world->removeAction(action);
    world->removeConstraint(joint);
    action->removeReference();
    joint->removeReference();
    data->removeReference();
}

// Counts its applications; removedOnly lets go of the removed entity alone and keeps acting on the others.
class WorldActionsCountingAction : public hkpAction {
public:
    // keepsTheRest picks the reaction to a leaving body: false leaves it to the base class, which
    // takes the whole action out of the world; true gives up that body alone while others remain.
    WorldActionsCountingAction(std::vector<hkpEntity*> entities, bool keepsTheRest)
        : m_entities(std::move(entities)), m_keepsTheRest(keepsTheRest) {}
    void applyAction(const hkpStepInfo&) override { ++applied; }
    void getEntities(hkArray<hkpEntity*>& out) override {
        for (hkpEntity* e : m_entities)
            out.pushBack(e);
    }
    void entityRemovedCallback(hkpEntity* entity) override {
        told.push_back(entity);
        // With {a, b} and a leaving, the size is 2, so only a is dropped. When b leaves later the
        // size is 1, and the base class takes the action out, since an action naming nobody has no
        // place in the world.
        if (!m_keepsTheRest || m_entities.size() < 2)
            return hkpAction::entityRemovedCallback(entity);
        // Both records must change together: the world's link between action and entity here, and
        // the action's own list next, so that getEntities no longer names a body that has left.
        // The erase drops one occurrence and needs the entity to be present, so bodies are to be
        // listed once each.
        world->detachActionFromEntity(this, entity);
        m_entities.erase(std::find(m_entities.begin(), m_entities.end(), entity));
    }

    int applied = 0;
    std::vector<hkpEntity*> told;

private:
    std::vector<hkpEntity*> m_entities;
    bool m_keepsTheRest;
};

class WorldActionsRemovalTest : public WorldActionsTest {
protected:
    // A body of each action in turn leaves the world, with or without a step between the add and the removal;
    // the action leaves with it and is never applied again.
    struct Case {
        int bodies;
        // Index into the case's bodies, so it must stay below the bodies count.
        int removed;
        bool stepFirst;
    };
};

TEST_F(WorldActionsRemovalTest, AnActionLeavesTheWorldWithAnyOfItsBodies) {
    const Case cases[] = {{1, 0, false}, {1, 0, true}, {2, 0, false}, {2, 1, false}, {2, 0, true}, {2, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bodies << " bodies, body " << c.removed << " removed, step first "
                                        << c.stepFirst);
        std::vector<hkpEntity*> bodies;
        for (int i = 0; i < c.bodies; ++i)
            bodies.push_back(addBody());
        auto* action = new WorldActionsCountingAction(bodies, false);
        world->addAction(action);
        if (c.stepFirst) {
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
            EXPECT_EQ(1, action->applied);
        }
        // The baseline is 0 without a first step and 1 with it. The ten steps after the removal
        // must leave it unchanged.
        const int applied = action->applied;
        world->removeEntity(bodies[size_t(c.removed)]);

        // The whole list is compared, so this also shows that the action is told exactly once, and
        // only of the body that left, even though it gives up its other body too.
        EXPECT_EQ(std::vector<hkpEntity*>{bodies[size_t(c.removed)]}, action->told);
        EXPECT_EQ(nullptr, action->world);
        EXPECT_EQ(nullptr, action->island);
        EXPECT_EQ(1, action->getReferenceCount()) << "the world let go of its reference";
        for (hkpEntity* body : bodies)
            EXPECT_TRUE(body->actions.isEmpty());
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        EXPECT_EQ(applied, action->applied);
        // Removing it again is refused with a report and writes nowhere.
        const size_t before = reports().size();
        world->removeAction(action);
        ASSERT_EQ(before + 1, reports().size());
        EXPECT_EQ(hkUint32(HK_WORLD_ACTION_NOT_IN_WORLD_ERROR), reports().back().id);
        action->removeReference();
        // The removed body has no world any more and is skipped. The others leave here so that the
        // next case starts without them.
        for (hkpEntity* body : bodies)
            if (body->world)
                world->removeEntity(body);
    }
}

TEST_F(WorldActionsRemovalTest, ActionsSharingABodyStaySoundWhenTheOtherBodyOfOneLeaves) {
    hkpRigidBody* a = addBody();
    hkpRigidBody* b = addBody();
    hkpRigidBody* c = addBody();
    // Body b belongs to both actions, so all three bodies are tied together. When a leaves, ab
    // goes with it, while bc must keep working and keep b and c in one island.
    auto* ab = new WorldActionsCountingAction({a, b}, false);
    auto* bc = new WorldActionsCountingAction({b, c}, false);
    world->addAction(ab);
    world->addAction(bc);
    world->removeEntity(a);
    // The island split reads the storage indices of every action's bodies: none may name the body that left.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
    EXPECT_EQ(nullptr, ab->world);
    EXPECT_EQ(world, bc->world);
    EXPECT_EQ(5, bc->applied);
    EXPECT_EQ(b->getSimulationIsland(), c->getSimulationIsland());
    // Only the test's references are dropped. The world still holds its own on bc, which remains
    // in it.
    ab->removeReference();
    bc->removeReference();
}

TEST_F(WorldActionsRemovalTest, AnActionMayLetGoOfTheLeavingBodyAndKeepTheOthers) {
    hkpRigidBody* a = addBody();
    hkpRigidBody* b = addBody();
    auto* action = new WorldActionsCountingAction({a, b}, true);
    world->addAction(action);
    world->removeEntity(a);
    EXPECT_EQ(world, action->world);
    EXPECT_EQ(b->getSimulationIsland(), action->island);
    EXPECT_TRUE(a->actions.isEmpty());
    ASSERT_EQ(1, b->actions.getSize());
    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
    EXPECT_EQ(1, action->applied);
    // Its last body leaving takes it out.
    world->removeEntity(b);
    // One body was left in the list, so the callback took the base class path and the action left
    // the world as well.
    EXPECT_EQ(nullptr, action->world);
    EXPECT_EQ(1, action->getReferenceCount());
    action->removeReference();
}

TEST_F(WorldActionsRemovalTest, AWorldDestroyedWithActionsGivesThemBack) {
    hkpRigidBody* a = addBody();
    hkpRigidBody* b = addBody();
    auto* both = new WorldActionsCountingAction({a, b}, false);
    auto* one = new WorldActionsCountingAction({b}, false);
    world->addAction(both);
    world->addAction(one);
    world->removeReference();
    // The test has already released the world, so the fixture's list must forget it before it can
    // be released a second time.
    m_worlds.clear();
    for (WorldActionsCountingAction* action : {both, one}) {
        EXPECT_EQ(nullptr, action->world);
        EXPECT_EQ(1, action->getReferenceCount());
        action->removeReference();
    }
}

TEST_F(WorldActionsRemovalTest, AnActionIsAddedOnlyOnceAndOnlyOverBodiesOfTheWorld) {
    hkpRigidBody* a = addBody();
    hkpRigidBody* outside = makeBody();
    auto* action = new WorldActionsCountingAction({a}, false);
    // Names one body of the world and one outside it. The refusal is for the action as a whole:
    // body a must not list it either, which is why its count stays at 1 below.
    auto* stranger = new WorldActionsCountingAction({a, outside}, false);
    world->addAction(action);
    const size_t before = reports().size();
    EXPECT_EQ(nullptr, world->addAction(action));
    EXPECT_EQ(nullptr, world->addAction(stranger));
    // One report for each refused call, the repeated add first and the stranger second.
    ASSERT_EQ(before + 2, reports().size());
    EXPECT_EQ(hkUint32(HK_WORLD_ACTION_NOT_ADDED_ERROR), reports()[before].id);
    EXPECT_EQ(hkUint32(HK_WORLD_ACTION_NOT_ADDED_ERROR), reports()[before + 1].id);
    EXPECT_EQ(1, a->actions.getSize());
    EXPECT_EQ(2, action->getReferenceCount());
    EXPECT_EQ(nullptr, stranger->world);
    EXPECT_TRUE(outside->actions.isEmpty());
    world->removeAction(action);
    action->removeReference();
    stranger->removeReference();
}

} // namespace
