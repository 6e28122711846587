// What a world keeps of an action while it is in the world: every body it was put in lists it once per entry, and the
// island it sits in holds each of its moving bodies, however its own list of bodies changes meanwhile.
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/World/Listener/hkpIslandActivationListener.h"
#include "Dynamics/World/hkpPhysicsSystem.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "support/MovingBodiesAction.h"
#include "support/WorldTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class WorldActionRecordTest : public WorldTestContext {
protected:
    // An action naming two new moving bodies of the world; not yet added to it.
    MovingBodiesAction* actionOfTwoNewBodies(hkpWorld* world) {
        auto* action = new MovingBodiesAction();
        for (int i = 0; i < 2; ++i) {
            action->bodies.push_back(makeBody());
            world->addEntity(action->bodies.back());
        }
        return action;
    }
};

// Bodies made keyframed, fixed and dynamic again in turn while the action is in the world; the world steps between
// changes and the record and island stay sound; then the action leaves and the bodies are free of it.
TEST_F(WorldActionRecordTest, BodiesDroppingOutOfTheListAndComingBack) {
    struct Change {
        int body;
        int motionType;
    };
    const int K = hkpMotion::MOTION_KEYFRAMED, F = hkpMotion::MOTION_FIXED, D = hkpMotion::MOTION_SPHERE_INERTIA;
    struct Case {
        const char* name;
        std::vector<Change> changes;
    };
    const Case cases[] = {
        {"every body keyframed", {{0, K}, {1, K}, {2, K}}},
        {"every body fixed", {{0, F}, {1, F}, {2, F}}},
        {"middle fixed then dynamic", {{1, F}, {1, D}}},
        {"middle keyframed then dynamic", {{1, K}, {1, D}}},
        {"ends fixed then one dynamic", {{0, F}, {2, F}, {0, D}}},
        {"all fixed then all dynamic", {{0, F}, {1, F}, {2, F}, {0, D}, {1, D}, {2, D}}},
        {"all keyframed then all dynamic", {{0, K}, {1, K}, {2, K}, {2, D}, {1, D}, {0, D}}},
        {"middle keyframed then fixed then dynamic", {{1, K}, {1, F}, {1, D}}},
    };
    for (const Case& c : cases) {
        for (int leave = 0; leave < 6; ++leave) {
            // The changes made while the world is locked wait in its queue and run when the lock goes.
            const bool locked = leave >= 3;
            static const char* const leaves[] = {", removed", ", body 0 removed", ", world destroyed"};
            SCOPED_TRACE(std::string(c.name) + leaves[leave % 3] + (locked ? ", changed while locked" : ""));
            hkpWorld* world = makeWorld();
            auto* action = new MovingBodiesAction();
            for (int i = 0; i < 3; ++i) {
                action->bodies.push_back(makeBody());
                world->addEntity(action->bodies.back());
            }
            ASSERT_EQ(action, world->addAction(action));
            for (const Change& ch : c.changes) {
                if (locked)
                    world->lockCriticalOperations();
                action->bodies[ch.body]->setMotionType(ch.motionType);
                if (locked)
                    world->unlockAndAttemptToExecutePendingOperations();
                for (int s = 0; s < 3; ++s) {
                    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
                    EXPECT_EQ("", movingBodiesActionFault(world, action));
                }
            }
            if (leave % 3 == 0) {
                world->removeAction(action);
            } else if (leave % 3 == 1) {
                world->removeEntity(action->bodies[0]);
            } else {
                world->removeReference();
                m_worlds.erase(std::find(m_worlds.begin(), m_worlds.end(), world));
            }
            EXPECT_EQ(nullptr, action->world);
            EXPECT_EQ(nullptr, action->island);
            for (hkpRigidBody* body : action->bodies)
                EXPECT_TRUE(body->actions.isEmpty());
            EXPECT_EQ(1, action->getReferenceCount());
            action->removeReference();
            for (int s = 0; leave % 3 != 2 && s < 3; ++s)
                ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        }
    }
}

// The same action taken out and put back, in the same world and in another, after its list changed.
TEST_F(WorldActionRecordTest, AnActionPutBackAfterLeaving) {
    for (bool otherWorld : {false, true}) {
        SCOPED_TRACE(otherWorld ? "other world" : "same world");
        hkpWorld* first = makeWorld();
        hkpWorld* second = otherWorld ? makeWorld() : first;
        auto* action = new MovingBodiesAction();
        for (int i = 0; i < 3; ++i) {
            action->bodies.push_back(makeBody());
            first->addEntity(action->bodies.back());
        }
        ASSERT_EQ(action, first->addAction(action));
        action->bodies[1]->setMotionType(hkpMotion::MOTION_KEYFRAMED);
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, first->stepDeltaTime(1.0f / 60.0f));
        first->removeAction(action);
        EXPECT_TRUE(action->attachedEntities.isEmpty());
        action->bodies[1]->setMotionType(hkpMotion::MOTION_SPHERE_INERTIA);
        if (otherWorld)
            for (hkpRigidBody* body : action->bodies) {
                first->removeEntity(body);
                second->addEntity(body);
            }
        ASSERT_EQ(action, second->addAction(action));
        EXPECT_EQ(3, action->attachedEntities.getSize());
        // Added twice: refused, the record unchanged.
        EXPECT_EQ(nullptr, second->addAction(action));
        EXPECT_EQ(3, action->attachedEntities.getSize());
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, second->stepDeltaTime(1.0f / 60.0f));
        EXPECT_EQ("", movingBodiesActionFault(second, action));
        action->bodies[2]->setMotionType(hkpMotion::MOTION_FIXED);
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, second->stepDeltaTime(1.0f / 60.0f));
        second->removeReference();
        m_worlds.erase(std::find(m_worlds.begin(), m_worlds.end(), second));
        for (hkpRigidBody* body : action->bodies)
            EXPECT_TRUE(body->actions.isEmpty());
        EXPECT_EQ(1, action->getReferenceCount());
        action->removeReference();
    }
}

// An action that lets go of each leaving body alone, the bodies leaving one by one, some no longer named.
TEST_F(WorldActionRecordTest, AnActionLettingGoOfLeavingBodies) {
    for (int keyframed = -1; keyframed < 3; ++keyframed) {
        SCOPED_TRACE(keyframed);
        hkpWorld* world = makeWorld();
        auto* action = new MovingBodiesAction();
        action->detachLeaving = true;
        for (int i = 0; i < 4; ++i) {
            action->bodies.push_back(makeBody());
            world->addEntity(action->bodies.back());
        }
        const std::vector<hkpRigidBody*> bodies = action->bodies;
        ASSERT_EQ(action, world->addAction(action));
        if (keyframed >= 0)
            bodies[keyframed]->setMotionType(hkpMotion::MOTION_KEYFRAMED);
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        for (int i = 0; i < 3; ++i) {
            world->removeEntity(bodies[i]);
            EXPECT_TRUE(bodies[i]->actions.isEmpty());
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
            EXPECT_EQ("", movingBodiesActionFault(world, action));
        }
        EXPECT_EQ(1, action->attachedEntities.getSize());
        world->removeAction(action);
        for (hkpRigidBody* body : bodies)
            EXPECT_TRUE(body->actions.isEmpty());
        EXPECT_EQ(1, action->getReferenceCount());
        action->removeReference();
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
    }
}

// A body named twice is put in twice and taken out twice; a body the action stops naming by its own choice (not a
// motion change) is still left.
TEST_F(WorldActionRecordTest, ABodyNamedTwiceOrDroppedByTheAction) {
    hkpWorld* world = makeWorld();
    auto* action = new MovingBodiesAction();
    hkpRigidBody* a = makeBody();
    hkpRigidBody* b = makeBody();
    world->addEntity(a);
    world->addEntity(b);
    action->bodies = {a, b, a};
    ASSERT_EQ(action, world->addAction(action));
    EXPECT_EQ(2, a->actions.getSize());
    action->bodies = {b};
    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
    world->removeAction(action);
    EXPECT_TRUE(a->actions.isEmpty());
    EXPECT_TRUE(b->actions.isEmpty());
    EXPECT_EQ(1, action->getReferenceCount());
    action->removeReference();
    ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
}

// An action that let go of every body it had: the world it was left in must still give it back when emptied or
// destroyed, with islands and without.
TEST_F(WorldActionRecordTest, AnActionThatLetGoOfEveryBodyIsGivenBackWithTheWorld) {
    for (int c = 0; c < 4; ++c) {
        const bool islands = c < 2;
        const bool destroy = c % 2 == 0;
        SCOPED_TRACE(std::string(islands ? "islands" : "no islands") + (destroy ? ", destroyed" : ", emptied"));
        hkpWorld* world = makeWorld(islands);
        MovingBodiesAction* action = actionOfTwoNewBodies(world);
        action->detachLeaving = true;
        const std::vector<hkpRigidBody*> bodies = action->bodies;
        ASSERT_EQ(action, world->addAction(action));
        for (hkpRigidBody* body : bodies)
            world->removeEntity(body);
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        if (destroy) {
            world->removeReference();
            m_worlds.erase(std::find(m_worlds.begin(), m_worlds.end(), world));
        } else {
            world->removeAll();
        }
        EXPECT_EQ(nullptr, action->world) << "the action still points at the world";
        EXPECT_EQ(nullptr, action->island);
        EXPECT_EQ(1, action->getReferenceCount()) << "the world kept its reference";
        action->removeReference();
        if (!destroy) {
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        }
    }
}

// An action whose bodies all turned keyframed names none of them and stays, through the split that follows, in the
// island that an unrelated body keeps alone; that island goes when the body leaves, and the action must not go with it.
TEST_F(WorldActionRecordTest, AnActionNamingNoMovingBodyOutlivesTheIslandItSatIn) {
    for (bool backToDynamic : {false, true}) {
        SCOPED_TRACE(backToDynamic ? "bodies dynamic again" : "bodies stay keyframed");
        hkpWorld* world = makeWorld();
        hkpRigidBody* bystander = makeBody();
        world->addEntity(bystander);
        MovingBodiesAction* action = actionOfTwoNewBodies(world);
        // A second action ties the three into one island, the bystander first, and leaves once the bodies are
        // keyframed: the split that follows keeps the bystander alone in that island.
        auto* glue = new MovingBodiesAction();
        glue->bodies = {bystander, action->bodies[0], action->bodies[1]};
        ASSERT_EQ(glue, world->addAction(glue));
        ASSERT_EQ(action, world->addAction(action));
        ASSERT_EQ(bystander->simulationIsland, action->island);
        ASSERT_EQ(bystander, action->island->entities[0]);
        for (hkpRigidBody* body : action->bodies)
            body->setMotionType(hkpMotion::MOTION_KEYFRAMED);
        world->removeAction(glue);
        glue->removeReference();
        for (int s = 0; s < 3; ++s)
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        EXPECT_EQ("", movingBodiesActionFault(world, action));
        ASSERT_NE(bystander->simulationIsland, action->bodies[0]->simulationIsland);
        world->removeEntity(bystander);
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        if (backToDynamic) {
            for (hkpRigidBody* body : action->bodies)
                body->setMotionType(hkpMotion::MOTION_SPHERE_INERTIA);
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
            EXPECT_EQ("", movingBodiesActionFault(world, action));
        }
        world->removeAction(action);
        EXPECT_EQ(nullptr, action->island);
        EXPECT_EQ(1, action->getReferenceCount());
        action->removeReference();
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
    }
}

// A sleeping island woken by a body made dynamic again, whose activation listener takes another action of that body
// out of the world or puts new ones in: once the change is over the removed action is out of every island and may be
// released, and each added one is filed once beside its bodies.
TEST_F(WorldActionRecordTest, ActionsTakenOutOrPutInByAWakingListener) {
    struct OnWake : hkpIslandActivationListener {
        void islandActivatedCallback(hkpSimulationIsland*) override {
            if (victim && victim->world)
                world->removeAction(victim);
            for (MovingBodiesAction* action : added) {
                if (!action->world)
                    world->addAction(action);
            }
        }
        void islandDeactivatedCallback(hkpSimulationIsland*) override {}
        hkpWorld* world = nullptr;
        hkpAction* victim = nullptr;
        std::vector<MovingBodiesAction*> added;
    };
    for (bool adds : {false, true}) {
        SCOPED_TRACE(adds ? "the listener adds actions" : "the listener removes an action");
        hkpWorld* world = makeWorld();
        hkpRigidBody* a = makeBody();
        hkpRigidBody* b = makeBody();
        world->addEntity(a);
        world->addEntity(b);
        auto* pair = new MovingBodiesAction();
        pair->bodies = {a, b};
        auto* single = new MovingBodiesAction();
        single->bodies = {a};
        ASSERT_EQ(pair, world->addAction(pair));
        ASSERT_EQ(single, world->addAction(single));
        // a keyframed: the pair names b alone and the two part; b's island is put to sleep.
        a->setMotionType(hkpMotion::MOTION_KEYFRAMED);
        for (int s = 0; s < 3; ++s)
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        ASSERT_NE(a->simulationIsland, b->simulationIsland);
        b->requestDeactivation();
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        ASSERT_FALSE(b->simulationIsland->isInActiveList);

        OnWake listener;
        listener.world = world;
        if (adds) {
            // Enough to outgrow the body's list of actions while it is walked.
            for (int i = 0; i < 8; ++i) {
                listener.added.push_back(new MovingBodiesAction());
                listener.added.back()->bodies = {a};
            }
        } else {
            listener.victim = single;
        }
        world->addIslandActivationListener(&listener);
        a->setMotionType(hkpMotion::MOTION_SPHERE_INERTIA);
        world->removeIslandActivationListener(&listener);

        std::vector<MovingBodiesAction*> kept = {pair};
        if (adds) {
            kept.push_back(single);
            kept.insert(kept.end(), listener.added.begin(), listener.added.end());
        } else {
            EXPECT_EQ(nullptr, single->world);
            ASSERT_EQ(nullptr, single->island) << "an action out of the world is filed in an island";
            EXPECT_EQ(1, single->getReferenceCount());
            single->removeReference();
        }
        EXPECT_EQ(int(kept.size()), a->actions.getSize());
        for (int s = 0; s < 3; ++s) {
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
            for (MovingBodiesAction* action : kept) {
                EXPECT_EQ(world, action->world);
                EXPECT_EQ("", movingBodiesActionFault(world, action));
            }
        }
        for (MovingBodiesAction* action : kept) {
            world->removeAction(action);
            action->removeReference();
        }
    }
}

// The world taken as one system (what a saved world holds) lists every action still in the world, whatever motion its
// bodies took meanwhile.
TEST_F(WorldActionRecordTest, TheWorldAsOneSystemKeepsAnActionWhoseBodiesStoppedMoving) {
    const int K = hkpMotion::MOTION_KEYFRAMED, F = hkpMotion::MOTION_FIXED;
    struct Case {
        const char* name;
        int motionType;
        bool bystanderLeaves;
    };
    const Case cases[] = {
        {"bodies keyframed", K, false},
        {"bodies fixed", F, false},
        {"bodies keyframed, the island's last other body gone", K, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkpWorld* world = makeWorld();
        hkpRigidBody* bystander = makeBody();
        world->addEntity(bystander);
        MovingBodiesAction* action = actionOfTwoNewBodies(world);
        auto* glue = new MovingBodiesAction();
        glue->bodies = {bystander, action->bodies[0]};
        ASSERT_EQ(glue, world->addAction(glue));
        ASSERT_EQ(action, world->addAction(action));
        for (hkpRigidBody* body : action->bodies)
            body->setMotionType(c.motionType);
        world->removeAction(glue);
        glue->removeReference();
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        if (c.bystanderLeaves) {
            world->removeEntity(bystander);
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        }
        ASSERT_EQ(world, action->world);
        hkpPhysicsSystem* system = world->getWorldAsOneSystem();
        EXPECT_EQ(1, std::count(system->actions.begin(), system->actions.end(), action))
            << "an action of the world is missing from the world as a system";
        system->removeReference();
        world->removeAction(action);
        action->removeReference();
    }
}

} // namespace

namespace {

// A body the action leaves out (keyframed) leaves the world without the action hearing of it, and the action names it
// once it is made dynamic outside: the world files the action by the bodies it names that are still in the world,
// through steps, motion changes of its other bodies and their leaving.
TEST_F(WorldActionRecordTest, AnActionStillNamingABodyThatLeftUnheard) {
    for (bool islands : {true, false}) {
        SCOPED_TRACE(islands ? "islands" : "no islands");
        hkpWorld* world = makeWorld(islands);
        hkpRigidBody* gone = makeBody();
        hkpRigidBody* b = makeBody();
        hkpRigidBody* c = makeBody();
        for (hkpRigidBody* body : {gone, b, c})
            world->addEntity(body);
        gone->setMotionType(hkpMotion::MOTION_KEYFRAMED);
        auto* action = new MovingBodiesAction();
        action->detachLeaving = true;
        action->bodies = {gone, b, c};
        ASSERT_EQ(action, world->addAction(action));
        ASSERT_TRUE(gone->actions.isEmpty());
        world->removeEntity(gone);
        gone->setMotionType(hkpMotion::MOTION_SPHERE_INERTIA);
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        ASSERT_EQ(3u, action->bodies.size()) << "the action heard of the body leaving";

        for (int s = 0; s < 9; ++s)
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        EXPECT_EQ(c->simulationIsland, action->island);
        for (int motionType : {hkpMotion::MOTION_KEYFRAMED, hkpMotion::MOTION_FIXED}) {
            c->setMotionType(motionType);
            c->setMotionType(hkpMotion::MOTION_SPHERE_INERTIA);
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
            EXPECT_EQ(c->simulationIsland, action->island);
            EXPECT_EQ(b->simulationIsland, action->island);
        }
        world->removeEntity(b);
        EXPECT_EQ(c->simulationIsland, action->island);
        world->removeEntity(c);
        EXPECT_EQ(world->fixedIsland, action->island);
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        world->removeAction(action);
        EXPECT_EQ(nullptr, action->island);
        EXPECT_EQ(1, action->getReferenceCount());
        action->removeReference();
    }
}

} // namespace
