// An action leaves exactly the bodies the world put it in, even when its own list of bodies has changed since (a
// chain's action names only the links that move freely): whatever takes it out of the world takes it out of every
// one of them, once, so freeing it afterwards leaves the world nothing to call.
#include "scenes/ChainScenes.h"
#include "scenes/JointScenes.h"
#include "support/PhysicsTestContext.h"
#include "support/WorldTestContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class WorldChainActionTest : public PhysicsTestContext {};

// Chains of 16 links in the game's world: the free end of each swings out of the broad phase and is made fixed, so
// the chain's action stops naming it. The scene then removes its chains and frees their actions, and the world,
// destroyed after, must not reach any of them through the fixed end.
TEST_F(WorldChainActionTest, SceneWithSixteenLinkChainsIsDestroyedCleanly) {
    {
        ChainSceneInWorld chains(3, 16, jointSceneGameWorld(16));
        ASSERT_TRUE(chains.step(300));
    }
}

class WorldActionEntitiesTest : public WorldTestContext {
protected:
    enum class Leave { REMOVED, REMOVED_TWICE, REMOVED_TWICE_WHILE_LOCKED, BODY_REMOVED_FIRST, WORLD_DESTROYED };
    struct Case {
        const char* name;
        int motionType; // given to the middle body while the action is in the world
        Leave leave;
    };
};

// Three bodies under one chain action; the middle one is made keyframed or fixed, so the action stops naming it
// while that body still lists the action. Then the action leaves the world one way or another: afterwards no body
// lists it, the world holds no reference to it, and once it is freed the world steps and empties without it.
TEST_F(WorldActionEntitiesTest, AnActionLeavesEveryBodyItWasPutInWhateverItNamesByThen) {
    const Case cases[] = {
        {"keyframed, removed", hkpMotion::MOTION_KEYFRAMED, Leave::REMOVED},
        {"fixed, removed", hkpMotion::MOTION_FIXED, Leave::REMOVED},
        {"keyframed, removed twice", hkpMotion::MOTION_KEYFRAMED, Leave::REMOVED_TWICE},
        {"fixed, removed twice while locked", hkpMotion::MOTION_FIXED, Leave::REMOVED_TWICE_WHILE_LOCKED},
        {"keyframed, removed twice while locked", hkpMotion::MOTION_KEYFRAMED, Leave::REMOVED_TWICE_WHILE_LOCKED},
        {"keyframed, its body removed first", hkpMotion::MOTION_KEYFRAMED, Leave::BODY_REMOVED_FIRST},
        {"fixed, its body removed first", hkpMotion::MOTION_FIXED, Leave::BODY_REMOVED_FIRST},
        {"keyframed, world destroyed", hkpMotion::MOTION_KEYFRAMED, Leave::WORLD_DESTROYED},
        {"fixed, world destroyed", hkpMotion::MOTION_FIXED, Leave::WORLD_DESTROYED},
        {"unchanged, world destroyed", hkpMotion::MOTION_SPHERE_INERTIA, Leave::WORLD_DESTROYED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkpWorld* world = makeWorld();
        auto* action = new TestChainAction();
        for (int i = 0; i < 3; ++i) {
            action->bodies.push_back(makeBody());
            world->addEntity(action->bodies.back());
        }
        ASSERT_EQ(action, world->addAction(action));
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        hkpRigidBody* changed = action->bodies[1];
        changed->setMotionType(c.motionType);
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));

        const size_t reported = reports().size();
        switch (c.leave) {
        case Leave::REMOVED:
            world->removeAction(action);
            break;
        case Leave::REMOVED_TWICE:
            world->removeAction(action);
            world->removeAction(action);
            ASSERT_EQ(reported + 1, reports().size());
            EXPECT_EQ(hkUint32(HK_WORLD_ACTION_NOT_IN_WORLD_ERROR), reports().back().id);
            break;
        case Leave::REMOVED_TWICE_WHILE_LOCKED:
            world->lockCriticalOperations();
            world->removeAction(action);
            world->removeAction(action);
            EXPECT_EQ(world, action->world) << "queued until the lock is lowered";
            world->unlockAndAttemptToExecutePendingOperations();
            break;
        case Leave::BODY_REMOVED_FIRST:
            world->removeEntity(changed);
            break;
        case Leave::WORLD_DESTROYED:
            world->removeReference();
            m_worlds.erase(std::find(m_worlds.begin(), m_worlds.end(), world));
            world = nullptr;
            break;
        }
        if (c.leave != Leave::REMOVED_TWICE) {
            EXPECT_EQ(reported, reports().size());
        }
        EXPECT_EQ(nullptr, action->world);
        EXPECT_EQ(nullptr, action->island);
        EXPECT_EQ(1, action->getReferenceCount()) << "the world let go of its reference";
        for (hkpRigidBody* body : action->bodies)
            EXPECT_TRUE(body->actions.isEmpty()) << "a body still lists the action";

        const std::vector<hkpRigidBody*> bodies = action->bodies;
        action->removeReference();
        if (!world)
            continue;
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        for (hkpRigidBody* body : bodies)
            if (body->world)
                world->removeEntity(body);
    }
}

} // namespace
